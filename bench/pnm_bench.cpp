// Decoding of a 4000 x 3000 raw PPM (P6) and PBM (P4) from a file, timed beside netpbm
// (pnmtopnm to /dev/null, one process per run, so its start-up counts) and Pillow on one thread.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/pnm/pnm_codec.h"

namespace {

using sw::bench::BestSeconds;

constexpr int kW = 4000, kH = 3000, kRepeats = 7;
constexpr double kMP = kW * double(kH) / 1e6;

// The rate counts pixels, not bytes, so both formats share one scale: 6 ms is 2000 MP/s for the
// 24-bit and the 1-bit image alike.
void PrintLine(const std::string& name, double seconds) {
  std::printf("%-40s %9.2f ms %9.1f MP/s\n", name.c_str(), seconds * 1e3, kMP / seconds);
}

sw::TSWBitmap MakeImage(bool bits) {
  sw::TSWBitmap b(kW, kH, bits ? sw::sw1g : sw::sw24RGB);
  b.SetMinFileSize(std::int64_t{1} << 40);
  std::mt19937 rng(5);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    // Bytes of pixel data in a row: 500 for 1-bit, 12000 for 24-bit.
    const std::size_t n = static_cast<std::size_t>(bits ? (kW + 7) / 8 : kW * 3);
    // The noise flips only the low four bits; the high four follow the ramp.
    for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t((i * 7 + y) ^ (rng() & 15));
  }
  return b;
}

// The bitmap's pixel format, not the path's extension, chooses between one 1-bit sample and three
// 8-bit ones.
void Write(sw::TSWBitmap& bitmap, const std::string& path) {
  sw::TIOParams params;
  params.BitsPerSample = bitmap.PixelFormat() == sw::sw1g ? 1 : 8;
  params.SamplesPerPixel = bitmap.PixelFormat() == sw::sw1g ? 1 : 3;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  sw::TFileStream stream(path, sw::fmCreate);
  sw::PXMWriteStream(stream, bitmap, params, progress);
}

// Opening the file and building a new bitmap happen inside the timed call, to compare with tools
// that start from a file too.
void Decode(const std::string& path) {
  sw::TSWBitmap bitmap;
  bitmap.SetMinFileSize(std::int64_t{1} << 40);
  sw::TIOParams params;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  sw::TFileStream stream(path, sw::fmOpenRead);
  sw::PXMReadStream(stream, bitmap, params, false, progress);
  if (aborting.load()) std::printf("decoding %s failed\n", path.c_str());
}

// The script is expected to print a name, a tab and the seconds for each file. Other lines are
// passed through, so its messages stay visible.
void RunPillow(const std::vector<std::string>& files) {
  std::string cmd = "/usr/bin/python3 " SW_BENCH_DIR "/pnm_pillow.py " + std::to_string(kRepeats);
  for (const auto& f : files) cmd += " " + f;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char name[256];
    double seconds = 0;
    // The width 255 leaves room for the terminating zero in name.
    if (std::sscanf(line, "%255[^\t]\t%lf", name, &seconds) == 2) {
      PrintLine("Pillow " + std::string(name), seconds);
    } else {
      std::printf("Pillow: %s", line);
    }
  }
  // Waits for the script to end, so main removes the files only after it has finished with them.
  pclose(pipe);
}

}  // namespace

int main() {
  std::printf("portable pixmap decoding, %dx%d, one thread, best of %d\n", kW, kH, kRepeats);
  const auto dir = std::filesystem::temp_directory_path();
  std::vector<std::string> files;
  for (const bool bits : {false, true}) {
    const std::string path = (dir / (bits ? "sw_pnm_bench.pbm" : "sw_pnm_bench.ppm")).string();
    sw::TSWBitmap image = MakeImage(bits);
    Write(image, path);
    files.push_back(path);
    const std::string name = std::filesystem::path(path).filename().string();
    PrintLine("decode " + name, BestSeconds(kRepeats, [&] { Decode(path); }));
    // std::system runs this through a shell, whose start-up is counted along with that of
    // pnmtopnm.
    const std::string netpbm = "pnmtopnm " + path + " > /dev/null";
    PrintLine("netpbm pnmtopnm " + name,
              BestSeconds(kRepeats, [&] { (void)std::system(netpbm.c_str()); }));
  }
  // Runs once for both files, which therefore have to stay on disk until here.
  RunPillow(files);
  for (const auto& f : files) std::filesystem::remove(f);
  return 0;
}
