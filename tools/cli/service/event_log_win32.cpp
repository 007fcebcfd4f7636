/*
 * Writes one event per call to the Application log through a source handle that lives only for
 * that call, and adds or deletes the registry key that tells the Event Log which file holds the
 * message texts.
 */
#include "cli/service/event_log_win32.h"

#include "cli/service/service_paths_win32.h"
#include "pondrix_events.h"

namespace pondrix::cli {
namespace {

// The last part has to equal kServiceName, the source reportEvent opens, or its events would not
// find this entry.
constexpr const char* kSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Pondrix";

}  // namespace

void reportEvent(EventKind kind, const std::string& text) {
  HANDLE source = RegisterEventSourceA(nullptr, kServiceName);
  if (!source) return;
  const char* strings[] = {text.c_str()};
  const DWORD id = kind == EventKind::Error ? MSG_SERVICE_FAILED : MSG_SERVICE_EVENT;
  ReportEventA(source, static_cast<WORD>(kind), 0, id, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

bool registerEventSource(const std::string& programPath) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  // The size counts the closing zero, which a registry string needs. The second value is written
  // only when the first one was.
  const bool done = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                                   reinterpret_cast<const BYTE*>(programPath.c_str()),
                                   static_cast<DWORD>(programPath.size() + 1)) == ERROR_SUCCESS &&
                    RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                                   sizeof types) == ERROR_SUCCESS;
  RegCloseKey(key);
  return done;
}

void unregisterEventSource() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSourceKey); }

}  // namespace pondrix::cli
