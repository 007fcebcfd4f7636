// Windows reader thread. FreeLibrary runs the library's teardown inside the
// loader lock, and a thread cannot finish exiting while another holds that
// lock, so waiting for the thread handle there deadlocks. The thread
// therefore signals an event as it leaves, and the unload waits for that
// instead; how it leaves is what keeps it out of the unmapped library.
#include <process.h>
#include <windows.h>

#include "device/test_hooks.h"
#include "reader/reader_thread.h"

namespace pondrix {

struct ReaderThread::Native {
  std::function<void()> body;
  HANDLE thread = nullptr;
  HANDLE bodyDone = nullptr;
  // Resolved by the starting thread: the library's own import stub would be
  // code of the library, and looking a routine up at the end could wait for
  // the loader lock that the unload holds.
  PAPCFUNC exitThread = nullptr;
  // A test build's sleep right after the signal, as if preempted there.
  PAPCFUNC sleep = nullptr;
  DWORD linger = 0;

  ~Native() {
    if (thread) CloseHandle(thread);
    if (bodyDone) CloseHandle(bodyDone);
  }
};

namespace {

PAPCFUNC kernelRoutine(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return nullptr;
  // Through the generic function pointer type, which any other converts to.
  return reinterpret_cast<PAPCFUNC>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

// The thread's way out, and why no instruction of the library runs on it
// once bodyDone is set, however the thread is preempted: kernel32's
// ExitThread is queued to the thread itself as a user APC, then one call
// signals bodyDone and enters an alertable wait on the thread's own handle,
// which cannot be signalled while the thread lives. Signal and wait are one
// system call, so when the event is set the thread is already in the kernel,
// and its only way back to user mode is the delivery of the queued APC: it
// resumes in ntdll's APC dispatcher, which calls ExitThread, which never
// returns, so no return address into the library on its stack is ever used.
// ExitThread notifies the loaded DLLs under the loader lock, which FreeLibrary
// holds through the library's detach; after a DLL's process detach the loader
// calls none of its DllMain or TLS callbacks again, so nothing of the library
// runs there either. Everything the call needs was copied out of *native
// before, while the unload could not yet free it. Only when the kernel can
// queue no APC, or refuses a handle (then nothing was signalled), does the
// thread fall back to setting the event and returning through the library.
struct Exit {
  HANDLE bodyDone;
  PAPCFUNC exitThread;
  PAPCFUNC sleep;
  DWORD linger;
};

void leaveSignalling(const Exit& exit) {
  const HANDLE self = GetCurrentThread();
  if (exit.sleep) QueueUserAPC(exit.sleep, self, exit.linger);
  if (exit.exitThread && QueueUserAPC(exit.exitThread, self, 0) &&
      SignalObjectAndWait(exit.bodyDone, self, INFINITE, TRUE) != WAIT_FAILED) {
    return;
  }
  SetEvent(exit.bodyDone);
}

unsigned __stdcall threadEntry(void* argument) {
  auto* native = static_cast<ReaderThread::Native*>(argument);
  const Exit exit{native->bodyDone, native->exitThread, native->sleep, native->linger};
  native->body();
  // Nothing may touch *native after this: the unload may free it at once.
  leaveSignalling(exit);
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
    case Teardown::Normal: WaitForSingleObject(native_->thread, INFINITE); break;
    case Teardown::LoaderLocked: WaitForSingleObject(native_->bodyDone, INFINITE); break;
    case Teardown::ProcessExit: break;
  }
  CloseHandle(native_->thread);
  native_->thread = nullptr;
}

std::unique_ptr<ReaderThread> startReaderThread(std::function<void()> body) {
  auto native = std::make_unique<ReaderThread::Native>();
  native->body = std::move(body);
  native->exitThread = kernelRoutine("ExitThread");
  const int linger = hook::lingerAfterBodyDone();
  if (linger >= 0) {
    native->sleep = kernelRoutine("Sleep");
    native->linger = static_cast<DWORD>(linger);
  }
  native->bodyDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!native->bodyDone) return nullptr;
  const uintptr_t handle = _beginthreadex(nullptr, 0, threadEntry, native.get(), 0, nullptr);
  if (handle == 0) return nullptr;
  native->thread = reinterpret_cast<HANDLE>(handle);
  return std::make_unique<ReaderThread>(std::move(native));
}

}  // namespace pondrix
