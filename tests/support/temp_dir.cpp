/*
 * Gives a test its own directory under the system's temporary one, and a working directory that is
 * put back afterwards. Both undo their work in the destructor through the error_code overloads,
 * which report a failure there instead of throwing.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pondrix::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps names apart when two objects in one process get the same clock value.
  const fs::path dir =
      fs::temp_directory_path() / ("pondrix-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  // Joining with an empty name adds the trailing separator that file() relies on.
  path_ = (dir / "").string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A directory left without write permission could not be emptied by an ordinary user.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

bool TempDir::exists(const std::string& name) const { return fs::exists(file(name)); }

WorkingDirectory::WorkingDirectory(const std::string& directory) : previous_(fs::current_path().string()) {
  fs::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace pondrix::test
