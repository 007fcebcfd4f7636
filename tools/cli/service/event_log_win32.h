// The Windows Event Log's Application log under the source "Pondrix":
// the service's start, stop and failure. The texts come from the message
// table built into pondrix.exe (pondrix_events.mc), registered at install.
#pragma once

#include <windows.h>

#include <string>

namespace pondrix::cli {

enum class EventKind : WORD { Information = EVENTLOG_INFORMATION_TYPE, Error = EVENTLOG_ERROR_TYPE };

// One event; never throws, and an Event Log that refuses it is ignored:
// the service's own log has the same line.
void reportEvent(EventKind kind, const std::string& text);

// The source's registry entry, naming this program as its message file.
// Returns false when Windows refuses (no administrator).
bool registerEventSource(const std::string& programPath);
void unregisterEventSource();

}  // namespace pondrix::cli
