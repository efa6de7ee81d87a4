// The loader's reader threads: no more threads than asked for, threads kept for later tasks,
// and Stop running what still waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "imagelist/image_loader_readers.h"

namespace sw {
namespace {

TEST(ReaderThreadsTest, RunsEveryTaskOnAtMostTheThreadsAskedFor) {
  TSWReaderThreads readers;
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int running = 0, maxRunning = 0, done = 0;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    readers.Run(
        [&] {
          std::unique_lock lock(m);
          threads.insert(std::this_thread::get_id());
          maxRunning = std::max(maxRunning, ++running);
          cv.notify_all();
          cv.wait(lock, [&] { return open; });
          --running;
          ++done;
          cv.notify_all();
        },
        3);
  }
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return running == 3; });
    open = true;
  }
  cv.notify_all();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done == 20; });
  }
  EXPECT_EQ(maxRunning, 3);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(readers.ThreadCount(), 3);

  // Idle threads take later tasks instead of new ones being made.
  readers.Run([] {}, 3);
  EXPECT_EQ(readers.ThreadCount(), 3);
}

TEST(ReaderThreadsTest, StopRunsWhatWaitsAndDropsWhatComesAfter) {
  std::vector<int> order;
  std::mutex m;
  TSWReaderThreads readers;
  for (int i = 0; i < 5; ++i) {
    readers.Run(
        [&, i] {
          std::lock_guard lock(m);
          order.push_back(i);
        },
        1);
  }
  readers.Stop();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));  // one thread: in the order given
  readers.Run([&] { order.push_back(99); }, 1);
  readers.Stop();
  EXPECT_EQ(order.size(), 5u);
  EXPECT_EQ(readers.ThreadCount(), 0);
}

}  // namespace
}  // namespace sw
