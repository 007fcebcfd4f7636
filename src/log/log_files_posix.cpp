/*
 * Finds, dates and deletes daily log files through POSIX calls. The directory walk filters names,
 * stats each match and passes the visitor a time that has gone through localtime_r and back
 * through mktime.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "log/log_files.h"

namespace pondrix {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Same reading of a last-write time as the Windows build: local calendar
// time, daylight saving flag forced to 0, back through mktime.
std::time_t asLocalCalendarSeconds(std::time_t modified) {
  std::tm local = localTimeOf(modified);
  // With the flag at 0, mktime reads a summer wall time as standard time: where the clock shifts
  // one hour, the result is 3600 seconds later than the real instant.
  local.tm_isdst = 0;
  return std::mktime(&local);
}

}  // namespace

std::tm localTimeOf(std::time_t instant) {
  std::tm local{};
  localtime_r(&instant, &local);
  return local;
}

void forEachLogFile(const std::string& directory,
                    const std::function<void(const std::string&, std::time_t)>& visit) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (fnmatch("log_*.log", name.c_str(), 0) != 0) continue;
    struct stat info {};
    // The two strings are joined without a separator, so a non-empty directory must already end in
    // one.
    if (stat((directory + name).c_str(), &info) != 0) continue;
    visit(name, asLocalCalendarSeconds(info.st_mtime));
  }
}

void deleteLogFile(const std::string& directory, const std::string& name) {
  unlink((directory + name).c_str());
}

}  // namespace pondrix
