/*
 * Puts the symbolic link in place on construction and takes it down in remove(), which the
 * destructor also calls.
 */
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "sim/device_link.h"

namespace fs = std::filesystem;

namespace pondrix::sim {

DeviceLink::DeviceLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
  std::error_code error;
  const fs::file_status existing = fs::symlink_status(path_, error);
  if (fs::exists(existing) && !fs::is_symlink(existing)) {
    throw std::runtime_error("--link " + path_ + " exists and is not a symbolic link");
  }
  if (fs::is_symlink(existing)) fs::remove(path_, error);
  fs::create_symlink(target_, path_, error);
  // Only create_symlink decides here: it overwrites the error the earlier calls left, and an old
  // link that could not be removed makes it fail as well.
  if (error) {
    throw std::runtime_error("cannot create the link " + path_ + ": " + error.message());
  }
}

DeviceLink::~DeviceLink() { remove(); }

// Another sim may have taken the name over since; leave its link alone.
void DeviceLink::remove() {
  if (path_.empty()) return;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path_, error)) && fs::read_symlink(path_, error) == target_) {
    fs::remove(path_, error);
  }
  // The empty path marks the link as given up, so a second call returns at once.
  path_.clear();
}

}  // namespace pondrix::sim
