#pragma once
// Synchronisation helpers shared by the threads of the library.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sw {

// A flag written by one thread and polled by another (abort and cancellation requests).
using TAtomicFlag = std::atomic<bool>;

// An event that releases one waiter per SetEvent and then falls back to the unsignalled state.
// A SetEvent with nobody waiting is kept for the next waiter; several are kept as one.
class TAutoResetEvent {
 public:
  explicit TAutoResetEvent(bool initiallySignalled = false) : fSignalled(initiallySignalled) {}
  TAutoResetEvent(const TAutoResetEvent&) = delete;
  TAutoResetEvent& operator=(const TAutoResetEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until the event is signalled and takes the signal; false when the timeout passed first.
  bool WaitFor(std::chrono::milliseconds timeout);
  void WaitFor();

 private:
  std::mutex fMutex;
  std::condition_variable fSignal;
  bool fSignalled;
};

}  // namespace sw
