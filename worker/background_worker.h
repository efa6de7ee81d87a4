#pragma once
// TBackgroundWorker: runs one piece of work at a time on a thread of its own and reports
// progress, feedback and completion back to the thread that started it, through that
// thread's message queue (platform/message_queue.h). Cancellation is cooperative.

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/message_queue.h"

namespace sw {

class EBackgroundWorker : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TBackgroundWorker;
using TWorkEvent = std::function<void(TBackgroundWorker& Worker)>;
using TWorkProgressEvent = std::function<void(TBackgroundWorker& Worker, int PercentDone)>;
using TWorkCompleteEvent = std::function<void(TBackgroundWorker& Worker, bool Cancelled)>;
using TWorkFeedbackEvent =
    std::function<void(TBackgroundWorker& Worker, int FeedbackID, int FeedbackValue)>;

class TBackgroundWorker {
 public:
  // The notifications posted to the worker's target on the starting thread's queue.
  static constexpr unsigned WM_WORKFEEDBACK = WM_USER + 1;  // FeedbackID, FeedbackValue
  static constexpr unsigned WM_WORKPROGRESS = WM_USER + 2;  // PercentDone, 0
  static constexpr unsigned WM_WORKCOMPLETE = WM_USER + 3;  // 1 if cancelled else 0, 0

  explicit TBackgroundWorker(std::string name = "BackgroundWorker1");
  // Raises EBackgroundWorker "Before closing the application, '%s' must be stopped" while
  // working (the destructor is noexcept(false) for that reason; hosts stop the work first).
  // The running thread is then cut loose: nothing of ours touches the destroyed worker again,
  // though the work itself must not either.
  virtual ~TBackgroundWorker() noexcept(false);  // NOLINT(bugprone-exception-escape)
  TBackgroundWorker(const TBackgroundWorker&) = delete;
  TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

  void Execute();
  // Any thread.
  void Cancel();
  // On the starting thread: takes only this worker's messages, dropping feedback and progress,
  // until the completion has been dispatched; it runs tasks that other threads send meanwhile.
  // On another thread: waits until the starting thread has dispatched the completion.
  void WaitFor();

  // Only from the worker thread (inside OnWork).
  void ReportProgress(int PercentDone);
  void ReportFeedback(int FeedbackID, int FeedbackValue);
  void AcceptCancellation();

  const std::string& Name() const { return fName; }
  TThreadPriority Priority() const { return fPriority; }
  void SetPriority(TThreadPriority p) { fPriority = p; }
  bool CancellationPending() const { return fCancellationPending.load(); }
  bool IsCancelled() const { return fCancelled.load(); }
  bool IsWorking() const { return fThreadID.load() != 0; }
  // The worker thread's identifier (its kernel thread id) while working, else 0.
  unsigned long ThreadID() const { return fThreadID.load(); }
  // Starting thread only: the target on the starting thread's queue that receives the
  // notifications; 0 while idle.
  TTargetId Window() const;

  TWorkEvent OnWork;
  TWorkCompleteEvent OnWorkComplete;
  TWorkProgressEvent OnWorkProgress;
  TWorkFeedbackEvent OnWorkFeedback;

 protected:
  virtual void DoWork();
  virtual void DoWorkComplete(bool Cancelled);
  virtual void DoWorkProgress(int PercentDone);
  virtual void DoWorkFeedback(int FeedbackID, int FeedbackValue);

 private:
  struct TRun;  // the thread, the starting thread's queue and the target of one run
  static void ThreadBody(std::shared_ptr<TRun> run);
  void WorkerWndProc(const TMessage& message);
  void CheckWorkerThread(const char* method) const;
  void PostToStarter(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) const;

  std::string fName;
  std::shared_ptr<TRun> fThread;  // set by Execute, cleared when the completion is delivered
  // Mirrors fThread for other threads: non-zero exactly while fThread is set.
  std::atomic<unsigned long> fThreadID{0};
  std::atomic<std::thread::id> fStartingThread;
  std::atomic<bool> fCancellationPending{false};
  std::atomic<bool> fCancelled{false};
  TThreadPriority fPriority = tpNormal;
};

}  // namespace sw
