/*
 * Gives the PNG tests three independent views of a file: what the codec decodes, what the bytes
 * themselves say, and what Pillow decodes. LoadPng and SavePng run the codec on memory and turn
 * its abort flag into a plain result. Chunk, IHDR and MakePng assemble files from raw scanlines,
 * while ParseChunks and the functions built on it take files apart again without using the codec.
 * ReadWithPillow runs a Python script and reads back the dump files it writes. Pixels from the
 * codec, from Pillow and from PAM files all end up as RGBA, so that tests can compare them
 * directly.
 */
#pragma once
// Helpers of the PNG codec tests: loading and saving through the codec, PNG files built chunk by
// chunk from the format's rules (zlib for IDAT, crc32 for the CRCs), reference PAM files, and
// Pillow (/usr/bin/python3) as the independent decoder.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/png/png_codec.h"
#include "platform/stream.h"
#include "tests/support/temp_dir.h"

namespace sw::pngtest {

using Bytes = std::vector<std::uint8_t>;

inline std::string SuiteFile(const std::string& relative) {
  // SW_TESTDATA_DIR must be a string literal supplied by the build.
  return std::string(SW_TESTDATA_DIR) + "/" + relative;
}

// Binary mode keeps line-end bytes as they are. If the file cannot be opened the result is empty,
// which a caller cannot tell from an empty file.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is replaced; a missing directory is not created.
inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using TempDir = test::TTempDir;

// --- the codec ----------------------------------------------------------------------------

struct Loaded {
  TSWBitmap bitmap;
  TIOParams params;
  // A copy of the abort flag, which the codec sets when a read fails.
  bool failed = false;
  TSWIOError error;  // the reason recorded through the progress record
};

// Reads bytes as the front end would: metadata reset, no alpha channel, then PNGReadStream.
inline std::unique_ptr<Loaded> LoadPng(const Bytes& bytes, bool native = false,
                                       bool paramsOnly = false) {
  // Kept on the heap because the progress record points to the error member during the read.
  auto result = std::make_unique<Loaded>();
  result->params.NativePixelFormat = native;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &result->error;
  TSpanStream stream(bytes);
  PNGReadStream(stream, result->bitmap, result->params, paramsOnly, progress);
  // The flag is local to this function, so its value has to be copied before returning.
  result->failed = aborting.load();
  return result;
}

// Writes the bitmap with params; answers the file's bytes, empty after a failure.
inline Bytes SavePng(TSWBitmap& bitmap, TIOParams& params) {
  // No error target is set here, so a failed save shows only as an empty result, without a reason.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream stream;
  PNGWriteStream(stream, bitmap, params, progress);
  if (aborting.load()) return {};
  return stream.Bytes();
}

// Alpha defaults to 255, so a colour written with three values means an opaque pixel. Equality
// includes alpha.
struct RGBA {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// Colour and alpha come from separate calls on the bitmap and are joined here, so one comparison
// covers both.
inline RGBA PixelOf(TSWBitmap& bitmap, int x, int y) {
  const TRGB c = bitmap.Pixels(x, y);
  return RGBA{c.r, c.g, c.b, bitmap.Alpha(x, y)};
}

// --- reference images ---------------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::vector<RGBA> pixels;  // row 0 at the top
  // The coordinates are not checked; x and y must lie inside the image.
  const RGBA& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// A P7 RGB_ALPHA PAM file with 8-bit samples.
inline Image ReadPam(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("ENDHDR\n");
  Image image;
  // Without the header's end mark the result is an empty 0 x 0 image, as it is for a missing file.
  if (end == std::string::npos) return image;
  std::istringstream header(text.substr(0, end));
  std::string word;
  // Only width and height are picked up; the other header words are passed over. The depth and
  // sample size are not checked, so the caller must supply four 8-bit samples per pixel.
  while (header >> word) {
    if (word == "WIDTH") header >> image.width;
    if (word == "HEIGHT") header >> image.height;
  }
  // Seven is the length of the end mark with its newline; the samples start right after it.
  const std::size_t start = end + 7;
  const std::size_t count = std::size_t(image.width) * image.height;
  // Too few samples give an empty image and not a partly filled one; extra bytes at the end are
  // ignored.
  if (bytes.size() < start + count * 4) return Image{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + start + i * 4;
    image.pixels.push_back(RGBA{p[0], p[1], p[2], p[3]});
  }
  return image;
}

// --- building PNG files --------------------------------------------------------------------

inline void PutBE32(Bytes& b, std::uint32_t v) {
  // Each cast keeps the low eight bits, so 300 is appended as 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
}

// The length field counts the data alone, without type and CRC. The type must have four
// characters, because crc32 reads four bytes from it whatever its length.
inline Bytes Chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  // Twelve is the size of the frame: length, type and CRC at four bytes each.
  out.reserve(12 + data.size());
  PutBE32(out, std::uint32_t(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), uInt(data.size()));
  PutBE32(out, std::uint32_t(crc));
  return out;
}

// Takes the length from the view, so NULs inside a std::string are kept; a bare literal would end
// at its first one.
inline Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Deflate(const Bytes& data, int level = 9) {
  // The size goes in as the room available and comes back as the bytes used, hence the resize
  // after the call.
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), uLong(data.size()), level);
  out.resize(size);
  return out;
}

// The expected size is an upper limit: shorter output is trimmed to its length, while longer
// output does not fit and gives an empty result, as damaged data does.
inline Bytes Inflate(const Bytes& data, std::size_t expected) {
  Bytes out(expected);
  uLongf size = uLongf(expected);
  if (uncompress(out.data(), &size, data.data(), uLong(data.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

inline Bytes IHDR(std::uint32_t width, std::uint32_t height, int depth, int colorType,
                  int interlace = 0) {
  Bytes d;
  PutBE32(d, width);
  PutBE32(d, height);
  d.push_back(std::uint8_t(depth));
  d.push_back(std::uint8_t(colorType));
  // The two zeros are the compression and the filter method, the only values PNG defines for them.
  // They bring the data to 13 bytes, the length ParseIHDR looks for.
  d.push_back(0);
  d.push_back(0);
  d.push_back(std::uint8_t(interlace));
  return Chunk("IHDR", d);
}

inline const Bytes& Signature() {
  static const Bytes sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return sig;
}

// A non-interlaced file: rows are the unfiltered scanlines (filter byte 0 is added here);
// before and after are whole chunks placed around IDAT.
inline Bytes MakePng(std::uint32_t width, std::uint32_t height, int depth, int colorType,
                     const std::vector<Bytes>& rows, const std::vector<Bytes>& before = {},
                     const std::vector<Bytes>& after = {}) {
  // The rows are not checked against width, height or depth, so a test can also build a file whose
  // data does not fit its header. For rows {10, 20} and {30, 40} the bytes to compress are 0 10 20
  // 0 30 40.
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  Bytes png = Signature();
  const Bytes ihdr = IHDR(width, height, depth, colorType);
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  // These chunks follow IHDR directly and keep the caller's order, so PLTE has to be listed before
  // a tRNS that depends on it.
  for (const Bytes& c : before) png.insert(png.end(), c.begin(), c.end());
  const Bytes idat = Chunk("IDAT", Deflate(raw));
  png.insert(png.end(), idat.begin(), idat.end());
  for (const Bytes& c : after) png.insert(png.end(), c.begin(), c.end());
  const Bytes iend = Chunk("IEND", {});
  png.insert(png.end(), iend.begin(), iend.end());
  return png;
}

// --- reading PNG files ---------------------------------------------------------------------

struct ParsedChunk {
  std::string type;
  Bytes data;
};

// Needs four readable bytes. The casts come before the shifts, since a byte above 127 shifted by
// 24 as a signed int would not fit.
inline std::uint32_t BE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Skips the eight signature bytes without looking at them and does not verify any CRC. At a chunk
// that runs past the end it stops and returns the complete chunks before it.
inline std::vector<ParsedChunk> ParseChunks(const Bytes& png) {
  std::vector<ParsedChunk> chunks;
  std::size_t pos = 8;
  // A chunk takes at least 12 bytes even without data.
  while (pos + 12 <= png.size()) {
    const std::uint32_t length = BE32(&png[pos]);
    if (pos + 12 + length > png.size()) break;
    // From the start of a chunk, the type is at bytes 4 to 7 and the data begins at 8.
    chunks.push_back({std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8),
                      Bytes(png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + length)});
    pos += 12 + length;
  }
  return chunks;
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
};

// Without an IHDR of 13 data bytes all fields stay zero, so a depth of 0 means that no header was
// found.
inline Header ParseIHDR(const Bytes& png) {
  Header h;
  for (const ParsedChunk& c : ParseChunks(png)) {
    if (c.type != "IHDR" || c.data.size() != 13) continue;
    h.width = BE32(&c.data[0]);
    h.height = BE32(&c.data[4]);
    h.depth = c.data[8];
    h.colorType = c.data[9];
    h.interlace = c.data[12];
  }
  return h;
}

inline std::vector<ParsedChunk> ChunksOfType(const Bytes& png, const std::string& type) {
  std::vector<ParsedChunk> out;
  // The parsed list is a temporary that lives as long as the loop, so matching chunks can be moved
  // out of it.
  for (ParsedChunk& c : ParseChunks(png))
    if (c.type == type) out.push_back(std::move(c));
  return out;
}

// --- Pillow ----------------------------------------------------------------------------------

// What Pillow makes of a file: its mode, size and info, and the pixels as RGBA (or, for 16-bit
// gray, the samples).
struct PillowView {
  // Stays false if the script fails or the pixel count does not match the size; check it before
  // using the other fields.
  bool ok = false;
  std::string mode;
  int width = 0, height = 0;
  std::map<std::string, std::string> info;  // dpi, transparency, background
  std::vector<std::pair<std::string, std::string>> text;
  std::vector<RGBA> rgba;
  std::vector<std::uint16_t> samples16;
  RGBA at(int x, int y) const { return rgba[std::size_t(y) * width + x]; }
};

// Each pair of digits gives one character: 6162 becomes ab. An odd last digit is ignored, and a
// pair that does not start with a hex digit makes stoi throw.
inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline PillowView ReadWithPillow(const std::string& pngPath) {
  PillowView view;
  const std::string script = std::string(SW_SOURCE_DIR) + "/tests/codecs/png/pillow_dump.py";
  // The dumps are written beside the PNG under its own name, so that directory must be writable,
  // and reading the same path again replaces them.
  const std::string out = pngPath + ".dump";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + pngPath + "' '" + out + "'";
  if (std::system(command.c_str()) != 0) return view;
  std::ifstream header(out + ".txt");
  std::string line;
  while (std::getline(header, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "mode") {
      words >> view.mode;
    } else if (key == "size") {
      words >> view.width >> view.height;
    } else if (key == "text") {
      // Key and value are written in hex, so spaces, line ends and NULs in them survive the
      // splitting into words. An empty value leaves v empty.
      std::string k, v;
      words >> k >> v;
      view.text.emplace_back(Unhex(k), Unhex(v));
    } else {
      std::string rest;
      std::getline(words, rest);
      // Drops the one space that separated the key from the rest of the line; later spaces stay
      // part of the value.
      view.info[key] = rest.empty() ? rest : rest.substr(1);
    }
  }
  const Bytes pixels = ReadFileBytes(out + ".rgba");
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
    view.rgba.push_back(RGBA{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]});
  // The samples are stored low byte first. If the script writes no such file the list stays empty,
  // and ok does not show that.
  const Bytes samples = ReadFileBytes(out + ".i16");
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
    view.samples16.push_back(std::uint16_t(samples[i] | samples[i + 1] << 8));
  view.ok = view.width > 0 && view.rgba.size() == std::size_t(view.width) * view.height;
  return view;
}

// A 24-bit picture of random colours (nothing for a compressor to gain).
inline TSWBitmap Noise(int width, int height, unsigned seed) {
  // The same seed gives the same picture in every run, as the output of mt19937 is fixed by the
  // standard. The three draws for a pixel are also in a fixed order, since a braced list is
  // evaluated from left to right.
  std::mt19937 random(seed);
  TSWBitmap bitmap(width, height, sw24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixels_ie24RGB(
          x, y, TRGB{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
  return bitmap;
}

}  // namespace sw::pngtest
