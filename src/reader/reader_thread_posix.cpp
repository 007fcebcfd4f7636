#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "reader/reader_thread.h"

namespace pondrix {

struct ReaderThread::Native {
  std::thread thread;
  std::atomic<long> threadId{0};
};

ReaderThread::ReaderThread(std::unique_ptr<Native> native) : native_(std::move(native)) {}

ReaderThread::~ReaderThread() { join(Teardown::Normal); }

// Raising a thread's priority needs privileges a host rarely has, so this is
// best effort and never fails the start.
bool ReaderThread::raisePriority() {
  const long id = native_->threadId.load();
  if (id != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(id), -1);
  return true;
}

// No loader lock to fear here: even at exit() the thread still runs and ends.
// Only a teardown told the thread is gone does not wait, as on Windows.
void ReaderThread::join(Teardown how) {
  if (!native_->thread.joinable()) return;
  if (how == Teardown::ProcessExit) {
    native_->thread.detach();
  } else {
    native_->thread.join();
  }
}

std::unique_ptr<ReaderThread> startReaderThread(std::function<void()> body) {
  auto native = std::make_unique<ReaderThread::Native>();
  std::atomic<long>& threadId = native->threadId;
  std::atomic<bool> started{false};
  try {
    native->thread = std::thread([body = std::move(body), &threadId, &started] {
      threadId = static_cast<long>(syscall(SYS_gettid));
      started = true;
      body();
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  while (!started) std::this_thread::yield();
  return std::make_unique<ReaderThread>(std::move(native));
}

}  // namespace pondrix
