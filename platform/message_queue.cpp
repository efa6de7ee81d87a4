/*
 * Lets threads hand work to one another through one queue per thread. Post, PostMessage and a Send
 * from another thread end in Push, which numbers the entry and appends it under the mutex, then
 * calls the wake-up hook. The owner takes entries out through ProcessMessages, or through
 * PeekMessage and GetMessage followed by DispatchMessage. Tasks, target procedures and the hook
 * run with the mutex released, so they may call back into the queue.
 */
#include "platform/message_queue.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace sw {

// The sender's side of a Send. Done and Error are guarded by the sender's own queue, whose
// condition the sender waits on, so that it also wakes for tasks sent to it meanwhile.
struct TMessageQueue::TReply {
  // Shared ownership keeps the sender's queue, and with it the mutex and condition used below,
  // alive until Complete has finished, even if the sender has already moved on.
  std::shared_ptr<TMessageQueue> Home;
  bool Done = false;
  std::exception_ptr Error;

  void Complete(std::exception_ptr error) {
    std::lock_guard lock(Home->fMutex);
    Done = true;
    Error = std::move(error);
    Home->fChanged.notify_all();
  }
};

TMessageQueue::TMessageQueue(TPassKey) : fOwner(std::this_thread::get_id()) {}

TMessageQueue::~TMessageQueue() {
  Close();
}

std::shared_ptr<TMessageQueue> TMessageQueue::ForCurrentThread() {
  // Closes the queue when the thread ends even if other threads still hold references; the
  // destructor alone would run too late for senders waiting on it.
  struct THolder {
    std::shared_ptr<TMessageQueue> Queue;
    ~THolder() {
      if (Queue) Queue->Close();
    }
  };
  thread_local THolder holder;
  if (!holder.Queue) holder.Queue = std::make_shared<TMessageQueue>(TPassKey{});
  return holder.Queue;
}

void TMessageQueue::Post(std::function<void()> task) {
  TEntry entry;
  entry.Kind = ekTask;
  entry.Task = std::move(task);
  Push(std::move(entry));
}

void TMessageQueue::Send(std::function<void()> task) {
  // Queueing here would make the owner wait for itself. The task runs ahead of everything already
  // queued, and its exception reaches the caller directly.
  if (IsOwnerThread()) {
    task();
    return;
  }
  auto reply = std::make_shared<TReply>();
  // The sender's own queue is created here if the thread had none, since WaitReply needs its mutex
  // and condition.
  reply->Home = ForCurrentThread();
  TEntry entry;
  entry.Kind = ekSent;
  entry.Task = std::move(task);
  entry.Reply = reply;
  if (!Push(std::move(entry)))
    throw std::runtime_error("The thread of the message queue has ended");
  reply->Home->WaitReply(*reply);
  if (reply->Error) std::rethrow_exception(reply->Error);
}

std::size_t TMessageQueue::ProcessMessages() {
  CheckOwner("ProcessMessages");
  std::unique_lock lock(fMutex);
  // Entries are taken one at a time, not as a batch, so that a nested drain inside a task still
  // sees them in order.
  const std::uint64_t last = fNextSeq - 1;
  std::size_t count = 0;
  // Sequence numbers rise along the queue, so the front entry decides. With entries 1 to 3 queued,
  // last is 3; a task that posts entry 4 leaves it for the next call, which keeps a task that
  // reposts itself from looping here for ever.
  while (!fEntries.empty() && fEntries.front().Seq <= last) {
    TEntry entry = std::move(fEntries.front());
    fEntries.pop_front();
    if (entry.Kind == ekSent) --fSentCount;
    lock.unlock();
    Run(entry);
    ++count;
    lock.lock();
  }
  return count;
}

bool TMessageQueue::WaitMessage(std::chrono::milliseconds timeout) {
  CheckOwner("WaitMessage");
  std::unique_lock lock(fMutex);
  return fChanged.wait_for(lock, timeout, [this] { return !fEntries.empty(); });
}

void TMessageQueue::SetWakeup(std::function<void()> wake) {
  // Held by shared pointer so that Push can copy it under the lock and call it afterwards. An
  // empty function removes the hook; a Push already under way may still call the old one.
  auto shared = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard lock(fMutex);
  fWake = std::move(shared);
}

TTargetId TMessageQueue::CreateTarget(TTargetProc proc) {
  CheckOwner("CreateTarget");
  auto shared = std::make_shared<const TTargetProc>(std::move(proc));
  std::lock_guard lock(fMutex);
  // Ids count up from 1 and are not reused, so a late message for a destroyed target cannot reach
  // a newer one, and 0 stays free for none.
  const TTargetId id = fNextTarget++;
  fTargets.emplace(id, std::move(shared));
  return id;
}

void TMessageQueue::DestroyTarget(TTargetId target) {
  CheckOwner("DestroyTarget");
  std::shared_ptr<const TTargetProc> proc;  // released outside the lock
  std::lock_guard lock(fMutex);
  auto it = fTargets.find(target);
  if (it == fTargets.end()) return;
  proc = std::move(it->second);
  fTargets.erase(it);
  std::erase_if(fEntries, [target](const TEntry& e) {
    return e.Kind == ekMessage && e.Message.Target == target;
  });
}

bool TMessageQueue::TargetExists(TTargetId target) const {
  std::lock_guard lock(fMutex);
  return fTargets.contains(target);
}

bool TMessageQueue::PostMessage(TTargetId target, unsigned msg, std::intptr_t wParam,
                                std::intptr_t lParam) {
  TEntry entry;
  entry.Kind = ekMessage;
  entry.Message = TMessage{target, msg, wParam, lParam};
  return Push(std::move(entry));
}

bool TMessageQueue::PeekMessage(TTargetId target, TMessage& message) {
  CheckOwner("PeekMessage");
  std::unique_lock lock(fMutex);
  while (RunOneSent(lock)) {
  }
  return TakeFor(target, message);
}

bool TMessageQueue::GetMessage(TTargetId target, TMessage& message) {
  CheckOwner("GetMessage");
  std::unique_lock lock(fMutex);
  for (;;) {
    // Starts over after each sent task, so all pending ones run before a message is taken and the
    // target is looked up again in case a task destroyed it.
    if (RunOneSent(lock)) continue;
    // A sent task may have dispatched the target's last message in a nested drain.
    if (!fTargets.contains(target)) return false;
    if (TakeFor(target, message)) return true;
    fChanged.wait(lock);
  }
}

void TMessageQueue::DispatchMessage(const TMessage& message) {
  CheckOwner("DispatchMessage");
  std::shared_ptr<const TTargetProc> proc;
  {
    std::lock_guard lock(fMutex);
    auto it = fTargets.find(message.Target);
    if (it == fTargets.end()) return;
    // The copied pointer keeps the procedure alive while it runs, even if it destroys its own
    // target.
    proc = it->second;
  }
  if (*proc) (*proc)(message);
}

bool TMessageQueue::Push(TEntry entry) {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard lock(fMutex);
    // Checked under the same lock that Close takes, so an entry is either refused here or found by
    // Close; no sender is left waiting in between.
    if (fClosed) return false;
    if (entry.Kind == ekMessage && !fTargets.contains(entry.Message.Target)) return false;
    entry.Seq = fNextSeq++;
    if (entry.Kind == ekSent) ++fSentCount;
    fEntries.push_back(std::move(entry));
    wake = fWake;
    fChanged.notify_all();
  }
  if (wake && *wake) (*wake)();
  return true;
}

// Runs the oldest sent task, if any, with the lock released meanwhile.
bool TMessageQueue::RunOneSent(std::unique_lock<std::mutex>& lock) {
  // The count spares a search of the queue when nothing was sent. It must change together with the
  // ekSent entries, because the iterator below is used without a check for the end.
  if (fSentCount == 0) return false;
  auto it = std::find_if(fEntries.begin(), fEntries.end(),
                         [](const TEntry& e) { return e.Kind == ekSent; });
  TEntry entry = std::move(*it);
  fEntries.erase(it);
  --fSentCount;
  lock.unlock();
  Run(entry);  // a sent task never throws here: its exception goes to the sender
  // Releases the task and what it captured before locking again, as a destructor in there might
  // use this queue.
  entry = TEntry{};
  lock.lock();
  return true;
}

// Needs fMutex held by the caller. Taking the first match keeps the order within a target while
// entries for others stay in place.
bool TMessageQueue::TakeFor(TTargetId target, TMessage& message) {
  auto it = std::find_if(fEntries.begin(), fEntries.end(), [target](const TEntry& e) {
    return e.Kind == ekMessage && e.Message.Target == target;
  });
  if (it == fEntries.end()) return false;
  message = it->Message;
  fEntries.erase(it);
  return true;
}

void TMessageQueue::WaitReply(TReply& reply) {
  std::unique_lock lock(fMutex);
  // Runs on the sender's own queue and serves only sent tasks; posted tasks and messages stay
  // queued. The loop tests Done again after each wake-up, because Push signals the same condition.
  while (!reply.Done) {
    if (RunOneSent(lock)) continue;
    fChanged.wait(lock);
  }
}

void TMessageQueue::Run(TEntry& entry) {
  switch (entry.Kind) {
    case ekTask:
      if (entry.Task) entry.Task();
      break;
    case ekSent: {
      std::exception_ptr error;
      // An exception must not escape into the owner's loop; it is stored and raised again in Send.
      try {
        if (entry.Task) entry.Task();
      } catch (...) {
        error = std::current_exception();
      }
      entry.Reply->Complete(std::move(error));
      break;
    }
    case ekMessage:
      DispatchMessage(entry.Message);
      break;
  }
}

// The owner thread has ended: nothing queued can run any more, and its senders must not wait
// for ever.
void TMessageQueue::Close() {
  std::deque<TEntry> entries;
  std::map<TTargetId, std::shared_ptr<const TTargetProc>> targets;
  std::shared_ptr<const std::function<void()>> wake;
  {
    // Everything is swapped into locals so that replies are completed and tasks destroyed without
    // this mutex. Complete locks the sender's queue, and holding both could dead-lock two queues
    // closing at once. A second call, from the destructor, finds nothing left.
    std::lock_guard lock(fMutex);
    fClosed = true;
    wake.swap(fWake);
    entries.swap(fEntries);
    targets.swap(fTargets);
    fSentCount = 0;
  }
  for (TEntry& entry : entries) {
    if (entry.Kind != ekSent) continue;
    entry.Reply->Complete(
        std::make_exception_ptr(std::runtime_error("The thread of the message queue has ended")));
  }
}

void TMessageQueue::CheckOwner(const char* method) const {
  if (!IsOwnerThread())
    throw std::logic_error(std::string("TMessageQueue::") + method +
                           " may only be called on the queue's own thread");
}

}  // namespace sw
