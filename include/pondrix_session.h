/*
 * Pondrix sessions: one handle per scale, any number of scales per process.
 *
 * A session opens a scale by device name, runs its own reader thread and
 * keeps the last reading with its age and the connection's state, so a host
 * can always tell a live weight from a frozen one. When the device fails
 * (unplugged adapter, hang-up, TCP reset) the session says so at once and
 * keeps reopening the same name until lines flow again.
 *
 * Device names:
 *   "COM3", "\\.\COM12"                 Windows serial ports
 *   "/dev/ttyUSB0", a by-id link, a pty  POSIX serial devices
 *   "tcp://host:port"                   a network serial device (raw TCP)
 *
 * Results: every function returns PONDRIX_OK (0) or a negative
 * pondrix_error; pondrix_strerror gives a sentence for each. For the last
 * failure of a session, pondrix_last_error adds the operating system's own
 * code and text.
 *
 * Timeouts are in milliseconds: 0 means "do not wait", a negative timeout is
 * PONDRIX_ERR_INVALID_ARGUMENT.
 *
 * Structs the caller passes start with their size: set `size` to
 * sizeof(the struct) (the *_init functions do), so a newer library can add
 * fields at the end without breaking an older caller.
 *
 * Handles are not memory addresses: a closed or unknown handle is reported
 * as PONDRIX_ERR_CLOSED by every function, never a crash. Sessions never
 * write to the host's standard output, and write a daily log only when the
 * options name a directory for it.
 *
 * Versions: every function below came with 1.1.0 unless its note says
 * "since" a later version; the fields of a size-first struct likewise. Test
 * PONDRIX_VERSION_AT_LEAST (pondrix_version.h) to compile against older
 * headers, and pondrix_version() for the library a host runs against.
 *
 * Thread safety: every function may be called from any thread at any time,
 * on the same session or on different ones. pondrix_close may run while
 * other threads read, wait or send commands on that session: their calls
 * return PONDRIX_ERR_CLOSED (waiters wake at once). A session's callback
 * runs on that session's reader thread; see pondrix_callback for what it
 * may call. Sessions are independent of the compatibility functions in
 * pondrix.h and of each other: closing one never disturbs another.
 */
#ifndef PONDRIX_SESSION_H
#define PONDRIX_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "pondrix_call.h"
#include "pondrix_version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pondrix_scale pondrix_scale; /* opaque */

typedef enum pondrix_error {
  PONDRIX_OK = 0,
  PONDRIX_ERR_INVALID_ARGUMENT = -1, /* a null pointer, a wrong size, a bad value */
  PONDRIX_ERR_NOT_FOUND = -2,        /* no such device or host */
  PONDRIX_ERR_BUSY = -3,             /* the device is open elsewhere */
  PONDRIX_ERR_PERMISSION = -4,       /* the system refused access */
  PONDRIX_ERR_UNSUPPORTED_BAUD = -5, /* the device refused the baud rate */
  PONDRIX_ERR_TIMEOUT = -6,          /* the wait ended before it was met */
  PONDRIX_ERR_DISCONNECTED = -7,     /* the device is gone; the session retries */
  PONDRIX_ERR_CLOSED = -8,           /* the session is closed or unknown */
  PONDRIX_ERR_NO_MEMORY = -9,
  PONDRIX_ERR_IO = -10,             /* the device failed a read or write */
  PONDRIX_ERR_UNSUPPORTED = -11,    /* an unknown device scheme; since 1.3.0 also a command
                                       the scale's protocol does not have (outcome REFUSED:
                                       nothing was written), or one sent whose effect the
                                       protocol's readings cannot show (outcome NOT_CONFIRMED) */
  PONDRIX_ERR_STALE = -12,          /* the device is open but the scale is silent */
  PONDRIX_ERR_IN_CALLBACK = -13,    /* not allowed from the session's own callback */
  PONDRIX_ERR_VALUE_TOO_LONG = -14, /* the value does not fit the scale's 9 characters */
  PONDRIX_ERR_SUPERSEDED = -15,     /* another command went out before this one's effect
                                       showed; since 1.2.0 */
  PONDRIX_ERR_NOT_SALE_READY = -16, /* the weight breaks a sale rule now (the reason says
                                       which); since 1.2.0 */
  PONDRIX_ERR_SCALE_REFUSED = -17   /* the scale answered that it cannot do the command now
                                       (its reason is in the error info); since 1.3.0 */
  /* A newer library may return codes not listed here: treat them as a
     failure and show pondrix_strerror's sentence. */
} pondrix_error;

/* A sentence for an error code; never NULL, owned by the library, static. */
PONDRIX_API const char *PONDRIX_CALL pondrix_strerror(int error);

/* The constant's name of an error code ("PONDRIX_ERR_TIMEOUT"), for logs
 * and for languages that map codes to their own names; "unknown" for a code
 * this library does not know. Static. Since 1.2.0. */
PONDRIX_API const char *PONDRIX_CALL pondrix_error_name(int error);

/* The library's version as "major.minor.patch"; static. The headers' own
 * version is PONDRIX_VERSION_STRING. */
PONDRIX_API const char *PONDRIX_CALL pondrix_version(void);

typedef enum pondrix_state {
  PONDRIX_STATE_CONNECTING = 0,   /* device open, no weight line yet */
  PONDRIX_STATE_LIVE = 1,         /* weight lines arrive */
  PONDRIX_STATE_STALE = 2,        /* no weight line for longer than the stale limit */
  PONDRIX_STATE_DISCONNECTED = 3, /* device gone; reopening it */
  PONDRIX_STATE_CLOSED = 4
} pondrix_state;

/* The name of a state ("connecting", "live", ...); static. */
PONDRIX_API const char *PONDRIX_CALL pondrix_state_name(int state);

/* ---- Opening and closing ---- */

struct pondrix_scale_event;
typedef void(PONDRIX_CALL *pondrix_callback)(pondrix_scale *scale, const struct pondrix_scale_event *event,
                                             void *user);

typedef struct pondrix_options {
  size_t size;
  int baud_rate;             /* default 9600; ignored for tcp:// */
  int stale_after_ms;        /* default 1000: live turns stale after this much silence */
  int reconnect;             /* default 1: reopen the device after a failure */
  int reconnect_min_ms;      /* default 100: first retry delay, doubled each time */
  int reconnect_max_ms;      /* default 2000: longest retry delay */
  int connect_timeout_ms;    /* default 3000: bound on a tcp:// connect */
  int open_absent;           /* default 0: when 1, a device that cannot be opened yet
                                gives a disconnected session that keeps trying */
  const char *log_directory; /* default NULL: no log; else the daily log goes there */
  pondrix_callback callback; /* default NULL; see pondrix_callback */
  void *user;                /* passed to the callback */
  /* Since 1.3.0; an options struct whose size ends before protocol (a host
     built against 1.2.0) gets their defaults. */
  const char *protocol; /* default NULL: "pondrix", the format the compatibility
                           functions speak; see pondrix_protocol_name */
  const char *framing;  /* default NULL: the protocol's own; "8N1", "7E1", "7O1"...
                           (data bits, parity N/E/O, stop bits); ignored for tcp:// */
  int poll_interval_ms; /* default 0: the protocol's own rate, for a scale that
                           answers only when asked; ignored for one that sends by
                           itself; must be shorter than stale_after_ms */
} pondrix_options;

/* The protocol families by index, from 0: "pondrix", "sma", "nci", "8217",
 * "mt-sics", "indicator", "ad"; NULL past the last. Static. Since 1.3.0. */
PONDRIX_API const char *PONDRIX_CALL pondrix_protocol_name(int index);

/* Sets size and every default of the struct as the header of the host's
 * build declares it. The exported function of this name fills only the
 * fields a 1.2.0 host has, since a host built then gives it that much room;
 * hosts built with this header call pondrix_options_init_size through the
 * macro below, and bindings that copy the struct call it with their size.
 * pondrix_options_init_size fills the fields that fit in size bytes (since
 * 1.3.0); PONDRIX_ERR_INVALID_ARGUMENT for NULL or a size short of 1.2.0's. */
PONDRIX_API void PONDRIX_CALL pondrix_options_init(pondrix_options *options);
PONDRIX_API int PONDRIX_CALL pondrix_options_init_size(pondrix_options *options, size_t size);
#if !defined(PONDRIX_BUILDING) && !defined(pondrix_options_init)
#define pondrix_options_init(options) pondrix_options_init_size((options), sizeof *(options))
#endif

/* What an open failure or a session's last failure was. */
typedef struct pondrix_error_info {
  size_t size;
  int error;         /* a pondrix_error */
  int os_code;       /* errno / GetLastError() / socket error, 0 when none */
  char message[256]; /* the system's text for os_code, or the library's sentence */
} pondrix_error_info;

PONDRIX_API void PONDRIX_CALL pondrix_error_info_init(pondrix_error_info *info);

/* Opens device with options (NULL: defaults), configures it (8N1, RTS on)
 * and starts the session's reader. On success *scale is the new handle.
 * On failure *scale is NULL and, when why is not NULL, it says why. An
 * options or why whose size is short of its struct is
 * PONDRIX_ERR_INVALID_ARGUMENT, and nothing is opened. Opening never waits
 * for the scale; a tcp:// connect waits at most connect_timeout_ms. */
PONDRIX_API int PONDRIX_CALL pondrix_open(const char *device, const pondrix_options *options,
                                          pondrix_scale **scale, pondrix_error_info *why);

/* Stops the reader, closes the device and releases the handle; waiters wake
 * with PONDRIX_ERR_CLOSED. Returns PONDRIX_ERR_CLOSED for a handle already
 * closed, PONDRIX_ERR_IN_CALLBACK when called from the session's own
 * callback (close it from another thread). Returns promptly also while the
 * session is retrying. */
PONDRIX_API int PONDRIX_CALL pondrix_close(pondrix_scale *scale);

/* The session's last failure (an open, a read, a command, a wait that
 * ended stale or timed out before any weight), with the OS's code and text
 * captured at the failing call; error PONDRIX_OK when none. For a STALE or
 * TIMEOUT with no weight since the device opened, message says what came
 * instead (see pondrix_no_weight) and what to do. */
PONDRIX_API int PONDRIX_CALL pondrix_last_error(pondrix_scale *scale, pondrix_error_info *info);

/* ---- Readings ---- */

typedef struct pondrix_reading {
  size_t size;
  int state;          /* a pondrix_state */
  int has_weight;     /* 0 until the first weight line since open */
  double net;         /* the net weight; 0 when none or out of range */
  double tare;        /* the tare; 0 when none */
  char net_text[16];  /* as GetStringWeight formats it: "12.345", "--UL--",
                         "--OL--"; "" when none */
  char tare_text[16]; /* the tare with the net's decimals; "" when none */
  char unit[4];       /* the scale's two unit characters; "" when none */
  char status[8];     /* the five raw status characters */
  int decimals;       /* decimals the scale sent (3 until a weight line) */
  int zero;           /* at zero */
  int tared;          /* a tare is in effect */
  int stable;         /* stable, and only while state is LIVE */
  int under_range;
  int over_range;
  uint64_t sequence; /* weight lines decoded since open */
  int64_t age_ms;    /* since the last weight line; -1 when none */
  int no_weight;     /* a pondrix_no_weight: while no weight line has come since
                        the device last opened, what came instead; since 1.2.0 */
} pondrix_reading;

/* Why no weight line has come since the device last opened, told from the
 * line statistics: a scale off or a crossed cable sends nothing, a wrong
 * baud rate or framing sends bytes that never end a line, another output
 * format sends lines that do not decode. A session whose weights stopped
 * after one came reads PONDRIX_NO_WEIGHT_NONE in state STALE. When a wait
 * or a weighing command fails STALE (or TIMEOUT while connecting) for one
 * of these, pondrix_last_error's message says which, with what to do.
 * Since 1.2.0. */
typedef enum pondrix_no_weight {
  PONDRIX_NO_WEIGHT_NONE = 0,        /* a weight line came, or the device is not open */
  PONDRIX_NO_WEIGHT_NOTHING = 1,     /* not a byte arrived */
  PONDRIX_NO_WEIGHT_NO_LINE_END = 2, /* bytes, but no line ended in CR LF */
  PONDRIX_NO_WEIGHT_UNDECODABLE = 3, /* lines that are not weight lines */
  PONDRIX_NO_WEIGHT_REPLIES_ONLY = 4 /* only settings or identification replies */
} pondrix_no_weight;

/* Sets size and every default. A reading whose size ends before no_weight
 * (a host built against 1.1.0) is filled up to its size. As with the
 * options, the exported function of this name fills only what a 1.1.0 host
 * has room for (1.2.0's filled no_weight too, past the end of a 1.1.0
 * host's struct); hosts built with this header call
 * pondrix_reading_init_size (since 1.3.0) through the macro. */
PONDRIX_API void PONDRIX_CALL pondrix_reading_init(pondrix_reading *reading);
PONDRIX_API int PONDRIX_CALL pondrix_reading_init_size(pondrix_reading *reading, size_t size);
#if !defined(PONDRIX_BUILDING) && !defined(pondrix_reading_init)
#define pondrix_reading_init(reading) pondrix_reading_init_size((reading), sizeof *(reading))
#endif

/* The current reading; never blocks on the scale. */
PONDRIX_API int PONDRIX_CALL pondrix_read(pondrix_scale *scale, pondrix_reading *reading);

typedef enum pondrix_wait_for {
  PONDRIX_WAIT_NEXT = 0,           /* the next weight line */
  PONDRIX_WAIT_CHANGE = 1,         /* net, tare, unit or a flag differs from now */
  PONDRIX_WAIT_STABLE = 2,         /* a stable live weight (at once if there is one) */
  PONDRIX_WAIT_STABLE_NONZERO = 3, /* as STABLE, and not at zero */
  PONDRIX_WAIT_TARED = 4,          /* the tare flag shows (it may have shown before) */
  PONDRIX_WAIT_ZEROED = 5,         /* the zero flag shows (it may have shown before) */
  PONDRIX_WAIT_CONFIRMED = 6       /* the session's last weighing command took effect;
                                      since 1.2.0 */
} pondrix_wait_for;

/* Blocks until condition is met or timeout_ms passes; reading (may be NULL)
 * receives the last reading either way. Returns PONDRIX_OK when met; at the
 * timeout PONDRIX_ERR_TIMEOUT, or PONDRIX_ERR_STALE / PONDRIX_ERR_DISCONNECTED
 * when that is why nothing came; PONDRIX_ERR_CLOSED when the session closes.
 * From the session's own callback only timeout 0 is allowed.
 *
 * PONDRIX_WAIT_CONFIRMED answers for one command: the last weighing command
 * tried on this session when the wait begins, from any thread. It is met
 * once a weight line received after that command was written shows the
 * command's own effect, judged against the reading it was sent on:
 *   zero, force zero, zero point   the zero flag shows;
 *   tare                           a tare appears where there was none, or
 *                                  the tare in effect is cleared or replaced;
 *   preset tare v                  the tare reads v (none for 0);
 *   calibrate v                    net plus tare reads v.
 * A tare flag that was already set does not confirm a preset tare, and a
 * tare cleared by the tare key does confirm it, which PONDRIX_WAIT_TARED
 * cannot tell. It is never met by a line from before the command, nor by
 * another command's effect:
 *   - when another weighing command is written before this one's effect
 *     showed, the wait returns PONDRIX_ERR_SUPERSEDED: the scale may have
 *     acted on either, so this one is neither confirmed nor refuted;
 *   - when the command was refused (PONDRIX_ERR_STALE, _DISCONNECTED, _IO,
 *     _VALUE_TOO_LONG, _INVALID_ARGUMENT), nothing can confirm it and the
 *     wait returns that refusal at once;
 *   - when the device is lost before the effect showed, the wait returns
 *     PONDRIX_ERR_DISCONNECTED (the scale may not have acted, and the next
 *     device may be another scale).
 * PONDRIX_ERR_INVALID_ARGUMENT at once when no weighing command was tried,
 * or the last one was pondrix_send_settings, whose effect no weight line
 * shows. Where several threads or clients send commands to one scale, use
 * pondrix_command, which waits for its own command whatever others send. */
PONDRIX_API int PONDRIX_CALL pondrix_wait(pondrix_scale *scale, int condition, int timeout_ms,
                                          pondrix_reading *reading);

/* ---- Notifications ---- */

typedef enum pondrix_event_kind {
  PONDRIX_EVENT_READING = 1, /* a weight line was decoded */
  PONDRIX_EVENT_STATE = 2    /* the state changed */
} pondrix_event_kind;

typedef struct pondrix_scale_event {
  size_t size;
  int kind;                       /* a pondrix_event_kind */
  int previous_state;             /* for PONDRIX_EVENT_STATE */
  const pondrix_reading *reading; /* valid during the call only */
} pondrix_scale_event;

/* The callback runs on the session's reader thread, one call at a time, for
 * each reading and each state change. It may read, wait with timeout 0 and
 * send commands on any session, and open or close other sessions. It must
 * not block for long (lines queue meanwhile). pondrix_close on its own
 * session returns PONDRIX_ERR_IN_CALLBACK. Replaces the options' callback;
 * NULL removes it. After pondrix_set_callback returns (called from another
 * thread), the previous callback is not running and will not run again.
 *
 * Because pondrix_close and pondrix_set_callback wait for a running callback
 * to return, these host patterns deadlock:
 *   - a callback that blocks on the UI thread (SendMessage, Invoke,
 *     Dispatcher.Invoke, a wait for a UI event) while the UI thread closes
 *     the session or replaces its callback;
 *   - two sessions whose callbacks close (or set the callback of) each other;
 *   - a callback that takes a lock the closing thread holds.
 * Instead, post from the callback (PostMessage, BeginInvoke, a queue) and
 * return, and close sessions from a thread that no callback waits for. */
PONDRIX_API int PONDRIX_CALL pondrix_set_callback(pondrix_scale *scale, pondrix_callback callback,
                                                  void *user);

/* ---- Commands ----
 * Each writes the command and returns without waiting for the scale:
 * PONDRIX_OK when the device took the bytes, PONDRIX_ERR_DISCONNECTED while
 * the device is gone, PONDRIX_ERR_IO when the write failed. To send one and
 * learn whether it took effect, use pondrix_command:
 *
 *   if (pondrix_command(scale, PONDRIX_COMMAND_TARE, 0, 2000, NULL, &reading) == PONDRIX_OK)
 *     ... reading shows the new tare ...
 *
 * or follow a command with pondrix_wait(PONDRIX_WAIT_CONFIRMED).
 *
 * The weighing commands (zero, force zero, tare, zero point, preset tare,
 * calibrate, send settings) go only to a live scale: while the session is
 * connecting or stale they return PONDRIX_ERR_STALE, while it is
 * disconnected PONDRIX_ERR_DISCONNECTED, and nothing is written, because a
 * scale that comes back later would act on whatever is on the platform
 * then (since 1.2.0; 1.1.0 wrote them whenever the device was open).
 * Requests for the settings and the identification go in any state in
 * which the device is open. */

PONDRIX_API int PONDRIX_CALL pondrix_zero(pondrix_scale *scale);       /* zero if stable */
PONDRIX_API int PONDRIX_CALL pondrix_force_zero(pondrix_scale *scale); /* zero at once */
PONDRIX_API int PONDRIX_CALL pondrix_tare(pondrix_scale *scale);
PONDRIX_API int PONDRIX_CALL pondrix_zero_point(pondrix_scale *scale); /* calibrate the zero point */

/* The value goes with the decimals of the last weight line (3 before one);
 * PONDRIX_ERR_VALUE_TOO_LONG when it needs more than 9 characters,
 * PONDRIX_ERR_INVALID_ARGUMENT for NaN or infinity. */
PONDRIX_API int PONDRIX_CALL pondrix_preset_tare(pondrix_scale *scale, double value);
PONDRIX_API int PONDRIX_CALL pondrix_calibrate(pondrix_scale *scale, double value);

/* Removes the tare in effect; since 1.3.0. On the "pondrix" protocol it is a
 * preset tare of 0. A command the scale's protocol does not have returns
 * PONDRIX_ERR_UNSUPPORTED and writes nothing (see docs/protocols.md). */
PONDRIX_API int PONDRIX_CALL pondrix_clear_tare(pondrix_scale *scale);

typedef enum pondrix_command_kind {
  PONDRIX_COMMAND_ZERO = 1,
  PONDRIX_COMMAND_FORCE_ZERO = 2,
  PONDRIX_COMMAND_TARE = 3,
  PONDRIX_COMMAND_ZERO_POINT = 4,
  PONDRIX_COMMAND_PRESET_TARE = 5, /* value: the tare */
  PONDRIX_COMMAND_CALIBRATE = 6,   /* value: the weight on the platform */
  PONDRIX_COMMAND_CLEAR_TARE = 7   /* since 1.3.0 */
} pondrix_command_kind;

typedef enum pondrix_outcome {
  PONDRIX_OUTCOME_CONFIRMED = 0,     /* a later weight line showed its own effect */
  PONDRIX_OUTCOME_NOT_CONFIRMED = 1, /* sent; no line showed its effect in time, or the
                                        device was lost first */
  PONDRIX_OUTCOME_SUPERSEDED = 2,    /* sent; another command went out before its effect
                                        showed, so it is neither confirmed nor refuted */
  PONDRIX_OUTCOME_REFUSED = 3        /* not sent, or the write failed: nothing to confirm */
} pondrix_outcome;

/* Sends one weighing command (value is used by PRESET_TARE and CALIBRATE)
 * and waits up to timeout_ms for that command's own outcome, judged as
 * PONDRIX_WAIT_CONFIRMED judges it; commands other threads send meanwhile
 * can supersede it but never confirm it. outcome (may be NULL) receives a
 * pondrix_outcome, reading (may be NULL) the reading that confirmed it or
 * else the last one. Returns PONDRIX_OK only when confirmed; otherwise the
 * refusal (as the single command functions return it), PONDRIX_ERR_SUPERSEDED,
 * or, for a command that went out unconfirmed, PONDRIX_ERR_TIMEOUT,
 * _STALE, _DISCONNECTED or _CLOSED for why. From the session's own callback
 * only timeout 0 is allowed. Since 1.2.0. */
PONDRIX_API int PONDRIX_CALL pondrix_command(pondrix_scale *scale, int command, double value, int timeout_ms,
                                             int *outcome, pondrix_reading *reading);

/* pondrix_command in two steps, for a host that cannot block a thread for
 * each command (a server with many clients): pondrix_send_command sends as
 * pondrix_command does and returns at once, ticket receiving the command's
 * number (0 when nothing was recorded: a closed session or a bad argument);
 * pondrix_command_outcome then answers for that command exactly as
 * pondrix_command would, waiting up to timeout_ms. With timeout 0 it answers
 * at once: PONDRIX_ERR_TIMEOUT or PONDRIX_ERR_STALE with outcome
 * NOT_CONFIRMED means a later line may still confirm it; any other answer is
 * final. The session keeps the last 256 tickets; an older or unknown one is
 * PONDRIX_ERR_INVALID_ARGUMENT. Since 1.2.0. */
PONDRIX_API int PONDRIX_CALL pondrix_send_command(pondrix_scale *scale, int command, double value,
                                                  uint64_t *ticket);
PONDRIX_API int PONDRIX_CALL pondrix_command_outcome(pondrix_scale *scale, uint64_t ticket, int timeout_ms,
                                                     int *outcome, pondrix_reading *reading);

/* Asks for the settings; the reply is read with pondrix_get_settings. */
PONDRIX_API int PONDRIX_CALL pondrix_request_settings(pondrix_scale *scale);

#define PONDRIX_SETTINGS_FIELDS 17

typedef struct pondrix_settings {
  size_t size;
  int received;                            /* 0 until a settings line arrived since open */
  int decimals;                            /* field 1 as a number, -1 when not a digit */
  char fields[PONDRIX_SETTINGS_FIELDS][8]; /* the raw fields, NUL-terminated; fields[0] is field 1 of
                                              docs/wire-format.md, which numbers them from 1 */
} pondrix_settings;

PONDRIX_API void PONDRIX_CALL pondrix_settings_init(pondrix_settings *settings);

/* The last settings the scale sent. */
PONDRIX_API int PONDRIX_CALL pondrix_get_settings(pondrix_scale *scale, pondrix_settings *settings);

/* Sends settings back to the scale with their check byte (fields left "" are
 * sent empty). PONDRIX_ERR_INVALID_ARGUMENT when a field holds '#', CR or LF. */
PONDRIX_API int PONDRIX_CALL pondrix_send_settings(pondrix_scale *scale, const pondrix_settings *settings);

/* Sends the identification query and waits up to timeout_ms for the reply;
 * code receives the 7-character code (NUL-terminated, size >= 8). */
PONDRIX_API int PONDRIX_CALL pondrix_identify(pondrix_scale *scale, int timeout_ms, char *code, size_t size);

/* ---- Line statistics ----
 * What arrived on the line since the session opened, for telling a wrong
 * baud rate or output format from silence. The UART counters are the
 * device's own since it was last opened (Linux TIOCGICOUNT, Windows
 * ClearCommError), -1 where the system keeps none (pseudo-terminals,
 * tcp://, most USB adapters count only some). Since 1.2.0. */
typedef struct pondrix_line_statistics {
  size_t size;
  uint64_t bytes; /* bytes received */
  uint64_t lines; /* CR LF lines, of every kind */
  uint64_t weight_lines;
  uint64_t settings_lines;
  uint64_t identification_lines;
  uint64_t undecodable_lines; /* lines that are none of the three */
  uint64_t overlong_lines;    /* runs too long to be a line, dropped */
  int64_t frame_errors;       /* -1: not counted here */
  int64_t overrun_errors;
  int64_t parity_errors;
  int64_t breaks;
  char last_undecodable[64]; /* the last such line, bytes outside
                                printable ASCII as \xHH, cut to fit */
} pondrix_line_statistics;

/* Sets size and zeroes the rest. */
PONDRIX_API void PONDRIX_CALL pondrix_line_statistics_init(pondrix_line_statistics *statistics);

/* The statistics now; never blocks on the scale. */
PONDRIX_API int PONDRIX_CALL pondrix_get_line_statistics(pondrix_scale *scale,
                                                         pondrix_line_statistics *statistics);

/* ---- Serial ports ----
 * The serial ports present on this machine, for a settings screen: Linux
 * lists the ttys sysfs knows of a serial kind (USB adapters, CDC-ACM,
 * on-board UARTs, Bluetooth RFCOMM, and the built-in UARTs that exist),
 * Windows the COM ports the registry lists under
 * HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, then any other COM name the system
 * resolves. A pseudo-terminal or a tcp:// device is never listed; it still
 * opens. Texts are NUL-terminated, "" when unknown. Since 1.2.0. */
typedef struct pondrix_port_info {
  size_t size;
  char device[256];        /* the name pondrix_open takes: "/dev/ttyUSB0", "COM3" */
  int port_number;         /* n of COMn (Linux ttyS(n-1)), as OpenPort takes it; 0 when none */
  char kind[32];           /* "on-board UART", "Bluetooth RFCOMM", or "" */
  char link[256];          /* Linux: the /dev/serial/by-id link naming it */
  char system_device[128]; /* Windows: the driver's device behind it ("\Device\Serial0") */
  int registered;          /* Windows: 1 when listed in SERIALCOMM, 0 when only a DOS name */
  char friendly_name[128]; /* Windows: the name Device Manager shows ("USB Serial Port (COM3)") */
  int usb;                 /* 1 when a USB device: the fields below say which */
  int usb_vendor;          /* the USB vendor id (0x0403), -1 when not USB */
  int usb_product;         /* the USB product id (0x6001), -1 when not USB */
  char serial_number[64];
  char manufacturer[128];
  char product[128];
} pondrix_port_info;

/* Sets size and clears the rest (no USB ids). */
PONDRIX_API void PONDRIX_CALL pondrix_port_info_init(pondrix_port_info *port);

/* Fills ports[0 .. capacity) with the ports present, in the order `pondrix
 * ports` shows them, and sets *count to how many there are, which may be
 * more than capacity: then call again with room for *count (ports can come
 * and go between calls). The caller owns the array and sets each element's
 * size (pondrix_port_info_init); the library steps through it by
 * ports[0].size. ports may be NULL when capacity is 0. Returns PONDRIX_OK
 * also when there are none; never opens a port, never blocks on one. */
PONDRIX_API int PONDRIX_CALL pondrix_list_ports(pondrix_port_info *ports, size_t capacity, size_t *count);

/* ---- Sale-ready weights ----
 * The rules a till applies before it charges for a weight, and the
 * interlock that stops one item being charged twice. A weight is sale-ready
 * when the session is live and the reading is stable and unchanged (net,
 * tare, unit) for settle_ms, within range and the maximum, not negative,
 * not zero, at least the minimum, in the expected unit, and, once a sale
 * was taken, the net has returned within the zero band since. The
 * interlock survives stale periods and reconnections (a scale that comes
 * back with the load still on does not clear it) and ends when the session
 * closes. Rules are judged on every weight line as it arrives, so a zero
 * between two items is seen even when no one is asking. Since 1.2.0. */

typedef enum pondrix_sale_reason {
  PONDRIX_SALE_READY = 0,               /* every rule holds */
  PONDRIX_SALE_NOT_LIVE = 1,            /* no live weight: connecting, stale or disconnected */
  PONDRIX_SALE_MOVING = 2,              /* the scale does not flag the weight stable */
  PONDRIX_SALE_SETTLING = 3,            /* stable, but not yet for settle_ms */
  PONDRIX_SALE_BELOW_MINIMUM = 4,       /* less than the minimum */
  PONDRIX_SALE_OVER_RANGE = 5,          /* over the scale's range or the maximum */
  PONDRIX_SALE_NEGATIVE = 6,            /* below zero (or under the scale's range) */
  PONDRIX_SALE_ZERO = 7,                /* nothing on the platform */
  PONDRIX_SALE_WRONG_UNIT = 8,          /* not in the expected unit */
  PONDRIX_SALE_NOT_RETURNED_TO_ZERO = 9 /* a sale was taken and the platform has not been
                                           emptied since */
  /* A newer library may return reasons not listed here: treat them as not
     sale-ready and show pondrix_sale_reason_text's sentence. */
} pondrix_sale_reason;

typedef struct pondrix_sale_rules {
  size_t size;
  int settle_ms;           /* default 500: stable and unchanged this long */
  double minimum;          /* default 0: minimum_divisions decide; > 0 this weight */
  int minimum_divisions;   /* default 20: divisions of the reading's decimals
                              (20 x 0.01 kg = 0.2 kg at two decimals) */
  double maximum;          /* default 0: none; the scale's over-range always refuses */
  int allow_zero;          /* default 0: a zero weight is not sold */
  int allow_negative;      /* default 0: a negative weight is not sold; when 1 the
                              minimum applies to its magnitude */
  char unit[4];            /* default "": any; else "kg", "lb", ... (case and trailing
                              spaces ignored) */
  int zero_band_divisions; /* default 10: a net within this many divisions of zero
                              counts as returned to zero */
} pondrix_sale_rules;

/* Sets size and every default. */
PONDRIX_API void PONDRIX_CALL pondrix_sale_rules_init(pondrix_sale_rules *rules);

/* Replaces the session's rules (a new session has the defaults); they apply
 * from the next reading on and do not clear the interlock.
 * PONDRIX_ERR_INVALID_ARGUMENT for a negative or non-finite value, or a
 * unit not NUL-terminated within its 4 characters. */
PONDRIX_API int PONDRIX_CALL pondrix_set_sale_rules(pondrix_scale *scale, const pondrix_sale_rules *rules);

/* Blocks until the weight is sale-ready or timeout_ms passes (0: answer
 * at once; the service's page asks so for every reading). reading (may be
 * NULL) receives the reading judged, reason (may be NULL) a
 * pondrix_sale_reason. Returns PONDRIX_OK when sale-ready; at the timeout
 * PONDRIX_ERR_TIMEOUT, or PONDRIX_ERR_STALE / PONDRIX_ERR_DISCONNECTED when
 * the scale is silent or gone; PONDRIX_ERR_CLOSED when the session closes.
 * Waiting never takes the sale: another thread may take it first. From the
 * session's own callback only timeout 0 is allowed. */
PONDRIX_API int PONDRIX_CALL pondrix_wait_sale_ready(pondrix_scale *scale, int timeout_ms,
                                                     pondrix_reading *reading, int *reason);

/* Takes the sale: when the weight is sale-ready now, arms the interlock and
 * gives the reading taken (charge that reading, not an earlier one) and
 * returns PONDRIX_OK; else returns PONDRIX_ERR_NOT_SALE_READY (or
 * PONDRIX_ERR_CLOSED) with the reason, and nothing is taken. Of two threads
 * taking at once, one gets the sale. Never waits for the scale. */
PONDRIX_API int PONDRIX_CALL pondrix_take_sale(pondrix_scale *scale, pondrix_reading *reading, int *reason);

/* The constant's name of a reason ("PONDRIX_SALE_SETTLING"), "unknown" for
 * one this library does not know; and a sentence saying what to do. Both
 * static, never NULL. */
PONDRIX_API const char *PONDRIX_CALL pondrix_sale_reason_name(int reason);
PONDRIX_API const char *PONDRIX_CALL pondrix_sale_reason_text(int reason);

#ifdef __cplusplus
}
#endif

#endif /* PONDRIX_SESSION_H */
