// pondrix: reads a weighing scale through the Pondrix library and sends it
// commands. Every failure a user can cause ends in one sentence on stderr.
#include <cstdio>
#include <exception>
#include <variant>

#include "cli/commands.h"
#include "cli/demo.h"
#include "cli/interrupt.h"
#include "cli/monitor.h"
#include "cli/options.h"
#include "cli/ports.h"
#include "cli/protocol_list.h"
#include "cli/serve.h"
#include "cli/service/windows_service.h"
#include "cli/user_error.h"
#include "cli/weigh.h"
#include "cli/wire/detect.h"

namespace {

using namespace pondrix::cli;

int run(const Invocation& invocation) {
  switch (invocation.kind) {
    case CommandKind::Monitor: return runMonitor(invocation);
    case CommandKind::Ports: return runPorts();
    case CommandKind::Protocols: return runProtocols();
    case CommandKind::Demo: return runDemo();
    case CommandKind::Serve: return runServe(invocation);
    case CommandKind::Detect: return runDetect(invocation);
    case CommandKind::Service: return runServiceCommand(invocation);
    case CommandKind::Weigh: return runWeigh(invocation);
    // The commands without a case of their own, such as zero, tare and calibrate, share one
    // runner. A new kind added without a case lands here too.
    default: return runCommand(invocation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::variant<Invocation, int> parsed = parseCommandLine(argc, argv);
    // An int in place of an invocation means parsing has already settled the outcome, so no
    // command runs.
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    // Set before the command starts, so an interrupt while it opens a device already raises the
    // flag instead of killing the process.
    watchInterrupts();
    return run(std::get<Invocation>(parsed));
  } catch (const UserError& error) {
    // Pushes out buffered output first, so it comes ahead of the error when both streams go to the
    // same place.
    std::fflush(stdout);
    std::fprintf(stderr, "pondrix: %s\n", error.what());
    return error.exitCode();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pondrix: unexpected failure: %s\n", error.what());
    return kExitFailure;
  }
}
