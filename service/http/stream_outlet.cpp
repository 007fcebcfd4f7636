/*
 * Keeps one client's texts in order without ever waiting for its socket. push sends directly only
 * when the stream is open and nothing waits; on a would-block the rest is queued and Writable is
 * asked for, after which flush goes on. A failed send or a full queue asks for Close, and later
 * calls answer Nothing.
 */
#include "service/http/stream_outlet.h"

namespace pondrix::serve {

StreamOutlet::Need StreamOutlet::open(const Text& head) {
  open_ = true;
  queue_.push_front(Piece{head, 0});
  return sendQueued();
}

StreamOutlet::Need StreamOutlet::push(const Text& text) {
  if (failed_) return Need::Nothing;
  if (!open_ || blocked_ || !queue_.empty()) {
    if (queue_.size() >= backlog_) return fail();  // it would lose events: drop it
    queue_.push_back(Piece{text, 0});
    return Need::Nothing;
  }
  std::size_t sent = 0;
  if (sendAll(text, sent)) return Need::Nothing;
  if (failed_) return Need::Close;
  // Keeps the offset: if 300 of 1000 bytes went out, flush goes on at byte 300.
  queue_.push_back(Piece{text, sent});
  blocked_ = true;
  return Need::Writable;
}

StreamOutlet::Need StreamOutlet::flush() {
  blocked_ = false;
  return sendQueued();
}

StreamOutlet::Need StreamOutlet::sendQueued() {
  if (failed_) return Need::Nothing;
  while (!queue_.empty()) {
    Piece& next = queue_.front();
    if (!sendAll(next.text, next.sent)) {
      if (failed_) return Need::Close;
      blocked_ = true;
      return Need::Writable;
    }
    queue_.pop_front();
  }
  return Need::Nothing;
}

// True when the whole text is out; else sent says how much, and failed_
// whether the client is gone.
bool StreamOutlet::sendAll(const Text& text, std::size_t& sent) {
  while (sent < text->size()) {
    const SendResult result = sendNow(socket_, text->data() + sent, text->size() - sent);
    if (result.kind == SendResult::Kind::WouldBlock) return false;
    if (result.kind == SendResult::Kind::Failed) {
      // Empties the queue, and with it the piece that text and sent may refer to, so neither may
      // be used afterwards.
      fail();
      return false;
    }
    sent += result.bytes;
    taken_ += result.bytes;
  }
  return true;
}

StreamOutlet::Need StreamOutlet::fail() {
  failed_ = true;
  queue_.clear();
  return Need::Close;
}

}  // namespace pondrix::serve
