/*
 * Finds, dates and deletes daily log files through the Win32 ANSI file calls. The search pattern
 * does the name filtering, and each match is looked up again by path for its last-write time
 * before the visitor sees it.
 */
#include <windows.h>

#include "log/log_files.h"

namespace pondrix {
namespace {

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { FindClose(handle); }
};

// A file time (UTC) as local calendar time with the daylight saving flag
// forced to 0, back through mktime: the age the retention rule compares.
bool lastWriteSeconds(const std::string& path, std::time_t& seconds) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&attributes.ftLastWriteTime, &utc)) return false;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
  std::tm calendar{};
  // SYSTEMTIME holds the year and month as written, while tm counts years from 1900 and months
  // from 0: March 2024 becomes 124 and 2.
  calendar.tm_year = local.wYear - 1900;
  calendar.tm_mon = local.wMonth - 1;
  calendar.tm_mday = local.wDay;
  calendar.tm_hour = local.wHour;
  calendar.tm_min = local.wMinute;
  calendar.tm_sec = local.wSecond;
  calendar.tm_isdst = 0;
  seconds = std::mktime(&calendar);
  return true;
}

}  // namespace

std::tm localTimeOf(std::time_t instant) {
  std::tm local{};
  localtime_s(&local, &instant);
  return local;
}

void forEachLogFile(const std::string& directory,
                    const std::function<void(const std::string&, std::time_t)>& visit) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((directory + "log_*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Created only after the handle is known to be valid, so FindClose never gets
  // INVALID_HANDLE_VALUE; it also ends the search if visit throws.
  FindCloser closer{search};
  do {
    const std::string name = found.cFileName;
    std::time_t seconds = 0;
    if (lastWriteSeconds(directory + name, seconds)) visit(name, seconds);
  } while (FindNextFileA(search, &found));
}

void deleteLogFile(const std::string& directory, const std::string& name) {
  DeleteFileA((directory + name).c_str());
}

}  // namespace pondrix
