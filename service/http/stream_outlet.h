// What goes out to one event stream client: each text straight to the
// socket while nothing waits before it, else queued behind what waits,
// which the client's strand sends once the socket takes data again. The
// texts are shared by every client; a queued one is only referenced.
//
// Thread safety: none of its own. Every call is made under the stream
// registry's lock, from the scale's reader thread or the client's strand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "service/http/socket_send.h"

namespace pondrix::serve {

class StreamOutlet {
 public:
  using Text = std::shared_ptr<const std::string>;
  // What the client's strand must do after a call; each is asked once.
  enum class Need { Nothing, Writable, Close };

  // backlog: texts queued before the client is given up as not reading.
  StreamOutlet(NativeSocket socket, std::size_t backlog) : socket_(socket), backlog_(backlog) {}

  // Until open, texts are only queued: the stream's head goes first.
  Need open(const Text& head);
  Need push(const Text& text);
  // The socket takes data again.
  Need flush();
  // Bytes the client has taken so far, and whether any wait to go.
  std::uint64_t taken() const { return taken_; }
  bool waiting() const { return !queue_.empty(); }

 private:
  struct Piece {
    Text text;
    std::size_t sent = 0;
  };
  bool sendAll(const Text& text, std::size_t& sent);
  Need sendQueued();
  Need fail();

  const NativeSocket socket_;
  const std::size_t backlog_;
  std::deque<Piece> queue_;
  bool open_ = false;
  bool blocked_ = false;  // a would-block is out: the strand waits for the socket
  bool failed_ = false;
  std::uint64_t taken_ = 0;
};

}  // namespace pondrix::serve
