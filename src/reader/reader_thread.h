#pragma once

#include <functional>
#include <memory>

namespace pondrix {

// How the connection's teardown may wait for the reader.
enum class Teardown {
  // An ordinary call: wait until the thread has ended.
  Normal,
  // Inside the Windows loader lock (FreeLibrary): a thread cannot finish
  // exiting there, so wait only until its body has returned.
  LoaderLocked,
  // At process exit the thread is already gone: do not wait.
  ProcessExit,
};

// The reader's platform thread.
class ReaderThread {
 public:
  struct Native;
  explicit ReaderThread(std::unique_ptr<Native> native);
  ~ReaderThread();
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // One step above normal priority; false when the platform refused.
  bool raisePriority();
  void join(Teardown how);

 private:
  std::unique_ptr<Native> native_;
};

// nullptr when the platform could not create the thread. body must not throw.
std::unique_ptr<ReaderThread> startReaderThread(std::function<void()> body);

}  // namespace pondrix
