#pragma once
// Helpers of the JPEG tests: fixtures, a temporary folder, running the reference tools (djpeg,
// Pillow), reading their PNM output, and a small parser of the markers of a written file.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "imageio/progress.h"
#include "platform/stream.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string Fixture(const std::string& name) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/jpeg/" + name;
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; answers its standard output, failing the test on a non-zero status.
inline std::string Run(const std::string& command) {
  int status = 0;
  std::string out = ReadCommand(command, status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// A binary PGM or PPM image.
struct TPnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;  // rows top to bottom, gray or red, green, blue
  const std::uint8_t* At(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

inline TPnm ParsePnm(const std::string& data) {
  TPnm pnm;
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> pnm.width >> pnm.height >> maxval;
  in.get();
  pnm.channels = magic == "P5" ? 1 : 3;
  const std::size_t size = static_cast<std::size_t>(pnm.width) * pnm.height * pnm.channels;
  pnm.pixels.resize(size);
  in.read(reinterpret_cast<char*>(pnm.pixels.data()), static_cast<std::streamsize>(size));
  EXPECT_TRUE(magic == "P5" || magic == "P6");
  EXPECT_EQ(maxval, 255);
  EXPECT_EQ(static_cast<std::size_t>(in.gcount()), size);
  return pnm;
}

// djpeg's decode of a file, with extra options such as "-scale 1/2 -dct fast".
inline TPnm Djpeg(const std::string& file, const std::string& options = {}) {
  return ParsePnm(Run("djpeg -pnm " + options + " '" + file + "'"));
}

// A progress record over its own abort flag.
struct TProgress {
  std::atomic<bool> aborting{false};
  TProgressRec rec;
  TProgress() { rec.Aborting = &aborting; }
  bool Aborted() const { return aborting.load(); }
};

struct TDecoded {
  TSWBitmap bitmap;
  int rows = 0;
  bool aborted = false;
};

inline TDecoded Decode(const Bytes& bytes, TIOParams& params,
                       const TJPEGReadOptions& options = {}) {
  TDecoded out;
  TSpanStream stream(bytes);
  TProgress progress;
  out.rows = JPEGReadStream(stream, out.bitmap, params, progress.rec, options);
  out.aborted = progress.Aborted();
  return out;
}

inline TDecoded DecodeFile(const std::string& path, TIOParams& params,
                           const TJPEGReadOptions& options = {}) {
  return Decode(ReadAll(path), params, options);
}

// Number of samples of bitmap (sw24RGB or sw8g) that differ from pnm by more than tolerance;
// a gray pnm is compared with each channel of a colour bitmap.
inline int CountDifferences(const TSWBitmap& bitmap, const TPnm& pnm, int tolerance = 0) {
  if (bitmap.Width() != pnm.width || bitmap.Height() != pnm.height) return -1;
  int differences = 0;
  const bool gray = bitmap.PixelFormat() == sw8g;
  for (int y = 0; y < pnm.height; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < pnm.width; ++x) {
      const std::uint8_t* ref = pnm.At(x, y);
      if (gray) {
        differences += std::abs(row[x] - ref[0]) > tolerance;
        continue;
      }
      const std::uint8_t* px = row + 3 * std::ptrdiff_t{x};  // blue, green, red
      const int r = ref[0];
      const int g = pnm.channels == 1 ? ref[0] : ref[1];
      const int b = pnm.channels == 1 ? ref[0] : ref[2];
      differences += std::abs(px[2] - r) > tolerance;
      differences += std::abs(px[1] - g) > tolerance;
      differences += std::abs(px[0] - b) > tolerance;
    }
  }
  return differences;
}

// The segments of a JPEG file up to the first scan, read by the marker rules alone.
struct TSegment {
  std::uint8_t marker = 0;
  Bytes payload;
};

inline std::vector<TSegment> Segments(const Bytes& file) {
  std::vector<TSegment> out;
  std::size_t pos = 2;  // after SOI
  while (pos + 4 <= file.size() && file[pos] == 0xFF) {
    const std::uint8_t marker = file[pos + 1];
    const std::size_t length = static_cast<std::size_t>(file[pos + 2] << 8 | file[pos + 3]);
    if (length < 2 || pos + 2 + length > file.size()) break;
    out.push_back({marker, Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                 file.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length))});
    if (marker == 0xDA) break;
    pos += 2 + length;
  }
  return out;
}

inline std::vector<const TSegment*> SegmentsOf(const std::vector<TSegment>& all,
                                               std::uint8_t marker) {
  std::vector<const TSegment*> out;
  for (const TSegment& s : all)
    if (s.marker == marker) out.push_back(&s);
  return out;
}

// Where the segments after SOI and the JFIF APP0 (when there is one) begin.
inline std::size_t AfterJFIF(const Bytes& jpeg) {
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) return 4 + (jpeg[4] << 8 | jpeg[5]);
  return 2;
}

// jpeg with segments (marker, payload) inserted after SOI and the JFIF APP0.
inline Bytes WithSegments(const Bytes& jpeg,
                          const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
  Bytes inserted;
  for (const auto& [marker, payload] : segments) {
    const std::size_t length = payload.size() + 2;
    inserted.insert(inserted.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length)});
    inserted.insert(inserted.end(), payload.begin(), payload.end());
  }
  Bytes out = jpeg;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(AfterJFIF(jpeg)), inserted.begin(),
             inserted.end());
  return out;
}

// jpeg with the density of its JFIF APP0 replaced.
inline Bytes WithDensity(Bytes jpeg, int unit, int x, int y) {
  EXPECT_TRUE(jpeg[3] == 0xE0 && jpeg[6] == 'J');
  jpeg[4 + 2 + 7] = static_cast<std::uint8_t>(unit);
  jpeg[4 + 2 + 8] = static_cast<std::uint8_t>(x >> 8);
  jpeg[4 + 2 + 9] = static_cast<std::uint8_t>(x);
  jpeg[4 + 2 + 10] = static_cast<std::uint8_t>(y >> 8);
  jpeg[4 + 2 + 11] = static_cast<std::uint8_t>(y);
  return jpeg;
}

inline Bytes Encode(TSWBitmap& bitmap, TIOParams& params, bool* aborted = nullptr) {
  TMemoryStream stream;
  TProgress progress;
  JPEGWriteStream(stream, bitmap, params, progress.rec);
  if (aborted != nullptr) *aborted = progress.Aborted();
  return stream.TakeBytes();
}

// A photo-like sw24RGB test picture: gradients and a pattern.
inline std::unique_ptr<TSWBitmap> Picture(int width, int height) {
  auto bitmap = std::make_unique<TSWBitmap>(width, height, sw24RGB);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x + 0] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
      row[3 * x + 2] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
    }
  }
  return bitmap;
}

// Offset of the first segment with this marker (its 0xFF byte).
inline std::size_t SegmentAt(const std::vector<std::uint8_t>& file, std::uint8_t marker) {
  std::size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF) {
    if (file[pos + 1] == marker) return pos;
    pos += 2 + static_cast<std::size_t>(file[pos + 2] << 8 | file[pos + 3]);
  }
  ADD_FAILURE() << "no marker " << int{marker};
  return 0;
}

}  // namespace sw::test
