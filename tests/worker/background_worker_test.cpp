/*
 * Checks a background worker from the thread that starts it: the work runs on a thread of its own,
 * and progress, feedback and completion come back as messages in the starter's queue. A worker
 * counts as working until its completion message has been dispatched there, so the tests either
 * pump the queue or call WaitFor, which dispatches the completion and drops waiting progress and
 * feedback. Events hold the work at a known point wherever a test needs a fixed order between the
 * threads. The fixture shares the queue and the captured exception reports among the tests and
 * restores the global report hook after each.
 */
#include "worker/background_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/exception_report.h"
#include "platform/message_queue.h"
#include "platform/sync.h"

namespace sw {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The starting thread is the test thread; its queue outlives each test, so every test starts
// and ends with it empty. Exception reports are captured instead of written.
class BackgroundWorkerTest : public ::testing::Test {
 protected:
  // Draining comes first so that messages left by an earlier test cannot reach this one's handlers
  // or counts.
  void SetUp() override {
    Drain();
    // The hook captures the fixture, so it must not stay installed after the fixture is gone;
    // TearDown puts the previous one back.
    fSavedHook = SetExceptionReportHook([this](const std::string& description) {
      std::lock_guard lock(fReportMutex);
      fReports.push_back(description);
    });
  }
  void TearDown() override {
    // Also undoes the hook that a test installed itself, because the value restored is the one
    // saved before the test body ran.
    SetExceptionReportHook(fSavedHook);
    Drain();
  }
  // The wakeup goes first, since one left behind by a test that stopped early may refer to that
  // test's dead locals. The loop repeats until a pass handles nothing, because a handler can queue
  // further messages.
  void Drain() {
    queue->SetWakeup(nullptr);
    while (queue->ProcessMessages() != 0) {
    }
  }

  // Drains the starting thread's queue until the worker is idle; fails instead of hanging.
  void PumpUntilIdle(const TBackgroundWorker& worker) {
    // The short wait below lets the deadline be checked again about every 20 ms even when no
    // message comes. A failed assertion leaves only this helper; the calling test goes on with its
    // next line.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (worker.IsWorking()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the completion never arrived";
      queue->WaitMessage(20ms);
      queue->ProcessMessages();
    }
  }

  // Needed by tests that run several cases in one body, as SetUp does not run between the cases.
  void ClearReports() {
    std::lock_guard lock(fReportMutex);
    fReports.clear();
  }
  // Answers a copy, so the caller can inspect it without holding the lock while a work thread may
  // still report.
  std::vector<std::string> Reports() {
    std::lock_guard lock(fReportMutex);
    return fReports;
  }

  // Taken while the fixture is built on the test thread, so it is the queue that receives the
  // messages of workers executed by the test body.
  std::shared_ptr<TMessageQueue> queue = TMessageQueue::ForCurrentThread();

 private:
  TExceptionReportHook fSavedHook;
  // Guards fReports: the hook can run on a work thread while the test thread reads or clears the
  // list.
  std::mutex fReportMutex;
  std::vector<std::string> fReports;
};

// Without a run there is nothing to cancel and no completion to wait for. Cancel must therefore
// leave no request standing, and WaitFor must return at once instead of blocking.
TEST_F(BackgroundWorkerTest, AnIdleWorkerHasNoThreadAndIgnoresCancelAndWaitFor) {
  TBackgroundWorker worker("W");
  EXPECT_EQ(worker.Name(), "W");
  EXPECT_EQ(worker.Priority(), tpNormal);
  EXPECT_FALSE(worker.IsWorking());
  EXPECT_EQ(worker.ThreadID(), 0u);
  EXPECT_EQ(worker.Window(), 0u);
  worker.Cancel();
  EXPECT_FALSE(worker.CancellationPending());
  worker.WaitFor();
  EXPECT_FALSE(worker.IsCancelled());
}

// WaitMessage reports a waiting message without taking it, which gives the test a moment when the
// work is over but its completion is not yet dispatched. The worker must keep its thread id and
// window through that moment and give them up on dispatch.
TEST_F(BackgroundWorkerTest, ItWorksUntilTheStartingThreadDispatchedTheCompletion) {
  TBackgroundWorker worker("W");
  // Atomic because the work thread writes it and the test thread reads it.
  std::atomic<unsigned long> workThread{0};
  std::atomic<bool> sawWorking{false};
  worker.OnWork = [&](TBackgroundWorker& w) {
    workThread = static_cast<unsigned long>(gettid());
    sawWorking = w.IsWorking();
  };
  int completions = 0;
  worker.OnWorkComplete = [&](TBackgroundWorker& w, bool cancelled) {
    ++completions;
    // Inside the handler the worker is already idle, which is what allows a new Execute or the
    // worker's destruction from there.
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(w.IsWorking());
    EXPECT_EQ(w.ThreadID(), 0u);
  };
  worker.Execute();
  EXPECT_TRUE(worker.IsWorking());
  EXPECT_NE(worker.ThreadID(), 0u);
  EXPECT_NE(worker.ThreadID(), static_cast<unsigned long>(gettid()));
  EXPECT_TRUE(queue->TargetExists(worker.Window()));
  // Once the completion is queued the work is over, yet the worker is still working.
  ASSERT_TRUE(queue->WaitMessage(10s));
  EXPECT_TRUE(worker.IsWorking());
  EXPECT_EQ(worker.ThreadID(), workThread.load());
  // Kept before the dispatch, because the target is removed with the completion and the worker can
  // no longer be asked for it.
  const TTargetId window = worker.Window();
  // Exactly one message: this work reports no progress or feedback, so only the completion is
  // queued.
  EXPECT_EQ(queue->ProcessMessages(), 1u);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(sawWorking);
  EXPECT_FALSE(worker.IsWorking());
  EXPECT_EQ(worker.ThreadID(), 0u);
  EXPECT_FALSE(queue->TargetExists(window));
}

// Cancel is only a request, and the run ends as cancelled only if the work accepts it. With
// accepts false the completion gets false and the request stays pending; with accepts true the
// completion gets true and the request is cleared.
TEST_F(BackgroundWorkerTest, TheCompletionTellsWhetherTheWorkAcceptedCancellation) {
  struct Case {
    const char* name;
    bool accepts;
  };
  for (const Case c : {Case{"ignores Cancel", false}, Case{"accepts Cancel", true}}) {
    SCOPED_TRACE(c.name);
    TBackgroundWorker worker("W");
    // Holds the work until Cancel has been called; otherwise the work could look at the flag too
    // early and the result would depend on timing.
    TAutoResetEvent cancelled;
    std::atomic<bool> pendingInWork{false};
    worker.OnWork = [&](TBackgroundWorker& w) {
      cancelled.WaitFor();
      pendingInWork = w.CancellationPending();
      if (c.accepts && w.CancellationPending()) w.AcceptCancellation();
    };
    std::vector<bool> completions;
    worker.OnWorkComplete = [&](TBackgroundWorker&, bool wasCancelled) {
      completions.push_back(wasCancelled);
    };
    worker.Execute();
    worker.Cancel();
    EXPECT_TRUE(worker.CancellationPending());
    cancelled.SetEvent();
    PumpUntilIdle(worker);
    EXPECT_TRUE(pendingInWork);
    EXPECT_THAT(completions, ElementsAre(c.accepts));
    EXPECT_EQ(worker.IsCancelled(), c.accepts);
    // Accepting clears the request; a work that ignores it leaves it standing while idle.
    EXPECT_EQ(worker.CancellationPending(), !c.accepts);
  }
}

TEST_F(BackgroundWorkerTest, WaitForDropsProgressAndDispatchesOnlyTheCompletion) {
  TBackgroundWorker worker("W");
  worker.OnWork = [](TBackgroundWorker& w) {
    // Eleven progress messages, 0 to 100 in steps of 10, and with the feedback below twelve in all
    // stand ahead of the completion.
    for (int p = 0; p <= 100; p += 10) w.ReportProgress(p);
    w.ReportFeedback(1, 2);
  };
  int progress = 0, feedback = 0;
  worker.OnWorkProgress = [&](TBackgroundWorker&, int) { ++progress; };
  worker.OnWorkFeedback = [&](TBackgroundWorker&, int, int) { ++feedback; };
  // A plain bool is enough: the completion handler runs on the test thread, inside the WaitFor
  // call that the flag brackets.
  bool insideWaitFor = false;
  std::vector<bool> completedInsideWaitFor;
  worker.OnWorkComplete = [&](TBackgroundWorker&, bool) {
    completedInsideWaitFor.push_back(insideWaitFor);
  };
  bool otherTaskRan = false;
  // Posted before Execute, so it lies in front of the worker's messages and WaitFor has to pass
  // over it without running it.
  queue->Post([&] { otherTaskRan = true; });

  worker.Execute();
  insideWaitFor = true;
  worker.WaitFor();
  insideWaitFor = false;

  EXPECT_FALSE(worker.IsWorking());
  EXPECT_THAT(completedInsideWaitFor, ElementsAre(true));
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(feedback, 0);
  EXPECT_FALSE(otherTaskRan) << "WaitFor must leave what is not the worker's";
  EXPECT_EQ(queue->ProcessMessages(), 1u);  // only that task: the progress was taken and dropped
  EXPECT_TRUE(otherTaskRan);
}

// Each case throws out of the work in another way. The completion must then say cancelled although
// nobody called Cancel, and the report must have been made before the completion handler runs.
TEST_F(BackgroundWorkerTest, AnExceptionOutOfTheWorkIsReportedAndEndsTheRunAsCancelled) {
  struct Case {
    const char* name;
    std::function<void(TBackgroundWorker&)> work;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"negative progress", [](TBackgroundWorker& w) { w.ReportProgress(-1); },
       "Range check error"},
      {"negative feedback id", [](TBackgroundWorker& w) { w.ReportFeedback(-1, 0); },
       "Range check error"},
      {"the work's own failure",
       [](TBackgroundWorker&) { throw std::runtime_error("Unable to save to /x.jpg"); },
       "Unable to save to /x.jpg"},
      {"not a std::exception", [](TBackgroundWorker&) { throw 7; }, "Unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBackgroundWorker worker("W");
    std::atomic<bool> rangeErrorInWork{false};
    worker.OnWork = [&](TBackgroundWorker& w) {
      // Catches the range error only to note that it was raised inside the work as
      // std::out_of_range, then rethrows it so the worker still sees the failure.
      try {
        c.work(w);
      } catch (const std::out_of_range&) {
        rangeErrorInWork = true;
        throw;
      }
    };
    int progress = 0;
    worker.OnWorkProgress = [&](TBackgroundWorker&, int) { ++progress; };
    std::vector<bool> completions;
    // Copied inside the completion handler, since a look after the run could not tell whether the
    // report came before or after the completion.
    std::vector<std::string> reportsAtCompletion;
    worker.OnWorkComplete = [&](TBackgroundWorker&, bool cancelled) {
      completions.push_back(cancelled);
      reportsAtCompletion = Reports();
    };
    worker.Execute();
    PumpUntilIdle(worker);
    EXPECT_THAT(completions, ElementsAre(true));
    EXPECT_TRUE(worker.IsCancelled());
    EXPECT_THAT(reportsAtCompletion, ElementsAre(c.report)) << "the report comes first";
    EXPECT_EQ(progress, 0);
    // True for the two negative arguments and false for the two exceptions the work throws itself.
    EXPECT_EQ(rangeErrorInWork.load(), std::string(c.report) == "Range check error");
    ClearReports();
  }
}

TEST_F(BackgroundWorkerTest, ExecuteInsideOnWorkCompleteStartsANewRun) {
  TBackgroundWorker worker("W");
  std::atomic<int> runs{0};
  std::vector<bool> cancelledAtStart;
  worker.OnWork = [&](TBackgroundWorker& w) {
    cancelledAtStart.push_back(w.IsCancelled());  // runs one after the other
    // Only the first run accepts cancellation, so the completions read true, then false. The
    // second run starting with IsCancelled false shows that the first run's result was not carried
    // over.
    if (++runs == 1) w.AcceptCancellation();
  };
  std::vector<bool> completions;
  worker.OnWorkComplete = [&](TBackgroundWorker& w, bool cancelled) {
    completions.push_back(cancelled);
    // Restarts after the first completion only; without this test each completion would start
    // another run and the pump would end at its deadline.
    if (completions.size() == 1) {
      w.Execute();
      EXPECT_TRUE(w.IsWorking());
      EXPECT_FALSE(w.IsCancelled()) << "Execute clears the last run's flags";
    }
  };
  worker.Execute();
  PumpUntilIdle(worker);  // idle only between the runs inside the handler
  EXPECT_EQ(runs.load(), 2);
  EXPECT_THAT(completions, ElementsAre(true, false));
  EXPECT_THAT(cancelledAtStart, ElementsAre(false, false));
}

// A refused Execute must not disturb the current run. The work is held by the event, so the second
// call is sure to meet a running worker.
TEST_F(BackgroundWorkerTest, ExecuteWhileRunningRaisesAndLeavesTheRunAlone) {
  TBackgroundWorker worker("W");
  TAutoResetEvent release;
  std::atomic<int> runs{0};
  worker.OnWork = [&](TBackgroundWorker&) {
    ++runs;
    release.WaitFor();
  };
  std::vector<bool> completions;
  worker.OnWorkComplete = [&](TBackgroundWorker&, bool c) { completions.push_back(c); };
  worker.Execute();
  const unsigned long thread = worker.ThreadID();
  // Makes a request that a successful Execute would clear; finding it still pending afterwards
  // shows that the refused call stopped before resetting anything.
  worker.Cancel();
  try {
    worker.Execute();
    ADD_FAILURE() << "no exception";
  } catch (const EBackgroundWorker& e) {
    EXPECT_STREQ(e.what(), "The background worker named 'W' is already running");
  }
  EXPECT_EQ(worker.ThreadID(), thread);
  EXPECT_TRUE(worker.CancellationPending());
  release.SetEvent();
  PumpUntilIdle(worker);
  EXPECT_EQ(runs.load(), 1);
  // False in spite of the Cancel above, because the work never accepted it.
  EXPECT_THAT(completions, ElementsAre(false));
}

TEST_F(BackgroundWorkerTest, TheWorkThreadMethodsRaiseOutsideTheWorkAndChangeNothing) {
  struct Call {
    const char* method;
    std::function<void(TBackgroundWorker&)> call;
  };
  const std::vector<Call> calls = {
      {"ReportProgress", [](TBackgroundWorker& w) { w.ReportProgress(5); }},
      {"ReportFeedback", [](TBackgroundWorker& w) { w.ReportFeedback(1, 2); }},
      {"AcceptCancellation", [](TBackgroundWorker& w) { w.AcceptCancellation(); }},
  };
  // Checks the type and the full text of the exception; for ReportProgress the text is "You must
  // call 'W.ReportProgress' only inside the OnWork event handler".
  auto expectRaises = [](TBackgroundWorker& w, const Call& c, const char* where) {
    try {
      c.call(w);
      ADD_FAILURE() << c.method << " " << where << ": no exception";
    } catch (const EBackgroundWorker& e) {
      EXPECT_EQ(e.what(), "You must call 'W." + std::string(c.method) +
                              "' only inside the OnWork event handler")
          << where;
    }
  };

  TBackgroundWorker worker("W");
  TBackgroundWorker other("Other");
  int events = 0;
  worker.OnWorkProgress = [&](TBackgroundWorker&, int) { ++events; };
  worker.OnWorkFeedback = [&](TBackgroundWorker&, int, int) { ++events; };
  for (const Call& c : calls) expectRaises(worker, c, "while idle");

  TAutoResetEvent release;
  worker.OnWork = [&](TBackgroundWorker&) { release.WaitFor(); };
  // Being inside some OnWork is not enough: the caller must be on the thread of the very worker it
  // calls.
  other.OnWork = [&](TBackgroundWorker&) {
    for (const Call& c : calls) expectRaises(worker, c, "from another worker's work");
  };
  worker.Execute();
  // Gives AcceptCancellation a request it could wrongly accept; the last checks find it still
  // pending and the run not cancelled.
  worker.Cancel();
  other.Execute();
  for (const Call& c : calls) {
    expectRaises(worker, c, "from the starting thread");
    std::thread foreign([&] { expectRaises(worker, c, "from a foreign thread"); });
    foreign.join();
  }
  // Ends the other worker's calls before the first one is released, so they are all made while
  // that worker is running.
  other.WaitFor();
  release.SetEvent();
  PumpUntilIdle(worker);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(worker.IsCancelled());
  EXPECT_TRUE(worker.CancellationPending());
}

TEST_F(BackgroundWorkerTest, ProgressAndFeedbackArriveInOrderThroughTheQueue) {
  TBackgroundWorker worker("W");
  worker.OnWork = [](TBackgroundWorker& w) {
    w.ReportProgress(0);
    // The value may be negative, unlike the id and the progress, which raise a range error below
    // zero.
    w.ReportFeedback(1, -7);
    w.ReportProgress(50);
    // The largest 32-bit int must arrive unchanged through the message.
    w.ReportFeedback(0, 2147483647);
    w.ReportProgress(100);
  };
  std::vector<std::string> log;
  worker.OnWorkProgress = [&](TBackgroundWorker&, int p) {
    log.push_back("progress " + std::to_string(p));
  };
  worker.OnWorkFeedback = [&](TBackgroundWorker&, int id, int value) {
    log.push_back("feedback " + std::to_string(id) + " " + std::to_string(value));
  };
  worker.OnWorkComplete = [&](TBackgroundWorker&, bool c) {
    log.push_back("complete " + std::to_string(c));
  };
  worker.Execute();
  PumpUntilIdle(worker);
  EXPECT_THAT(log, ElementsAre("progress 0", "feedback 1 -7", "progress 50",
                               "feedback 0 2147483647", "progress 100", "complete 0"));
}

// Takes the messages off the queue by hand instead of dispatching them, which shows their raw
// numbers and parameters.
TEST_F(BackgroundWorkerTest, TheNotificationsAreNumberedUserMessagesToTheWorkersTarget) {
  TBackgroundWorker worker("W");
  worker.OnWork = [](TBackgroundWorker& w) {
    w.ReportFeedback(3, 4);
    w.ReportProgress(60);
    w.AcceptCancellation();
  };
  worker.Execute();
  const TTargetId window = worker.Window();
  struct Expected {
    unsigned msg;
    std::intptr_t first, second;
  };
  // WM_USER (1024) + 1 feedback, + 2 progress, + 3 completion with 1 for cancelled.
  const Expected expected[] = {{1025, 3, 4}, {1026, 60, 0}, {1027, 1, 0}};
  // Declared outside the loop because after the last pass it still holds the completion, which is
  // dispatched below.
  TMessage m;
  for (const Expected& e : expected) {
    ASSERT_TRUE(queue->GetMessage(window, m));
    EXPECT_EQ(m.Target, window);
    EXPECT_EQ(m.Msg, e.msg);
    EXPECT_EQ(m.WParam, e.first);
    EXPECT_EQ(m.LParam, e.second);
  }
  // Taking the completion off the queue does not end the run; only dispatching it does.
  EXPECT_TRUE(worker.IsWorking());
  queue->DispatchMessage(m);
  EXPECT_FALSE(worker.IsWorking());
}

TEST_F(BackgroundWorkerTest, AWorkThatSendsToTheStartingThreadDoesNotDeadLockWaitFor) {
  // The window's report hook sends to the UI thread, which may be sitting in WaitFor.
  SetExceptionReportHook([this](const std::string& description) {
    // Sends from the report path too, so WaitFor has to serve a sent task both during the work and
    // after it has thrown.
    queue->Send([] {});
    EXPECT_EQ(description, "after the send");
  });
  TBackgroundWorker worker("W");
  std::thread::id sentRanOn;
  worker.OnWork = [&](TBackgroundWorker&) {
    // The send waits for the starting thread to run the task. If WaitFor blocked without serving
    // sent tasks, each thread would wait for the other for ever.
    queue->Send([&] { sentRanOn = std::this_thread::get_id(); });
    throw std::runtime_error("after the send");
  };
  std::vector<bool> completions;
  worker.OnWorkComplete = [&](TBackgroundWorker&, bool c) { completions.push_back(c); };
  worker.Execute();
  worker.WaitFor();
  EXPECT_EQ(sentRanOn, std::this_thread::get_id());
  EXPECT_THAT(completions, ElementsAre(true));
}

TEST_F(BackgroundWorkerTest, ACompletionDeliveredByANestedDrainEndsWaitFor) {
  // A task sent to the starting thread may run a nested drain (a modal box's event loop) that
  // dispatches the completion while WaitFor is waiting for it.
  TAutoResetEvent completionQueued, sendQueued;
  std::atomic<int> wakes{0};
  // Counts wakeups to learn what has been queued so far. The counter is atomic because messages
  // come from the work thread and from the sender thread.
  queue->SetWakeup([&] {
    const int n = ++wakes;  // 1 progress, 2 completion, 3 the sent task
    if (n == 2) completionQueued.SetEvent();
    if (n == 3) sendQueued.SetEvent();
  });
  TBackgroundWorker worker("W");
  worker.OnWork = [](TBackgroundWorker& w) { w.ReportProgress(1); };
  std::vector<int> progress;
  worker.OnWorkProgress = [&](TBackgroundWorker&, int p) { progress.push_back(p); };
  int completions = 0;
  worker.OnWorkComplete = [&](TBackgroundWorker&, bool) { ++completions; };
  worker.Execute();
  // Waits for the completion to be queued before sending, so the nested drain finds both the
  // progress and the completion.
  std::thread sender([&] {
    completionQueued.WaitFor();
    queue->Send([this] { queue->ProcessMessages(); });
  });
  // WaitFor may start only once the sent task is queued as well; otherwise it could take the
  // completion itself and the nested case would not be tested.
  ASSERT_TRUE(sendQueued.WaitFor(10s));
  worker.WaitFor();  // runs the sent task before it looks for the completion
  sender.join();
  // The wakeup refers to locals of this test, so it is removed before they go out of scope.
  queue->SetWakeup(nullptr);
  EXPECT_FALSE(worker.IsWorking());
  EXPECT_EQ(completions, 1);
  EXPECT_THAT(progress, ElementsAre(1));  // dispatched by the nested drain, not by WaitFor
}

TEST_F(BackgroundWorkerTest, WaitForOnAnotherThreadReturnsOnceTheStarterDispatchedTheCompletion) {
  TBackgroundWorker worker("W");
  worker.OnWork = [](TBackgroundWorker&) {};
  std::atomic<bool> waited{false};
  worker.Execute();
  // This thread did not start the worker, so its WaitFor cannot dispatch the completion and has to
  // wait until the test thread does.
  std::thread waiter([&] {
    worker.WaitFor();
    waited = true;
  });
  ASSERT_TRUE(queue->WaitMessage(10s));
  // Gives a WaitFor that wrongly returns early the time to show itself. A slow machine cannot make
  // correct code fail here, as nothing dispatches the completion before the pump below.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(waited) << "returned before the completion was dispatched";
  PumpUntilIdle(worker);
  waiter.join();
  EXPECT_TRUE(waited);
}

TEST_F(BackgroundWorkerTest, DestroyingAWorkingWorkerRaisesAndCutsTheThreadLoose) {
  // Shared pointers, because the work thread still uses the events after the worker and its OnWork
  // handler have been destroyed.
  auto started = std::make_shared<TAutoResetEvent>();
  auto release = std::make_shared<TAutoResetEvent>();
  auto finished = std::make_shared<TAutoResetEvent>();
  std::string message;
  try {
    TBackgroundWorker worker("W");
    // The work outlives the worker: it keeps its own references, taken before it waits.
    worker.OnWork = [started, release, finished](TBackgroundWorker& w) {
      auto rel = release;
      auto fin = finished;
      // Leaves a progress message in the queue when the worker is destroyed; the final check that
      // nothing is processed shows it was removed too.
      w.ReportProgress(10);
      started->SetEvent();
      rel->WaitFor();
      fin->SetEvent();
    };
    worker.OnWorkProgress = [](TBackgroundWorker&, int) { ADD_FAILURE() << "progress"; };
    worker.OnWorkComplete = [](TBackgroundWorker&, bool) { ADD_FAILURE() << "completion"; };
    worker.Execute();
    // Makes sure the work is under way when the worker goes out of scope. Its destructor then
    // raises, and the handler outside the block catches the exception.
    started->WaitFor();
  } catch (const EBackgroundWorker& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Before closing the application, 'W' must be stopped");
  release->SetEvent();
  ASSERT_TRUE(finished->WaitFor(10s));
  std::this_thread::sleep_for(20ms);  // the thread's last steps
  EXPECT_EQ(queue->ProcessMessages(), 0u) << "nothing may reach the destroyed worker";
}

// Unlike destruction during a run, this must not raise, as the worker is already idle when the
// handler runs. Whichever call dispatched the completion must also return without touching the
// destroyed worker.
TEST_F(BackgroundWorkerTest, TheHostMayDestroyTheWorkerInOnWorkComplete) {
  for (const bool viaWaitFor : {true, false}) {
    SCOPED_TRACE(viaWaitFor ? "WaitFor" : "ProcessMessages");
    auto worker = std::make_unique<TBackgroundWorker>("W");
    worker->OnWork = [](TBackgroundWorker& w) { w.ReportProgress(1); };
    // Kept outside the worker, because after the handler there is no worker left to ask; for the
    // same reason the loop below does not use PumpUntilIdle.
    bool completed = false;
    worker->OnWorkComplete = [&](TBackgroundWorker&, bool) {
      completed = true;
      worker.reset();
    };
    worker->Execute();
    if (viaWaitFor) {
      worker->WaitFor();
    } else {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!completed && std::chrono::steady_clock::now() < deadline) {
        queue->WaitMessage(20ms);
        queue->ProcessMessages();
      }
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(worker, nullptr);
  }
}

TEST_F(BackgroundWorkerTest, ThePriorityBecomesTheWorkThreadsNiceValue) {
  // A nice value of -1 is valid and is also what getpriority returns on failure, so only errno,
  // cleared beforehand, tells them apart.
  errno = 0;
  // On Linux the nice value belongs to a thread, so a thread id is passed here and again inside
  // the work.
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  struct Case {
    TThreadPriority priority;
    int offset;  // lower priorities are always granted, higher ones only with privileges
  };
  const Case cases[] = {{tpIdle, 19},   {tpLowest, 10},   {tpLower, 5},         {tpNormal, 0},
                        {tpHigher, -5}, {tpHighest, -10}, {tpTimeCritical, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    TBackgroundWorker worker("W");
    worker.SetPriority(c.priority);
    EXPECT_EQ(worker.Priority(), c.priority);
    std::atomic<int> nice{0};
    worker.OnWork = [&](TBackgroundWorker&) {
      nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    };
    worker.Execute();
    worker.WaitFor();
    // The offset counts from the test's own nice value and is held in the range -20 to 19. With a
    // base of 5, tpIdle gives 24, cut to 19, and tpHighest gives -5.
    const int wanted = std::clamp(base + c.offset, -20, 19);
    // Where raising the priority is not permitted the thread keeps the base value, so both results
    // are accepted for negative offsets.
    if (c.offset >= 0)
      EXPECT_EQ(nice.load(), wanted);
    else
      EXPECT_THAT(nice.load(), ::testing::AnyOf(wanted, base));
  }
}

}  // namespace
}  // namespace sw
