#include "device/name_lookup_win32.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pondrix {
namespace {

using CancelLookup = INT(WSAAPI*)(LPHANDLE);
using LookupResult = INT(WSAAPI*)(LPOVERLAPPED);

// Both are Windows 8's and found at run time, so the DLL still loads on 7.
template <typename Function>
Function winsockFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), name)));
}

// One asynchronous request and what Winsock writes into, which must stay put
// until Winsock is done with it.
struct Lookup {
  Lookup() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { overlapped.hEvent = done; }
  ~Lookup() {
    if (result != nullptr) FreeAddrInfoExW(result);
    if (done != nullptr) CloseHandle(done);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  bool finished() const { return WaitForSingleObject(done, 0) == WAIT_OBJECT_0; }

  HANDLE done;
  OVERLAPPED overlapped{};
  ADDRINFOEXW* result = nullptr;
  HANDLE cancel = nullptr;
};

// Lookups abandoned while Winsock still runs them; freed by a later lookup
// once done. Never destroyed: Winsock may still write into one while the
// process exits or the DLL unloads.
std::mutex& abandonedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<Lookup*>& abandoned() {
  static auto* lookups = new std::vector<Lookup*>;
  return *lookups;
}

void abandon(Lookup* lookup) {
  static const auto cancel = winsockFunction<CancelLookup>("GetAddrInfoExCancel");
  if (cancel != nullptr) cancel(&lookup->cancel);
  std::lock_guard<std::mutex> hold(abandonedLock());
  std::vector<Lookup*>& list = abandoned();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](Lookup* old) {
                              if (!old->finished()) return false;
                              delete old;
                              return true;
                            }),
             list.end());
  if (lookup->finished()) {
    delete lookup;
  } else {
    list.push_back(lookup);
  }
}

std::wstring wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), length);
  result.resize(static_cast<std::size_t>(length - 1));
  return result;
}

ADDRINFOEXW streamHints(DWORD flags) {
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = static_cast<int>(flags);
  return hints;
}

// A literal address needs no resolver and cannot hang.
AddressList numericAddresses(const std::wstring& host, const std::wstring& service) {
  const ADDRINFOEXW hints = streamHints(AI_NUMERICHOST);
  ADDRINFOEXW* found = nullptr;
  if (GetAddrInfoExW(host.c_str(), service.c_str(), NS_DNS, nullptr, &hints, &found, nullptr, nullptr,
                     nullptr, nullptr) != 0) {
    return nullptr;
  }
  return AddressList(found);
}

DeviceError lookupFailure(int error) { return osError(DeviceErrorKind::NotFound, error); }

// Windows 7 takes no overlapped lookup: the blocking one is all there is.
AddressList blockingLookup(const std::wstring& host, const std::wstring& service, DeviceError& why) {
  const ADDRINFOEXW hints = streamHints(0);
  ADDRINFOEXW* found = nullptr;
  const int status = GetAddrInfoExW(host.c_str(), service.c_str(), NS_DNS, nullptr, &hints, &found, nullptr,
                                    nullptr, nullptr, nullptr);
  if (status != 0) {
    why = lookupFailure(status);
    return nullptr;
  }
  return AddressList(found);
}

}  // namespace

AddressList lookUpStreamAddresses(const std::string& host, int port, OpenDeadline deadline,
                                  const OpenInterrupt& interrupt, DeviceError& why) {
  const std::wstring name = wide(host);
  const std::wstring service = std::to_wstring(port);
  if (AddressList literal = numericAddresses(name, service)) return literal;
  auto* lookup = new Lookup;
  const ADDRINFOEXW hints = streamHints(0);
  const int started = GetAddrInfoExW(name.c_str(), service.c_str(), NS_DNS, nullptr, &hints, &lookup->result,
                                     nullptr, &lookup->overlapped, nullptr, &lookup->cancel);
  if (started == 0) {
    AddressList found(lookup->result);
    lookup->result = nullptr;
    delete lookup;
    return found;
  }
  if (started != WSA_IO_PENDING) {
    delete lookup;
    if (started == WSAEINVAL) return blockingLookup(name, service, why);
    why = lookupFailure(started);
    return nullptr;
  }
  const HANDLE waits[] = {lookup->done, reinterpret_cast<HANDLE>(interrupt.wake.native())};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD woke = left.count() <= 0
                           ? WAIT_TIMEOUT
                           : WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(left.count()));
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1 && !interrupt.stopped()) continue;  // not a close
    abandon(lookup);
    why = libraryError(DeviceErrorKind::Timeout, "The host name lookup did not answer in time.");
    return nullptr;
  }
  static const auto resultOf = winsockFunction<LookupResult>("GetAddrInfoExOverlappedResult");
  const int status =
      resultOf != nullptr ? resultOf(&lookup->overlapped) : (lookup->result ? 0 : WSAHOST_NOT_FOUND);
  if (status != 0) {
    delete lookup;
    why = lookupFailure(status);
    return nullptr;
  }
  AddressList found(lookup->result);
  lookup->result = nullptr;
  delete lookup;
  return found;
}

}  // namespace pondrix
