// The PostScript writer on a 4000 x 3000 colour photograph-like picture, as JPEG and as
// run-length pages, timed beside GraphicsMagick (gm convert x.png ps:out.ps) and netpbm
// (pnmtops -level=2 -rle x.ppm), one process per run so that their start-up counts; our figures
// are given for the bitmap in memory and with the decoding of the PNG (as gm) or PPM (as
// pnmtops) included. Then the peak
// memory (maximum resident size of a child process) of writing a 15000 x 15000 1-bit page and
// the 12-megapixel colour page, beside the bitmap and its encoded data.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_util.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/ps/ps_codec.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"

namespace {

using sw::bench::BestSeconds;

constexpr int kW = 4000, kH = 3000, kRepeats = 5;

std::string gDir;

std::string Path(const std::string& name) {
  return gDir + "/" + name;
}

// Smooth gradients with fine noise: what a camera gives, neither flat nor random.
void FillPhoto(sw::TSWBitmap& b) {
  std::mt19937 rng(7);
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      const double u = double(x) / b.Width(), v = double(y) / b.Height();
      const int noise = static_cast<int>(rng() % 7) - 3;
      std::uint8_t* px = row + std::ptrdiff_t{3} * x;
      px[0] = static_cast<std::uint8_t>(
          std::clamp(int(128 + 90 * std::sin(9 * u + 4 * v)) + noise, 0, 255));
      px[1] = static_cast<std::uint8_t>(std::clamp(int(255 * v) + noise, 0, 255));
      px[2] = static_cast<std::uint8_t>(std::clamp(int(200 * u * (1 - v) + 30) + noise, 0, 255));
    }
  }
}

// Text-like: white with short black strokes on lines.
void FillDocument(sw::TSWBitmap& b) {
  std::mt19937 rng(3);
  const std::size_t rowBytes = (static_cast<std::size_t>(b.Width()) + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    const bool textLine = (y / 40) % 2 == 0 && y % 40 > 8;
    for (std::size_t i = 0; i < rowBytes; ++i)
      row[i] = textLine && rng() % 3 == 0 ? static_cast<std::uint8_t>(rng()) : 0xFF;
  }
}

void WritePS(sw::TSWBitmap& bitmap, sw::TIOPSCompression compression, const std::string& path) {
  sw::TIOParams params;
  params.PS_Compression = compression;
  std::atomic<bool> aborting{false};
  sw::TProgressRec progress;
  progress.Aborting = &aborting;
  sw::TFileStream stream(path, sw::fmCreate);
  sw::PSWriteStream(stream, bitmap, params, progress);
  if (aborting.load()) std::printf("writing %s failed\n", path.c_str());
}

void LoadAndWrite(const std::string& in, sw::TIOPSCompression compression, const std::string& out) {
  sw::TSWBitmap bitmap;
  sw::TImageIO io(bitmap);
  if (!io.LoadFromFile(in, sw::ioUnknown)) std::printf("loading %s failed\n", in.c_str());
  WritePS(bitmap, compression, out);
}

double Run(const std::string& command) {
  return BestSeconds(kRepeats, [&] {
    if (std::system(command.c_str()) != 0) std::printf("failed: %s\n", command.c_str());
  });
}

double MiB(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

void PrintTime(const std::string& name, double seconds, const std::string& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  std::printf("%-44s %8.1f ms %8.1f MiB\n", name.c_str(), seconds * 1e3,
              error ? 0.0 : MiB(double(size)));
}

// Writes one page in a child process and reports its peak resident size.
void PeakMemory(const std::string& name, int w, int h, bool bilevel,
                sw::TIOPSCompression compression) {
  const std::string out = Path("peak.ps");
  const pid_t child = fork();
  if (child == 0) {
    sw::TSWBitmap bitmap(w, h, bilevel ? sw::sw1g : sw::sw24RGB);
    bitmap.SetMinFileSize(std::int64_t{1} << 40);
    if (bilevel) {
      FillDocument(bitmap);
    } else {
      FillPhoto(bitmap);
    }
    WritePS(bitmap, compression, out);
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double bitmapBytes =
      // Rows padded to whole 32-bit words, as the bitmap stores them.
      bilevel ? double((w + 31) / 32 * 4) * h     // NOLINT(bugprone-integer-division)
              : double((w * 3 + 3) / 4 * 4) * h;  // NOLINT(bugprone-integer-division)
  const double encoded = double(std::filesystem::file_size(out));
  std::printf("%-44s peak %7.1f MiB  bitmap %6.1f  encoded %6.1f  target %6.1f MiB\n", name.c_str(),
              usage.ru_maxrss / 1024.0, MiB(bitmapBytes), MiB(encoded),
              MiB(bitmapBytes + encoded) + 32);
}

}  // namespace

int main() {
  sw::RegisterCodecs();
  char pattern[] = "/tmp/sw-ps-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gDir = pattern;

  PeakMemory("12 MP colour, run-length", kW, kH, false, sw::ioPS_RLE);
  PeakMemory("12 MP colour, JPEG", kW, kH, false, sw::ioPS_JPEG);
  PeakMemory("15000 x 15000 1-bit, default (G4 fax)", 15000, 15000, true, sw::ioPS_G4FAX);
  PeakMemory("15000 x 15000 1-bit, run-length", 15000, 15000, true, sw::ioPS_RLE);
  std::printf("\n");

  sw::TSWBitmap photo(kW, kH, sw::sw24RGB);
  photo.SetMinFileSize(std::int64_t{1} << 40);
  FillPhoto(photo);
  {
    sw::TImageIO io(photo);
    io.SaveToFile(Path("x.png"));
    sw::TSWBitmap copy;
    copy.Assign(photo);
    sw::TImageIO ppm(copy);
    ppm.SaveToFile(Path("x.ppm"));
  }
  std::printf("Writing a %d x %d colour picture as PostScript (best of %d):\n", kW, kH, kRepeats);
  PrintTime("ours, JPEG (quality 80)",
            BestSeconds(kRepeats, [&] { WritePS(photo, sw::ioPS_JPEG, Path("ours-jpeg.ps")); }),
            Path("ours-jpeg.ps"));
  PrintTime("ours, run-length",
            BestSeconds(kRepeats, [&] { WritePS(photo, sw::ioPS_RLE, Path("ours-rle.ps")); }),
            Path("ours-rle.ps"));
  PrintTime("ours, JPEG, PNG decoding included",
            BestSeconds(kRepeats,
                        [&] { LoadAndWrite(Path("x.png"), sw::ioPS_JPEG, Path("ours-jpeg2.ps")); }),
            Path("ours-jpeg2.ps"));
  PrintTime("ours, run-length, PNG decoding included",
            BestSeconds(kRepeats,
                        [&] { LoadAndWrite(Path("x.png"), sw::ioPS_RLE, Path("ours-rle2.ps")); }),
            Path("ours-rle2.ps"));
  PrintTime("ours, run-length, PPM decoding included",
            BestSeconds(kRepeats,
                        [&] { LoadAndWrite(Path("x.ppm"), sw::ioPS_RLE, Path("ours-rle3.ps")); }),
            Path("ours-rle3.ps"));
  if (std::system("command -v gm >/dev/null 2>&1") == 0) {
    PrintTime("gm convert x.png ps:out.ps",
              Run("gm convert " + Path("x.png") + " ps:" + Path("gm.ps")), Path("gm.ps"));
  } else {
    std::printf("GraphicsMagick (gm) missing\n");
  }
  if (std::system("command -v pnmtops >/dev/null 2>&1") == 0) {
    PrintTime(
        "pnmtops -level=2 -rle x.ppm",
        Run("pnmtops -level=2 -rle " + Path("x.ppm") + " > " + Path("pnm.ps") + " 2>/dev/null"),
        Path("pnm.ps"));
  } else {
    std::printf("netpbm (pnmtops) missing\n");
  }
  std::filesystem::remove_all(gDir);
  return 0;
}
