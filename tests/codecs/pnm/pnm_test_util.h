#pragma once
// Helpers of the portable pixmap, wireless bitmap and icon tests: files as bytes, loads through
// the front end with their outcome, and reference pixels decoded by netpbm and Pillow.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "platform/stream.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw::codectest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
inline std::string FixtureDir(const std::string& format) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/" + format;
}

// The outcome of one load from memory.
struct TLoad {
  bool ok = false;
  TSWIOError error;
  bool incomplete = false;
  std::unique_ptr<TImageIO> io = std::make_unique<TImageIO>();
  TSWBitmap& Bitmap() const { return *io->SWBitmap(); }
  TIOParams& Params() const { return io->Params(); }
};

// type 0: by content. prepare runs on the front end's parameters before the load.
template <typename Prepare>
TLoad LoadBytes(const Bytes& bytes, TIOFileType type, Prepare prepare) {
  RegisterCodecs();
  TLoad load;
  prepare(load.io->Params());
  TMemoryStream stream{Bytes(bytes)};
  load.ok = load.io->LoadFromStream(stream, type);
  load.error = load.io->LastError();
  load.incomplete = load.io->Incomplete();
  return load;
}
inline TLoad LoadBytes(const Bytes& bytes, TIOFileType type = ioUnknown) {
  return LoadBytes(bytes, type, [](TIOParams&) {});
}

// Pixels as R, G, B bytes, row 0 at the top.
struct TRGBImage {
  int width = 0;
  int height = 0;
  Bytes rgb;
  friend bool operator==(const TRGBImage&, const TRGBImage&) = default;
};

inline TRGBImage ToRGB(const TSWBitmap& bitmap) {
  TRGBImage image{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const TRGB c = bitmap.Pixels(x, y);
      image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
    }
  }
  return image;
}

// A FILE.rgb written by a reference script: width, height (32-bit little-endian), R, G, B.
inline TRGBImage ReadRGBFile(const std::string& path) {
  const Bytes b = ReadBytes(path);
  TRGBImage image;
  if (b.size() < 8) return image;
  auto u32 = [&](std::size_t at) {
    return static_cast<int>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  image.width = u32(0);
  image.height = u32(4);
  image.rgb.assign(b.begin() + 8, b.end());
  return image;
}

// The first pixel where two images differ, for a readable failure.
inline std::string FirstDifference(const TRGBImage& a, const TRGBImage& b) {
  if (a.width != b.width || a.height != b.height) {
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  }
  for (std::size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
    if (a.rgb[i] != b.rgb[i]) {
      const std::size_t pixel = i / 3;
      return "pixel (" + std::to_string(pixel % a.width) + ", " + std::to_string(pixel / a.width) +
             ") channel " + std::to_string(i % 3) + ": " + std::to_string(a.rgb[i]) + " against " +
             std::to_string(b.rgb[i]);
    }
  }
  return "same";
}

inline bool HasTool(const std::string& tool) {
  int status = 0;
  test::ReadCommand("command -v " + tool + " >/dev/null 2>&1", status);
  return status == 0;
}

// Runs a shell command; false (with the output in the failure) when it does not succeed.
inline bool RunShell(const std::string& command) {
  int status = 0;
  const std::string out = test::ReadCommand(command + " 2>&1", status);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return status == 0;
}

}  // namespace sw::codectest
