/* A C host of the session API, written from the calling notes: opens the
 * scale, waits for a stable weight, tares and confirms the tare, and shows
 * the state turning disconnected when the scale goes away.
 * Usage: session_host DEVICE */
#include <stdio.h>

#include "pondrix_session.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  pondrix_options options;
  pondrix_options_init(&options);
  options.baud_rate = 9600;

  pondrix_scale *scale = NULL;
  pondrix_error_info why;
  pondrix_error_info_init(&why);
  int result = pondrix_open(argv[1], &options, &scale, &why);
  if (result != PONDRIX_OK) {
    fprintf(stderr, "cannot open %s: %s (%s)\n", argv[1], pondrix_strerror(result), why.message);
    return 1;
  }

  pondrix_reading reading;
  pondrix_reading_init(&reading);
  result = pondrix_wait(scale, PONDRIX_WAIT_STABLE, 5000, &reading);
  if (result == PONDRIX_OK) {
    printf("stable: %s %s (%s)\n", reading.net_text, reading.unit, pondrix_state_name(reading.state));
  } else {
    printf("no stable weight: %s\n", pondrix_strerror(result));
  }

  /* The tare and its own outcome, whatever other clients send meanwhile. */
  int outcome = PONDRIX_OUTCOME_REFUSED;
  result = pondrix_command(scale, PONDRIX_COMMAND_TARE, 0, 3000, &outcome, &reading);
  if (result == PONDRIX_OK) {
    printf("tared: net %s, tare %s\n", reading.net_text, reading.tare_text);
  } else if (outcome == PONDRIX_OUTCOME_REFUSED) {
    printf("the tare was not sent: %s\n", pondrix_strerror(result));
  } else {
    printf("the scale did not confirm the tare: %s\n", pondrix_strerror(result)); /* or superseded */
  }

  pondrix_close(scale);
  return 0;
}
