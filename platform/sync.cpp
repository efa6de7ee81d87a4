/*
 * A flag under a mutex carries the signal; each waiter tests and clears it under that lock, so one
 * signal passes one waiter and a spurious wake-up passes none.
 */
#include "platform/sync.h"

namespace sw {

void TAutoResetEvent::SetEvent() {
  {
    std::lock_guard lock(fMutex);
    fSignalled = true;
  }
  fSignal.notify_one();
}

void TAutoResetEvent::ResetEvent() {
  std::lock_guard lock(fMutex);
  fSignalled = false;
}

bool TAutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(fMutex);
  if (!fSignal.wait_for(lock, timeout, [this] { return fSignalled; })) return false;
  fSignalled = false;
  return true;
}

void TAutoResetEvent::WaitFor() {
  std::unique_lock lock(fMutex);
  fSignal.wait(lock, [this] { return fSignalled; });
  fSignalled = false;
}

}  // namespace sw
