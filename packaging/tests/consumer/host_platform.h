/* What differs between a Linux and a Windows host of the consumer. */
#ifndef HOST_PLATFORM_H
#define HOST_PLATFORM_H

/* Opens the scale named on the command line: a device path on Linux, a COM
 * port number on Windows. Returns the library's result. */
int openScale(const char *name);

void pauseBriefly(void);

/* Prints facts only this platform has (the DLL's version resource). */
void printPlatformFacts(void);

#endif
