// Fast linear reduction of a 4000 x 3000 24-bit image to 311 x 233 (one contact-sheet cell),
// timed beside Pillow's box reductions of the same pixels on one thread, with the peak heap
// memory that one resample takes on top of its source and destination.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_resample.h"
#include "bitmap/sw_resample_kernels.h"

namespace {

using sw::bench::BestSeconds;

// ---- heap accounting: every allocation carries its size in a 16-byte prefix ---------------

std::size_t gLive = 0;
// Both counters hold requested bytes without the prefix, and they are plain integers, so the
// counts hold only while one thread at a time allocates.
std::size_t gPeak = 0;

// Stores the size in front of the block so that CountedFree can subtract it without being told.
// The prefix is 16 bytes rather than the 8 a size needs, which keeps the returned pointer on a
// 16-byte boundary whenever malloc's own result is on one.
void* CountedAlloc(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  gLive += n;
  gPeak = std::max(gPeak, gLive);
  return static_cast<char*>(p) + 16;
}

void CountedFree(void* p) {
  // Deleting a null pointer is legal and has no prefix to read.
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  gLive -= *reinterpret_cast<std::size_t*>(base);
  std::free(base);
}

// Measures how far the heap rises above its level at construction. The member initializer saves
// that level, then the constructor lowers the peak to it, forgetting earlier highs. With 36 MB
// live at the start and a high of 40 MB, Extra gives 4 MB. The peak is shared, so a nested scope
// would reset the outer one's reading.
struct PeakScope {
  std::size_t base = gLive;
  PeakScope() { gPeak = gLive; }
  std::size_t Extra() const { return gPeak - base; }
};

}  // namespace

// Replacing the global operators counts allocations made through new anywhere in the program,
// including those inside the standard containers. Memory taken directly from malloc is not seen.
void* operator new(std::size_t n) {
  return CountedAlloc(n);
}
void* operator new[](std::size_t n) {
  return CountedAlloc(n);
}
void operator delete(void* p) noexcept {
  CountedFree(p);
}
void operator delete[](void* p) noexcept {
  CountedFree(p);
}
// The size argument is ignored because the prefix already holds it.
void operator delete(void* p, std::size_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  CountedFree(p);
}

namespace {

constexpr int kSrcW = 4000, kSrcH = 3000, kDstW = 311, kDstH = 233, kRepeats = 15;

// Gradients, a few hard edges and noise: the kind of content a photograph has.
std::vector<std::uint8_t> MakeImage() {
  std::vector<std::uint8_t> px(std::size_t{kSrcW} * kSrcH * 3);
  // The fixed seed gives the same pixels in every run, so timings can be compared.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) {
      std::uint8_t* p = &px[(std::size_t{std::size_t(y)} * kSrcW + x) * 3];
      // A checkerboard of 97 x 61 pixel cells: at x = 100, y = 0 the sum 1 + 0 is odd, so the edge
      // is 60, darkening the first sample and brightening the second.
      const int edge = ((x / 97) + (y / 61)) % 2 ? 60 : 0;
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kSrcW - edge + noise(rng), 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kSrcH + edge + noise(rng), 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp((x + y) % 256 + noise(rng), 0, 255));
    }
  return px;
}

constexpr double kSourceMP = kSrcW * double(kSrcH) / 1e6;
constexpr double kSourceMB = kSrcW * double(kSrcH) * 3 / 1e6;

// A negative extraMB means that no heap figure exists, and that column is left out.
void PrintLine(const char* name, double seconds, double extraMB) {
  std::printf("%-44s %9.2f ms %9.1f MP/s", name, seconds * 1e3, kSourceMP / seconds);
  if (extraMB >= 0)
    std::printf("   extra heap %.2f MB (%.2f of the source)", extraMB, extraMB / kSourceMB);
  std::printf("\n");
}

double BenchKernel(const std::vector<std::uint8_t>& px, double& extraMB) {
  std::vector<std::uint8_t> out(std::size_t{kDstW} * kDstH * 3);
  const std::size_t srcRow = std::size_t{kSrcW} * 3, dstRow = std::size_t{kDstW} * 3;
  auto run = [&] {
    sw::FastLinearResample(
        3, false, {kSrcW, kSrcH}, [&](int y) { return px.data() + y * srcRow; }, {kDstW, kDstH},
        [&](int y) { return out.data() + y * dstRow; });
  };
  {
    // Heap use is taken from a separate untimed run. The output buffer already exists here, so it
    // belongs to the base level and not to the extra.
    PeakScope scope;
    run();
    extraMB = scope.Extra() / 1e6;
  }
  return BestSeconds(kRepeats, run);
}

double BenchBitmap(const std::vector<std::uint8_t>& px, double& extraMB) {
  sw::TSWBitmap source(kSrcW, kSrcH, sw::sw24RGB);
  source.SetMinFileSize(std::int64_t{1} << 40);
  for (int y = 0; y < kSrcH; ++y)
    std::memcpy(source.ScanLine(y), px.data() + std::size_t(y) * kSrcW * 3, kSrcW * 3);
  double best = 1e9;
  extraMB = 0;
  for (int r = 0; r < kRepeats; ++r) {
    // Resample changes the bitmap in place, so each round needs a fresh full-size copy, made
    // before both the heap scope and the clock start.
    sw::TSWBitmap work(source);
    PeakScope scope;
    const auto t0 = std::chrono::steady_clock::now();
    work.Resample(kDstW, kDstH, sw::rfFastLinear);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    extraMB = std::max(extraMB, scope.Extra() / 1e6);
  }
  return best;
}

// The resampling core alone on a bitmap: no old pixels to free afterwards.
double BenchCore(const std::vector<std::uint8_t>& px, double& extraMB) {
  sw::TSWBitmap source(kSrcW, kSrcH, sw::sw24RGB);
  for (int y = 0; y < kSrcH; ++y)
    std::memcpy(source.ScanLine(y), px.data() + std::size_t(y) * kSrcW * 3, kSrcW * 3);
  {
    PeakScope scope;
    // Constructed inside the scope, so what the destination allocates through new counts as extra,
    // unlike in BenchKernel.
    sw::TSWBitmap dest;
    sw::ResampleBitmap(source, dest, kDstW, kDstH, sw::rfFastLinear);
    extraMB = scope.Extra() / 1e6;
  }
  return BestSeconds(kRepeats, [&] {
    sw::TSWBitmap dest;
    sw::ResampleBitmap(source, dest, kDstW, kDstH, sw::rfFastLinear);
  });
}

void RunPillow(const std::vector<std::uint8_t>& px) {
  const auto raw = std::filesystem::temp_directory_path() / "sw_resample_bench.rgb";
  {
    // Our samples are blue, green, red; the order does not matter for timing.
    std::ofstream f(raw, std::ios::binary);
    // The stream closes at the end of this block, which flushes the pixels to disk before the
    // script is started.
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
  }
  const std::string cmd = std::string("/usr/bin/python3 ") + SW_BENCH_DIR + "/pillow_resize.py " +
                          raw.string() + " " + std::to_string(kSrcW) + " " + std::to_string(kSrcH) +
                          " " + std::to_string(kDstW) + " " + std::to_string(kDstH) + " " +
                          std::to_string(kRepeats);
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) {
    std::printf("Pillow: could not run %s\n", cmd.c_str());
    return;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char name[256];
    double seconds = 0, mps = 0;
    // A result line is name, seconds and MP/s separated by tabs. The third value only helps to
    // recognise the line, as PrintLine works out the rate again from the seconds. Anything else is
    // echoed below with its own newline.
    if (std::sscanf(line, "%255[^\t]\t%lf\t%lf", name, &seconds, &mps) == 3) {
      const std::string label = "Pillow " + std::string(name);
      PrintLine(label.c_str(), seconds, -1);
    } else {
      std::printf("Pillow: %s", line);
    }
  }
  // Waits for the script to end, so the pixel file is removed only after its reader is done.
  pclose(pipe);
  std::filesystem::remove(raw);
}

}  // namespace

int main() {
  const auto px = MakeImage();
  std::printf("rfFastLinear %dx%d -> %dx%d, sw24RGB, one thread, best of %d\n", kSrcW, kSrcH, kDstW,
              kDstH, kRepeats);
  double extra = 0;
  const double kernel = BenchKernel(px, extra);
  PrintLine("FastLinearResample (row kernel)", kernel, extra);
  const double core = BenchCore(px, extra);
  PrintLine("ResampleBitmap (bitmap to bitmap)", core, extra);
  const double bitmap = BenchBitmap(px, extra);
  PrintLine("TSWBitmap::Resample (frees the old pixels)", bitmap, extra);
  RunPillow(px);
  return 0;
}
