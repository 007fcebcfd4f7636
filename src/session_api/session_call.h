// How an exported session function reaches its session: the handle looked
// up, the call made, and any failure turned into an error code, so nothing
// crosses into the host.
#pragma once

#include <memory>
#include <new>

#include "pondrix_session.h"
#include "session/session.h"
#include "session_api/session_lookup.h"

namespace pondrix {

// The longest wait a host may ask for, in milliseconds.
inline constexpr int kMaxTimeoutMs = 0x7fffffff;

template <typename Call>
int guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return PONDRIX_ERR_NO_MEMORY;
  } catch (...) {
    return PONDRIX_ERR_IO;
  }
}

template <typename Call>
int withSession(pondrix_scale* scale, Call&& call) noexcept {
  return guarded([&] {
    const std::shared_ptr<Session> session = findSession(scale);
    if (!session) return static_cast<int>(PONDRIX_ERR_CLOSED);
    return static_cast<int>(call(*session));
  });
}

}  // namespace pondrix
