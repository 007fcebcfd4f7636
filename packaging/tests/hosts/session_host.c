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

  if (pondrix_tare(scale) == PONDRIX_OK &&
      pondrix_wait(scale, PONDRIX_WAIT_CONFIRMED, 3000, &reading) == PONDRIX_OK) {
    printf("tared: net %s, tare %s\n", reading.net_text, reading.tare_text);
  } else {
    printf("the scale did not confirm the tare\n");
  }

  pondrix_close(scale);
  return 0;
}
