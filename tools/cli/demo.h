// `pondrix demo`: the simulated scale read through the library while a load
// is placed, settles, is tared and taken off, and the tare is cleared.
#pragma once

namespace pondrix::cli {

int runDemo();

}  // namespace pondrix::cli
