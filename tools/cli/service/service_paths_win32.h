// Where the Windows service keeps its files: %ProgramData%\Pondrix, with
// serve.json (read when present) and logs\serve.log; service_rights_win32.h
// gives them their rights.
#pragma once

#include <string>

namespace pondrix::cli {

constexpr const char* kServiceName = "Pondrix";

std::string serviceDataFolder();
std::string serviceConfigPath();
std::string serviceLogFolder();
std::string serviceLogPath();

bool fileExists(const std::string& path);

}  // namespace pondrix::cli
