/* A host program as an integrator writes one: opens the scale named on the
 * command line, waits for a weight, prints every reading, sends each command
 * once and closes. It calls all the exports, so linking it proves the import
 * library or shared library provides each of them under the name a host
 * compiled against pondrix.h asks for. Exit status 0 when the scale answered. */
#include <stdio.h>

#include "host_platform.h"
#include "pondrix.h"

static const int kWaitSteps = 400; /* of pauseBriefly(): 20 s */

static const char *orNone(const char *text) { return text != NULL ? text : "(none)"; }

typedef const char *(PONDRIX_CALL *TextReading)(void);

/* GetISN sends its query each time and answers from the last reply. */
static const char *waitForText(TextReading reading) {
  for (int step = 0; step < kWaitSteps; ++step) {
    const char *text = reading();
    if (text != NULL) return text;
    pauseBriefly();
  }
  return NULL;
}

static void printReadings(void) {
  printf("tare: %s\n", orNone(GetTareValue()));
  printf("unit: %s\n", orNone(GetWeightUnit()));
  printf("point number: %d\n", GetPointNumer());
  printf("flags: zero=%d tare=%d stable=%d under=%d over=%d\n", IsZero(), IsTare(), IsStable(), IsLoad(),
         IsOverLoad());
}

typedef int(PONDRIX_CALL *Command)(void);

static void sendCommands(void) {
  const struct {
    const char *name;
    Command send;
  } fixedCommands[] = {{"Zero", Zero},
                       {"ForceZero", ForceZero},
                       {"Tare", Tare},
                       {"SetZeroPoint", SetZeroPoint},
                       {"GetSettings", GetSettings}};
  for (unsigned i = 0; i < sizeof fixedCommands / sizeof fixedCommands[0]; ++i) {
    printf("%s: %d\n", fixedCommands[i].name, fixedCommands[i].send());
  }
  printf("SetPreTare: %d\n", SetPreTare(1.5));
  printf("SetCalibration: %d\n", SetCalibration(15.0));
  printf("SetDeceimalNumber: %d\n", SetDeceimalNumber(3));
  printf("identification: %s\n", orNone(waitForText(GetISN)));
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: consumer <device path | COM port number>\n");
    return 2;
  }
  printPlatformFacts();
  const int opened = openScale(argv[1]);
  printf("open: %d\n", opened);
  if (opened != 1) return 1;
  const char *weight = waitForText(GetStringWeight);
  printf("weight: %s\n", orNone(weight));
  printReadings();
  sendCommands();
  printf("close: %d\n", CloseScale());
  return weight != NULL ? 0 : 1;
}
