#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pondrix {

// Keeps every text handed to the host alive and unchanged until unload, one
// copy per distinct value: memory grows with the values seen, not the calls.
class TextPool {
 public:
  const char* intern(std::string_view text);

 private:
  std::mutex lock_;
  // Nodes never move, so the pointers handed out stay valid.
  std::unordered_set<std::string> texts_;
};

}  // namespace pondrix
