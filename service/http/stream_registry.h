// Who is listening: the event stream clients of each scale (and of all
// scales together) and the stable reads waiting for a scale. Each scale
// event is numbered in the history, formatted once and sent by the
// scale's reader thread to every client's socket without waiting for any
// (see stream_outlet.h); only a client whose socket is full, or gone,
// hears of it on its strand.
//
// Thread safety: every call may come from any thread (events come on the
// scales' reader threads); one lock guards it all, the outlets too.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/http/event_history.h"
#include "service/http/stream_outlet.h"
#include "service/scales/scale_source.h"

namespace pondrix::serve {

// Whom the registry tells what its strand must do: a stream client whose
// outlet needs it, a waiter that is met. Called on the scale's reader
// thread, so both only post.
class StreamClient {
 public:
  virtual ~StreamClient() = default;
  virtual void postNeed(StreamOutlet::Need need) { (void)need; }
  virtual void postStable(const Reading& reading) { (void)reading; }
};

struct StreamStart {
  std::uint64_t lastId = 0;      // of the stream of all scales, at registration
  std::optional<Replay> replay;  // when the client resumes
};

// What a held read waits for: a stable live weight, or one that may be sold.
enum class WaitGoal { Stable, SaleReady };
bool goalMet(WaitGoal goal, const Reading& snapshot);

class StreamRegistry {
 public:
  // run: this run's id, in every event id (newRunId()).
  StreamRegistry(std::size_t historyCapacity, const std::string& run)
      : run_(run), history_(historyCapacity, run) {}

  // Registers a stream client ("" for all scales) and finds what it missed
  // since its resume point; the limits are the hold gate's, checked
  // before. current: the scale's line sequence, read before (not under)
  // the registry lock.
  // Events for it are queued in its outlet until open.
  StreamStart addStream(const std::string& scale, const std::shared_ptr<StreamClient>& client,
                        const std::shared_ptr<StreamOutlet>& outlet, const std::optional<ResumePoint>& from,
                        std::uint64_t current);
  // The outlet's calls, under the lock (see stream_outlet.h). A removed
  // client's outlet is its own again, though nothing more comes to it.
  StreamOutlet::Need open(StreamOutlet& outlet, const StreamOutlet::Text& head);
  StreamOutlet::Need send(StreamOutlet& outlet, const StreamOutlet::Text& text);
  StreamOutlet::Need flush(StreamOutlet& outlet);
  // Bytes the client has taken, or nullopt when nothing waits to go.
  std::optional<std::uint64_t> backlogged(const StreamOutlet& outlet) const;
  // The client is handed the first reading that meets goal.
  void addWaiter(const std::string& scale, const std::shared_ptr<StreamClient>& client,
                 WaitGoal goal = WaitGoal::Stable);
  void remove(const StreamClient* client);
  // On the scale's reader thread.
  void onEvent(const std::string& scale, const ScaleEvent& event);
  // Open streams per scale ("" for all scales).
  std::map<std::string, std::size_t> streamCounts() const;
  // Set once, so read without the lock.
  const std::string& run() const { return run_; }

 private:
  // The raw pointer identifies an entry without locking it: a lock taken
  // under mutex_ could end the connection, whose destructor takes mutex_
  // again.
  struct Stream {
    const StreamClient* client;
    std::weak_ptr<StreamClient> target;
    std::shared_ptr<StreamOutlet> outlet;
  };
  using Registered = std::vector<Stream>;
  struct Waiter {
    const StreamClient* client;
    std::weak_ptr<StreamClient> target;
    WaitGoal goal;
  };
  static void prune(Registered& list, const StreamClient* gone);
  static void prune(std::vector<Waiter>& list, const StreamClient* gone);
  using Needs = std::vector<std::pair<std::shared_ptr<StreamClient>, StreamOutlet::Need>>;
  void fanOut(const StreamEvent& event, const Registered& targets, bool allScales, Needs& needs) const;

  const std::string run_;
  mutable std::mutex mutex_;
  std::map<std::string, Registered> streams_;  // "": the stream of all scales
  std::map<std::string, std::vector<Waiter>> waiters_;
  EventHistory history_;
};

}  // namespace pondrix::serve
