// One client connection of the HTTP server: requests and answers, and
// the waits (a stable read, a command's confirmation) that hold it
// within the hold gate's limits before it answers. A request for an
// event stream hands the socket to a StreamSession (stream_session.h).
// The waits are in connection_hold.cpp. Every handler runs on the
// connection's strand.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "service/http/connection_gate.h"
#include "service/http/hold_gate.h"
#include "service/http/http_exchange.h"
#include "service/http/http_routes.h"
#include "service/http/server_state.h"
#include "service/http/stream_registry.h"

namespace pondrix::serve {

class Connection : public std::enable_shared_from_this<Connection>, public StreamClient, public GateMember {
 public:
  using Tcp = boost::asio::ip::tcp;

  Connection(Tcp::socket socket, ServerCore& server, ConnectionGate::Id id, std::string address);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();
  // The gate chose it to make room for a newer connection.
  void evict() override;
  void finishWait(const Reading& snapshot, bool met);
  // From the registry: onto the strand.
  void postStable(const Reading& reading) override;

  // The strand, which stays the socket's when it becomes a stream's.
  const boost::asio::any_io_executor& executor() const { return executor_; }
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
  static constexpr std::size_t kFirstReadBytes = 1024;  // and while a wait holds it
  static ApiResponse internalError();
  void startStream(const std::string& scale);
  void watchWhileHeld();
  void close();

  ServerCore& server_;
  const ConnectionGate::Id id_;
  const std::string address_;        // the client's, for the hold gate
  boost::beast::tcp_stream stream_;  // moved out when it becomes a stream
  const boost::asio::any_io_executor executor_;
  std::optional<GateTicket> ticket_;  // likewise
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
  bool streaming_ = false;  // handed to a StreamSession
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
