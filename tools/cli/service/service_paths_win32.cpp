/*
 * Builds the service's paths on the machine-wide application data folder, asked of Windows anew at
 * each call, with a fixed path when Windows gives none.
 */
#include "cli/service/service_paths_win32.h"

#include <windows.h>
// The shell header needs windows.h first.
#include <shlobj.h>

namespace pondrix::cli {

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

// A folder of that name counts as absent, and so does a path whose attributes cannot be read.
bool fileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace pondrix::cli
