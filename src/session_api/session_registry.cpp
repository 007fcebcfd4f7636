#include "session_api/session_registry.h"

#include "session/session.h"
#include "unload/unload_context.h"

namespace pondrix {

// Sessions a host left open are closed at unload, the way the loader allows.
SessionRegistry::~SessionRegistry() {
  // The sessions are moved out under the lock and closed after it is released, so close() never
  // runs with the registry locked.
  std::map<std::uintptr_t, std::shared_ptr<Session>> left;
  {
    std::lock_guard<std::mutex> lock(lock_);
    left.swap(sessions_);
  }
  const Teardown how = unloadTeardown();
  for (auto& [handle, session] : left) {
    try {
      session->close(how);
    } catch (...) {
      // Unload lets nothing out.
    }
  }
}

std::uintptr_t SessionRegistry::add(std::shared_ptr<Session> session) {
  std::lock_guard<std::mutex> lock(lock_);
  const std::uintptr_t handle = next_++;
  sessions_.emplace(handle, std::move(session));
  return handle;
}

std::shared_ptr<Session> SessionRegistry::find(std::uintptr_t handle) const {
  std::lock_guard<std::mutex> lock(lock_);
  const auto found = sessions_.find(handle);
  return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<Session> SessionRegistry::remove(std::uintptr_t handle) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto found = sessions_.find(handle);
  if (found == sessions_.end()) return nullptr;
  // Taken out before the erase destroys the map entry, so the caller gets the registry's own
  // reference.
  std::shared_ptr<Session> session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

}  // namespace pondrix
