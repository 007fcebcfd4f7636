// One client connection of the HTTP server: requests and answers, then
// possibly an event stream or a wait (a stable read, a command's
// confirmation) that holds it, within the hold gate's limits. Every
// handler runs on the connection's strand.
#pragma once

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "service/http/connection_gate.h"
#include "service/http/hold_gate.h"
#include "service/http/http_exchange.h"
#include "service/http/http_routes.h"
#include "service/http/stream_registry.h"

namespace pondrix::serve {

struct ServerCore;

class Connection : public std::enable_shared_from_this<Connection>, public StreamClient {
 public:
  using Text = std::shared_ptr<const std::string>;
  using Tcp = boost::asio::ip::tcp;

  Connection(Tcp::socket socket, ServerCore& server, ConnectionGate::Id id, std::string address);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();
  // The gate chose it to make room for a newer connection.
  void evict();
  // From the registry's fan-out, posted to the strand.
  void pushEvent(const Text& text);
  void finishWait(const Reading& snapshot, bool met);
  // From the registry, under its lock: onto the strand.
  void postEvent(Text text) override;
  void postStable(const Reading& reading) override;

  auto executor() { return stream_.get_executor(); }
  Tcp::socket& socket() { return stream_.socket(); }

 private:
  void readFirstLine();
  void readRequest();
  void onRead(boost::beast::error_code error);
  void failed();
  void serve(Route route);
  void readFailed(boost::beast::error_code error);
  void write(ApiResponse answer);
  void onWritten(boost::beast::error_code error);
  bool hold(HoldGate::Kind kind);
  void startBlocking(std::function<ApiResponse()> work, bool held);
  void startConfirm(const Route& route);
  void answerHeld(ApiResponse answer);
  void startWait(const std::string& scale, std::chrono::milliseconds timeout, WaitGoal goal);
  ApiResponse waitAnswer(const Reading& snapshot, bool met) const;
  void holdWait(const std::string& scale, std::chrono::milliseconds timeout);
  void startStream(const std::string& scale);
  std::string streamHead(const std::string& scale, const StreamStart& start,
                         const std::optional<ResumePoint>& from);
  std::string snapshots(const std::string& scale, const StreamStart& start,
                        const std::optional<ResumePoint>& from);
  void watchForClose();
  void watchWhileHeld();
  void heartbeat();
  void writeNext();
  void onStreamWritten(boost::beast::error_code error);
  void close();

  ServerCore& server_;
  const ConnectionGate::Id id_;
  const std::string address_;  // the client's, for the hold gate
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  ApiRequest request_;
  bool keepAlive_ = false;
  bool closed_ = false;
  boost::asio::steady_timer timer_;
  // A stream or a wait: its slot, and while a read watches for the
  // client leaving, the answer that waits for that read to end.
  HoldGate::Slot hold_;
  bool watching_ = false;
  std::optional<ApiResponse> heldAnswer_;
  // A stream.
  bool streaming_ = false;
  bool writing_ = false;
  std::deque<Text> queue_;
  std::array<char, 256> sink_{};
  // A stable or sale-ready read.
  WaitGoal waitGoal_ = WaitGoal::Stable;
  std::string waitScale_;
  std::chrono::milliseconds waitTimeout_{0};
  bool waitDone_ = true;
  std::uint64_t waitFrom_ = 0;
  // A command waiting for its own outcome: the hub's watch, 0 when none.
  std::uint64_t confirmWatch_ = 0;
};

}  // namespace pondrix::serve
