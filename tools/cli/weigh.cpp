/*
 * Waits for a weight that meets the sale rules, takes it if asked, and prints it as text or JSON.
 * The rules go to the session's scale before the wait starts. One SaleResult then runs through the
 * whole command: the wait fills it, taking the sale may replace it, and its reason decides between
 * exit code 0 and a thrown UserError.
 */
#include "cli/weigh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/interrupt.h"
#include "cli/scale_session.h"
#include "cli/seconds_text.h"
#include "cli/user_error.h"
#include "client/reading_json.h"
#include "client/sale_status.h"

namespace pondrix::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kWaitSlice{100};

pondrix_sale_rules rulesOf(const WeighOptions& weigh) {
  pondrix_sale_rules rules;
  // Init comes first, so a minimum not given on the command line keeps the value set here.
  pondrix_sale_rules_init(&rules);
  std::snprintf(rules.unit, sizeof rules.unit, "%s", weigh.unit.c_str());
  if (weigh.minimum) rules.minimum = *weigh.minimum;
  return rules;
}

// The wait in short slices, so Ctrl-C ends it promptly.
client::SaleResult waitSaleReady(const ScaleSession& session, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Past the end, left is negative; the clamp to 0 still gives one last call, so even a limit of
    // 0 asks the scale once.
    const auto slice = std::max(std::chrono::milliseconds(0), std::min(left, kWaitSlice));
    client::SaleResult result = session.scale().saleReady(slice);
    // Errors other than a closed session are retried until the last slice, whose result is
    // returned whatever it is. A limit of 250 ms gives slices of 100, 100 and about 50 ms.
    if (result.error == PONDRIX_OK || result.error == PONDRIX_ERR_CLOSED || left <= slice) return result;
    if (interrupted()) throw UserError("Interrupted before a sale-ready weight came.", kExitInterrupted);
  }
}

void print(const client::SaleResult& result, const Invocation& invocation, bool taken) {
  if (invocation.weigh.json) {
    nlohmann::ordered_json json = client::monitorJson(result.reading);
    json["sale"] = client::saleJson(result.reason);
    json["taken"] = taken;
    std::printf("%s\n", json.dump().c_str());
  } else if (result.reason == PONDRIX_SALE_READY) {  // a refusal says its sentence on stderr
    std::printf("%s %s\n", result.reading.netText.c_str(), result.reading.unit.c_str());
  }
  std::fflush(stdout);
}

UserError refusal(const ScaleSession& session, const client::SaleResult& result,
                  std::chrono::milliseconds waited) {
  const std::string head =
      "No sale-ready weight from " + session.name() + " within " + seconds(waited) + " s";
  const std::string last =
      result.reading.hasWeight ? " (last " + result.reading.netText + " " + result.reading.unit + ")" : "";
  // A reason of 4 exits with 14; max keeps a negative reason from falling below kSaleExitBase.
  const int exitCode =
      result.reason == PONDRIX_SALE_NOT_LIVE ? kExitFailure : kSaleExitBase + std::max(result.reason, 0);
  return UserError(head + last + ": " + pondrix_sale_reason_text(result.reason), exitCode);
}

}  // namespace

int runWeigh(const Invocation& invocation) {
  const ScaleSession session(invocation.target);
  if (session.scale().setSaleRules(rulesOf(invocation.weigh)) != PONDRIX_OK) {
    throw UserError(
        "The sale rules were refused: --min must be a weight of 0 or more and --unit at most "
        "3 characters.",
        kExitUsage);
  }
  client::SaleResult result = waitSaleReady(session, invocation.timeout);
  bool taken = false;
  if (result.error == PONDRIX_OK && invocation.weigh.take) {
    // The result of taking replaces the waited one, so a sale refused at this point is printed and
    // reported with its own reason.
    result = session.scale().takeSale();
    taken = result.error == PONDRIX_OK;
  }
  // Printed before the throw, so JSON output also carries a refused weight and its reason.
  print(result, invocation, taken);
  if (result.reason != PONDRIX_SALE_READY) throw refusal(session, result, invocation.timeout);
  return 0;
}

}  // namespace pondrix::cli
