// The open session behind a handle, for the exports kept in files of their
// own; null for a closed or unknown handle.
#pragma once

#include <memory>

#include "pondrix_session.h"

namespace pondrix {

class Session;

std::shared_ptr<Session> findSession(pondrix_scale* scale);

}  // namespace pondrix
