// Windows reader thread. FreeLibrary runs the library's teardown inside the
// loader lock, and a thread cannot finish exiting while another holds that
// lock, so waiting for the thread handle there deadlocks. The body therefore
// signals an event as its last act, and the unload waits for that instead.
#include <windows.h>
#include <process.h>

#include "serial/reader_thread.h"

namespace pondrix {

struct ReaderThread::Native {
  std::function<void()> body;
  HANDLE thread = nullptr;
  HANDLE bodyDone = nullptr;

  ~Native() {
    if (thread) CloseHandle(thread);
    if (bodyDone) CloseHandle(bodyDone);
  }
};

namespace {

unsigned __stdcall threadEntry(void* argument) {
  auto* native = static_cast<ReaderThread::Native*>(argument);
  native->body();
  // Nothing may touch *native after this: the unload may free it at once.
  SetEvent(native->bodyDone);
  return 0;
}

}  // namespace

ReaderThread::ReaderThread(std::unique_ptr<Native> native) : native_(std::move(native)) {}

ReaderThread::~ReaderThread() { join(Teardown::Normal); }

bool ReaderThread::raisePriority() {
  return SetThreadPriority(native_->thread, THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

void ReaderThread::join(Teardown how) {
  if (!native_->thread) return;
  switch (how) {
    case Teardown::Normal:
      WaitForSingleObject(native_->thread, INFINITE);
      break;
    case Teardown::LoaderLocked:
      WaitForSingleObject(native_->bodyDone, INFINITE);
      break;
    case Teardown::ProcessExit:
      break;
  }
  CloseHandle(native_->thread);
  native_->thread = nullptr;
}

std::unique_ptr<ReaderThread> startReaderThread(std::function<void()> body) {
  auto native = std::make_unique<ReaderThread::Native>();
  native->body = std::move(body);
  native->bodyDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!native->bodyDone) return nullptr;
  const uintptr_t handle = _beginthreadex(nullptr, 0, threadEntry, native.get(), 0, nullptr);
  if (handle == 0) return nullptr;
  native->thread = reinterpret_cast<HANDLE>(handle);
  return std::make_unique<ReaderThread>(std::move(native));
}

}  // namespace pondrix
