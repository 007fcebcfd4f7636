/*
 * The calling convention and export macros shared by pondrix.h and
 * pondrix_session.h.
 */
#ifndef PONDRIX_CALL_H
#define PONDRIX_CALL_H

#if defined(_WIN32) && !defined(_WIN64)
#define PONDRIX_CALL __stdcall
#else
#define PONDRIX_CALL
#endif

/* Windows exports come from the .def file alone, so the names stay
 * undecorated; elsewhere only these functions are visible. */
#if defined(_WIN32)
#define PONDRIX_API
#elif defined(PONDRIX_BUILDING)
#define PONDRIX_API __attribute__((visibility("default")))
#else
#define PONDRIX_API
#endif

#endif /* PONDRIX_CALL_H */
