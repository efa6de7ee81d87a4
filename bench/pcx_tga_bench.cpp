// PCX and TGA decoding of 4000 x 3000 run-length files (24-bit and 8-bit palette PCX; 24-bit,
// 32-bit and 8-bit colour-mapped TGA), timed beside Pillow's decoding of the same files on one
// thread. Our readers deliver 24-bit pixels for palette files, Pillow its palette indexes: for
// those Pillow is also timed with the conversion to 24 bits, which gives the same pixels.
//
// The palette rows write three bytes a pixel where Pillow's plain decoding writes one: 36 MB
// into a new bitmap against 12 MB into memory that its allocator hands back. The "floor" lines
// measure that filling a new 24-bit bitmap alone costs about 4 ms (the system's fresh pages,
// then the stores, about 9 GB/s), while Pillow decodes the 8-bit TGA indexes in about 8 ms: 2x
// against its plain decoding would leave no time for decoding at all. The fair comparison for
// these files is the "decode+RGB" line, where Pillow makes the same 24-bit pixels.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/pcx/pcx_codec.h"
#include "codecs/tga/tga_codec.h"

namespace {

using sw::bench::BestSeconds;

constexpr int kW = 4000, kH = 3000, kRepeats = 15;  // many: a busy machine inflates few
constexpr double kMP = kW * double(kH) / 1e6;

void PrintLine(const std::string& name, double seconds) {
  std::printf("%-40s %9.2f ms %9.1f MP/s\n", name.c_str(), seconds * 1e3, kMP / seconds);
}

// Gradients with flat areas and noise, so that run-length data has runs and literals.
sw::TSWBitmap MakeImage(bool alpha) {
  sw::TSWBitmap b(kW, kH, sw::sw24RGB);
  b.SetMinFileSize(std::int64_t{1} << 40);
  std::mt19937 rng(3);
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<sw::TRGB*>(b.ScanLine(y));
    for (int x = 0; x < kW; ++x) {
      const bool flat = ((x / 200) + (y / 150)) % 3 == 0;
      const int n = flat ? 0 : int(rng() % 9);
      row[x] = sw::TRGB{std::uint8_t(x * 255 / kW + n), std::uint8_t(y * 255 / kH + n),
                        std::uint8_t((x + y) / 32 * 8)};
    }
  }
  if (alpha) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) b.SetAlpha(x, y, std::uint8_t((x / 64) ^ (y / 64)));
  }
  return b;
}

using Writer = std::function<void(sw::TStream&, sw::TSWBitmap&, sw::TIOParams&, sw::TProgressRec&)>;
using Reader = std::function<void(sw::TStream&, sw::TSWBitmap&, sw::TIOParams&, sw::TProgressRec&)>;

struct Form {
  std::string name, extension;
  int samplesPerPixel;
  bool alpha;
  Writer write;
  Reader read;
};

std::vector<std::uint8_t> Encode(sw::TSWBitmap& bitmap, const Form& f) {
  sw::TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = f.samplesPerPixel;
  sw::TMemoryStream stream;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  f.write(stream, bitmap, params, progress);
  return stream.TakeBytes();
}

bool Decode(const Form& f, const std::vector<std::uint8_t>& bytes, sw::TSWBitmap& bitmap) {
  sw::TIOParams params;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  sw::TSpanStream stream(bytes);
  f.read(stream, bitmap, params, progress);
  return !aborting.load();
}

// Pillow's best seconds by "decode FILE" and "decode+RGB FILE".
std::map<std::string, double> RunPillow(const std::vector<std::string>& files) {
  std::map<std::string, double> times;
  std::string cmd =
      "/usr/bin/python3 " SW_BENCH_DIR "/pcx_tga_pillow.py " + std::to_string(kRepeats);
  for (const auto& f : files) cmd += " " + f;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return times;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char what[32], name[256];
    double seconds = 0;
    if (std::sscanf(line, "%31[^\t]\t%255[^\t]\t%lf", what, name, &seconds) == 3) {
      times[std::string(what) + " " + name] = seconds;
    } else {
      std::printf("Pillow: %s", line);
    }
  }
  pclose(pipe);
  return times;
}

// What writing the decoded bytes costs at least: filling a new 24-bit bitmap (the system's fresh
// pages included), an 8-bit one (the allocator hands back memory it had, as it does for a 12 MB
// image), and copying 36 MB between buffers used again.
void PrintFloor() {
  const auto fill = [](int bytesPerPixel) {
    return BestSeconds(kRepeats, [&] {
      sw::TSWBitmap bitmap;
      bitmap.SetMinFileSize(std::int64_t{1} << 40);
      bitmap.Allocate(kW, kH, bytesPerPixel == 3 ? sw::sw24RGB : sw::sw8g);
      for (int y = 0; y < kH; ++y)
        std::memset(bitmap.ScanLine(y), y & 0xFF, std::size_t{kW} * bytesPerPixel);
    });
  };
  const std::size_t bytes = std::size_t{kW} * kH * 3;
  std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
  const double copy = BestSeconds(kRepeats, [&] { std::memcpy(to.data(), from.data(), bytes); });
  const double fill24 = fill(3), fill8 = fill(1);
  std::printf("floor: fill a new 24-bit bitmap (%.0f MB)            %6.2f ms %6.1f GB/s\n",
              bytes / 1e6, fill24 * 1e3, bytes / fill24 / 1e9);
  std::printf("floor: fill an 8-bit bitmap (%.0f MB, memory reused)  %6.2f ms %6.1f GB/s\n",
              bytes / 3.0 / 1e6, fill8 * 1e3, bytes / 3.0 / fill8 / 1e9);
  std::printf("floor: copy %.0f MB between buffers used again       %6.2f ms %6.1f GB/s\n",
              bytes / 1e6, copy * 1e3, bytes / copy / 1e9);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

}  // namespace

// An argument keeps only the forms whose name contains it (for profiling one of them); a second
// argument "ours" leaves Pillow out.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const bool oursOnly = argc > 2 && std::string(argv[2]) == "ours";
  const Reader pcx = [](sw::TStream& s, sw::TSWBitmap& b, sw::TIOParams& p, sw::TProgressRec& r) {
    sw::PCXReadStream(s, b, p, false, r);
  };
  const Reader tga = [](sw::TStream& s, sw::TSWBitmap& b, sw::TIOParams& p, sw::TProgressRec& r) {
    sw::TGAReadStream(s, b, p, false, r);
  };
  const Form forms[] = {
      {"PCX 24-bit RLE", "pcx", 3, false, sw::PCXWriteStream, pcx},
      {"PCX 8-bit palette RLE", "pcx", 1, false, sw::PCXWriteStream, pcx},
      {"TGA 24-bit RLE", "tga", 3, false, sw::TGAWriteStream, tga},
      {"TGA 32-bit RLE", "tga", 3, true, sw::TGAWriteStream, tga},
      {"TGA 8-bit colour-mapped RLE", "tga", 1, false, sw::TGAWriteStream, tga},
  };
  std::printf("PCX and TGA codecs, %dx%d, one thread, best of %d; load average %s\n", kW, kH,
              kRepeats, LoadAverage().c_str());
  struct Result {
    std::string form, file;
    double fresh, reused;
  };
  std::vector<Result> results;
  const auto dir = std::filesystem::temp_directory_path();
  for (const Form& f : forms) {
    if (f.name.find(only) == std::string::npos) continue;
    sw::TSWBitmap image = MakeImage(f.alpha);
    const std::vector<std::uint8_t> bytes = Encode(image, f);
    // A new bitmap each time, as Pillow makes a new image: a good part of each decode is the
    // system handing out fresh pages (36 MB for 24 bits, 12 MB for Pillow's indexes). A bitmap
    // used again (as a front end keeps its own) shows the decoder alone.
    const auto fresh = [&] {
      sw::TSWBitmap bitmap;
      bitmap.SetMinFileSize(std::int64_t{1} << 40);
      return Decode(f, bytes, bitmap);
    };
    if (!fresh()) std::printf("%s: the file does not decode\n", f.name.c_str());
    Result r{f.name, "", BestSeconds(kRepeats, fresh), 0};
    sw::TSWBitmap reused;
    reused.SetMinFileSize(std::int64_t{1} << 40);
    r.reused = BestSeconds(kRepeats, [&] { Decode(f, bytes, reused); });
    PrintLine("decode " + f.name, r.fresh);
    PrintLine("  into a bitmap used again", r.reused);
    const std::string name =
        "sw_pcx_tga_bench_" + std::to_string(results.size()) + "." + f.extension;
    r.file = (dir / name).string();
    std::ofstream(r.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    results.push_back(r);
  }
  PrintFloor();
  std::vector<std::string> files;
  for (const Result& r : results) files.push_back(r.file);
  const auto pillow = oursOnly ? std::map<std::string, double>{} : RunPillow(files);
  std::printf(
      "Pillow on the same files (load average %s); ratio = Pillow's time / ours (new "
      "bitmap)\n",
      LoadAverage().c_str());
  for (const Result& r : results) {
    const std::string base = std::filesystem::path(r.file).filename().string();
    for (const char* what : {"decode", "decode+RGB"}) {
      const auto it = pillow.find(std::string(what) + " " + base);
      if (it == pillow.end()) continue;
      std::printf("%-30s Pillow %-10s %8.2f ms   ratio %5.2f\n", r.form.c_str(), what,
                  it->second * 1e3, it->second / r.fresh);
    }
  }
  for (const auto& f : files) std::filesystem::remove(f);
  return 0;
}
