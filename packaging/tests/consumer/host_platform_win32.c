/* Windows host: COM port by number, and the version resource of the
 * Pondrix.dll the loader picked, as Explorer's file properties read it. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "host_platform.h"
#include "pondrix.h"

/* atoi wants bare digits: "3" opens port 3, while "COM3" would turn into 0. */
int openScale(const char *name) { return OpenPort(atoi(name), 9600); }

void pauseBriefly(void) { Sleep(50); }

/* Looks only under language 0409 (US English) with code page 04B0 (1200, Unicode); strings filed
   under another pair come back as "(none)". A found value points into block, so it lives no longer
   than block does. */
static const char *versionText(const void *block, const char *key) {
  char path[128];
  char *value = NULL;
  UINT length = 0;
  snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", key);
  return VerQueryValueA(block, path, (void **)&value, &length) && length > 0 ? value : "(none)";
}

void printPlatformFacts(void) {
  char dll[MAX_PATH];
  static char block[4096];
  if (!GetModuleFileNameA(GetModuleHandleA("Pondrix.dll"), dll, sizeof dll) ||
      !GetFileVersionInfoA(dll, 0, sizeof block, block)) {
    printf("version resource: none\n");
    return;
  }
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  if (VerQueryValueA(block, "\\", (void **)&fixed, &length) && fixed != NULL) {
    printf("file version: %lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwFileVersionMS),
           (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS));
  }
  printf("FileVersion: %s\n", versionText(block, "FileVersion"));
  printf("ProductVersion: %s\n", versionText(block, "ProductVersion"));
  printf("ProductName: %s\n", versionText(block, "ProductName"));
  printf("CompanyName: %s\n", versionText(block, "CompanyName"));
}
