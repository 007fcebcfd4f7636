// Where the Windows service keeps its files: %ProgramData%\Pondrix, with
// serve.json (read when present) and logs\serve.log.
#pragma once

#include <string>

namespace pondrix::cli {

constexpr const char* kServiceName = "Pondrix";

std::string serviceDataFolder();
std::string serviceConfigPath();
std::string serviceLogFolder();
std::string serviceLogPath();

bool fileExists(const std::string& path);

// Makes the log folder if it is missing, writable by the service's account
// (LOCAL SERVICE) and administrators; throws UserError when it cannot.
void makeServiceLogFolder();

}  // namespace pondrix::cli
