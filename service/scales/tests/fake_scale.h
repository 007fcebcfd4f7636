// A scale source the tests drive by hand: they set the reading and the
// state, and see the commands sent. Events go to the listener on the
// calling thread, as a session's go out on its reader thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "service/scales/scale_source.h"

namespace pondrix::serve::test {

class FakeScale : public ScaleSource {
 public:
  explicit FakeScale(std::string device = "fake") : device_(std::move(device)) {}

  // A weight line: the sequence goes up by one, the state turns live (with
  // a state event first when it was not).
  void line(double net, bool stable, const std::string& unit = "kg");
  // A state change without a line (stale, disconnected, ...).
  void state(ScaleState next);
  // Shows this reading from now on, as it is, without an event.
  void show(const Reading& reading);

  // Commands sent so far, with their values.
  std::vector<std::pair<Command, double>> sent() const;
  // What send answers from now on.
  void failCommands(int error);
  // The scale shows the last command's effect: its outcome is confirmed,
  // with an event as a session's line would bring. A command sent before
  // that supersedes the one before it.
  void confirmLastCommand();
  // From now on every command shows its effect as it is sent.
  void confirmEveryCommand();

  const std::string& device() const override { return device_; }
  std::string protocol() const override { return protocol_; }
  std::string protocol_ = "pondrix";  // what the scale is spoken to in
  Reading read() override;
  int sendTicketed(Command command, double value, std::uint64_t& ticket) override;
  CommandResult outcomeOf(std::uint64_t ticket) override;
  int send(Command command, double value) override;
  Identification identify(std::chrono::milliseconds timeout) override;
  pondrix_line_statistics lineStatistics() override { return lineStatistics_; }
  pondrix_line_statistics lineStatistics_ = ScaleSource::lineStatistics();  // what /metrics reports
  void setListener(Listener listener) override;

 private:
  void emit(const ScaleEvent& event);

  const std::string device_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Reading now_;
  std::vector<std::pair<Command, double>> sent_;
  int commandResult_ = 0;
  std::vector<int> outcomes_;  // a pondrix_outcome per command sent, -1 while pending
  bool confirmAtOnce_ = false;
  std::mutex listenerMutex_;
  Listener listener_;
};

}  // namespace pondrix::serve::test
