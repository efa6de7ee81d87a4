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

namespace sw {

class TMessageQueue;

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
  explicit TBackgroundWorker(std::string name = "BackgroundWorker1");
  // Raises EBackgroundWorker "Before closing the application, '%s' must be stopped" while
  // working (the destructor is noexcept(false) for that reason; hosts stop the work first).
  virtual ~TBackgroundWorker() noexcept(false);
  TBackgroundWorker(const TBackgroundWorker&) = delete;
  TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

  void Execute();
  void Cancel();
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
  bool IsWorking() const;
  // The worker thread's identifier while working, else 0.
  unsigned long ThreadID() const;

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
  struct Run;  // the thread and the starting thread's queue of one run
  void ThreadBody(std::shared_ptr<Run> run);
  void Dispatch(int message, int first, int second);
  void CheckWorkerThread(const char* method) const;

  std::string fName;
  std::shared_ptr<Run> fThread;  // set by Execute, cleared when the completion is delivered
  std::atomic<bool> fCancellationPending{false};
  std::atomic<bool> fCancelled{false};
  TThreadPriority fPriority = tpNormal;
};

}  // namespace sw
