// Linked into the live path benchmark alone, so libserialport opens a
// pseudo-terminal as it would a UART without modem lines. Its port lookup
// wants the device's sysfs entry, which a pty has not (answered with the
// pty master's, a virtual tty, so the port counts as native), and sp_open
// reads and sets the modem lines, which a pty refuses (answered as a port
// with every line quiet). Everything else goes to the C library unchanged.
// No <unistd.h> here: its fortified readlink would clash with this one.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

constexpr char kPtySysfs[] = "/sys/class/tty/pts/";
constexpr char kStandIn[] = "/sys/class/tty/ptmx";

const char* sysfsStandIn(const char* path) {
  return path != nullptr && std::strncmp(path, kPtySysfs, sizeof kPtySysfs - 1) == 0 ? kStandIn : path;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int __lxstat(int version, const char* path, void* status) {
  static const auto real = next<int (*)(int, const char*, void*)>("__lxstat");
  return real(version, sysfsStandIn(path), status);
}

ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
  static const auto real = next<ssize_t (*)(const char*, char*, size_t)>("readlink");
  return real(sysfsStandIn(path), buffer, size);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  static const auto real = next<int (*)(int, unsigned long, void*)>("ioctl");
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = real(fd, request, argument);
  if (result >= 0) return result;
  const bool modemLines =
      request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  if (!modemLines || (errno != ENOTTY && errno != EINVAL)) return result;
  if (request == TIOCMGET) *static_cast<int*>(argument) = 0;
  return 0;
}

}  // extern "C"
