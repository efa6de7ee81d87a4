#include "app/message_pump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/exception_report.h"
#include "platform/message_queue.h"

namespace sw {
namespace {

void ScheduleDrain(const std::weak_ptr<TMessageQueue>& queue);

void Drain(const std::weak_ptr<TMessageQueue>& queue) {
  auto q = queue.lock();
  if (!q) return;
  try {
    q->ProcessMessages();
  } catch (...) {
    // Nothing may leave a Qt event handler; the tasks after the failed one are still queued.
    ShowExceptionReport(DescribeException(std::current_exception()));
    ScheduleDrain(queue);
  }
}

// May run on any thread: it only schedules the drain on the thread of the application object.
void ScheduleDrain(const std::weak_ptr<TMessageQueue>& queue) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [queue] { Drain(queue); }, Qt::QueuedConnection);
}

}  // namespace

TQtMessagePump::TQtMessagePump() : fQueue(TMessageQueue::ForCurrentThread()) {
  std::weak_ptr<TMessageQueue> queue = fQueue;
  fQueue->SetWakeup([queue] { ScheduleDrain(queue); });
  ScheduleDrain(queue);  // for what was queued before the loop was connected
}

TQtMessagePump::~TQtMessagePump() {
  fQueue->SetWakeup({});
}

}  // namespace sw
