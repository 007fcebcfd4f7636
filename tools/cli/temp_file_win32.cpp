/*
 * Creates a uniquely named file in the temporary folder, fills it with the text and deletes it
 * when the object is destroyed.
 */
#include <windows.h>

#include <cstdio>

#include "cli/temp_file.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

std::string tempFolder() {
  char folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // When the buffer is too small GetTempPathA returns the size it needs, so a length past the
  // buffer also falls back to the current folder.
  return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string(".\\");
}

}  // namespace

// GetTempFileName creates the file under a name no other caller gets.
TempFile::TempFile(const std::string& prefix, const std::string& text) {
  const std::string folder = tempFolder();
  char name[MAX_PATH + 1] = {};
  if (GetTempFileNameA(folder.c_str(), prefix.substr(0, 3).c_str(), 0, name) == 0) {
    throw UserError("Could not write a temporary file in " + folder + "; check that it is writable.");
  }
  path_ = name;
  // Binary mode keeps "\n" from becoming "\r\n".
  std::FILE* file = std::fopen(name, "wb");
  const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file) std::fclose(file);
  if (!written) {
    DeleteFileA(name);
    throw UserError("Could not write a temporary file in " + folder + "; check the free space.");
  }
}

TempFile::~TempFile() { DeleteFileA(path_.c_str()); }

}  // namespace pondrix::cli
