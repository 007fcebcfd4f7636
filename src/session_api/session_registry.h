#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "reader/reader_thread.h"

namespace pondrix {

class Session;

// The open sessions by handle number. A handle is a number, never a
// pointer, so a closed or made-up handle is found missing instead of
// touching freed memory. Numbers are never reused.
class SessionRegistry {
 public:
  SessionRegistry() = default;
  ~SessionRegistry();
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  std::uintptr_t add(std::shared_ptr<Session> session);
  std::shared_ptr<Session> find(std::uintptr_t handle) const;
  std::shared_ptr<Session> remove(std::uintptr_t handle);

 private:
  mutable std::mutex lock_;
  std::map<std::uintptr_t, std::shared_ptr<Session>> sessions_;
  std::uintptr_t next_ = 1;
};

}  // namespace pondrix
