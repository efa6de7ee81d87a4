#include "platform/system_info.h"

#include <unistd.h>

namespace sw {

std::int64_t TotalPhysicalMemory() {
  // Bitmaps ask on every allocation; the answer does not change while we run.
  static const std::int64_t total = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize
                                     : std::int64_t{-1};
  }();
  return total;
}

}  // namespace sw
