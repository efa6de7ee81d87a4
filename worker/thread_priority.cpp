/*
 * Adds a per-priority offset to the calling thread's current nice value, where a lower value means
 * more CPU time.
 */
#include "worker/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sw {

int NiceOffset(TThreadPriority priority) {
  switch (priority) {
    case tpIdle:
      return 19;
    case tpLowest:
      return 10;
    case tpLower:
      return 5;
    case tpNormal:
      return 0;
    case tpHigher:
      return -5;
    case tpHighest:
      return -10;
    case tpTimeCritical:
      return -20;
  }
  return 0;
}

void ApplyThreadPriority(TThreadPriority priority) {
  const int offset = NiceOffset(priority);
  if (offset == 0) return;
  // On Linux the nice value belongs to each thread, named by its kernel id.
  const id_t self = static_cast<id_t>(gettid());
  // A nice value of -1 is legitimate, so only errno, cleared beforehand, tells it from a failure.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (current == -1 && errno != 0) return;
  // Starting at nice 12, tpLowest gives 22, which is clamped to 19.
  setpriority(PRIO_PROCESS, self, std::clamp(current + offset, -20, 19));
}

}  // namespace sw
