#pragma once
// Helpers of the PCX, DCX and TGA tests: runs of our readers and writers over bytes, netpbm as
// a second independent decoder beside Pillow, and a comparison of our pixels with theirs.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/progress.h"
#include "platform/stream.h"
#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::pcxtest {

using bmptest::ReadFile;
using bmptest::RgbaImage;
using bmptest::WriteFile;
using TempDir = test::TTempDir;

inline std::string FixtureDir(const std::string& format) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/" + format;
}

// One run of a reader (stream, bitmap, params, paramsOnly, progress) over bytes.
struct Load {
  TSWBitmap bitmap;
  TIOParams params;
  std::atomic<bool> aborting{false};
  TSWIOError error;
  bool ok = false;

  using Reader = std::function<void(TStream&, TSWBitmap&, TIOParams&, bool, TProgressRec&)>;
  void Run(const Reader& reader, const std::vector<std::uint8_t>& bytes, bool paramsOnly = false) {
    TSpanStream stream(bytes);
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.Error = &error;
    reader(stream, bitmap, params, paramsOnly, progress);
    ok = !aborting.load();
  }
  TRGB Color(int x, int y) const { return bitmap.Pixels(x, y); }
};

// What a writer (stream, bitmap, params, progress) made of a bitmap.
struct Save {
  std::vector<std::uint8_t> bytes;
  TSWIOError error;
  bool ok = false;
};
using Writer = std::function<void(TStream&, TSWBitmap&, TIOParams&, TProgressRec&)>;
inline Save SaveWith(const Writer& writer, TSWBitmap& bitmap, TIOParams& params) {
  TMemoryStream stream;
  std::atomic<bool> aborting{false};
  Save save;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &save.error;
  writer(stream, bitmap, params, progress);
  save.ok = !aborting.load();
  save.bytes = stream.Bytes();
  return save;
}

inline bool NetpbmAvailable() {
  return std::system(
             "command -v pcxtoppm >/dev/null 2>&1 && command -v tgatoppm >/dev/null 2>&1") == 0;
}

// A binary PPM (P6, maxval 255) as opaque RGBA; empty when it cannot be read.
inline RgbaImage ReadPpm(const std::vector<std::uint8_t>& bytes) {
  std::size_t pos = 0;
  std::vector<long> fields;
  std::string magic;
  while (pos < bytes.size() && fields.size() < 3) {
    const char c = static_cast<char>(bytes[pos]);
    if (c == '#') {
      while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++pos;
    } else {
      std::string word;
      while (pos < bytes.size() && !std::isspace(bytes[pos]))
        word += static_cast<char>(bytes[pos++]);
      if (magic.empty()) {
        magic = word;
      } else {
        fields.push_back(std::strtol(word.c_str(), nullptr, 10));
      }
    }
  }
  RgbaImage image;
  if (magic != "P6" || fields.size() != 3 || fields[2] != 255) return image;
  ++pos;
  const auto count = static_cast<std::size_t>(fields[0] * fields[1]);
  if (bytes.size() < pos + count * 3) return image;
  image.width = static_cast<int>(fields[0]);
  image.height = static_cast<int>(fields[1]);
  image.rgba.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) image.rgba[4 * i + c] = bytes[pos + 3 * i + c];
    image.rgba[4 * i + 3] = 255;
  }
  return image;
}

// Decodes a file with a netpbm converter ("pcxtoppm", "tgatoppm"), brought to 8-bit samples.
inline RgbaImage NetpbmDecode(const std::string& tool, const std::string& file) {
  const std::string out = file + ".netpbm.ppm";
  const std::string cmd =
      tool + " '" + file + "' 2>/dev/null | pamdepth 255 2>/dev/null > '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadPpm(ReadFile(out));
}

// Decodes a file with ImageMagick, the format named ("pcx:", "tga:"), into RGBA.
inline RgbaImage MagickDecode(const std::string& format, const std::string& file, int width,
                              int height) {
  const std::string out = file + ".magick.rgba";
  const std::string cmd =
      "/usr/bin/convert '" + format + file + "' -depth 8 'rgba:" + out + "' 2>/dev/null";
  RgbaImage image;
  if (std::system(cmd.c_str()) != 0) return image;
  image.rgba = ReadFile(out);
  if (image.rgba.size() != std::size_t(width) * std::size_t(height) * 4) return {};
  image.width = width;
  image.height = height;
  return image;
}

inline RgbaImage PillowDecode(const std::string& file) {
  return bmptest::PillowDecode({file})[0];
}

// Our pixels (and alpha) against a reference; the first difference is reported.
inline ::testing::AssertionResult SamePixels(TSWBitmap& ours, const RgbaImage& ref,
                                             bool compareAlpha = true) {
  if (ref.width != ours.Width() || ref.height != ours.Height())
    return ::testing::AssertionFailure() << "size " << ours.Width() << "x" << ours.Height()
                                         << " against " << ref.width << "x" << ref.height;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const TRGB c = ours.Pixels(x, y);
      const std::uint8_t* r = ref.At(x, y);
      const int a = ours.Alpha(x, y);
      if (c.r != r[0] || c.g != r[1] || c.b != r[2] || (compareAlpha && a != r[3]))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << "): ours " << int(c.r) << "," << int(c.g) << ","
               << int(c.b) << "," << a << " theirs " << int(r[0]) << "," << int(r[1]) << ","
               << int(r[2]) << "," << int(r[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

// A picture whose every pixel differs from its neighbours: colour from the position.
inline std::unique_ptr<TSWBitmap> Gradient(int width, int height) {
  auto bitmap = std::make_unique<TSWBitmap>(width, height, sw24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap->SetPixels(x, y,
                        TRGB{static_cast<std::uint8_t>(x * 7 + y),
                             static_cast<std::uint8_t>(y * 29), static_cast<std::uint8_t>(x * 13)});
  return bitmap;
}

}  // namespace sw::pcxtest
