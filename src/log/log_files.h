// The file-system side of the daily log, one implementation per platform.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace pondrix {

// Local broken-down time of an instant.
std::tm localTimeOf(std::time_t instant);

// Calls visit(name, lastWrite) for every "log_*.log" entry of directory
// ("" = working directory). lastWrite is the file's last-write time taken as
// local calendar time with no daylight saving and turned into seconds since
// the epoch, as the retention rule measures age. Entries whose attributes
// cannot be read are skipped; an unreadable directory visits nothing.
void forEachLogFile(const std::string& directory,
                    const std::function<void(const std::string& name, std::time_t lastWrite)>& visit);

// Deletes directory + name; failures are ignored.
void deleteLogFile(const std::string& directory, const std::string& name);

}  // namespace pondrix
