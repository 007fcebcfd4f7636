#include <unistd.h>

#include <cstdlib>

#include "cli/temp_file.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

std::string tempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

}  // namespace

// mkstemp makes the name and the file at once: no other process can put a
// link under a name we picked.
TempFile::TempFile(const std::string& prefix, const std::string& text) {
  std::string name = tempFolder() + "/" + prefix + "-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0)
    throw UserError("Could not write a temporary file in " + tempFolder() + "; check that it is writable.");
  path_ = name;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) {
    unlink(path_.c_str());
    throw UserError("Could not write a temporary file in " + tempFolder() + "; check the free space.");
  }
}

TempFile::~TempFile() { unlink(path_.c_str()); }

}  // namespace pondrix::cli
