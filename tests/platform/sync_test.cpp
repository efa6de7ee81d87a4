/*
 * Checks that an auto-reset event holds at most one pending signal, that a successful wait
 * consumes it, and that a timed wait returns false when no signal comes.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sw {
namespace {

using namespace std::chrono_literals;

TEST(AutoResetEventTest, ASignalReleasesOneWaitAndIsThenGone) {
  TAutoResetEvent event;
  EXPECT_FALSE(event.WaitFor(0ms));
  event.SetEvent();
  event.SetEvent();  // signals do not add up
  EXPECT_TRUE(event.WaitFor(0ms));
  EXPECT_FALSE(event.WaitFor(0ms));

  TAutoResetEvent initially(true);
  EXPECT_TRUE(initially.WaitFor(0ms));
  EXPECT_FALSE(initially.WaitFor(0ms));
}

TEST(AutoResetEventTest, ResetEventWithdrawsAPendingSignal) {
  TAutoResetEvent event(true);
  event.ResetEvent();
  EXPECT_FALSE(event.WaitFor(0ms));
}

TEST(AutoResetEventTest, ATimedWaitGivesUpAfterItsTimeout) {
  TAutoResetEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.WaitFor(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(AutoResetEventTest, EachSignalReleasesExactlyOneOfSeveralWaiters) {
  TAutoResetEvent event;
  std::atomic<int> released{0};
  auto waiter = [&] {
    event.WaitFor();
    ++released;
  };
  std::thread a(waiter), b(waiter);
  // Neither thread need be waiting yet: the signal stays pending until one of them arrives.
  event.SetEvent();
  while (released.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(30ms);  // time for a wrongly released second waiter to show
  EXPECT_EQ(released.load(), 1);
  // Sent only once the first release has been seen, since two signals set back to back could merge
  // into one and leave a join blocked forever.
  event.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  // Two signals, two releases: nothing is left pending.
  EXPECT_FALSE(event.WaitFor(0ms));
}

}  // namespace
}  // namespace sw
