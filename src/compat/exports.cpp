// The exported functions: each calls the process's Library and turns any
// failure into its failure value, so nothing crosses into the host.
#include "compat/library.h"
#include "pondrix.h"
#include "protocol/command_builder.h"

namespace {

// Its destructor closes the connection, so unloading also ends a session the host never closed.
pondrix::Library theLibrary;

// Result follows from the failure value, except for nullptr, whose own type is not const char*, so
// those callers name it. An exception that got past the catch would end the process because of
// noexcept, so work that can throw belongs inside the call.
template <typename Result, typename Call>
Result guarded(Result failure, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

int asResult(bool written) { return written ? 1 : 0; }

}  // namespace

extern "C" {

// Gives 1 once the reader runs, -1 when the port cannot be opened or configured, and 2 when the
// port is ready but no reader was started, as on a second open without CloseScale. Success takes
// at least the 200 ms settling time.
int PONDRIX_CALL OpenPort(int portNumber, int baudRate) {
  return guarded(-1, [&] { return theLibrary.connection().openPort(portNumber, baudRate); });
}

#if !defined(_WIN32)
int PONDRIX_CALL OpenDevice(const char* device, int baudRate) {
  // A null device becomes an empty name, since a std::string must not be built from null.
  return guarded(-1, [&] { return theLibrary.connection().openDevice(device ? device : "", baudRate); });
}
#endif

int PONDRIX_CALL CloseScale(void) {
  guarded(0, [] {
    theLibrary.connection().close();
    return 0;
  });
  // The host gets 1 even if closing threw; the result of guarded is dropped.
  return 1;
}

// Also sets the decimals that GetTareValue, SetPreTare and SetCalibration use, so the order of
// calls matters: after a net with two decimals, a tare of 3 reads "3.00".
const char* PONDRIX_CALL GetStringWeight(void) {
  return guarded<const char*>(nullptr, [] { return theLibrary.readings().stringWeight(); });
}

const char* PONDRIX_CALL GetTareValue(void) {
  return guarded<const char*>(nullptr, [] { return theLibrary.readings().tareValue(); });
}

const char* PONDRIX_CALL GetWeightUnit(void) {
  return guarded<const char*>(nullptr, [] { return theLibrary.readings().weightUnit(); });
}

// An atomic load that cannot throw: the one export with nothing to catch.
int PONDRIX_CALL GetPointNumer(void) { return theLibrary.readings().pointNumber(); }

// Before a first status arrives, this and the other flags give 0, which the host cannot tell from
// a plain no or a failure.
int PONDRIX_CALL IsZero(void) {
  return guarded(0, [] { return asResult(theLibrary.readings().isZero()); });
}
int PONDRIX_CALL IsTare(void) {
  return guarded(0, [] { return asResult(theLibrary.readings().isTare()); });
}
int PONDRIX_CALL IsStable(void) {
  return guarded(0, [] { return asResult(theLibrary.readings().isStable()); });
}
// Gives 1 when the status flag is 'U', under range; an ordinary stable load gives 0.
int PONDRIX_CALL IsLoad(void) {
  return guarded(0, [] { return asResult(theLibrary.readings().isUnderRange()); });
}
int PONDRIX_CALL IsOverLoad(void) {
  return guarded(0, [] { return asResult(theLibrary.readings().isOverRange()); });
}

// Here and in the commands below, 1 means that the port took the bytes, not that the scale carried
// them out.
int PONDRIX_CALL Zero(void) {
  return guarded(0, [] { return asResult(theLibrary.commands().send(pondrix::command::kZero)); });
}

int PONDRIX_CALL ForceZero(void) {
  return guarded(0, [] { return asResult(theLibrary.commands().send(pondrix::command::kForceZero)); });
}

int PONDRIX_CALL Tare(void) {
  return guarded(0, [] { return asResult(theLibrary.commands().send(pondrix::command::kTare)); });
}

int PONDRIX_CALL SetZeroPoint(void) {
  return guarded(0, [] { return asResult(theLibrary.commands().send(pondrix::command::kZeroPoint)); });
}

int PONDRIX_CALL GetSettings(void) {
  return guarded(0, [] { return asResult(theLibrary.commands().send(pondrix::command::kRequestSettings)); });
}

int PONDRIX_CALL SetPreTare(double value) {
  return guarded(0, [&] { return asResult(theLibrary.commands().presetTare(value)); });
}

int PONDRIX_CALL SetCalibration(double value) {
  return guarded(0, [&] { return asResult(theLibrary.commands().calibrate(value)); });
}

// Null when the query could not be sent or no code has come in yet, so a later call may succeed
// where the first did not.
const char* PONDRIX_CALL GetISN(void) {
  return guarded<const char*>(nullptr, [] { return theLibrary.commands().identify(); });
}

int PONDRIX_CALL SetDeceimalNumber(int) {
  return guarded(0, [] { return asResult(theLibrary.commands().resendSettings()); });
}

}  // extern "C"
