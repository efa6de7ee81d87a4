#pragma once
// Facts about the machine, read once, and hints to its memory manager.

#include <cstddef>
#include <cstdint>

namespace sw {

// Total physical memory in bytes, or -1 when it cannot be determined.
std::int64_t TotalPhysicalMemory();

// Asks the kernel to back the 2 MiB-aligned part of a large, freshly allocated block with huge
// pages. Filling tens of megabytes of new pixels otherwise spends most of its time in page
// faults, one per 4 KiB. Only a hint: where the kernel declines, nothing changes.
void AdviseHugePages(void* block, std::size_t size);

}  // namespace sw
