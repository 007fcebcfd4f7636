// A connection that has become an event stream: the head, what the
// client missed, then every event until the client leaves, falls behind
// beyond the backlog or takes no data for the write timeout. The events
// themselves are sent by the registry's fan-out (see stream_outlet.h);
// this owns the socket, reads to see the client leave, and on its strand
// waits for a full socket, keeps the stream alive and closes it.
//
// Thread safety: evict and postNeed may come from any thread; the rest
// runs on the stream's strand.
#pragma once

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <optional>
#include <string>

#include "service/http/hold_gate.h"
#include "service/http/http_exchange.h"
#include "service/http/server_state.h"
#include "service/http/stream_registry.h"

namespace pondrix::serve {

class StreamSession : public std::enable_shared_from_this<StreamSession>,
                      public StreamClient,
                      public GateMember {
 public:
  // Called on the stream's strand, with no operation pending on it.
  StreamSession(boost::beast::tcp_stream stream, ServerCore& server, GateTicket ticket, HoldGate::Slot hold);
  ~StreamSession() override;
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  // On the strand: registers, then sends the head and what the client
  // missed or the snapshots it starts from.
  void start(const std::string& scale, const ApiRequest& request);
  void evict() override;
  // From the registry: onto the strand.
  void postNeed(StreamOutlet::Need need) override;

 private:
  std::string head(const std::string& scale, const ApiRequest& request, const StreamStart& start,
                   const std::optional<ResumePoint>& from) const;
  std::string snapshots(const std::string& scale, const StreamStart& start,
                        const std::optional<ResumePoint>& from) const;
  void handle(StreamOutlet::Need need);
  void awaitWritable();
  void watchProgress();
  void watchForClose();
  void heartbeat();
  void close();

  ServerCore& server_;
  boost::beast::tcp_stream stream_;
  GateTicket ticket_;
  HoldGate::Slot hold_;
  std::shared_ptr<StreamOutlet> outlet_;
  boost::asio::steady_timer heartbeat_;
  // While events wait for the socket: the bytes taken when it was armed.
  boost::asio::steady_timer progress_;
  bool watchingProgress_ = false;
  std::uint64_t takenBefore_ = 0;
  std::array<char, 256> sink_{};
  bool closed_ = false;
};

}  // namespace pondrix::serve
