#pragma once
// The common base of objects that raise events: an event's first argument (the sender) is a
// TObject*, so one handler type serves every kind of sender.

#include <functional>

namespace sw {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace sw
