/*
 * Runs queued tasks first in, first out on a set of threads; the queue, the idle count and the
 * stop flag are shared under fMutex, which Serve holds except while waiting or running a task.
 */
#include "imagelist/image_loader_readers.h"

namespace sw {

TSWReaderThreads::~TSWReaderThreads() {
  Stop();
}

void TSWReaderThreads::Run(std::function<void()> task, int maxThreads) {
  {
    std::lock_guard lock(fMutex);
    if (fStopping) return;
    fTasks.push_back(std::move(task));
    if (static_cast<int>(fTasks.size()) > fIdle && static_cast<int>(fThreads.size()) < maxThreads) {
      ++fIdle;  // counted from now, so that a burst of tasks does not make one thread each
      fThreads.emplace_back([this] { Serve(); });
    }
  }
  fWork.notify_one();
}

void TSWReaderThreads::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
    // Joined from a local list with the mutex released, because Serve needs it to finish; a second
    // Stop finds no threads left.
    threads = std::move(fThreads);
    fThreads.clear();
  }
  fWork.notify_all();
  for (std::thread& t : threads) t.join();
}

int TSWReaderThreads::ThreadCount() {
  std::lock_guard lock(fMutex);
  return static_cast<int>(fThreads.size());
}

void TSWReaderThreads::Serve() {
  std::unique_lock lock(fMutex);
  for (;;) {
    fWork.wait(lock, [this] { return fStopping || !fTasks.empty(); });
    if (fTasks.empty()) return;  // stopping, and nothing left
    std::function<void()> task = std::move(fTasks.front());
    fTasks.pop_front();
    --fIdle;
    // Unlocked, so that other threads can take work meanwhile.
    lock.unlock();
    task();
    lock.lock();
    ++fIdle;
  }
}

}  // namespace sw
