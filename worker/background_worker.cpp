#include "worker/background_worker.h"

#include <unistd.h>

#include <exception>
#include <mutex>
#include <utility>

#include "platform/exception_report.h"
#include "platform/sync.h"
#include "worker/thread_priority.h"

namespace sw {

struct TBackgroundWorker::TRun {
  TBackgroundWorker* Owner = nullptr;
  std::shared_ptr<TMessageQueue> Queue;  // the starting thread's
  TTargetId Window = 0;
  TThreadPriority Priority = tpNormal;
  std::thread Thread;
  unsigned long Tid = 0;    // written by the thread before Started
  TAutoResetEvent Started;  // the thread knows its id and priority
  TAutoResetEvent Go;       // Execute has stored the run: the work may begin
  // Set, under OwnerMutex, when the worker was destroyed while working; the thread then leaves
  // the owner alone.
  std::mutex OwnerMutex;
  std::atomic<bool> Abandoned{false};
};

namespace {

// The run whose OnWork the calling thread is executing; tells the worker thread apart.
thread_local const void* tCurrentRun = nullptr;

}  // namespace

TBackgroundWorker::TBackgroundWorker(std::string name) : fName(std::move(name)) {}

// Raising here is the documented report of a worker destroyed while working.
TBackgroundWorker::~TBackgroundWorker() noexcept(false) {  // NOLINT(bugprone-exception-escape)
  if (!IsWorking()) return;
  std::shared_ptr<TRun> run = fThread;
  {
    std::lock_guard lock(run->OwnerMutex);
    run->Abandoned = true;
  }
  if (run->Queue->IsOwnerThread()) run->Queue->DestroyTarget(run->Window);
  // The thread keeps the run alive and frees it when it ends.
  run->Thread.detach();
  if (std::uncaught_exceptions() == 0)
    throw EBackgroundWorker("Before closing the application, '" + fName + "' must be stopped");
}

void TBackgroundWorker::Execute() {
  if (IsWorking())
    throw EBackgroundWorker("The background worker named '" + fName + "' is already running");
  fCancelled = false;
  fCancellationPending = false;

  auto run = std::make_shared<TRun>();
  run->Owner = this;
  run->Queue = TMessageQueue::ForCurrentThread();
  run->Priority = fPriority;
  // The target holds the run until the completion destroys it (or the queue's thread ends).
  run->Window = run->Queue->CreateTarget([run](const TMessage& message) {
    if (!run->Abandoned) run->Owner->WorkerWndProc(message);
  });
  try {
    run->Thread = std::thread(&TBackgroundWorker::ThreadBody, run);
  } catch (...) {
    run->Queue->DestroyTarget(run->Window);
    throw;
  }
  run->Started.WaitFor();
  fStartingThread = std::this_thread::get_id();
  fThread = run;
  fThreadID = run->Tid;
  run->Go.SetEvent();
}

void TBackgroundWorker::Cancel() {
  if (IsWorking()) fCancellationPending = true;
}

void TBackgroundWorker::WaitFor() {
  const unsigned long tid = fThreadID.load();
  if (tid == 0) return;
  if (std::this_thread::get_id() != fStartingThread.load()) {
    while (fThreadID.load() == tid) fThreadID.wait(tid);
    return;
  }
  // Copies: a handler dispatched from here may destroy this worker.
  const std::shared_ptr<TMessageQueue> queue = fThread->Queue;
  const TTargetId window = fThread->Window;
  TMessage message;
  while (queue->GetMessage(window, message)) {
    if (message.Msg == WM_WORKFEEDBACK || message.Msg == WM_WORKPROGRESS) continue;
    const bool completion = message.Msg == WM_WORKCOMPLETE;
    queue->DispatchMessage(message);
    if (completion) return;
  }
}

void TBackgroundWorker::ReportProgress(int PercentDone) {
  CheckWorkerThread("ReportProgress");
  if (PercentDone < 0) throw std::out_of_range("Range check error");
  PostToStarter(WM_WORKPROGRESS, PercentDone, 0);
}

void TBackgroundWorker::ReportFeedback(int FeedbackID, int FeedbackValue) {
  CheckWorkerThread("ReportFeedback");
  if (FeedbackID < 0) throw std::out_of_range("Range check error");
  PostToStarter(WM_WORKFEEDBACK, FeedbackID, FeedbackValue);
}

void TBackgroundWorker::AcceptCancellation() {
  CheckWorkerThread("AcceptCancellation");
  fCancelled = true;
  fCancellationPending = false;
}

TTargetId TBackgroundWorker::Window() const {
  return fThread ? fThread->Window : 0;
}

void TBackgroundWorker::DoWork() {
  if (OnWork) OnWork(*this);
}

void TBackgroundWorker::DoWorkComplete(bool Cancelled) {
  if (OnWorkComplete) OnWorkComplete(*this, Cancelled);
}

void TBackgroundWorker::DoWorkProgress(int PercentDone) {
  if (OnWorkProgress) OnWorkProgress(*this, PercentDone);
}

void TBackgroundWorker::DoWorkFeedback(int FeedbackID, int FeedbackValue) {
  if (OnWorkFeedback) OnWorkFeedback(*this, FeedbackID, FeedbackValue);
}

void TBackgroundWorker::ThreadBody(std::shared_ptr<TRun> run) {
  run->Tid = static_cast<unsigned long>(gettid());
  ApplyThreadPriority(run->Priority);
  run->Started.SetEvent();
  run->Go.WaitFor();

  tCurrentRun = run.get();
  bool failed = false;
  std::string description;
  try {
    run->Owner->DoWork();
  } catch (...) {
    failed = true;
    description = DescribeException(std::current_exception());
  }
  if (failed) {
    {
      std::lock_guard lock(run->OwnerMutex);
      if (!run->Abandoned) run->Owner->AcceptCancellation();
    }
    // Blocks until the user dismissed the report; the completion must follow whatever it does.
    try {
      ShowExceptionReport(description);
    } catch (...) {
    }
  }
  {
    std::lock_guard lock(run->OwnerMutex);
    if (!run->Abandoned)
      run->Queue->PostMessage(run->Window, WM_WORKCOMPLETE, run->Owner->IsCancelled() ? 1 : 0, 0);
  }
  tCurrentRun = nullptr;
  // Nothing touches the owner from here on: the starting thread may free it as soon as it has
  // dispatched the completion, after joining this thread.
}

void TBackgroundWorker::WorkerWndProc(const TMessage& message) {
  switch (message.Msg) {
    case WM_WORKFEEDBACK:
      DoWorkFeedback(static_cast<int>(message.WParam), static_cast<int>(message.LParam));
      break;
    case WM_WORKPROGRESS:
      DoWorkProgress(static_cast<int>(message.WParam));
      break;
    case WM_WORKCOMPLETE: {
      const std::shared_ptr<TRun> run = std::exchange(fThread, nullptr);
      run->Queue->DestroyTarget(run->Window);
      run->Thread.join();  // it has posted its last message and is ending
      fThreadID = 0;
      fThreadID.notify_all();
      // Last: the handler may start a new run or destroy this worker.
      DoWorkComplete(message.WParam != 0);
      break;
    }
    default:
      break;
  }
}

void TBackgroundWorker::CheckWorkerThread(const char* method) const {
  const auto* run = static_cast<const TRun*>(tCurrentRun);
  if (run == nullptr || run->Owner != this)
    throw EBackgroundWorker("You must call '" + fName + "." + method +
                            "' only inside the OnWork event handler");
}

void TBackgroundWorker::PostToStarter(unsigned msg, std::intptr_t wParam,
                                      std::intptr_t lParam) const {
  const auto* run = static_cast<const TRun*>(tCurrentRun);
  run->Queue->PostMessage(run->Window, msg, wParam, lParam);
}

}  // namespace sw
