/*
 * Interns texts: an equal text gets the same pointer again.
 */
#include "compat/text_pool.h"

namespace pondrix {

const char* TextPool::intern(std::string_view text) {
  std::lock_guard<std::mutex> lock(lock_);
  return texts_.emplace(text).first->c_str();
}

}  // namespace pondrix
