/*
 * Derives the service's file paths from one root folder and creates the folders that hold its log.
 * The config and log paths are rebuilt from serviceDataFolder() on each call, so a change to that
 * root moves them together. makeServiceLogFolder() creates the root first and then the log folder
 * with its own access list, and failures reach the caller as UserError.
 */
#include "cli/service_paths_win32.h"

#include <windows.h>
// The shell and security headers need windows.h first.
#include <sddl.h>
#include <shlobj.h>

#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

// Full control for SYSTEM and administrators, modify for LOCAL SERVICE (the
// service's account), read for users; inherited by the files inside.
constexpr const char* kLogFolderAccess =
    "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)(A;OICI;FR;;;BU)";

// A folder that already exists counts as success, so the call can be repeated.
void makeFolder(const std::string& path, SECURITY_ATTRIBUTES* security) {
  if (CreateDirectoryA(path.c_str(), security) || GetLastError() == ERROR_ALREADY_EXISTS) return;
  throw UserError("Could not make the folder " + path + " (Windows error " + std::to_string(GetLastError()) +
                  "); run the command prompt as administrator.");
}

}  // namespace

std::string serviceDataFolder() {
  char folder[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return "C:\\ProgramData\\Pondrix";
  }
  return std::string(folder) + "\\Pondrix";
}

std::string serviceConfigPath() { return serviceDataFolder() + "\\serve.json"; }
std::string serviceLogFolder() { return serviceDataFolder() + "\\logs"; }
std::string serviceLogPath() { return serviceLogFolder() + "\\serve.log"; }

bool fileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void makeServiceLogFolder() {
  // CreateDirectoryA makes just the last folder of a path, so the parent comes first; null leaves
  // it with default access.
  makeFolder(serviceDataFolder(), nullptr);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kLogFolderAccess, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    throw UserError("Windows refused the log folder's access rules (error " + std::to_string(GetLastError()) +
                    ").");
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  // The conversion allocated the descriptor, so it is freed on both ways out, after
  // CreateDirectoryA has used it.
  try {
    makeFolder(serviceLogFolder(), &security);
  } catch (...) {
    LocalFree(descriptor);
    throw;
  }
  LocalFree(descriptor);
}

}  // namespace pondrix::cli
