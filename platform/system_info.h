#pragma once
// Facts about the machine, read once.

#include <cstdint>

namespace sw {

// Total physical memory in bytes, or -1 when it cannot be determined.
std::int64_t TotalPhysicalMemory();

}  // namespace sw
