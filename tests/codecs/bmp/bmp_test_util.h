/*
 * Builds bitmap files in memory, runs the codec's reader and writer on byte vectors, and brings
 * the output of outside decoders into one RGBA form for comparison. Pixel data from PackRows goes
 * into a BmpRecipe, MakeBmp turns that into file bytes, and LoadBmp reads them back. SaveBmp goes
 * the other way, from a bitmap to bytes. Pillow and ImageMagick work on paths, so the bytes must
 * be on disk before they are called. A codec failure shows in a flag taken from the progress
 * record, a decoder failure as an empty image.
 */
#pragma once
// Helpers of the bitmap codec tests: a builder of bitmap files from readable recipes, a loader
// that runs the reader on bytes, the conformance manifest and its reference pixels, a temporary
// folder and Pillow as an independent decoder.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_mask.h"
#include "codecs/bmp/bmp_codec.h"
#include "imageio/progress.h"
#include "platform/stream.h"
#include "tests/support/temp_dir.h"

namespace sw::bmptest {

// Overwrites two bytes in place, low byte first: 0x1234 becomes 34 12. The vector must already
// reach past them, since nothing here grows it.
inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Negative values arrive cast to unsigned and are stored as two's complement: a height of -517
// becomes FB FD FF FF.
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
  // be shifted into the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
inline std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Bytes per stored row, rounded up to a multiple of four: 61 pixels of 4 bits are 244 bits, which
// take 32 bytes. The product is formed in 64 bits so that large widths do not overflow.
inline std::int64_t Stride(int width, int bits) {
  return (std::int64_t{width} * bits + 31) / 32 * 4;
}

// Stored rows of a width x height image whose pixel values (indexes, or packed 16/24/32-bit
// values) come from value(x, y), y = 0 at the top; file order is bottom-up unless topDown.
inline std::vector<std::uint8_t> PackRows(int width, int height, int bits,
                                          const std::function<std::uint32_t(int, int)>& value,
                                          bool topDown = false) {
  const std::int64_t stride = Stride(width, bits);
  // The zero fill sets the row padding and is also needed by the 1-bit and 4-bit cases, which OR
  // their pixels into shared bytes.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(stride * height), 0);
  for (int r = 0; r < height; ++r) {
    const int y = topDown ? r : height - 1 - r;
    std::uint8_t* row = out.data() + r * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      switch (bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 0 shifts by 7, x = 7 by 0.
          row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          // Even columns go in the high nibble, odd ones in the low nibble.
          row[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        default:
          // Whole-byte pixels are stored low byte first, so a 24-bit value 0xRRGGBB lands as blue,
          // green, red.
          for (int i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = std::uint8_t(v >> (8 * i));
      }
    }
  }
  return out;
}

// Each setter returns the recipe itself, so calls can be chained. The fields are not checked
// against each other, which lets a test describe a file whose header disagrees with its data.
struct BmpRecipe {
  int headerSize = 40;
  int width = 1;
  int height = 1;
  int bits = 24;
  std::uint32_t compression = 0;
  bool topDown = false;
  std::vector<TRGB> palette;
  // Setting a count here changes only the header field; the entries written still come from
  // palette.
  std::int64_t colorsUsed = -1;          // -1: the palette's size
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha; written for compression 3
  std::int32_t ppmX = 0;
  std::int32_t ppmY = 0;
  std::vector<std::uint8_t> pixels;  // the data as stored

  BmpRecipe& Header(int v) { return headerSize = v, *this; }
  BmpRecipe& Size(int w, int h) { return width = w, height = h, *this; }
  BmpRecipe& Bits(int v) { return bits = v, *this; }
  BmpRecipe& Compression(std::uint32_t v) { return compression = v, *this; }
  BmpRecipe& TopDown(bool v = true) { return topDown = v, *this; }
  BmpRecipe& Colors(std::vector<TRGB> v) { return palette = std::move(v), *this; }
  BmpRecipe& ColorsUsed(std::int64_t v) { return colorsUsed = v, *this; }
  BmpRecipe& Masks(std::array<std::uint32_t, 4> v) { return masks = v, *this; }
  BmpRecipe& Ppm(std::int32_t v) { return ppmX = ppmY = v, *this; }
  BmpRecipe& Pixels(std::vector<std::uint8_t> v) { return pixels = std::move(v), *this; }
};

// A complete file: file header, information header, masks, palette and pixel data.
inline std::vector<std::uint8_t> MakeBmp(const BmpRecipe& s) {
  // The 12-byte header has 16-bit sizes, no compression field and 3-byte palette entries; topDown
  // has no effect on it. Any other header must have at least 16 bytes to hold the fields written
  // below.
  const bool core = s.headerSize == 12;
  std::vector<std::uint8_t> h(static_cast<std::size_t>(s.headerSize), 0);
  Put32(h, 0, static_cast<std::uint32_t>(s.headerSize));
  if (core) {
    Put16(h, 4, static_cast<std::uint32_t>(s.width));
    Put16(h, 6, static_cast<std::uint32_t>(s.height));
    Put16(h, 8, 1);
    Put16(h, 10, static_cast<std::uint32_t>(s.bits));
  } else {
    Put32(h, 4, static_cast<std::uint32_t>(s.width));
    Put32(h, 8, static_cast<std::uint32_t>(s.topDown ? -s.height : s.height));
    Put16(h, 12, 1);
    Put16(h, 14, static_cast<std::uint32_t>(s.bits));
    // A header shorter than 40 bytes ends before these fields, so the recipe's compression,
    // resolution and colour count do not reach it.
    if (s.headerSize >= 40) {
      Put32(h, 16, s.compression);
      Put32(h, 20, static_cast<std::uint32_t>(s.pixels.size()));
      Put32(h, 24, static_cast<std::uint32_t>(s.ppmX));
      Put32(h, 28, static_cast<std::uint32_t>(s.ppmY));
      Put32(h, 32,
            static_cast<std::uint32_t>(s.colorsUsed >= 0 ? s.colorsUsed
                                                         : std::int64_t(s.palette.size())));
    }
  }
  std::vector<std::uint8_t> masks;
  if (s.compression == 3) {
    // From 52 bytes on, the masks lie inside the header at offset 40, with alpha as the fourth
    // from 56 bytes on. A shorter header is followed by 12 separate bytes for red, green and blue.
    if (s.headerSize >= 52) {
      for (int i = 0; i < (s.headerSize >= 56 ? 4 : 3); ++i) Put32(h, 40 + 4 * i, s.masks[i]);
    } else {
      masks.resize(12);
      for (std::size_t i = 0; i < 3; ++i) Put32(masks, 4 * i, s.masks[i]);
    }
  }
  std::vector<std::uint8_t> pal;
  for (const TRGB& c : s.palette) {
    pal.insert(pal.end(), {c.b, c.g, c.r});
    if (!core) pal.push_back(0);
  }
  // The pixel data starts after all the parts before it: a 40-byte header with separate masks and
  // no palette gives 14 + 40 + 12 = 66.
  const std::size_t offset = 14 + h.size() + masks.size() + pal.size();
  std::vector<std::uint8_t> f(14, 0);
  f[0] = 'B', f[1] = 'M';
  Put32(f, 2, static_cast<std::uint32_t>(offset + s.pixels.size()));
  Put32(f, 10, static_cast<std::uint32_t>(offset));
  // The parts must be appended in the order the offset was summed, with the pixels last.
  for (const std::vector<std::uint8_t>* part :
       std::initializer_list<const std::vector<std::uint8_t>*>{&h, &masks, &pal, &s.pixels})
    f.insert(f.end(), part->begin(), part->end());
  return f;
}

// One run of the reader over bytes.
struct BmpLoad {
  TSWBitmap bitmap;
  std::unique_ptr<TSWMask> mask;
  TIOParams params;
  // An atomic can be neither copied nor moved, and so neither can this struct; LoadBmp therefore
  // hands it out through a pointer.
  std::atomic<bool> aborting{false};
  bool ok = false;
  TSWIOError error;  // the reason recorded through the progress record

  // Use a new object for each run: aborting and error are not cleared here, so an earlier failure
  // would carry over into ok.
  void Run(const std::vector<std::uint8_t>& bytes, bool native = false, bool paramsOnly = false,
           bool noFileHeader = false, std::int64_t dataLength = 0) {
    TSpanStream stream(bytes);
    params.NativePixelFormat = native;
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.Error = &error;
    BMPReadStream(stream, bitmap, dataLength, mask, noFileHeader, paramsOnly, progress, params);
    // The reader's outcome is taken from the abort flag, which is why ok is set only after the
    // call.
    ok = !aborting.load();
  }

  // Colour and alpha of a pixel, y = 0 at the top.
  TRGB Color(int x, int y) const { return bitmap.Pixels(x, y); }
  // Alpha comes from the separate mask when the reader made one, otherwise from the bitmap itself.
  int AlphaAt(int x, int y) const { return mask ? mask->GetPixel(x, y) : bitmap.Alpha(x, y); }
};

inline std::unique_ptr<BmpLoad> LoadBmp(const std::vector<std::uint8_t>& bytes, bool native = false,
                                        bool paramsOnly = false) {
  auto load = std::make_unique<BmpLoad>();
  load->Run(bytes, native, paramsOnly);
  return load;
}

// Writes a bitmap with the given parameters set up by the caller; answers the file bytes.
inline std::vector<std::uint8_t> SaveBmp(TSWBitmap& bitmap, TIOParams& params, bool keepAlpha,
                                         bool* ok = nullptr) {
  TMemoryStream stream;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  // The caller's params are passed on by reference, so a caller can look at them after saving, as
  // the round-trip test does with ColorMap.
  BMPWriteStream(stream, bitmap, params, keepAlpha, progress);
  if (ok != nullptr) *ok = !aborting.load();
  return stream.Bytes();
}

// A file that cannot be opened gives an empty vector, which callers detect by its size.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// RGBA pixels, row 0 at the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // Four bytes per pixel with no row padding: in an image 61 wide, pixel (2, 1) starts at byte (61
  // + 2) * 4 = 252. Coordinates are not checked.
  const std::uint8_t* At(int x, int y) const {
    return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
  }
};

// A reference PAM (P7, RGB_ALPHA, 8 bits); empty when it cannot be read.
inline RgbaImage ReadPam(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("ENDHDR\n");
  RgbaImage image;
  if (end == std::string::npos) return image;
  std::istringstream header(text.substr(0, end));
  std::string key;
  while (header >> key) {
    if (key == "WIDTH") header >> image.width;
    if (key == "HEIGHT") header >> image.height;
  }
  // The pixels begin right after the 7 characters of the end marker and its newline.
  image.rgba.assign(bytes.begin() + std::ptrdiff_t(end + 7), bytes.end());
  // A size that does not match the header's width and height gives an empty image instead of one
  // that At could read past.
  if (image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) return {};
  return image;
}

struct ManifestRow {
  std::string path, format, expectation;
  // A size of -1 stands for a dash in the manifest.
  int width = -1, height = -1, tolerance = 0;
  std::string reference;
};

inline std::string TestDataDir() {
  return SW_TESTDATA_DIR;
}

inline std::vector<ManifestRow> ManifestRows(const std::string& format) {
  std::ifstream in(TestDataDir() + "/manifest.tsv");
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Lines with fewer than seven columns are skipped without a message. A line ending in a tab
    // counts as short too, because getline yields no column for the empty end.
    if (cols.size() < 7 || cols[1] != format) continue;
    ManifestRow row;
    row.path = cols[0], row.format = cols[1], row.expectation = cols[2];
    row.width = cols[3] == "-" ? -1 : std::stoi(cols[3]);
    row.height = cols[4] == "-" ? -1 : std::stoi(cols[4]);
    row.tolerance = std::stoi(cols[5]);
    row.reference = cols[6];
    rows.push_back(row);
  }
  return rows;
}

using TempDir = test::TTempDir;

inline bool PillowAvailable() {
  // The import runs in a separate Python process, and exit status 0 means it worked; callers skip
  // their test otherwise.
  return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// Decodes each file with Pillow into RGBA (empty image when Pillow refuses it).
inline std::vector<RgbaImage> PillowDecode(const std::vector<std::string>& files) {
  std::string cmd = "/usr/bin/python3 " SW_SOURCE_DIR "/tests/codecs/bmp/pillow_decode.py";
  // One process decodes the whole list. Each path is put in single quotes for the shell, so it
  // must not contain one itself.
  for (const std::string& f : files) cmd += " '" + f + "'";
  // One image per input from the start, so indexes match the file list even when some or all
  // decoding fails.
  std::vector<RgbaImage> images(files.size());
  if (std::system(cmd.c_str()) != 0) return images;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The result is read from beside the input: width and height as two 32-bit numbers, then the
    // RGBA bytes. With fewer than those 8 bytes the image stays empty.
    const std::vector<std::uint8_t> bytes = ReadFile(files[i] + ".rgba");
    if (bytes.size() < 8) continue;
    images[i].width = static_cast<int>(Get32(bytes, 0));
    images[i].height = static_cast<int>(Get32(bytes, 4));
    images[i].rgba.assign(bytes.begin() + 8, bytes.end());
  }
  return images;
}

inline bool MagickAvailable() {
  return std::system("/usr/bin/convert -version >/dev/null 2>&1") == 0;
}

// Decodes a file with ImageMagick into RGBA of the given size (empty image on failure).
inline RgbaImage MagickDecode(const std::string& file, int width, int height) {
  // Raw RGBA output carries no size, so the caller supplies it and the byte count is checked
  // against it below.
  const std::string out = file + ".magick.rgba";
  const std::string cmd =
      "/usr/bin/convert 'bmp:" + file + "' -depth 8 'rgba:" + out + "' 2>/dev/null";
  RgbaImage image;
  if (std::system(cmd.c_str()) != 0) return image;
  image.rgba = ReadFile(out);
  if (image.rgba.size() != std::size_t(width) * std::size_t(height) * 4) return {};
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace sw::bmptest
