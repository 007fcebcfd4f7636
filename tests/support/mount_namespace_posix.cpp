#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"
#include "support/mount_namespace.h"

namespace pondrix::test {
namespace {

// Takes the error first and plain texts, so that nothing runs between the
// failing call and the read of errno.
std::string failure(int error, const char* what, const char* path = "") {
  return std::string(what) + (*path != '\0' ? " " : "") + path + ": " + std::strerror(error);
}

std::string writeFile(const char* path, const std::string& text) {
  const UniqueFd file(open(path, O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return failure(errno, "open", path);
  if (write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return failure(errno, "write", path);
  return "";
}

// An unprivileged user may map its own ids, and only with setgroups denied.
std::string enterUserNamespace() {
  const std::string uid = std::to_string(geteuid());
  const std::string gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return failure(errno, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  std::string why = writeFile("/proc/self/setgroups", "deny");
  if (why.empty()) why = writeFile("/proc/self/uid_map", uid + " " + uid + " 1");
  if (why.empty()) why = writeFile("/proc/self/gid_map", gid + " " + gid + " 1");
  return why;
}

// A remount inside a user namespace must keep the flags the mount was made
// with (they are locked), so they are carried over.
unsigned long flagsOf(const struct statvfs& mounted) {
  const struct {
    unsigned long statFlag;
    unsigned long mountFlag;
  } kept[] = {{ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
              {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
  unsigned long flags = 0;
  for (const auto& flag : kept)
    if ((mounted.f_flag & flag.statFlag) != 0) flags |= flag.mountFlag;
  return flags;
}

// The kernel ignores the type of a bind, a remount and a change of
// propagation; a text rather than NULL keeps valgrind from calling it a bad
// address.
constexpr const char* kNoType = "";

}  // namespace

std::string enterPrivateMounts() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return failure(errno, "unshare(CLONE_NEWNS)");
  } else {
    const std::string why = enterUserNamespace();
    if (!why.empty()) return why;
  }
  // Mounts made next would otherwise reach the machine's namespace where /
  // is shared (as systemd mounts it).
  if (mount("none", "/", kNoType, MS_REC | MS_PRIVATE, nullptr) != 0) return failure(errno, "make / private");
  return "";
}

std::string bindOver(const std::string& source, const std::string& target) {
  if (mount(source.c_str(), target.c_str(), kNoType, MS_BIND, nullptr) != 0)
    return failure(errno, "bind mount over", target.c_str());
  return "";
}

std::string makeReadOnly(const std::string& directory) {
  std::string why = bindOver(directory, directory);
  if (!why.empty()) return why;
  struct statvfs mounted {};
  if (statvfs(directory.c_str(), &mounted) != 0) return failure(errno, "statvfs", directory.c_str());
  const unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY | flagsOf(mounted);
  if (mount("none", directory.c_str(), kNoType, flags, nullptr) != 0)
    return failure(errno, "remount read-only", directory.c_str());
  return "";
}

}  // namespace pondrix::test
