#pragma once
// The reader threads of the background loader: tasks run in the order they were given on up to a
// given number of threads, which are made when there is more work than idle threads and live
// until Stop. Starting a thread per load costs more than a small image takes to decode.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sw {

class TSWReaderThreads {
 public:
  TSWReaderThreads() = default;
  // Stops.
  ~TSWReaderThreads();
  TSWReaderThreads(const TSWReaderThreads&) = delete;
  TSWReaderThreads& operator=(const TSWReaderThreads&) = delete;

  // Queues the task; a new thread is made while the tasks waiting outnumber the idle threads
  // and fewer than maxThreads exist. Tasks given after Stop are dropped.
  void Run(std::function<void()> task, int maxThreads);
  // Runs the tasks still waiting, then ends and joins the threads.
  void Stop();
  int ThreadCount();

 private:
  void Serve();

  std::mutex fMutex;
  std::condition_variable fWork;
  std::deque<std::function<void()>> fTasks;
  std::vector<std::thread> fThreads;
  int fIdle = 0;
  bool fStopping = false;
};

}  // namespace sw
