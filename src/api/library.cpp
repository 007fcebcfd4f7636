/*
 * Wires one set of parts together: lines that the connection's reader delivers go to the decoder,
 * which fills the store that the readings and the commands work from.
 */
#include "api/library.h"

#include "api/unload_context.h"

namespace pondrix {

Library::Library(std::string logDirectory, DeviceOpener opener)
    : log(std::move(logDirectory)),
      decoder(store, log),
      connection(
          log, [this](const unsigned char* line, std::size_t count) { decoder.handleLine(line, count); },
          std::move(opener)),
      readings(store, texts, log, pointNumber),
      commands(connection.port(), store, texts, pointNumber) {}

Library::~Library() {
  try {
    connection.close(unloadTeardown());
  } catch (...) {
    // Unload lets nothing out.
  }
}

}  // namespace pondrix
