#include "device/name_lookup_posix.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace pondrix {
namespace {

// A lookup slice: how late a close notices it during a lookup.
constexpr std::chrono::milliseconds kSlice{20};

// One getaddrinfo_a request and everything it points into, which must stay
// put until the C library is done with it.
struct Lookup {
  Lookup(const std::string& name, int port) : host(name), service(std::to_string(port)) {
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    request.ar_name = this->host.c_str();
    request.ar_service = service.c_str();
    request.ar_request = &hints;
  }
  ~Lookup() {
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  bool done() { return gai_error(&request) != EAI_INPROGRESS; }

  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb request{};
};

// Lookups abandoned while still running: kept reachable until they end, then
// freed by a later lookup. Never destroyed, since the C library may still
// write into one while the process exits or the library unloads.
std::mutex& abandonedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<Lookup*>& abandoned() {
  static auto* lookups = new std::vector<Lookup*>;
  return *lookups;
}

void abandon(Lookup* lookup) {
  gai_cancel(&lookup->request);
  std::lock_guard<std::mutex> hold(abandonedLock());
  std::vector<Lookup*>& list = abandoned();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](Lookup* old) {
                              if (!old->done()) return false;
                              delete old;
                              return true;
                            }),
             list.end());
  if (lookup->done()) {
    delete lookup;
  } else {
    list.push_back(lookup);
  }
}

// A literal address needs no resolver and cannot hang.
AddressList numericAddresses(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
  return AddressList(found);
}

bool woken(const OpenInterrupt& interrupt) {
  pollfd entry{static_cast<int>(interrupt.wake.native()), POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && interrupt.stopped();
}

DeviceError lookupFailure(int status) {
  return libraryError(DeviceErrorKind::NotFound,
                      std::string("The host was not found: ") + gai_strerror(status));
}

}  // namespace

AddressList lookUpStreamAddresses(const std::string& host, int port, OpenDeadline deadline,
                                  const OpenInterrupt& interrupt, DeviceError& why) {
  if (AddressList literal = numericAddresses(host, port)) return literal;
  auto* lookup = new Lookup(host, port);
  gaicb* list[] = {&lookup->request};
  sigevent none{};
  none.sigev_notify = SIGEV_NONE;
  const int started = getaddrinfo_a(GAI_NOWAIT, list, 1, &none);
  if (started != 0) {
    delete lookup;
    why = lookupFailure(started);
    return nullptr;
  }
  while (!lookup->done()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero() || woken(interrupt)) {
      abandon(lookup);
      why = libraryError(DeviceErrorKind::Timeout, "The host name lookup did not answer in time.");
      return nullptr;
    }
    const auto slice = std::min<std::chrono::steady_clock::duration>(left, kSlice);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
    const timespec wait{static_cast<time_t>(nanoseconds / 1000000000),
                        static_cast<long>(nanoseconds % 1000000000)};
    gai_suspend(list, 1, &wait);
  }
  const int status = gai_error(&lookup->request);
  if (status != 0) {
    delete lookup;
    why = lookupFailure(status);
    return nullptr;
  }
  AddressList found(lookup->request.ar_result);
  lookup->request.ar_result = nullptr;
  delete lookup;
  return found;
}

}  // namespace pondrix
