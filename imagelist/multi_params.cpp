/*
 * Holds the slots as owning pointers in a vector, where null means that an image has no parameters
 * yet. The editing methods change the vector first and then call Record, so the last operation
 * describes a change that was really made; calls turned down for their range return before it and
 * leave the earlier record standing. Growth through Params is not recorded.
 */
#include "imagelist/multi_params.h"

#include <algorithm>

namespace sw {

TIOParams& TIOMultiParams::Params(int idx) {
  if (idx < 0) idx = 0;
  if (idx >= Count()) fItems.resize(static_cast<std::size_t>(idx) + 1);
  // Taken only after the resize, which may move the pointers. The records themselves stay where
  // they are on the heap, so references handed out earlier survive growth.
  std::unique_ptr<TIOParams>& slot = fItems[static_cast<std::size_t>(idx)];
  if (!slot) {
    slot = std::make_unique<TIOParams>();
    // Only the direct neighbour counts: with slot 2 filled and slot 3 empty, slot 4 starts with
    // default settings.
    if (idx > 0 && fItems[static_cast<std::size_t>(idx) - 1]) {
      slot->AssignCompressionInfo(*fItems[static_cast<std::size_t>(idx) - 1]);
    }
  }
  return *slot;
}

TIOParams* TIOMultiParams::ParamsOpt(int idx) const {
  if (idx < 0 || idx >= Count()) return nullptr;
  return fItems[static_cast<std::size_t>(idx)].get();
}

void TIOMultiParams::Insert(int idx) {
  if (idx < 0) idx = 0;
  if (idx >= Count()) {
    idx = Count();
    fItems.emplace_back();
  } else {
    fItems.insert(fItems.begin() + idx, nullptr);
  }
  Record(swpuInsert, idx, 0);
}

void TIOMultiParams::Delete(int idx) {
  if (idx < 0 || idx >= Count()) return;
  fItems.erase(fItems.begin() + idx);
  Record(swpuDelete, idx, 0);
}

void TIOMultiParams::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  std::unique_ptr<TIOParams> item = std::move(fItems[static_cast<std::size_t>(from)]);
  fItems.erase(fItems.begin() + from);
  // The target counts in the list without the item: Move(0, 2) turns A B C D into B C A D.
  fItems.insert(fItems.begin() + to, std::move(item));
  Record(swpuMove, from, to);
}

void TIOMultiParams::Swap(int a, int b) {
  if (a < 0 || a >= Count() || b < 0 || b >= Count()) return;
  std::swap(fItems[static_cast<std::size_t>(a)], fItems[static_cast<std::size_t>(b)]);
  Record(swpuSwap, a, b);
}

void TIOMultiParams::MoveGroup(const std::vector<int>& indexes, int to) {
  std::vector<int> sorted = indexes;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::unique_ptr<TIOParams>> moved;
  int before = 0;  // moved slots that lay before the target position
  // Runs from the highest index down, so that an erase never shifts an index still to come;
  // inserting at the front of moved restores ascending order.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    if (*it < 0 || *it >= Count()) continue;
    if (*it < to) ++before;
    moved.insert(moved.begin(), std::move(fItems[static_cast<std::size_t>(*it)]));
    fItems.erase(fItems.begin() + *it);
  }
  // The target is given in old positions, so slots taken from before it are subtracted: moving {0,
  // 1} to 3 in A B C D gives at = 1 and C A B D.
  int at = std::clamp(to - before, 0, Count());
  for (auto& item : moved) fItems.insert(fItems.begin() + at++, std::move(item));
  Record(swpuMoveGroup, to, static_cast<int>(moved.size()));
}

void TIOMultiParams::Clear() {
  fItems.clear();
  Record(swpuClear, -1, 0);
}

void TIOMultiParams::Allocate(int count) {
  fItems.resize(static_cast<std::size_t>(std::max(0, count)));
  Record(swpuAllocate, -1, count);
}

void TIOMultiParams::Record(TSWParamsUpdate op, int idx, int extra) {
  fLastOperation = op;
  fLastIndex = idx;
  fLastExtra = extra;
}

}  // namespace sw
