// PNG decoding through PNGReadStream into a TSWBitmap, timed beside a plain libpng loop that
// decodes the same bytes from memory with the same transforms (8-bit, blue-green-red, gray to
// RGB, tRNS to alpha) into one buffer. The images are made here by our writer at zlib level 6
// with every filter allowed, as common tools write them; files named on the command line are
// timed as well.
//   png_bench [file.png ...]

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "codecs/png/png_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace sw;
using sw::bench::BestMs;

// ---- the reference: libpng on its own ----------------------------------------------------

struct MemorySource {
  // The source doesn't own the file bytes, so the vector must outlive the decode. DecodeWithLibpng
  // keeps this struct on its own stack, which is long enough since every read happens before it
  // returns.
  const Bytes* bytes;
  std::size_t pos;
};

// libpng expects this callback to deliver exactly length bytes or to fail. png_error does not
// return, so the copy below runs only when the whole request fits in what is left.
void ReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (src->pos + length > src->bytes->size()) png_error(png, "short");
  std::memcpy(out, src->bytes->data() + src->pos, length);
  src->pos += length;
}

bool DecodeWithLibpng(const Bytes& file, std::vector<std::uint8_t>& pixels,
                      std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemorySource source{&file, 0};
  // An error inside libpng jumps back here with a nonzero value. The pixel and row vectors belong
  // to the caller, so the jump does not pass over their destructors.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_read_info(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  // 1-bit images skip the transforms and stay packed, eight pixels to a byte. For the others, all
  // transforms must be requested before png_read_update_info; libpng applies them in its own
  // order, not in the order of these calls.
  if (depth > 1) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_packing(png);
    // Gray (0) and gray with alpha (4) lack the colour bit (2). Palette images (3) have it, and
    // png_set_expand has already asked for RGB from them.
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_tRNS_to_alpha(png);
  }
  // Has to precede the update too, so that png_read_image can merge the passes of an interlaced
  // file into full rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Asked after the update, so the size counts transformed pixels: a 2400-pixel RGB row takes 7200
  // bytes, a 1600-pixel RGBA row 6400.
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  pixels.resize(rowBytes * height);
  rows.resize(height);
  // The pointers are taken after the resize, which may move the storage.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
  png_read_image(png, rows.data());
  // Reads the chunks behind the image data up to IEND, so a file cut off there fails as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The bitmap is new on each call, so its allocation is part of the time measured. Failure shows
// only in the aborting flag.
bool DecodeWithCodec(const Bytes& file) {
  TSWBitmap bitmap;
  TIOParams params;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TSpanStream stream(file);
  PNGReadStream(stream, bitmap, params, false, progress);
  return !aborting.load();
}

// ---- images ---------------------------------------------------------------------------------

// Smooth gradients with a little noise: compresses like a photograph, not like flat colour.
TSWBitmap Photo(int width, int height, unsigned seed) {
  // A fixed seed gives the same noise on every run, which keeps the file sizes comparable.
  std::mt19937 random(seed);
  TSWBitmap bitmap(width, height, sw24RGB);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<TRGB*>(bitmap.ScanLine(y));
    for (int x = 0; x < width; ++x) {
      // The noise runs from -4 to 4. Without the clamp, a green value of 0 - 4 in the top row
      // would wrap to 252 and put bright specks in the dark edge.
      const int n = int(random() % 9) - 4;
      const auto clamp = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };
      row[x] = TRGB{clamp(128 + int(100 * std::sin(x * 0.01)) + n), clamp(y * 255 / height + n),
                    clamp((x + y) * 255 / (width + height) + n)};
    }
  }
  return bitmap;
}

// A ramp from transparent at the left to nearly opaque at the right: with 1600 columns the last
// one gets 1599 * 255 / 1600 = 254.
void AddAlpha(TSWBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      bitmap.SetAlpha(x, y, std::uint8_t((x * 255) / bitmap.Width()));
}

// Alpha is no parameter here: the RGBA sample passes 3 samples like the RGB one and differs by the
// alpha that AddAlpha put into its bitmap.
Bytes Encode(TSWBitmap& bitmap, int bitsPerSample, int samplesPerPixel, bool interlaced) {
  TIOParams params;
  params.BitsPerSample = bitsPerSample;
  params.SamplesPerPixel = samplesPerPixel;
  params.PNG_Interlaced = interlaced;
  params.PNG_Compression = 6;
  params.PNG_Filter = ioPNG_FILTER_ALL;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream out;
  PNGWriteStream(out, bitmap, params, progress);
  return out.Bytes();
}

struct Sample {
  std::string name;
  Bytes file;
};

std::vector<Sample> MadeSamples() {
  std::vector<Sample> samples;
  TSWBitmap photo = Photo(2400, 1600, 1);
  samples.push_back({"RGB 2400x1600", Encode(photo, 8, 3, false)});
  samples.push_back({"RGB 2400x1600 interlaced", Encode(photo, 8, 3, true)});
  TSWBitmap withAlpha = Photo(1600, 1200, 2);
  AddAlpha(withAlpha);
  samples.push_back({"RGBA 1600x1200", Encode(withAlpha, 8, 3, false)});
  samples.push_back({"palette 1600x1200", Encode(withAlpha, 8, 1, false)});  // tRNS
  TSWBitmap gray(2000, 1500, sw8g);
  for (int y = 0; y < gray.Height(); ++y)
    for (int x = 0; x < gray.Width(); ++x) gray.SetPixels_ie8(x, y, std::uint8_t((x ^ y) & 0xFF));
  samples.push_back({"gray 2000x1500", Encode(gray, 8, 1, false)});
  return samples;
}

// A file that can't be opened gives an empty vector, not an error. The libpng reader then fails on
// its first read, so main reports the name as not decoding.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Sample> samples = MadeSamples();
  for (int i = 1; i < argc; ++i) samples.push_back({argv[i], ReadFile(argv[i])});

  std::printf("%-28s %9s %10s %10s %7s\n", "image", "bytes", "codec ms", "libpng ms", "ratio");
  double codecTotal = 0, libpngTotal = 0;
  for (const Sample& s : samples) {
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    // An untimed check of both decoders; a file that either one rejects is left out of both
    // totals, so these cover the same images.
    if (!DecodeWithCodec(s.file) || !DecodeWithLibpng(s.file, pixels, rows)) {
      std::printf("%-28s does not decode\n", s.name.c_str());
      continue;
    }
    const double codec = BestMs([&] { DecodeWithCodec(s.file); }, 7);
    const double libpng = BestMs(
        [&] {
          // New vectors for each run make libpng pay for its memory as the codec does for its new
          // bitmap. With the outer ones, resize would find the size already right and cost
          // nothing.
          std::vector<std::uint8_t> p;
          std::vector<png_bytep> r;
          DecodeWithLibpng(s.file, p, r);
        },
        7);
    // The final ratio is taken from the sums, so slow images weigh more: 10 against 20 ms and 1
    // against 1 ms give 11 / 21 = 0.524, not the mean 0.75. Below 1 the codec is faster.
    codecTotal += codec;
    libpngTotal += libpng;
    std::printf("%-28s %9zu %10.2f %10.2f %7.3f\n", s.name.c_str(), s.file.size(), codec, libpng,
                codec / libpng);
  }
  std::printf("%-28s %9s %10.2f %10.2f %7.3f\n", "all", "", codecTotal, libpngTotal,
              codecTotal / libpngTotal);
  return 0;
}
