/*
 * Pondrix: driver library for a weighing scale on a serial port.
 *
 * The library keeps one connection. A background reader turns the scale's
 * CR LF lines into stored values; every reading below answers at once from
 * them and never talks to the scale. Commands write a few bytes and return
 * without waiting for a reply; replies (settings, identification) arrive
 * later through the reader and are seen by the next call.
 *
 * Returned texts are NUL-terminated 8-bit texts owned by the library. They
 * stay valid and unchanged until the library is unloaded; never free or
 * modify them. The same value may come back as the same pointer.
 *
 * No function throws, blocks on the scale or reports details to the host:
 * results are 1 for success and 0 for failure (OpenPort also -1 and 2), or
 * a text pointer that is NULL when there is no value. Details go to the
 * daily log "log_YYYY-MM-DD.log" in the process's working directory.
 *
 * Standard output: the reader thread prints the length of each
 * identification reply ("12" and a newline) to stdout when the reply
 * arrives, so it can land in the middle of a line the host is printing.
 * Hosts whose standard output matters use the session API
 * (include/pondrix_session.h, pondrix_-prefixed functions), which prints
 * nothing.
 *
 * Thread safety: readings and commands may be called from any thread at any
 * time, also while lines arrive. OpenPort, OpenDevice and CloseScale must
 * not overlap each other. The point number is one value for the whole
 * process: GetStringWeight sets it, from whichever thread calls it, and
 * GetTareValue, SetPreTare and SetCalibration format with it. OpenPort and
 * OpenDevice wait 200 ms after starting the reader, so a first line can
 * arrive before they return.
 */
#ifndef PONDRIX_H
#define PONDRIX_H

#include "pondrix_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Connection ---- */

/* Opens serial port number portNumber ("\\.\COMn" on Windows, /dev/ttyS(n-1)
 * on Linux) at baudRate, 8 data bits, no parity, 1 stop bit, RTS on, and
 * starts the reader. Returns 1 when the reader runs, -1 when the port could
 * not be opened or configured, 2 when the port is configured but no reader
 * was started because one already runs: the device held before is then
 * closed, the running reader reads the new one and commands go to it.
 * Baud rates on Linux: 50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800,
 * 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600;
 * any other gives -1. On Windows the port's driver decides. */
PONDRIX_API int PONDRIX_CALL OpenPort(int portNumber, int baudRate);

#if !defined(_WIN32)
/* Linux only: as OpenPort, for an explicit device path such as /dev/ttyUSB0,
 * a /dev/serial/by-id link or a pseudo-terminal. NULL or "" gives -1. */
PONDRIX_API int PONDRIX_CALL OpenDevice(const char *device, int baudRate);
#endif

/* Stops the reader, waits for it to end and closes the port. Always 1.
 * Stored values stay readable afterwards. */
PONDRIX_API int PONDRIX_CALL CloseScale(void);

/* ---- Readings (from the last lines received; never block) ---- */

/* Net weight as text with the scale's decimals, or "--UL--" (under range) or
 * "--OL--" (over range); NULL when no usable weight has arrived. Also sets
 * the point number to the count of decimals the scale sent. */
PONDRIX_API const char *PONDRIX_CALL GetStringWeight(void);

/* Tare as text, formatted with the current point number; NULL when none. */
PONDRIX_API const char *PONDRIX_CALL GetTareValue(void);

/* Two-character unit text as the scale sent it; NULL when none. */
PONDRIX_API const char *PONDRIX_CALL GetWeightUnit(void);

/* Decimals in use (3 until GetStringWeight has seen a weight). */
PONDRIX_API int PONDRIX_CALL GetPointNumer(void);

/* Status flags: 1 when set, 0 when not or before any weight line. */
PONDRIX_API int PONDRIX_CALL IsZero(void);     /* scale at zero */
PONDRIX_API int PONDRIX_CALL IsTare(void);     /* a tare is in effect */
PONDRIX_API int PONDRIX_CALL IsStable(void);   /* weight stable */
PONDRIX_API int PONDRIX_CALL IsLoad(void);     /* under range */
PONDRIX_API int PONDRIX_CALL IsOverLoad(void); /* over range */

/* ---- Commands (1 when written to the port, 0 when no port is open or the
 * write failed; none waits for the scale) ---- */

PONDRIX_API int PONDRIX_CALL Zero(void);         /* "Z4": zero if stable */
PONDRIX_API int PONDRIX_CALL ForceZero(void);    /* "Z5": zero at once */
PONDRIX_API int PONDRIX_CALL Tare(void);         /* "T3": tare the load */
PONDRIX_API int PONDRIX_CALL SetZeroPoint(void); /* "JCAL0:": zero point */
PONDRIX_API int PONDRIX_CALL GetSettings(void);  /* "GETALL": ask settings */

/* Preset tare / span calibration with value, formatted with the current
 * point number (at most 9 characters). */
PONDRIX_API int PONDRIX_CALL SetPreTare(double value);
PONDRIX_API int PONDRIX_CALL SetCalibration(double value);

/* Sends the identification query and returns the code from the last reply
 * (the reply to this query is seen by the next call); NULL when the write
 * failed or no reply has arrived yet. */
PONDRIX_API const char *PONDRIX_CALL GetISN(void);

/* Asks for the settings, then sends back the settings last received, with
 * their check byte. The argument is accepted but changes no setting. */
PONDRIX_API int PONDRIX_CALL SetDeceimalNumber(int number);

#ifdef __cplusplus
}
#endif

#endif /* PONDRIX_H */
