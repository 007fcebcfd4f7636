/*
 * Wraps a scale source so that a command sent through it is also reported, with its result and a
 * snapshot taken afterwards, to one replaceable listener. The wrapper owns the real source and
 * passes its other calls straight on. Its send ends in CommandEvents::report, which shares a mutex
 * with setListener, so reports from several scales reach the listener one at a time.
 */
#include "service/mqtt/command_events.h"

namespace pondrix::mqtt {
namespace {

class ReportingSource : public serve::ScaleSource {
 public:
  ReportingSource(std::string scale, std::unique_ptr<serve::ScaleSource> inner, CommandEvents& events)
      : scale_(std::move(scale)), inner_(std::move(inner)), events_(events) {}

  const std::string& device() const override { return inner_->device(); }
  serve::Snapshot read() override { return inner_->read(); }
  serve::WaitResult waitStable(std::chrono::milliseconds timeout) override {
    return inner_->waitStable(timeout);
  }
  serve::WaitResult waitConfirmed(std::chrono::milliseconds timeout) override {
    return inner_->waitConfirmed(timeout);
  }
  serve::Identification identify(std::chrono::milliseconds timeout) override {
    return inner_->identify(timeout);
  }
  void setListener(Listener listener) override { inner_->setListener(std::move(listener)); }
  pondrix_line_statistics lineStatistics() override { return inner_->lineStatistics(); }

  int send(serve::Command command, double value) override {
    // The command goes first so that the snapshot shows the scale after it. The result is not
    // examined, so a command that returned an error code is reported as well.
    const int result = inner_->send(command, value);
    events_.report(scale_, command, value, result, inner_->read());
    return result;
  }

 private:
  const std::string scale_;
  const std::unique_ptr<serve::ScaleSource> inner_;
  CommandEvents& events_;
};

}  // namespace

void CommandEvents::setListener(Listener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void CommandEvents::report(const std::string& scale, serve::Command command, double value, int result,
                           const serve::Snapshot& after) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Called with the mutex held, so setListener waits for a running report. The mutex is not
  // recursive: a listener must not call setListener or send through a reporting source.
  if (listener_) listener_(scale, command, value, result, after);
}

std::unique_ptr<serve::ScaleSource> reportCommands(const std::string& scale,
                                                   std::unique_ptr<serve::ScaleSource> source,
                                                   CommandEvents& events) {
  return std::make_unique<ReportingSource>(scale, std::move(source), events);
}

}  // namespace pondrix::mqtt
