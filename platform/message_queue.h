#pragma once
// A per-thread message queue: the stand-in for a thread's window messages. Any thread may post
// tasks or target messages to it, or send a task and wait for its result; only the owner thread
// drains it, from a plain loop (ProcessMessages, WaitMessage) or from an event loop that the
// wake-up hook schedules.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace sw {

// The first message number free for a program's own messages.
constexpr unsigned WM_USER = 1024;

// A message target: the stand-in for a hidden window of the owner thread. 0 is none.
using TTargetId = std::uint64_t;

struct TMessage {
  TTargetId Target = 0;
  unsigned Msg = 0;
  std::intptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

// Runs on the owner thread for each message addressed to its target.
using TTargetProc = std::function<void(const TMessage& message)>;

class TMessageQueue {
  struct TPassKey {};

 public:
  explicit TMessageQueue(TPassKey);
  ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // The calling thread's queue, created on first use; it stays alive while referenced. When its
  // thread ends the queue is closed: later posts are dropped and sends raise.
  static std::shared_ptr<TMessageQueue> ForCurrentThread();

  // Queues a task; never blocks. Runs on the owner thread when it drains, in FIFO order.
  void Post(std::function<void()> task);
  // Runs the task on the owner thread and waits until it has run (at once when the caller is the
  // owner). An exception out of the task is raised again in the sender. While it waits, the
  // sender runs the tasks sent to its own queue, so two threads sending to each other cannot
  // dead-lock.
  void Send(std::function<void()> task);
  // Owner thread only: runs everything queued so far (posted and sent, FIFO); answers the count.
  // Entries queued meanwhile wait for the next call. An exception out of a posted task or a
  // target procedure leaves this call; the entries after it stay queued.
  std::size_t ProcessMessages();
  // Owner thread only: waits until something is queued or the timeout passes; answers whether
  // the queue holds anything.
  bool WaitMessage(std::chrono::milliseconds timeout);
  // Called (on the adding thread) whenever something is queued, so an event loop can schedule a
  // drain.
  void SetWakeup(std::function<void()> wake);
  std::thread::id OwnerThread() const { return fOwner; }
  bool IsOwnerThread() const { return std::this_thread::get_id() == fOwner; }

  // Owner thread only: creates a target whose messages are handed to proc when dispatched.
  TTargetId CreateTarget(TTargetProc proc);
  // Owner thread only: removes the target; messages still queued for it are dropped.
  void DestroyTarget(TTargetId target);
  bool TargetExists(TTargetId target) const;
  // Any thread; never blocks. Answers false (and queues nothing) when the target does not exist.
  bool PostMessage(TTargetId target, unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
  // Owner thread only. Runs the pending sent tasks first, then removes the oldest message
  // addressed to target into message, leaving every other entry queued. PeekMessage answers false
  // at once when there is none; GetMessage waits for one and answers false only when the target
  // no longer exists.
  bool PeekMessage(TTargetId target, TMessage& message);
  bool GetMessage(TTargetId target, TMessage& message);
  // Owner thread only: hands the message to its target's procedure; a message for a target that
  // is gone is dropped.
  void DispatchMessage(const TMessage& message);

 private:
  struct TReply;
  enum TEntryKind { ekTask, ekSent, ekMessage };
  struct TEntry {
    std::uint64_t Seq = 0;
    TEntryKind Kind = ekTask;
    std::function<void()> Task;     // ekTask, ekSent
    std::shared_ptr<TReply> Reply;  // ekSent
    TMessage Message;               // ekMessage
  };

  bool Push(TEntry entry);  // false when closed or the target is gone
  bool RunOneSent(std::unique_lock<std::mutex>& lock);
  bool TakeFor(TTargetId target, TMessage& message);
  void WaitReply(TReply& reply);
  void Run(TEntry& entry);
  void Close();
  void CheckOwner(const char* method) const;

  const std::thread::id fOwner;
  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<TEntry> fEntries;
  std::uint64_t fNextSeq = 1;
  std::size_t fSentCount = 0;
  bool fClosed = false;
  std::shared_ptr<const std::function<void()>> fWake;
  std::map<TTargetId, std::shared_ptr<const TTargetProc>> fTargets;
  TTargetId fNextTarget = 1;
};

}  // namespace sw
