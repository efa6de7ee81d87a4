// Bitmap decoding and encoding of a 4000 x 3000 image in the forms a contact sheet meets (24-bit,
// 32-bit with alpha, 8-bit palette, RLE8), timed beside Pillow's decoding and encoding of the
// same files on one thread.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_quantizer.h"
#include "codecs/bmp/bmp_codec.h"

namespace {

using sw::bench::BestSeconds;

constexpr int kW = 4000, kH = 3000, kRepeats = 7;
// Comes to 12, so a run of 24 ms prints as 500 MP/s.
constexpr double kMP = kW * double(kH) / 1e6;

void PrintLine(const std::string& name, double seconds) {
  std::printf("%-40s %9.2f ms %9.1f MP/s\n", name.c_str(), seconds * 1e3, kMP / seconds);
}

// Gradients with flat areas and noise, so that RLE has runs to find and literals to keep.
sw::TSWBitmap MakeImage(bool alpha) {
  sw::TSWBitmap b(kW, kH, sw::sw24RGB);
  b.SetMinFileSize(std::int64_t{1} << 40);
  // The fixed seed gives the same noise on each call, so the forms are compared on the same
  // colours.
  std::mt19937 rng(3);
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<sw::TRGB*>(b.ScanLine(y));
    for (int x = 0; x < kW; ++x) {
      // Blocks of 200 x 150 pixels, every third one flat along a row or column of blocks. Without
      // noise the first channel steps only about every 16 pixels, which leaves short runs.
      const bool flat = ((x / 200) + (y / 150)) % 3 == 0;
      const int n = flat ? 0 : int(rng() % 9);
      row[x] = sw::TRGB{std::uint8_t(x * 255 / kW + n), std::uint8_t(y * 255 / kH + n),
                        std::uint8_t((x + y) / 32 * 8)};
    }
  }
  if (alpha) {
    // The cast keeps the low eight bits, so the alpha pattern repeats every 256 pixels and takes
    // every value from 0 to 255.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) b.SetAlpha(x, y, std::uint8_t(x ^ y));
  }
  return b;
}

struct Form {
  std::string name;
  int bitsPerSample, samplesPerPixel;
  sw::TIOBMPCompression compression;
  bool alpha;
};

// Stream, parameters and progress record are made anew on each call, so their set-up counts in the
// encoding time. The progress record holds the address of aborting, which therefore has to live
// until the write returns.
std::vector<std::uint8_t> Encode(sw::TSWBitmap& bitmap, const Form& f) {
  sw::TIOParams params;
  params.BitsPerSample = f.bitsPerSample;
  params.SamplesPerPixel = f.samplesPerPixel;
  params.BMP_Compression = f.compression;
  sw::TMemoryStream stream;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  sw::BMPWriteStream(stream, bitmap, params, f.alpha, progress);
  return stream.TakeBytes();
}

// The decoded bitmap is dropped at the end; making and destroying it falls within the time
// measured.
void Decode(const std::vector<std::uint8_t>& bytes) {
  sw::TSWBitmap bitmap;
  bitmap.SetMinFileSize(std::int64_t{1} << 40);
  sw::TIOParams params;
  std::unique_ptr<sw::TSWMask> mask;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  sw::TSpanStream stream(bytes);
  sw::BMPReadStream(stream, bitmap, 0, mask, false, false, progress, params);
}

// Hands the script the same repeat count as our own runs, so both sides report the best of equally
// many. If the pipe can't be opened, the Pillow rows are simply left out.
void RunPillow(const std::vector<std::string>& files) {
  std::string cmd = "/usr/bin/python3 " SW_BENCH_DIR "/bmp_pillow.py " + std::to_string(kRepeats);
  for (const auto& f : files) cmd += " " + f;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char name[256];
    double seconds = 0;
    // A name, a tab and a number make a table row; the limit of 255 leaves room for the terminator
    // in name. Other lines are echoed, and need no newline added because fgets keeps theirs.
    if (std::sscanf(line, "%255[^\t]\t%lf", name, &seconds) == 2) {
      PrintLine("Pillow " + std::string(name), seconds);
    } else {
      std::printf("Pillow: %s", line);
    }
  }
  pclose(pipe);
}

}  // namespace

int main() {
  const Form forms[] = {
      {"24-bit", 8, 3, sw::ioBMP_UNCOMPRESSED, false},
      {"32-bit alpha", 8, 3, sw::ioBMP_UNCOMPRESSED, true},
      {"8-bit palette", 8, 1, sw::ioBMP_UNCOMPRESSED, false},
      {"8-bit RLE8", 8, 1, sw::ioBMP_RLE, false},
  };
  std::printf("bitmap codec, %dx%d, one thread, best of %d\n", kW, kH, kRepeats);
  std::vector<std::string> files;
  const auto dir = std::filesystem::temp_directory_path();
  for (const Form& f : forms) {
    sw::TSWBitmap image = MakeImage(f.alpha);
    std::vector<std::uint8_t> bytes;
    // Each run overwrites bytes, and the last result is what gets decoded next and written to disk
    // for Pillow.
    const double enc = BestSeconds(kRepeats, [&] { bytes = Encode(image, f); });
    const double dec = BestSeconds(kRepeats, [&] { Decode(bytes); });
    PrintLine("encode " + f.name, enc);
    PrintLine("decode " + f.name, dec);
    // The number in the file name is the form's position in forms. The legend printed before
    // Pillow's rows relies on that order, so reordering the forms means changing the legend too.
    const std::string path =
        (dir / ("sw_bmp_bench_" + std::to_string(files.size()) + ".bmp")).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    files.push_back(path);
  }
  {
    // The same picture as the forms without alpha, so this time can be set against the 8-bit
    // encoding rows.
    sw::TSWBitmap image = MakeImage(false);
    std::vector<sw::TRGB> palette(256);
    PrintLine("of which the 256-colour palette",
              BestSeconds(kRepeats, [&] { sw::TSWQuantizer q(image, false, 256, palette); }));
  }
  std::printf("Pillow on the same files: 0 = 24-bit, 1 = 32-bit, 2 = 8-bit, 3 = RLE8\n");
  RunPillow(files);
  // pclose has waited for the script by now, so the files are no longer needed.
  for (const auto& f : files) std::filesystem::remove(f);
  return 0;
}
