#pragma once
// Timing helper shared by the benchmarks: the best of a few runs, so that a busy machine
// inflates the figure as little as possible.

#include <algorithm>
#include <chrono>
#include <limits>

namespace sw::bench {

template <typename F>
double BestSeconds(int repeats, F&& run) {
  double best = std::numeric_limits<double>::max();
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

template <typename F>
double BestMs(F&& run, int repeats = 5) {
  return 1000.0 * BestSeconds(repeats, run);
}

}  // namespace sw::bench
