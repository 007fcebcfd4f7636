// Linux: the holder of the port's flock (what the library and most serial
// tools take) from /proc/locks; failing that, the processes with the device
// open, from /proc/PID/fd. Both are readable for one's own processes
// without privileges; others' fds need root, their locks do not. The far
// end of a pseudo-terminal is told by its master's fdinfo ("tty-index:").
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "cli/port_holder.h"

namespace pondrix::cli {
namespace {

namespace fs = std::filesystem;

// Several programs can share a device; this many are named.
constexpr std::size_t kMostNamed = 3;

std::string processName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return (name.empty() ? "a process" : name) + " (pid " + pid + ")";
}

// /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 00:19:5 0 EOF", the file
// as hex major:minor of its filesystem and its inode. flockOnly: what the
// library's own open runs into (POSIX record locks do not stop a flock).
std::optional<std::string> lockHolder(const struct stat& device, bool flockOnly) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev), minor(device.st_dev),
                static_cast<unsigned long long>(device.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, type, mode, access, pid, file;
    fields >> id >> type;
    if (type == "->") continue;  // a waiter, not the holder
    if (flockOnly && type != "FLOCK") continue;
    fields >> mode >> access >> pid >> file;
    if (file == wanted) return processName(pid);
  }
  return std::nullopt;
}

bool isNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool hasOpen(const fs::path& process, const fs::path& device) {
  std::error_code error;
  for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", error)) {
    std::error_code linkError;
    if (fs::read_symlink(fd.path(), linkError) == device) return true;
  }
  return false;
}

// "/dev/pts/7" is pseudo-terminal 7; other devices are none.
std::optional<std::string> ptyIndex(const fs::path& device) {
  const std::string text = device.string();
  const std::string prefix = "/dev/pts/";
  if (text.rfind(prefix, 0) != 0 || !isNumber(text.substr(prefix.size()))) return std::nullopt;
  return text.substr(prefix.size());
}

// The far end of pseudo-terminal index: a master whose fdinfo names it.
bool holdsMaster(const fs::path& process, const std::string& index) {
  std::error_code error;
  for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", error)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(fd.path(), linkError);
    if (target != "/dev/ptmx" && target != "/dev/pts/ptmx") continue;
    std::ifstream info(process / "fdinfo" / fd.path().filename());
    for (std::string line; std::getline(info, line);) {
      std::istringstream fields(line);
      std::string key, value;
      fields >> key >> value;
      if (key == "tty-index:" && value == index) return true;
    }
  }
  return false;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text = names.front();
  for (std::size_t i = 1; i < names.size(); ++i) text += (i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// farEnd: leave out the processes that hold the pseudo-terminal's master.
std::optional<std::string> openers(const fs::path& device, bool farEnd) {
  const std::string self = std::to_string(::getpid());
  const std::optional<std::string> index = farEnd ? ptyIndex(device) : std::nullopt;
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (!isNumber(pid) || pid == self || !hasOpen(process.path(), device)) continue;
    if (index && holdsMaster(process.path(), *index)) continue;
    names.push_back(processName(pid));
    if (names.size() == kMostNamed) break;
  }
  if (names.empty()) return std::nullopt;
  return listed(names);
}

std::optional<fs::path> realPath(const std::string& device) {
  std::error_code error;
  fs::path real = fs::canonical(device, error);
  if (error) return std::nullopt;
  return real;
}

}  // namespace

std::optional<std::string> portHolder(const std::string& device) {
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0) return std::nullopt;
  if (std::optional<std::string> holder = lockHolder(status, false)) return holder;
  const std::optional<fs::path> real = realPath(device);
  return real ? openers(*real, false) : std::nullopt;
}

std::optional<std::string> portUser(const std::string& device) {
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0) return std::nullopt;
  if (lockHolder(status, true)) return std::nullopt;
  if (std::optional<std::string> holder = lockHolder(status, false)) return holder;
  const std::optional<fs::path> real = realPath(device);
  return real ? openers(*real, true) : std::nullopt;
}

}  // namespace pondrix::cli
