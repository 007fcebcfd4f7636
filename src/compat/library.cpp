/*
 * Builds the compatibility library around one shared store, filled by the decoder from the
 * reader's lines; commands_ is given connection_'s port and readings_, so both must be declared
 * before it.
 */
#include "compat/library.h"

#include "compat/unload_context.h"

namespace pondrix {

Library::Library(std::string logDirectory, DeviceOpener opener)
    : log_(std::move(logDirectory)),
      decoder_(store_, log_),
      connection_(
          log_, [this](const unsigned char* line, std::size_t count) { decoder_.handleLine(line, count); },
          std::move(opener)),
      readings_(store_, texts_, log_),
      commands_(connection_.port(), store_, texts_, readings_) {}

Library::~Library() {
  try {
    connection_.close(unloadTeardown());
  } catch (...) {
    // Unload lets nothing out.
  }
}

}  // namespace pondrix
