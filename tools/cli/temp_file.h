// A file in the system's temporary folder that holds a given text for as
// long as the object lives (the demo's load scenario, read by the sim).
#pragma once

#include <string>

namespace pondrix::cli {

class TempFile {
 public:
  // Throws UserError when the folder cannot be written.
  TempFile(const std::string& prefix, const std::string& text);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pondrix::cli
