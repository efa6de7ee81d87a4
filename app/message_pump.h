#pragma once
// Drains the UI thread's message queue from the Qt event loop: every task queued there wakes the
// loop with a queued call that runs ProcessMessages on the UI thread. Create one on the UI thread
// after the QApplication, for as long as the loop runs.

#include <memory>

namespace sw {

class TMessageQueue;

class TQtMessagePump {
 public:
  TQtMessagePump();
  ~TQtMessagePump();
  TQtMessagePump(const TQtMessagePump&) = delete;
  TQtMessagePump& operator=(const TQtMessagePump&) = delete;

 private:
  std::shared_ptr<TMessageQueue> fQueue;
};

}  // namespace sw
