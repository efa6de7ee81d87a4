// EXIF blocks: read against blocks that Pillow writes, written blocks read back by Pillow, a
// round trip of every field the table knows, malformed blocks, and the orientation transform.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/exif.h"
#include "imageio/exif_orientation.h"
#include "imageio/exif_tags.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests the EXIF code against Pillow in both directions, and against blocks put together byte by
// byte for cases that a normal writer would not produce. FillEveryField walks the tag table to
// feed the round trip and the corruption test, while RawBlock and TypedBlock build little-endian
// blocks whose counts, types and offsets may be wrong on purpose. Callbacks take the place of the
// JPEG coder, so that a test sees whether a thumbnail was handed over and with which bytes. The
// last test turns small bitmaps through each orientation value. This first script writes a block
// in the byte order given as its second argument.
constexpr const char* kPillowWriter = R"(
import sys
from PIL import Image, TiffImagePlugin
R = TiffImagePlugin.IFDRational
ex = Image.Exif()
ex.endian = sys.argv[2]
ex[0x010F] = "Maker"
ex[0x0110] = "Model X"
ex[0x0112] = 6
ex[0x011A] = R(300, 1)
ex[0x011B] = R(240, 1)
ex[0x0128] = 2
ex[0x0132] = "2021:02:03 04:05:06"
ex[0x8769] = {0x829A: R(1, 250), 0x829D: R(28, 10), 0x8827: 400,
              0x9003: "2020:01:02 03:04:05", 0x9204: R(-2, 3)}
ex[0x8825] = {1: "N", 2: (R(48, 1), R(51, 1), R(2412, 100)), 3: "E",
              4: (R(2, 1), R(21, 1), R(75, 10))}
open(sys.argv[1], "wb").write(ex.tobytes())
)";

TEST(ExifTest, ReadsBlocksThatPillowWrites) {
  test::TTempDir dir;
  // The quotes belong to the argument text: on a shell's command line a bare < or > would be taken
  // as a redirection.
  for (const char* endian : {"\"<\"", "\">\""}) {
    SCOPED_TRACE(endian);
    test::RunPythonIn(dir, kPillowWriter, dir.File("exif.bin") + " " + endian);
    const Bytes app1 = test::ReadAll(dir.File("exif.bin"));
    // Pillow's tobytes() puts the "Exif" prefix in front of the TIFF header, hence the APP1 reader
    // and not LoadEXIFFromTIFF.
    ASSERT_TRUE(IsEXIFAPP1(app1));
    TIOParams p;
    ASSERT_TRUE(LoadEXIFFromAPP1(app1, p));
    EXPECT_TRUE(p.EXIF_HasEXIFData);
    EXPECT_EQ(p.EXIF_Make, "Maker");
    EXPECT_EQ(p.EXIF_Model, "Model X");
    EXPECT_EQ(p.EXIF_Orientation(), 6);
    EXPECT_EQ(p.EXIF_XResolution(), 300.0);
    EXPECT_EQ(p.EXIF_YResolution(), 240.0);
    EXPECT_EQ(p.EXIF_ResolutionUnit, 2);
    EXPECT_EQ(p.EXIF_DateTime, "2021:02:03 04:05:06");
    // Exact comparison works because dividing the stored 1 by 250 gives the same double as the
    // division written here.
    EXPECT_EQ(p.EXIF_ExposureTime, 1.0 / 250);
    EXPECT_EQ(p.EXIF_FNumber, 2.8);
    EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], 400);
    EXPECT_EQ(p.EXIF_DateTimeOriginal, "2020:01:02 03:04:05");
    EXPECT_EQ(p.EXIF_ExposureBiasValue, -2.0 / 3);
    EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
    // Stored as 2412/100, the third of the three latitude fractions.
    EXPECT_EQ(p.EXIF_GPSLatitudeSeconds, 24.12);
    EXPECT_EQ(p.EXIF_GPSLongitudeRef, "E");
    // Degrees, minutes and seconds are added up, and the rounding depends on the order of the sum,
    // so a small tolerance is allowed.
    EXPECT_NEAR(p.EXIF_GPSLongitude(), 2 + 21 / 60.0 + 7.5 / 3600, 1e-12);
  }
}

TEST(ExifTest, PillowReadsTheBlocksWeWrite) {
  TIOParams p;
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Maker";
  p.EXIF_Model = "Model X";
  p.SetEXIF_Orientation(8);
  p.SetEXIF_XResolution(72);
  p.SetEXIF_YResolution(96);
  p.EXIF_ResolutionUnit = 2;
  p.EXIF_DateTime = "2022:03:04 05:06:07";
  p.EXIF_ExposureTime = 1.0 / 60;
  // The second value, 0, must not reach the file: the script prints the tag with %d, which fails
  // on a pair of numbers.
  p.EXIF_ISOSpeedRatings = {800, 0};
  // The accented letter does not fit ASCII, so the comment has to be written as UNICODE. The
  // script skips the 8-byte character code and picks its decoder by it.
  p.EXIF_UserComment = "caf\xC3\xA9";
  // The XP fields are UTF-16 with a closing NUL, which the script strips before printing.
  p.EXIF_XPTitle = "Title \xE2\x82\xAC";
  p.EXIF_InteropIndex = "R98";
  // The sign moves into the reference letter: -33.5 becomes "S" with 33 degrees, 30 minutes, 0
  // seconds.
  p.SetEXIF_GPSLatitude(-33.5);

  test::TTempDir dir;
  dir.Write("exif.bin", SaveEXIFToTIFF(p));
  const std::string out = test::RunPythonIn(dir, R"(
import sys
from PIL import Image
ex = Image.Exif()
ex.load(open(sys.argv[1], "rb").read())
e = ex.get_ifd(0x8769)
g = ex.get_ifd(0x8825)
i = ex.get_ifd(0xA005)
print("make=" + ex[0x010F])
print("model=" + ex[0x0110])
print("orientation=%d" % ex[0x0112])
print("xres=%g" % float(ex[0x011A]))
print("yres=%g" % float(ex[0x011B]))
print("unit=%d" % ex[0x0128])
print("datetime=" + ex[0x0132])
print("xptitle=" + bytes(ex[0x9C9B]).decode("utf-16-le").rstrip("\0"))
print("exposure=%.10f" % float(e[0x829A]))
print("iso=%d" % e[0x8827])
uc = e[0x9286]
print("comment=" + uc[8:].decode("utf-16-le" if uc.startswith(b"UNICODE") else "ascii"))
print("interop=" + i[1])
print("latref=" + g[1])
print("lat=%g,%g,%g" % tuple(float(v) for v in g[2]))
)",
                                            dir.File("exif.bin"));
  const auto v = test::ParseLines(out);
  EXPECT_EQ(v.at("make"), "Maker");
  EXPECT_EQ(v.at("model"), "Model X");
  EXPECT_EQ(v.at("orientation"), "8");
  EXPECT_EQ(v.at("xres"), "72");
  EXPECT_EQ(v.at("yres"), "96");
  EXPECT_EQ(v.at("unit"), "2");
  EXPECT_EQ(v.at("datetime"), "2022:03:04 05:06:07");
  EXPECT_EQ(v.at("xptitle"), "Title \xE2\x82\xAC");
  EXPECT_EQ(v.at("exposure"), "0.0166666667");
  EXPECT_EQ(v.at("iso"), "800");
  EXPECT_EQ(v.at("comment"), "caf\xC3\xA9");
  EXPECT_EQ(v.at("interop"), "R98");
  EXPECT_EQ(v.at("latref"), "S");
  EXPECT_EQ(v.at("lat"), "33,30,0");
}

// Gives every field of the tag table a value of its own.
void FillEveryField(TIOParams& p) {
  using namespace exif;
  // The table's member pointers belong to TIOEXIFGroup, so they are applied to that base;
  // orientation and the resolutions go through the setters of p instead.
  TIOEXIFGroup& g = p;
  int n = 0;
  for (const TExifTagDef& def : TagTable()) {
    // Counted from 1, so that values built from n differ from a field's usual zero and from those
    // of the neighbouring tags.
    ++n;
    const std::string tagText = "tag " + std::to_string(def.Tag);
    // There is no default case: a kind added to the table needs a case here, or its fields keep
    // their initial values and the round trip proves nothing about them.
    switch (def.Kind) {
      case ekAscii:
        g.*def.Text = tagText;
        break;
      case ekVersion:
        // 10 + n % 90 lies between 10 and 99, so the version always has four characters; n = 5
        // gives "0215".
        g.*def.Text = "02" + std::to_string(10 + n % 90);
        break;
      case ekComment:
        // Odd tags get plain ASCII. Even ones also get an accented letter and a character above
        // U+FFFF, which takes two units in UTF-16, so both ways of storing a comment are used.
        g.*def.Text = n % 2 ? tagText : tagText + " \xC3\xA9\xF0\x9D\x84\x9E";
        break;
      case ekXP:
        g.*def.Text = tagText + " \xE2\x82\xAC";
        break;
      case ekInt:
        // Odd tags exceed 16 bits (n = 3 gives 70003) and even ones stay small, so short and long
        // integers are both written.
        g.*def.Int = 70000 * (n % 2) + n;
        break;
      case ekByteInt:
      case ekUndefInt:
        // These kinds are stored in a single byte, so n has to stay below 256.
        g.*def.Int = n;
        break;
      case ekRational:
        g.*def.Real = (n + 1) / 7.0;
        // Most sevenths have no exact double. They survive the trip unchanged only if the writer
        // finds the small fraction again: n = 1 must be stored as 2/7.
        break;
      case ekSRational:
        g.*def.Real = -(n + 1) / 9.0;
        break;
      case ekRationals: {
        int i = 0;
        // The numerator counts up within the array and the denominator lies between 2 and 14: n =
        // 1 gives 1/3, 2/3, 1 and so on, so swapped elements would show.
        for (double& v : def.Reals(g)) v = (++i) / (n % 13 + 2.0);
        break;
      }
      case ekShorts:
        g.*def.Ints = {100 + n, 200 + n};
        break;
      case ekTriple:
        g.*def.Triple[0] = n;
        g.*def.Triple[1] = 51;
        g.*def.Triple[2] = 24.12;
        break;
      case ekBytes:
        // The zero in the middle would cut the data short if it were handled as a C string.
        g.*def.Bytes = {1, 2, 3, 0, 255, static_cast<std::uint8_t>(n)};
        break;
      case ekGPSVersion:
        g.*def.Text = "2.3.0.0";
        break;
      case ekOrientation:
        p.SetEXIF_Orientation(7);
        break;
      case ekXResolution:
        p.SetEXIF_XResolution(299.5);
        break;
      case ekYResolution:
        p.SetEXIF_YResolution(72.25);
        break;
    }
  }
  p.EXIF_HasEXIFData = true;
}

TEST(ExifTest, EveryFieldSurvivesARoundTrip) {
  TIOParams written;
  FillEveryField(written);
  written.SetEXIF_Bitmap(std::make_unique<TSWBitmap>(4, 3, sw24RGB));
  const Bytes thumbnailBytes = {0xFF, 0xD8, 'f', 'a', 'k', 'e', 0xFF, 0xD9};
  // The encoder ignores the bitmap and returns fixed bytes, so the block's thumbnail is known
  // exactly.
  const Bytes block = SaveEXIFToTIFF(written, [&](const TSWBitmap&) { return thumbnailBytes; });

  TIOParams read;
  Bytes seen;
  // The decoder keeps a copy of what it is given and returns a bitmap of another size than the one
  // written.
  const bool ok = LoadEXIFFromTIFF(block, read, [&](std::span<const std::uint8_t> jpeg) {
    seen.assign(jpeg.begin(), jpeg.end());
    return std::make_unique<TSWBitmap>(2, 2, sw24RGB);
  });
  ASSERT_TRUE(ok);
  // The casts compare the TIOEXIFGroup part alone, not the rest of the parameters.
  EXPECT_TRUE(static_cast<const TIOEXIFGroup&>(read) == static_cast<const TIOEXIFGroup&>(written));
  EXPECT_EQ(read.EXIF_Orientation(), 7);
  EXPECT_EQ(read.EXIF_XResolution(), 299.5);
  EXPECT_EQ(read.EXIF_YResolution(), 72.25);
  EXPECT_EQ(seen, thumbnailBytes);
  ASSERT_NE(read.EXIF_Bitmap(), nullptr);
  // 2 is the width of the decoder's bitmap; the written one was 4 wide.
  EXPECT_EQ(read.EXIF_Bitmap()->Width(), 2);

  // The APP1 form is the same block behind the prefix.
  const Bytes app1 = SaveEXIFToAPP1(written);
  TIOParams fromApp1;
  ASSERT_TRUE(LoadEXIFFromAPP1(app1, fromApp1));
  EXPECT_EQ(fromApp1.EXIF_Make, written.EXIF_Make);
}

TEST(ExifTest, FractionsAreExactForRationalValues) {
  struct Case {
    double value;
    bool isSigned;
    std::int64_t num, den;
  };
  // 24.12 shows the reduction, 603/25 and not 2412/100. What an unsigned fraction cannot hold is
  // clamped: -1.5 becomes 0/1, and 5e9 the largest 32-bit value over 1.
  const Case cases[] = {
      {0.004, false, 1, 250},  {24.12, false, 603, 25}, {300, false, 300, 1},
      {-2.0 / 3, true, -2, 3}, {-1.5, false, 0, 1},     {5e9, false, 4294967295, 1},
      {0, false, 0, 1},
  };
  for (const Case& c : cases) {
    const exif::TFraction f = exif::ToFraction(c.value, c.isSigned);
    EXPECT_EQ(f.num, c.num) << c.value;
    EXPECT_EQ(f.den, c.den) << c.value;
  }
}

TEST(ExifTest, AnAPP1PayloadFitsAMarker) {
  TIOParams p;
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Maker";
  p.SetEXIF_Bitmap(std::make_unique<TSWBitmap>(4, 3, sw24RGB));
  const auto bigThumbnail = [](const TSWBitmap&) { return Bytes(70000, 0x55); };
  const auto smallThumbnail = [](const TSWBitmap&) { return Bytes(1000, 0x55); };

  struct Case {
    std::size_t makerNote;
    bool bigThumb;
    bool thumbKept, makerNoteKept;
  };
  // A JPEG marker states its length in 16 bits, so something has to go when the block is too big:
  // first the thumbnail, then the maker note. A note of 64800 bytes fits alone but not with 1000
  // more. With a note of 70000 both are dropped, although the small thumbnail would fit by itself.
  const Case cases[] = {
      {100, false, true, true},
      {100, true, false, true},
      {64800, false, false, true},
      {70000, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.makerNote);
    p.EXIF_MakerNote.assign(c.makerNote, 0xAA);
    const Bytes app1 =
        c.bigThumb ? SaveEXIFToAPP1(p, bigThumbnail) : SaveEXIFToAPP1(p, smallThumbnail);
    ASSERT_LE(app1.size(), kMaxJPEGMarkerPayload);
    TIOParams read;
    bool thumb = false;
    // The decoder returns no bitmap, and the block must still count as read; the flag only records
    // that a thumbnail was found.
    ASSERT_TRUE(LoadEXIFFromAPP1(app1, read, [&](std::span<const std::uint8_t>) {
      thumb = true;
      return std::unique_ptr<TSWBitmap>();
    }));
    EXPECT_EQ(read.EXIF_Make, "Maker");
    EXPECT_EQ(thumb, c.thumbKept);
    EXPECT_EQ(!read.EXIF_MakerNote.empty(), c.makerNoteKept);
  }
}

// --- malformed blocks ------------------------------------------------------------------------

void Put16(Bytes& b, unsigned v) {
  // Low byte first; bits above the sixteenth are dropped.
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The fields are written exactly as given. Nothing ties count or value to real data, which is what
// lets a case state a false length or offset.
struct TRawEntry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

// A little-endian block: header, IFD0 at 8 with the given entries and next pointer, then tail.
Bytes RawBlock(const std::vector<TRawEntry>& entries, std::uint32_t next = 0,
               const Bytes& tail = {}, int declaredCount = -1) {
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  // A declaredCount of 0 or more replaces the true number of entries; the default of -1 stands for
  // "count them".
  Put16(b, declaredCount >= 0 ? declaredCount : static_cast<unsigned>(entries.size()));
  for (const TRawEntry& e : entries) {
    Put16(b, e.tag);
    Put16(b, e.type);
    Put32(b, e.count);
    // Either an offset or the value itself. In little-endian order a SHORT lies in the first two
    // of the four bytes, so a plain 3 here reads as 3.
    Put32(b, e.value);
  }
  Put32(b, next);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Where the tail of RawBlock starts for n entries.
std::uint32_t TailAt(std::size_t n) {
  // The header takes 8 bytes, the entry count 2, each entry 12 and the next pointer 4: 14 for no
  // entries, 38 for two.
  return static_cast<std::uint32_t>(8 + 2 + 12 * n + 4);
}

TEST(ExifTest, MalformedBlocksAreReadSafely) {
  // The shifts bind tighter than the |, so the bytes come out as M, k, r, 0, and the count of 4
  // includes the closing NUL.
  const std::uint32_t make4 = 'M' | 'k' << 8 | 'r' << 16;  // "Mkr\0" stored inline
  struct Case {
    const char* name;
    Bytes block;
    bool valid;
    std::string make;
    int orientation;
    bool decoderCalled;
  };
  const Bytes thumb = {0xFF, 0xD8, 0xFF, 0xD9};
  // A block is valid once its header and IFD0 can be reached; a bad entry is dropped while the
  // others still count. So "value past the end" loses the make but reads orientation 3. In "count
  // overflow" 0x40000000 values of 8 bytes make 2^33, which is 0 in 32 bits, so the size has to be
  // computed in a wider type or the entry would seem to fit.
  const std::vector<Case> cases = {
      {"too short", Bytes{'I', 'I', 42, 0, 8, 0}, false, "", 1, false},
      {"bad magic", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "", 1, false},
      {"IFD0 past the end",
       [] {
         Bytes b = {'I', 'I', 42, 0};
         Put32(b, 5000);
         return b;
       }(),
       false, "", 1, false},
      {"count larger than the block", RawBlock({{0x010F, 2, 4, make4}}, 0, {}, 60000), true, "Mkr",
       1, false},
      {"value past the end", RawBlock({{0x010F, 2, 20, 10000}, {0x0112, 3, 1, 3}}), true, "", 3,
       false},
      {"count overflow", RawBlock({{0x011A, 5, 0x40000000, 26}, {0x010F, 2, 4, make4}}), true,
       "Mkr", 1, false},
      {"unknown type", RawBlock({{0x010F, 99, 4, make4}, {0x0112, 3, 1, 2}}), true, "", 2, false},
      {"orientation out of range", RawBlock({{0x0112, 3, 1, 9}}), true, "", 1, false},
      {"EXIF directory is IFD0", RawBlock({{0x010F, 2, 4, make4}, {0x8769, 4, 1, 8}}), true, "Mkr",
       1, false},
      {"GPS directory past the end", RawBlock({{0x8825, 4, 1, 0xFFFFFFF0}}), true, "", 1, false},
      {"IFD1 is IFD0", RawBlock({{0x0201, 4, 1, 8}, {0x0202, 4, 1, 4}}, 8), true, "", 1, false},
      {"thumbnail past the end",
       RawBlock({}, TailAt(0),
                [&] {
                  // IFD1 starts at 14 and takes 30 bytes, so the block ends at 44, well before the
                  // stated thumbnail at 100 with 400 bytes.
                  Bytes ifd1;
                  Put16(ifd1, 2);
                  for (auto [tag, value] : {std::pair{0x0201u, 100u}, std::pair{0x0202u, 400u}}) {
                    Put16(ifd1, tag), Put16(ifd1, 4), Put32(ifd1, 1), Put32(ifd1, value);
                  }
                  Put32(ifd1, 0);
                  return ifd1;
                }()),
       true, "", 1, false},
      {"good thumbnail",
       RawBlock({}, TailAt(0),
                [&] {
                  Bytes ifd1;
                  Put16(ifd1, 2);
                  // The first byte behind IFD1: 14 + 2 + 24 + 4 = 44, which is where the thumbnail
                  // is appended below.
                  const std::uint32_t at = TailAt(0) + 2 + 24 + 4;
                  for (auto [tag, value] : {std::pair{0x0201u, at}, std::pair{0x0202u, 4u}}) {
                    Put16(ifd1, tag), Put16(ifd1, 4), Put32(ifd1, 1), Put32(ifd1, value);
                  }
                  Put32(ifd1, 0);
                  ifd1.insert(ifd1.end(), thumb.begin(), thumb.end());
                  return ifd1;
                }()),
       true, "", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParams p;
    bool called = false;
    // A decoder that returns nothing is enough here, since the cases only ask whether it was
    // called and with which bytes.
    const bool valid = LoadEXIFFromTIFF(c.block, p, [&](std::span<const std::uint8_t> jpeg) {
      called = true;
      EXPECT_EQ(Bytes(jpeg.begin(), jpeg.end()), thumb);
      return std::unique_ptr<TSWBitmap>();
    });
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(p.EXIF_HasEXIFData, c.valid);
    EXPECT_EQ(p.EXIF_Make, c.make);
    EXPECT_EQ(p.EXIF_Orientation(), c.orientation);
    // In "IFD1 is IFD0" the next pointer leads back to offset 8, so the thumbnail entries found
    // there must not reach the decoder.
    EXPECT_EQ(called, c.decoderCalled);
  }
}

// An entry of any type; values of more than four bytes go behind the directories.
struct TTypedEntry {
  std::uint16_t tag, type;
  Bytes value;  // little-endian, count = size / type size
};

Bytes LE32(std::uint32_t v) {
  Bytes b;
  Put32(b, v);
  return b;
}
Bytes LE16(std::uint16_t v) {
  Bytes b;
  Put16(b, v);
  return b;
}
// The bytes are copied in the host's own order, so they suit these little-endian blocks on a
// little-endian host.
template <typename T>
Bytes BytesOf(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
// Both halves are raw 32-bit patterns, so a negative numerator is passed as its cast to unsigned.
Bytes Rational(std::uint32_t num, std::uint32_t den) {
  Bytes b = LE32(num);
  Put32(b, den);
  return b;
}

// A little-endian block of IFD0 and IFD1; extra (a JPEG stream) lies at ExtraAt(), the values
// of more than four bytes after it.
Bytes TypedBlock(const std::vector<TTypedEntry>& ifd0, const std::vector<TTypedEntry>& ifd1,
                 const Bytes& extra) {
  const auto directorySize = [](std::size_t n) { return 2 + 12 * n + 4; };
  const std::uint32_t ifd1At = static_cast<std::uint32_t>(8 + directorySize(ifd0.size()));
  // The layout is header, IFD0, IFD1, extra, long values. The start of the long values must be
  // known before any directory is written, because the entries hold offsets into them.
  const std::uint32_t dataAt =
      ifd1At + static_cast<std::uint32_t>(ifd1.empty() ? 0 : directorySize(ifd1.size())) +
      static_cast<std::uint32_t>(extra.size());
  // Filled while the directories are written and appended at the very end.
  Bytes data;
  const auto directory = [&](Bytes& b, const std::vector<TTypedEntry>& entries,
                             std::uint32_t next) {
    Put16(b, static_cast<unsigned>(entries.size()));
    for (const TTypedEntry& e : entries) {
      Put16(b, e.tag);
      Put16(b, e.type);
      // The count follows from the length of the value, so 8 bytes of a RATIONAL make 1. The type
      // must be one with a known size, or this divides by zero.
      Put32(b, static_cast<std::uint32_t>(e.value.size() / exif::TypeSize(e.type)));
      if (e.value.size() <= 4) {
        // Short values stand in the entry itself, with zeros added behind them: the SSHORT 4
        // becomes 04 00 00 00.
        Bytes inline4 = e.value;
        inline4.resize(4);
        b.insert(b.end(), inline4.begin(), inline4.end());
      } else {
        // The offset is taken before the value is added, so it points at the value's first byte.
        Put32(b, dataAt + static_cast<std::uint32_t>(data.size()));
        data.insert(data.end(), e.value.begin(), e.value.end());
      }
    }
    Put32(b, next);
  };
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  directory(b, ifd0, ifd1.empty() ? 0 : ifd1At);
  if (!ifd1.empty()) directory(b, ifd1, 0);
  // extra has to come before data, as dataAt already counts its length.
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Where the extra bytes of TypedBlock begin.
std::uint32_t ExtraAt(std::size_t ifd0, std::size_t ifd1) {
  // Holds only when IFD1 has entries, since TypedBlock leaves an empty IFD1 out altogether. For 0
  // and 2 entries it gives 8 + 6 + 30 = 44.
  return static_cast<std::uint32_t>(8 + 2 + 12 * ifd0 + 4 + 2 + 12 * ifd1 + 4);
}

// Offsets and lengths of the thumbnail in signed and real entries (once converted unchecked):
// only whole, non-negative values inside the block are taken.
TEST(ExifTest, ThumbnailPositionsOfEveryType) {
  const Bytes thumb = {0xFF, 0xD8, 0xFF, 0xD9};
  const std::uint32_t at = ExtraAt(0, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    TTypedEntry offset, length;
    bool decoded;
  };
  // 0xFFFFFFFF read as an SLONG is -1, and 0xFFFC as an SSHORT is -4. The RATIONAL case holds the
  // right offset over 1 and is still refused, so a fraction is not taken as a position even when
  // it is whole.
  const Case cases[] = {
      {"LONG", {0x0201, exif::ttLong, LE32(at)}, {0x0202, exif::ttLong, LE32(4)}, true},
      {"SLONG and SSHORT",
       {0x0201, exif::ttSLong, LE32(at)},
       {0x0202, exif::ttSShort, LE16(4)},
       true},
      {"negative SLONG",
       {0x0201, exif::ttSLong, LE32(0xFFFFFFFF)},
       {0x0202, exif::ttLong, LE32(4)},
       false},
      {"negative SSHORT length",
       {0x0201, exif::ttLong, LE32(at)},
       {0x0202, exif::ttSShort, LE16(0xFFFC)},
       false},
      {"FLOAT NaN",
       {0x0201, exif::ttFloat, BytesOf(std::numeric_limits<float>::quiet_NaN())},
       {0x0202, exif::ttLong, LE32(4)},
       false},
      {"FLOAT infinity length",
       {0x0201, exif::ttLong, LE32(at)},
       {0x0202, exif::ttFloat, BytesOf(std::numeric_limits<float>::infinity())},
       false},
      {"DOUBLE 1e300",
       {0x0201, exif::ttDouble, BytesOf(1e300)},
       {0x0202, exif::ttLong, LE32(4)},
       false},
      {"DOUBLE NaN length",
       {0x0201, exif::ttLong, LE32(at)},
       {0x0202, exif::ttDouble, BytesOf(nan)},
       false},
      {"DOUBLE -infinity",
       {0x0201, exif::ttDouble, BytesOf(-inf)},
       {0x0202, exif::ttLong, LE32(4)},
       false},
      {"RATIONAL of a right offset",
       {0x0201, exif::ttRational, Rational(at, 1)},
       {0x0202, exif::ttLong, LE32(4)},
       false},
      {"SRATIONAL over zero",
       {0x0201, exif::ttSRational, Rational(at, 0)},
       {0x0202, exif::ttLong, LE32(4)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes block = TypedBlock({}, {c.offset, c.length}, thumb);
    TIOParams p;
    bool called = false;
    // The block itself stays valid in each case; a bad position costs only the thumbnail.
    ASSERT_TRUE(LoadEXIFFromTIFF(block, p, [&](std::span<const std::uint8_t> jpeg) {
      called = true;
      EXPECT_EQ(Bytes(jpeg.begin(), jpeg.end()), thumb);
      return std::unique_ptr<TSWBitmap>();
    }));
    EXPECT_EQ(called, c.decoded);
  }
}

// Integer and real fields from entries of other types than their own: reals truncated, out of
// range clamped, NaN, infinities and zero denominators leave the field as it was.
TEST(ExifTest, FieldsFromEntriesOfEveryType) {
  // Untouched parameters supply the expected values for entries that must be ignored, so the
  // defaults are not repeated here.
  const TIOParams fresh;
  const int untouchedUnit = fresh.EXIF_ResolutionUnit;
  const double untouchedX = fresh.EXIF_XResolution();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    TTypedEntry entry;
    int unit;      // EXIF_ResolutionUnit afterwards
    double x;      // EXIF_XResolution afterwards
    int rotation;  // EXIF_Orientation afterwards
  };
  const int fresh1 = fresh.EXIF_Orientation();
  // 7/2 is cut to 3 and 6.5 to 6, while 1e300 stops at INT_MAX. A resolution of -300 is refused
  // for its sign. An orientation of 1e10 is outside 1 to 8 however it is converted, so the field
  // keeps its first value.
  const Case cases[] = {
      {"unit DOUBLE 1e300", {0x0128, exif::ttDouble, BytesOf(1e300)}, INT_MAX, untouchedX, fresh1},
      {"unit DOUBLE -1e300",
       {0x0128, exif::ttDouble, BytesOf(-1e300)},
       INT_MIN,
       untouchedX,
       fresh1},
      {"unit FLOAT NaN",
       {0x0128, exif::ttFloat, BytesOf(std::numeric_limits<float>::quiet_NaN())},
       untouchedUnit,
       untouchedX,
       fresh1},
      {"unit SLONG -7",
       {0x0128, exif::ttSLong, LE32(static_cast<std::uint32_t>(-7))},
       -7,
       untouchedX,
       fresh1},
      {"unit RATIONAL 7/2", {0x0128, exif::ttRational, Rational(7, 2)}, 3, untouchedX, fresh1},
      {"unit RATIONAL over zero",
       {0x0128, exif::ttRational, Rational(7, 0)},
       untouchedUnit,
       untouchedX,
       fresh1},
      {"unit SBYTE -2", {0x0128, exif::ttSByte, Bytes{0xFE}}, -2, untouchedX, fresh1},
      {"x DOUBLE 300", {0x011A, exif::ttDouble, BytesOf(300.0)}, untouchedUnit, 300.0, fresh1},
      {"x DOUBLE NaN", {0x011A, exif::ttDouble, BytesOf(nan)}, untouchedUnit, untouchedX, fresh1},
      {"x SRATIONAL -300",
       {0x011A, exif::ttSRational, Rational(static_cast<std::uint32_t>(-300), 1)},
       untouchedUnit,
       untouchedX,
       fresh1},
      {"x SHORT 72", {0x011A, exif::ttShort, LE16(72)}, untouchedUnit, 72.0, fresh1},
      {"orientation FLOAT 6.5",
       {0x0112, exif::ttFloat, BytesOf(6.5f)},
       untouchedUnit,
       untouchedX,
       6},
      {"orientation DOUBLE 1e10",
       {0x0112, exif::ttDouble, BytesOf(1e10)},
       untouchedUnit,
       untouchedX,
       fresh1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParams p;
    ASSERT_TRUE(LoadEXIFFromTIFF(TypedBlock({c.entry}, {}, {}), p));
    EXPECT_EQ(p.EXIF_ResolutionUnit, c.unit);
    EXPECT_EQ(p.EXIF_XResolution(), c.x);
    EXPECT_EQ(p.EXIF_Orientation(), c.rotation);
  }
}

// Every cut and many corruptions of a full block are read without reading outside it (the
// sanitizer build checks that) and without hanging.
TEST(ExifTest, CutAndCorruptedBlocksNeverReadOutside) {
  TIOParams full;
  FillEveryField(full);
  full.SetEXIF_Bitmap(std::make_unique<TSWBitmap>(4, 3, sw24RGB));
  const Bytes block = SaveEXIFToTIFF(full, [](const TSWBitmap&) { return Bytes(300, 0x11); });
  // Reading each byte makes the sanitizer notice a span that reaches outside the block; the
  // volatile sum keeps the compiler from removing the loop.
  const auto decoder = [](std::span<const std::uint8_t> jpeg) {
    volatile std::uint8_t sum = 0;
    for (std::uint8_t b : jpeg) sum = sum + b;
    return std::unique_ptr<TSWBitmap>();
  };
  TIOParams whole;
  ASSERT_TRUE(LoadEXIFFromTIFF(block, whole, decoder));  // the uncut block reads
  // Starts with an empty block. The results are not looked at, because a cut block may be valid or
  // not depending on where the cut falls.
  for (std::size_t cut = 0; cut < block.size(); cut += 3) {
    const Bytes part(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    TIOParams p;
    LoadEXIFFromTIFF(part, p, decoder);
  }
  // A fixed seed gives the same corruptions on each run, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 3000; ++round) {
    Bytes bad = block;
    // Four writes at random places; they may hit the same byte twice or leave a byte's value as it
    // was.
    for (int k = 0; k < 4; ++k) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
    TIOParams p;
    LoadEXIFFromTIFF(bad, p, decoder);
  }
}

// --- orientation ------------------------------------------------------------------------------

TEST(ExifOrientationTest, TurnsPixelsAsTheTagSays) {
  // Stored image, 3 wide and 2 high:  1 2 3 / 4 5 6.
  struct Case {
    int orientation;
    int width, height;
    std::vector<int> upright;  // rows top to bottom
  };
  // Values 5 to 8 swap width and height, while 9 is no orientation and must leave the picture as
  // it is.
  const Case cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}}, {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    TSWBitmap gray(3, 2, sw8g);
    TSWBitmap rgb(3, 2, sw24RGB);
    for (int v = 1; v <= 6; ++v) {
      // Values run along the rows: 5 gives x = 1, y = 1, the middle of the second row.
      const int x = (v - 1) % 3, y = (v - 1) / 3;
      gray.SetPixels_ie8(x, y, static_cast<std::uint8_t>(v));
      // Blue, red and alpha each get a value of their own derived from v, so swapped channels, or
      // an alpha that was not turned along with its pixel, would show.
      rgb.SetPixels_ie24RGB(
          x, y, TRGB{static_cast<std::uint8_t>(v), 0, static_cast<std::uint8_t>(10 * v)});
      rgb.SetAlpha(x, y, static_cast<std::uint8_t>(100 + v));
    }
    // The result tells whether there was anything to turn, so it is false for 1 and for 9.
    EXPECT_EQ(ApplyEXIFOrientation(gray, c.orientation), c.orientation >= 2 && c.orientation <= 8);
    ApplyEXIFOrientation(rgb, c.orientation);
    // Checked with ASSERT, since the loop below reads pixels by the expected size.
    ASSERT_EQ(gray.Width(), c.width);
    ASSERT_EQ(gray.Height(), c.height);
    ASSERT_EQ(rgb.Width(), c.width);
    for (int i = 0; i < 6; ++i) {
      // The index is split by the new width: for orientation 6, i = 3 is (1, 1), where the stored
      // pixel 2 must now be.
      const int x = i % c.width, y = i / c.width;
      EXPECT_EQ(gray.Pixels_ie8(x, y), c.upright[i]) << x << "," << y;
      EXPECT_EQ(rgb.Pixels_ie24RGB(x, y).b, c.upright[i]);
      EXPECT_EQ(rgb.Pixels_ie24RGB(x, y).r, 10 * c.upright[i]);
      EXPECT_EQ(rgb.Alpha(x, y), 100 + c.upright[i]);
    }
  }
}

}  // namespace
}  // namespace sw
