// A host program in miniature: plays a scale on a pseudo-terminal, opens it
// through the library's exported functions, and prints what a till would
// see while a load is placed, settles, is tared and removed.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pondrix.h"

namespace {

using namespace std::chrono_literals;

// A 30-byte weight line plus LF: "=+" tare(7) ' ' net(8) unit(2) ' ' status(5) "   " CR LF.
std::string weightLine(double tare, double net, bool stable, bool tared) {
  char line[64];
  const bool atZero = net > -0.0005 && net < 0.0005;
  std::snprintf(line, sizeof line, "=+%7.3f %8.3fkg %c %c %c   \r\n", tare, net, atZero ? 'Z' : ' ',
                tared ? 'T' : 'G', stable ? 'S' : 'M');
  return line;
}

struct Step {
  const char* what;
  double gross;
  bool stable;
};

void printReading(const char* what) {
  const char* weight = GetStringWeight();
  const char* tare = GetTareValue();
  const char* unit = GetWeightUnit();
  std::printf("%-22s weight %9s %-2s  tare %9s  zero %d  tare %d  stable %d\n", what, weight ? weight : "-",
              unit ? unit : "", tare ? tare : "-", IsZero(), IsTare(), IsStable());
}

}  // namespace

int main() {
  int scale = -1;
  int held = -1;
  char device[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&scale, &held, device, &raw, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  if (OpenDevice(device, 9600) != 1) {
    std::fprintf(stderr, "could not open the simulated scale at %s\n", device);
    return 1;
  }
  std::printf("simulated scale on %s\n", device);

  const Step steps[] = {
      {"empty scale", 0.0, true},      {"load placed", 7.912, false}, {"settling", 12.418, false},
      {"settled", 12.500, true},        {"tare pressed", 12.500, true}, {"load removed", 0.0, true},
      {"zero pressed", 0.0, true},
  };
  double tare = 0.0;
  for (const Step& step : steps) {
    if (std::string(step.what) == "tare pressed") {
      std::printf("%-22s Tare() -> %d\n", "command", Tare());
      tare = step.gross;
    }
    if (std::string(step.what) == "zero pressed") {
      tare = 0.0;
      std::printf("%-22s Zero() -> %d\n", "command", Zero());
    }
    const double net = step.gross - tare;
    const std::string line = weightLine(tare, step.gross == 0.0 && tare > 0 ? -tare : net, step.stable, tare > 0);
    for (int i = 0; i < 3; ++i) {
      if (write(scale, line.data(), line.size()) < 0) return 1;
      std::this_thread::sleep_for(50ms);
    }
    printReading(step.what);
  }
  CloseScale();
  close(held);
  close(scale);
  return 0;
}
