#pragma once
// Helpers of the tests of the codecs over outside libraries: test pictures, netpbm files (what
// the libraries' own tools read and write), the tools themselves, and loads and saves through
// the front end with the reason of a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "tests/support/temp_dir.h"

namespace sw::fieldtest {

using Bytes = std::vector<std::uint8_t>;

// 8-bit red, green, blue, alpha samples, row 0 at the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint8_t* at(int x, int y) { return rgba.data() + (std::size_t(y) * width + x) * 4; }
  const std::uint8_t* at(int x, int y) const {
    return rgba.data() + (std::size_t(y) * width + x) * 4;
  }
  bool empty() const { return width == 0 || height == 0; }
};

// Smooth ramps with some detail, so that lossy coding is not exact and lossless coding must be.
inline Image TestPicture(int width, int height, bool withAlpha = false) {
  Image img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
      p[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
      p[2] = std::uint8_t(((x / 4) ^ (y / 4)) * 37);
      p[3] = withAlpha ? std::uint8_t((x + y) * 255 / std::max(1, width + height - 2)) : 255;
    }
  return img;
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PPM (P6) without alpha, PAM (P7 RGB_ALPHA) with it.
inline void WriteNetpbm(const std::string& path, const Image& img, bool withAlpha) {
  std::ofstream out(path, std::ios::binary);
  if (withAlpha)
    out << "P7\nWIDTH " << img.width << "\nHEIGHT " << img.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  else
    out << "P6\n" << img.width << " " << img.height << "\n255\n";
  for (std::size_t i = 0; i < img.rgba.size(); i += 4)
    out.write(reinterpret_cast<const char*>(&img.rgba[i]), withAlpha ? 4 : 3);
}

// P5, P6 and P7 files with 8- or 16-bit samples (16-bit ones reduced to their high byte).
inline Image ReadNetpbm(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  Image img;
  if (bytes.size() < 3 || bytes[0] != 'P') return img;
  const char kind = char(bytes[1]);
  std::size_t pos = 2;
  int depth = kind == '5' ? 1 : 3, maxval = 255;
  auto word = [&]() {
    std::string w;
    while (pos < bytes.size()) {
      const char c = char(bytes[pos]);
      if (c == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!w.empty()) break;
        ++pos;
      } else {
        w += c;
        ++pos;
      }
    }
    return w;
  };
  if (kind == '7') {
    for (std::string w = word(); !w.empty() && w != "ENDHDR"; w = word()) {
      if (w == "WIDTH")
        img.width = std::stoi(word());
      else if (w == "HEIGHT")
        img.height = std::stoi(word());
      else if (w == "DEPTH")
        depth = std::stoi(word());
      else if (w == "MAXVAL")
        maxval = std::stoi(word());
      else if (w == "TUPLTYPE")
        word();
    }
  } else if (kind == '5' || kind == '6') {
    img.width = std::stoi(word());
    img.height = std::stoi(word());
    maxval = std::stoi(word());
  } else {
    return {};
  }
  ++pos;  // the one white-space character after the header
  const int sampleBytes = maxval > 255 ? 2 : 1;
  const std::size_t count = std::size_t(img.width) * img.height;
  if (bytes.size() < pos + count * depth * sampleBytes) return {};
  img.rgba.assign(count * 4, 255);
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < depth; ++c) {
      const std::uint8_t v = bytes[pos + (i * depth + c) * sampleBytes];
      if (depth <= 2 && c == 0) {
        img.rgba[i * 4] = img.rgba[i * 4 + 1] = img.rgba[i * 4 + 2] = v;
      } else if (depth == 2 && c == 1) {
        img.rgba[i * 4 + 3] = v;
      } else {
        img.rgba[i * 4 + c] = v;
      }
    }
  return img;
}

inline Image FromBitmap(TSWBitmap& bitmap) {
  Image img{bitmap.Width(), bitmap.Height(),
            std::vector<std::uint8_t>(std::size_t(bitmap.Width()) * bitmap.Height() * 4)};
  const bool alpha = bitmap.HasAlphaChannel();
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const TRGB c = bitmap.Pixels(x, y);
      std::uint8_t* p = img.at(x, y);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = alpha ? bitmap.Alpha(x, y) : 255;
    }
  return img;
}

// A 24-bit bitmap of the picture, with its alpha channel when asked.
inline void ToBitmap(const Image& img, TSWBitmap& bitmap, bool withAlpha) {
  ASSERT_TRUE(bitmap.Allocate(img.width, img.height, sw24RGB));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      bitmap.SetPixels(x, y, TRGB{p[2], p[1], p[0]});
      if (withAlpha) bitmap.SetAlpha(x, y, p[3]);
    }
}

// The largest difference of any sample (alpha included when both have it); 256 for a size
// mismatch.
inline int MaxDifference(const Image& a, const Image& b, bool compareAlpha = true) {
  if (a.width != b.width || a.height != b.height || a.empty()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (!compareAlpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  }
  return worst;
}

inline double MeanDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.empty()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i)
    if (i % 4 != 3) sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
  return sum / (double(a.rgba.size()) * 3 / 4);
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command quietly; answers whether it succeeded.
inline bool Sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

#define SW_REQUIRE_TOOL(name) \
  if (!::sw::fieldtest::HaveTool(name)) GTEST_SKIP() << (name) << " is not installed"

// A load through the front end, with what it reported.
struct Loaded {
  TSWBitmap bitmap;
  bool ok = false;
  TSWIOError error;
  int imageCount = 0;
  int originalWidth = 0, originalHeight = 0;
  TIOFileType fileType = 0;
  Image image() { return FromBitmap(bitmap); }
};

// params is applied to the front end's parameters before the load (index, reduced size, ...).
template <typename Setup>
inline std::unique_ptr<Loaded> Load(const std::string& path, Setup setup, TIOFileType type = 0) {
  RegisterCodecs();
  auto result = std::make_unique<Loaded>();
  TImageIO io(result->bitmap);
  setup(io.Params());
  result->ok = io.LoadFromFile(path, type);
  result->error = io.LastError();
  result->imageCount = io.Params().ImageCount();
  result->originalWidth = io.Params().OriginalWidth();
  result->originalHeight = io.Params().OriginalHeight();
  result->fileType = io.Params().FileType;
  return result;
}

inline std::unique_ptr<Loaded> Load(const std::string& path, TIOFileType type = 0) {
  return Load(
      path, [](TIOParams&) {}, type);
}

// Saves the picture through the front end (format by extension); answers whether it worked.
template <typename Setup>
inline bool Save(const Image& img, bool withAlpha, const std::string& path, Setup setup) {
  RegisterCodecs();
  TSWBitmap bitmap;
  ToBitmap(img, bitmap, withAlpha);
  TImageIO io(bitmap);
  setup(io.Params());
  io.SaveToFile(path);
  return !io.Aborting();
}

inline bool Save(const Image& img, bool withAlpha, const std::string& path) {
  return Save(img, withAlpha, path, [](TIOParams&) {});
}

// Bytes of a file cut after n bytes, written next to it.
inline std::string CutCopy(const test::TTempDir& dir, const std::string& path, std::size_t n,
                           const std::string& name) {
  Bytes bytes = ReadFileBytes(path);
  bytes.resize(std::min(bytes.size(), n));
  return dir.Write(name, bytes);
}

// Sets the library's pixel limit for the lifetime of the object.
class ScopedPixelLimit {
 public:
  explicit ScopedPixelLimit(std::int64_t limit) : fSaved(SWGlobalSettings().MaxPixels()) {
    SWGlobalSettings().SetMaxPixels(limit);
  }
  ~ScopedPixelLimit() { SWGlobalSettings().SetMaxPixels(fSaved); }

 private:
  std::int64_t fSaved;
};

}  // namespace sw::fieldtest
