#include "bitmap/sw_globals.h"

#include <unistd.h>

namespace sw {

TSWGlobalSettings& SWGlobalSettings() {
  static TSWGlobalSettings settings;
  return settings;
}

std::int64_t TotalPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return -1;
  return static_cast<std::int64_t>(pages) * pageSize;
}

}  // namespace sw
