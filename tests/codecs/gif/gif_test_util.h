/*
 * Builds GIF bytes, runs the codec's reader on them and compares the pixels with those of outside
 * decoders. GifWriter appends blocks to one byte vector in the order of the calls and checks
 * nothing, so the caller must keep to the order of the format: header, global table, control,
 * descriptor, local table, pixels, trailer. The bytes go to ReadRaw, which returns bitmap, mask,
 * fields and error together, or to a file for DecodeWithReferences, which loads what a Python
 * script wrote beside it. CountRGBDifferences then sets one of our bitmaps against such a picture.
 */
#pragma once
// Helpers of the GIF codec tests: GIF files assembled from their blocks, the reader run on
// bytes, the front end's composed load, and giflib and Pillow as independent decoders
// (reference_decode.py beside this file).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/gif/gif_lzw.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "imageio/progress.h"
#include "platform/stream.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw::giftest {

using Bytes = std::vector<std::uint8_t>;

// SW_SOURCE_DIR has to be defined by the build as the root of the source tree.
inline std::string DataFile(const std::string& name) {
  return std::string(SW_SOURCE_DIR) + "/tests/data/gif/" + name;
}

// A file that cannot be opened gives an empty vector and no error, so a wrong path shows up only
// in the checks that follow.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns. Failure to write is not reported.
inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Low byte first, as GIF stores its numbers: 300 becomes 0x2C, 0x01. Bits above the sixteenth are
// dropped.
inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A GIF file written block by block.
struct GifWriter {
  Bytes bytes;

  GifWriter() { bytes.reserve(1 << 16); }

  // With globalBits above 0 the caller must add a table of exactly 2^globalBits entries next,
  // since a reader takes the following bytes as colours. The version must have at least six
  // characters, of which six are copied.
  GifWriter& Header(int width, int height, int globalBits = 0, int background = 0,
                    const char* version = "GIF89a") {
    bytes.insert(bytes.end(), version, version + 6);
    Put16(bytes, width);
    Put16(bytes, height);
    // The low three bits hold the table's bits minus one: globalBits 3 gives 0xF2, a table of 8
    // entries.
    bytes.push_back(globalBits > 0 ? static_cast<std::uint8_t>(0x80 | 0x70 | (globalBits - 1)) : 0);
    bytes.push_back(static_cast<std::uint8_t>(background));
    bytes.push_back(0);
    return *this;
  }
  // Entry i of a table of 2^bits entries: a colour computed from i.
  static std::uint8_t Channel(int i, int c) {
    // The multipliers 37, 87 and 137 are odd, so no channel repeats a value within 256 entries and
    // a wrong index always shows as a wrong colour. Entry 5 in channel 1 is 5 * 87 + 11 = 446,
    // stored as 190.
    return static_cast<std::uint8_t>(i * (37 + 50 * c) + 11 * c);
  }
  // The bits must match those given to Header or Descriptor. A salt shifts all channels, which
  // makes a table that differs from the unsalted one.
  GifWriter& Table(int bits, int salt = 0) {
    for (int i = 0; i < (1 << bits); ++i) {
      for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<std::uint8_t>(Channel(i, c) + salt));
    }
    return *this;
  }
  // Applies to the next descriptor. Index 0 can be transparent, so -1 stands for none. Disposal 2
  // with a transparent index packs to 2 << 2 | 1 = 0x09.
  GifWriter& Control(int disposal, int delay, int transparentIndex = -1) {
    bytes.insert(bytes.end(), {0x21, 0xF9, 4});
    bytes.push_back(static_cast<std::uint8_t>(disposal << 2 | (transparentIndex >= 0 ? 1 : 0)));
    Put16(bytes, delay);
    bytes.push_back(static_cast<std::uint8_t>(transparentIndex >= 0 ? transparentIndex : 0));
    bytes.push_back(0);
    return *this;
  }
  // Each line becomes one sub-block and must have 1 to 255 characters: its length is stored in one
  // byte, and a zero length ends the comment.
  GifWriter& Comment(const std::vector<std::string>& lines) {
    bytes.insert(bytes.end(), {0x21, 0xFE});
    for (const std::string& l : lines) {
      bytes.push_back(static_cast<std::uint8_t>(l.size()));
      bytes.insert(bytes.end(), l.begin(), l.end());
    }
    bytes.push_back(0);
    return *this;
  }
  // With localBits above 0 a Table of the same bits must follow before the pixels. Two local bits
  // and interlacing give the flags 0x40 | 0x80 | 1 = 0xC1.
  GifWriter& Descriptor(int left, int top, int width, int height, int localBits = 0,
                        bool interlaced = false) {
    bytes.push_back(0x2C);
    Put16(bytes, left);
    Put16(bytes, top);
    Put16(bytes, width);
    Put16(bytes, height);
    std::uint8_t flags = interlaced ? 0x40 : 0;
    if (localBits > 0) flags |= static_cast<std::uint8_t>(0x80 | (localBits - 1));
    bytes.push_back(flags);
    return *this;
  }
  // The indexes, in stream order, through the codec's encoder.
  GifWriter& Pixels(const Bytes& indexes, int bits) {
    // The encoder does not know about interlacing, so the caller passes the rows of an interlaced
    // frame already in pass order.
    gif::LZWEncode(indexes, bits, bytes);
    return *this;
  }
  // Hand-made code data: the code-size byte, then data split into sub-blocks of 255.
  GifWriter& RawData(int minCodeSize, const Bytes& data) {
    bytes.push_back(static_cast<std::uint8_t>(minCodeSize));
    // 600 bytes become sub-blocks of 255, 255 and 90; empty data leaves only the closing zero.
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      bytes.push_back(static_cast<std::uint8_t>(n));
      bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    bytes.push_back(0);
    return *this;
  }
  GifWriter& Trailer() {
    bytes.push_back(0x3B);
    return *this;
  }
};

// Codes packed least significant bit first, each with its own width.
struct CodePacker {
  Bytes bytes;
  std::uint32_t acc = 0;
  int count = 0;
  CodePacker& Put(int code, int width) {
    // The code must fit its width, or its surplus bits would spill into the next code. Fewer than
    // 8 bits are pending between calls, so the widths used here fit the 32-bit accumulator.
    // Put(1024, 11) and Put(0, 11) followed by Finish give the bytes 0, 4, 0.
    acc |= static_cast<std::uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      count -= 8;
    }
    return *this;
  }
  // Call it after the last code: it pads the remaining bits with zeros to a whole byte.
  Bytes Finish() {
    if (count > 0) bytes.push_back(static_cast<std::uint8_t>(acc));
    count = 0;
    return bytes;
  }
};

struct RawRead {
  TSWBitmap bitmap;
  std::unique_ptr<TSWMask> mask;
  TIOParams params;
  TSWIOError error;
  int frames = 0;
  bool aborted = false;
};

// GIFReadStream on bytes, frame index.
inline std::unique_ptr<RawRead> ReadRaw(const Bytes& bytes, int index = 0, bool native = false,
                                        bool infoOnly = false) {
  auto r = std::make_unique<RawRead>();
  r->params.SetGIF_ImageIndex(index);
  r->params.NativePixelFormat = native;
  // The progress record points at this local flag and at the error inside the result, so the flag
  // is copied into the result before returning. A failed read is not asserted here; callers check
  // aborted.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &r->error;
  TSpanStream stream(bytes);
  GIFReadStream(stream, r->bitmap, r->frames, false, r->mask, infoOnly, progress, r->params);
  r->aborted = aborting.load();
  return r;
}

// An image as width, height and RGB(A) bytes, row 0 at the top.
struct Pixels {
  int width = 0, height = 0, channels = 3;
  Bytes data;
  const std::uint8_t* At(int x, int y) const {
    return data.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

inline Pixels LoadPixels(const std::string& path, int channels) {
  const Bytes b = ReadFileBytes(path);
  Pixels p;
  p.channels = channels;
  // The file starts with eight bytes: width in bytes 0 to 2 and height in 4 to 6, low byte first.
  // A missing or shorter file gives a 0x0 picture, which fails the later size comparison.
  if (b.size() < 8) return p;
  p.width = static_cast<int>(b[0] | b[1] << 8 | b[2] << 16);
  p.height = static_cast<int>(b[4] | b[5] << 8 | b[6] << 16);
  p.data.assign(b.begin() + 8, b.end());
  return p;
}

// The frames of a GIF file as giflib decodes them raw and Pillow composes them.
struct Reference {
  std::vector<Pixels> giflib;
  std::vector<Pixels> pillow;
  int loop = -1;
};

inline bool HaveGiflibTools() {
  return std::filesystem::exists("/usr/bin/gifbuild");
}

// Runs reference_decode.py on a copy of the file in dir.
inline Reference DecodeWithReferences(const test::TTempDir& dir, const std::string& gifPath) {
  const std::string script = std::string(SW_SOURCE_DIR) + "/tests/codecs/gif/reference_decode.py";
  const std::string copy = dir.File(std::filesystem::path(gifPath).filename().string());
  // A file that a test wrote into dir is already in place, and copying it onto itself would throw.
  if (copy != gifPath) {
    std::filesystem::copy_file(gifPath, copy, std::filesystem::copy_options::overwrite_existing);
  }
  int status = 0;
  const std::string out =
      test::ReadCommand("/usr/bin/python3 " + script + " '" + copy + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  Reference ref;
  const auto frames = out.find("frames=");
  // Without a frame count, as when the script fails, both lists stay empty, so callers must check
  // their size before indexing.
  const int n = frames == std::string::npos ? 0 : std::stoi(out.substr(frames + 7));
  const auto loop = out.find("loop=");
  if (loop != std::string::npos) ref.loop = std::stoi(out.substr(loop + 5));
  for (int i = 0; i < n; ++i) {
    ref.pillow.push_back(LoadPixels(copy + ".pillow." + std::to_string(i) + ".rgba", 4));
    ref.giflib.push_back(LoadPixels(copy + ".giflib." + std::to_string(i) + ".rgb", 3));
  }
  return ref;
}

// The number of pixels where a 24-bit bitmap differs from RGB pixels.
inline int CountRGBDifferences(const TSWBitmap& bitmap, const Pixels& p) {
  // A size mismatch gives -1, which cannot pass for zero differences.
  if (bitmap.Width() != p.width || bitmap.Height() != p.height) return -1;
  TSWBitmap copy;
  copy.Allocate(bitmap.Width(), bitmap.Height(), sw24RGB);
  // Converting first lets any pixel format be compared and makes the cast of the rows to TRGB
  // valid.
  CopyAndConvertFormat(bitmap, copy);
  int diffs = 0;
  for (int y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(copy.ScanLine(y));
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* q = p.At(x, y);
      if (row[x].r != q[0] || row[x].g != q[1] || row[x].b != q[2]) ++diffs;
    }
  }
  return diffs;
}

}  // namespace sw::giftest
