#include "platform/system_info.h"

#include <sys/mman.h>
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

void AdviseHugePages(void* block, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Below a few huge pages the rounding would leave little to gain.
  if (block == nullptr || size < 4 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last <= first) return;
#ifdef MADV_HUGEPAGE
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the kernel takes the range as an address
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace sw
