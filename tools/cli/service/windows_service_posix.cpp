// Linux runs pondrix serve under systemd (packaging/linux/serve): there is
// no `pondrix service` to offer.
#include "cli/service/windows_service.h"
#include "cli/user_error.h"

namespace pondrix::cli {

bool serviceCommandSupported() { return false; }

int runServiceCommand(const Invocation&) {
  throw UserError("pondrix service is for Windows; on Linux use systemctl with pondrix-serve.service.",
                  kExitUsage);
}

}  // namespace pondrix::cli
