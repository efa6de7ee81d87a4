/*
 * Exercises a queue that belongs to one thread and through which other threads hand it work.
 * Posted tasks, sent tasks and messages for targets share one order and run when the owner drains
 * the queue; a Send also blocks its caller until the task has run and carries an exception back to
 * it. In the fixture the test thread is the owner, and short-lived threads play the senders, with
 * events, atomics and joins fixing the order of steps. A test has to serve the queue before it
 * joins a blocked sender, or both would wait for ever.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace sw {
namespace {

using namespace std::chrono_literals;

// The tests drive the queue of the test thread, which outlives each test: it starts and ends
// every test empty and without a wake-up.
class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  void Reset() {
    // The wake-up goes first: it may refer to locals of a test body that has already returned, and
    // a task run by the drain below could post and so call it.
    queue->SetWakeup(nullptr);
    // One drain is not enough, since tasks queued while it runs are left for the next.
    while (queue->ProcessMessages() != 0) {
    }
  }

  // Drains until pred holds; fails instead of hanging when it never does.
  void PumpUntil(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
      // A failed assertion returns from this helper alone; the calling test carries on after it.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never became true";
      // The short timeout lets pred be checked again even when nothing more is queued, as when a
      // sender sets its flag after its Send has returned.
      queue->WaitMessage(20ms);
      queue->ProcessMessages();
    }
  }

  // Initialised while the fixture is built on the test thread, which makes that thread the owner.
  std::shared_ptr<TMessageQueue> queue = TMessageQueue::ForCurrentThread();
};

TEST_F(MessageQueueTest, EachThreadHasItsOwnQueue) {
  EXPECT_EQ(queue, TMessageQueue::ForCurrentThread());
  EXPECT_EQ(queue->OwnerThread(), std::this_thread::get_id());
  std::shared_ptr<TMessageQueue> other;
  std::thread::id otherId;
  std::thread t([&] {
    other = TMessageQueue::ForCurrentThread();
    otherId = std::this_thread::get_id();
  });
  // Joining first makes other and otherId readable without a lock. The shared pointer keeps the
  // queue object alive after its thread has ended.
  t.join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, queue);
  EXPECT_EQ(other->OwnerThread(), otherId);
}

TEST_F(MessageQueueTest, PostsFromAnotherThreadNeverBlockAndRunInOrderOnTheOwner) {
  constexpr int kCount = 1000;
  std::vector<int> order;
  std::vector<std::thread::id> ranOn;
  // The owner does not drain while the poster runs: the poster finishing shows Post never waits.
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i)
      queue->Post([&, i] {
        order.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
  });
  poster.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(queue->ProcessMessages(), std::size_t{kCount});
  ASSERT_EQ(order.size(), std::size_t{kCount});
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(ranOn[i], std::this_thread::get_id());
  }
  EXPECT_EQ(queue->ProcessMessages(), 0u);
}

TEST_F(MessageQueueTest, TasksQueuedDuringADrainWaitForTheNextOne) {
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    if (runs < 3) queue->Post(again);
  };
  queue->Post(again);
  // The task posts itself again, yet this drain counts one. If it also took new entries, a task
  // that keeps posting itself would never let it return.
  EXPECT_EQ(queue->ProcessMessages(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue->ProcessMessages(), 1u);
  EXPECT_EQ(queue->ProcessMessages(), 1u);
  EXPECT_EQ(queue->ProcessMessages(), 0u);
  EXPECT_EQ(runs, 3);
}

TEST_F(MessageQueueTest, ANestedDrainKeepsTheOrder) {
  std::vector<int> order;
  queue->Post([&] {
    order.push_back(1);
    EXPECT_EQ(queue->ProcessMessages(), 2u);  // runs 2 and 3
    order.push_back(4);
  });
  queue->Post([&] { order.push_back(2); });
  queue->Post([&] { order.push_back(3); });
  // The outer drain counts just its own task; the other two were taken and counted by the nested
  // one.
  EXPECT_EQ(queue->ProcessMessages(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MessageQueueTest, AnExceptionOutOfAPostedTaskLeavesTheRestQueued) {
  std::vector<int> order;
  queue->Post([&] { order.push_back(1); });
  queue->Post([] { throw std::runtime_error("posted failure"); });
  queue->Post([&] { order.push_back(3); });
  EXPECT_THROW(queue->ProcessMessages(), std::runtime_error);
  EXPECT_EQ(order, (std::vector<int>{1}));
  // The task that threw is gone from the queue, so one entry is left and the failure does not
  // repeat.
  EXPECT_EQ(queue->ProcessMessages(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST_F(MessageQueueTest, SendFromTheOwnerRunsInline) {
  int wakes = 0;
  queue->SetWakeup([&] { ++wakes; });
  bool ran = false;
  // The owner cannot wait for itself to drain, so the task runs at once without being queued. That
  // is why there is no wake-up and the next drain finds nothing.
  queue->Send([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(queue->ProcessMessages(), 0u);
  EXPECT_THROW(queue->Send([] { throw std::out_of_range("inline"); }), std::out_of_range);
}

TEST_F(MessageQueueTest, SendWaitsUntilTheOwnerRanIt) {
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  TAutoResetEvent queued;
  // The wake-up tells the test that the Send is in the queue, so the check below does not pass
  // merely because the sender has not started.
  queue->SetWakeup([&] { queued.SetEvent(); });
  std::thread sender([&] {
    queue->Send([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(queued.WaitFor(10s));
  // The pause gives a Send that returns too early time to set the flag. A correct one cannot set
  // it before the drain, however slow the machine is.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(returned) << "Send returned before the owner drained";
  PumpUntil([&] { return returned.load(); });
  sender.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MessageQueueTest, PostedAndSentTasksShareOneOrder) {
  std::vector<std::string> order;
  TAutoResetEvent queued;
  queue->Post([&] { order.push_back("posted before"); });
  // Installed after the first Post, so the event can come only from the Send.
  queue->SetWakeup([&] { queued.SetEvent(); });
  std::thread sender([&] { queue->Send([&] { order.push_back("sent"); }); });
  // Waiting here puts the sent task in the queue before the third entry is posted; otherwise their
  // order would depend on thread timing.
  ASSERT_TRUE(queued.WaitFor(10s));
  queue->SetWakeup(nullptr);
  queue->Post([&] { order.push_back("posted after"); });
  EXPECT_EQ(queue->ProcessMessages(), 3u);
  sender.join();
  EXPECT_EQ(order, (std::vector<std::string>{"posted before", "sent", "posted after"}));
}

// Has no std::exception base, so a queue that caught only that type would not carry it to the
// sender.
struct TCustomError {
  int code;
};

TEST_F(MessageQueueTest, AnExceptionOutOfASentTaskIsRaisedInTheSender) {
  struct Case {
    const char* name;
    std::function<void()> task;
    std::function<bool(std::exception_ptr)> matches;
  };
  const std::vector<Case> cases = {
      {"range error", [] { throw std::out_of_range("Range check error"); },
       [](std::exception_ptr e) {
         try {
           // An exception_ptr cannot be inspected directly; rethrowing it and catching by type is
           // the way to see what it holds.
           std::rethrow_exception(e);
         } catch (const std::out_of_range& x) {
           return std::string(x.what()) == "Range check error";
         } catch (...) {
           return false;
         }
       }},
      {"not a std::exception", [] { throw TCustomError{42}; },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const TCustomError& x) {
           return x.code == 42;
         } catch (...) {
           return false;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::exception_ptr caught;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      try {
        queue->Send(c.task);
      } catch (...) {
        caught = std::current_exception();
      }
      // Set after caught, so the owner stops pumping only once the sender has finished with its
      // exception.
      done = true;
    });
    PumpUntil([&] { return done.load(); });  // the owner's drain itself does not throw
    sender.join();
    ASSERT_TRUE(caught);
    EXPECT_TRUE(c.matches(caught));
  }
}

// A thread that drains its own queue until told to stop.
class TPumpThread {
 public:
  // Waits for fStarted, which the thread sets after storing its queue, so Queue() has a queue to
  // return as soon as construction ends.
  TPumpThread() {
    fThread = std::thread([this] {
      fQueue = TMessageQueue::ForCurrentThread();
      fStarted.SetEvent();
      while (!fStop) {
        // Setting fStop does not wake the queue, so this timeout limits how long the destructor
        // waits for the loop to notice.
        fQueue->WaitMessage(10ms);
        fQueue->ProcessMessages();
      }
    });
    fStarted.WaitFor();
  }
  ~TPumpThread() {
    fStop = true;
    fThread.join();
  }
  TMessageQueue& Queue() { return *fQueue; }

 private:
  std::shared_ptr<TMessageQueue> fQueue;
  TAutoResetEvent fStarted;
  TAtomicFlag fStop{false};
  std::thread fThread;
};

TEST_F(MessageQueueTest, TwoThreadsSendingToEachOtherDoNotDeadLock) {
  TPumpThread other;
  std::thread::id innerRanOn;
  // The other thread sends back to us while we wait for our own Send to finish.
  other.Queue().Send([&] { queue->Send([&] { innerRanOn = std::this_thread::get_id(); }); });
  // While it waits in its own Send, the test thread must serve the one coming back. Nothing else
  // drains its queue here, so without that both threads would stay blocked.
  EXPECT_EQ(innerRanOn, std::this_thread::get_id());
}

TEST_F(MessageQueueTest, AQueueWhoseThreadEndedDropsPostsAndFailsSends) {
  std::shared_ptr<TMessageQueue> orphan;
  // The events fix three steps: the queue exists before it is used, the Send is queued before the
  // owner may end, and the owner then ends without having drained.
  TAutoResetEvent created, pendingSent, mayEnd;
  std::atomic<bool> pendingRan{false};
  std::exception_ptr pendingError;
  std::thread owner([&] {
    orphan = TMessageQueue::ForCurrentThread();
    orphan->SetWakeup([&] { pendingSent.SetEvent(); });
    created.SetEvent();
    mayEnd.WaitFor();  // ends without draining
  });
  created.WaitFor();
  std::thread sender([&] {
    try {
      orphan->Send([&] { pendingRan = true; });
    } catch (...) {
      pendingError = std::current_exception();
    }
  });
  ASSERT_TRUE(pendingSent.WaitFor(10s));
  mayEnd.SetEvent();
  owner.join();
  sender.join();
  EXPECT_FALSE(pendingRan);
  EXPECT_TRUE(pendingError) << "a Send pending when the owner ended must fail, not wait for ever";

  bool ran = false;
  orphan->Post([&] { ran = true; });
  // After the owner has ended, a Post is dropped silently, while a Send has a caller waiting for a
  // result and so reports the failure.
  EXPECT_THROW(orphan->Send([&] { ran = true; }), std::runtime_error);
  EXPECT_FALSE(ran);
}

TEST_F(MessageQueueTest, TheWakeupIsCalledOnTheAddingThreadForEveryQueuedEntry) {
  std::mutex mutex;
  std::vector<std::thread::id> wakes;
  queue->SetWakeup([&] {
    // The wake-up runs on whichever thread adds an entry, so the list is shared between threads.
    std::lock_guard lock(mutex);
    wakes.push_back(std::this_thread::get_id());
  });
  const TTargetId target = queue->CreateTarget([](const TMessage&) {});
  std::thread::id adder;
  std::atomic<bool> done{false};
  std::thread t([&] {
    adder = std::this_thread::get_id();
    queue->Post([] {});
    EXPECT_TRUE(queue->PostMessage(target, WM_USER, 0, 0));
    EXPECT_FALSE(queue->PostMessage(target + 1000, WM_USER, 0, 0));  // no such target
    queue->Send([] {});
    done = true;
  });
  // The Send in the thread returns only after this thread has drained, so pumping has to come
  // before the join.
  PumpUntil([&] { return done.load(); });
  t.join();
  queue->Post([] {});
  queue->DestroyTarget(target);
  // The lock is taken after the last Post, whose wake-up locks the same mutex on this thread.
  std::lock_guard lock(mutex);
  // Three entries from the other thread and one from this one; the refused message queued nothing
  // and so woke nobody.
  ASSERT_EQ(wakes.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wakes[i], adder);
  EXPECT_EQ(wakes[3], std::this_thread::get_id());
}

TEST_F(MessageQueueTest, PeekTakesOnlyTheTargetsMessagesAndLeavesTheRestInOrder) {
  std::vector<std::string> dispatched;
  const TTargetId mine = queue->CreateTarget(
      [&](const TMessage& m) { dispatched.push_back("mine " + std::to_string(m.Msg)); });
  const TTargetId other = queue->CreateTarget(
      [&](const TMessage& m) { dispatched.push_back("other " + std::to_string(m.Msg)); });
  queue->Post([&] { dispatched.push_back("task"); });
  ASSERT_TRUE(queue->PostMessage(other, WM_USER + 7, 0, 0));
  ASSERT_TRUE(queue->PostMessage(mine, WM_USER + 1, -5, 6));
  ASSERT_TRUE(queue->PostMessage(mine, WM_USER + 2, 7, 0));

  TMessage m;
  ASSERT_TRUE(queue->PeekMessage(mine, m));
  EXPECT_EQ(m.Target, mine);
  EXPECT_EQ(m.Msg, WM_USER + 1);
  EXPECT_EQ(m.WParam, -5);
  EXPECT_EQ(m.LParam, 6);
  queue->DispatchMessage(m);
  ASSERT_TRUE(queue->PeekMessage(mine, m));
  EXPECT_EQ(m.Msg, WM_USER + 2);
  EXPECT_FALSE(queue->PeekMessage(mine, m));
  // Peeking removes a message without running its handler. The first was dispatched by hand, the
  // second was not and is lost to the handler. WM_USER is 1024, hence 1025.
  EXPECT_EQ(dispatched, (std::vector<std::string>{"mine 1025"}));

  EXPECT_EQ(queue->ProcessMessages(), 2u);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"mine 1025", "task", "other 1031"}));
  queue->DestroyTarget(mine);
  queue->DestroyTarget(other);
}

TEST_F(MessageQueueTest, DestroyingATargetDropsItsQueuedMessages) {
  int calls = 0;
  const TTargetId target = queue->CreateTarget([&](const TMessage&) { ++calls; });
  ASSERT_TRUE(queue->PostMessage(target, WM_USER, 0, 0));
  // Stands for a message taken out of the queue before its target was destroyed; dispatching it
  // later must do nothing.
  const TMessage early{target, WM_USER, 0, 0};
  queue->DestroyTarget(target);
  EXPECT_FALSE(queue->TargetExists(target));
  EXPECT_FALSE(queue->PostMessage(target, WM_USER, 0, 0));
  queue->DispatchMessage(early);
  EXPECT_EQ(queue->ProcessMessages(), 0u);
  EXPECT_EQ(calls, 0);
}

TEST_F(MessageQueueTest, PeekAndGetRunPendingSendsOfAnySender) {
  const TTargetId target = queue->CreateTarget([](const TMessage&) {});
  std::atomic<bool> sentRan{false};
  TAutoResetEvent queued;
  queue->SetWakeup([&] { queued.SetEvent(); });
  std::thread sender([&] { queue->Send([&] { sentRan = true; }); });
  ASSERT_TRUE(queued.WaitFor(10s));
  TMessage m;
  // There is no message for the target, so the result is false, yet the call has run the waiting
  // Send on the way.
  EXPECT_FALSE(queue->PeekMessage(target, m));
  EXPECT_TRUE(sentRan);
  sender.join();

  // GetMessage waits for the target's message while it keeps serving Sends.
  std::thread worker([&] {
    // This Send returns only when its task has run, so sentRan is false before the message is even
    // posted.
    queue->Send([&] { sentRan = false; });
    queue->PostMessage(target, WM_USER + 3, 1, 0);
  });
  ASSERT_TRUE(queue->GetMessage(target, m));
  EXPECT_EQ(m.Msg, WM_USER + 3);
  EXPECT_FALSE(sentRan);
  worker.join();

  // A sent task that destroys the target ends the wait.
  std::thread destroyer([&] { queue->Send([&] { queue->DestroyTarget(target); }); });
  // With its target gone no message can arrive, so GetMessage returns false instead of blocking
  // for ever.
  EXPECT_FALSE(queue->GetMessage(target, m));
  destroyer.join();
}

TEST_F(MessageQueueTest, OwnerOnlyMethodsRaiseOnOtherThreads) {
  const TTargetId target = queue->CreateTarget([](const TMessage&) {});
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"ProcessMessages", [&] { queue->ProcessMessages(); }},
      {"WaitMessage", [&] { queue->WaitMessage(0ms); }},
      {"PeekMessage",
       [&] {
         TMessage m;
         queue->PeekMessage(target, m);
       }},
      {"GetMessage",
       [&] {
         TMessage m;
         queue->GetMessage(target, m);
       }},
      {"DispatchMessage",
       [&] {
         queue->DispatchMessage(TMessage{target, WM_USER, 0, 0});
       }},
      {"CreateTarget", [&] { queue->CreateTarget([](const TMessage&) {}); }},
      {"DestroyTarget", [&] { queue->DestroyTarget(target); }},
  };
  for (const auto& [name, call] : calls) {
    // Each call gets a thread of its own but uses the test thread's queue, so the caller is not
    // the owner.
    std::thread t([&] { EXPECT_THROW(call(), std::logic_error) << name; });
    t.join();
  }
  // The refused DestroyTarget must have raised before changing anything.
  EXPECT_TRUE(queue->TargetExists(target));
  queue->DestroyTarget(target);
}

}  // namespace
}  // namespace sw
