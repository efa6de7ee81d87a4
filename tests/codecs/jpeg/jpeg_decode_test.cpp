// Decoding against the library's own tool: every fixture (made by cjpeg and ImageMagick, see
// tests/data/jpeg/make_fixtures.sh) at every DCT scale must give djpeg's pixels exactly.

#include <gtest/gtest.h>

#include "tests/codecs/jpeg/jpeg_test_util.h"

namespace sw {
namespace {

using namespace test;

// Compares decoded JPEG files with reference programs: djpeg for RGB and gray output, Pillow for
// raw YCbCr and native CMYK. A test fills TIOParams, adds TJPEGReadOptions where it wants native
// or unconverted samples, decodes, and counts the samples that differ. The count must be zero,
// with a tolerance of 1 for CMYK turned into RGB. TIOParams works in both directions, taking the
// scale and DCT method in and bringing sizes, colour space and the scale used back, so each decode
// gets a fresh one.
struct TScaleCase {
  TIOJPEGScale scale;
  const char* djpegScale;
};
// DCTMethodsMatchDjpeg takes entries 0 and 1 by index, so full and half size must stay first. The
// digit before the slash is also used, to work out the expected divisor.
constexpr TScaleCase kScales[] = {
    {ioJPEG_FULLSIZE, "8/8"},
    {ioJPEG_HALF, "4/8"},
    {ioJPEG_QUARTER, "2/8"},
    {ioJPEG_EIGHTH, "1/8"},
};

TEST(JPEGDecodeTest, EveryFixtureAtEveryScaleMatchesDjpeg) {
  const char* files[] = {"base420.jpg",     "base422.jpg", "odd444.jpg",  "odd420.jpg",
                         "progressive.jpg", "gray.jpg",    "restart.jpg", "arithmetic.jpg",
                         "rgb.jpg",         "exif.jpg"};
  for (const char* file : files) {
    for (const TScaleCase& s : kScales) {
      SCOPED_TRACE(std::string(file) + " at " + s.djpegScale);
      const TPnm reference = Djpeg(Fixture(file), std::string("-scale ") + s.djpegScale);
      TIOParams params;
      params.JPEG_Scale = s.scale;
      TDecoded decoded = DecodeFile(Fixture(file), params);
      EXPECT_FALSE(decoded.aborted);
      // Holds for gray.jpg as well: without NativePixelFormat a gray file is delivered as RGB.
      EXPECT_EQ(decoded.bitmap.PixelFormat(), sw24RGB);
      EXPECT_EQ(decoded.rows, reference.height);
      EXPECT_EQ(CountDifferences(decoded.bitmap, reference), 0);
      // Width() and Height() give the scaled size, which libjpeg rounds up: 97 at 1/8 becomes 13.
      EXPECT_EQ(params.Width(), reference.width);
      EXPECT_EQ(params.Height(), reference.height);
      // The original width does not follow the scale. The two odd*.jpg fixtures are 33 wide, the
      // others 97.
      EXPECT_EQ(params.OriginalWidth(), file[0] == 'o' ? 33 : 97);
      // JPEG_ScaleUsed is the divisor, so "2/8" must give 8 / 2 = 4.
      EXPECT_EQ(params.JPEG_ScaleUsed, 8 / (s.djpegScale[0] - '0'));
    }
  }
}

TEST(JPEGDecodeTest, DCTMethodsMatchDjpeg) {
  struct Case {
    TIOJPEGDctMethod method;
    const char* option;
  };
  const Case methods[] = {
      {ioJPEG_ISLOW, "-dct int"}, {ioJPEG_IFAST, "-dct fast"}, {ioJPEG_FLOAT, "-dct float"}};
  // One baseline, one progressive and one single-channel file, each with three methods at two
  // scales.
  for (const char* file : {"base420.jpg", "progressive.jpg", "gray.jpg"}) {
    for (const Case& m : methods) {
      for (const TScaleCase& s : {kScales[0], kScales[1]}) {
        SCOPED_TRACE(std::string(file) + " " + m.option + " " + s.djpegScale);
        const TPnm reference =
            Djpeg(Fixture(file), std::string(m.option) + " -scale " + s.djpegScale);
        TIOParams params;
        params.JPEG_DCTMethod = m.method;
        params.JPEG_Scale = s.scale;
        TDecoded decoded = DecodeFile(Fixture(file), params);
        // An exact match for the fast and float methods relies on djpeg and the codec running the
        // same inverse DCT; another libjpeg build may round differently.
        EXPECT_EQ(CountDifferences(decoded.bitmap, reference), 0);
      }
    }
  }
}

// The option changes only the bitmap. Colour space and samples per pixel describe the file, so
// they must read gray and 1 in both runs, and one single-channel reference serves both bitmaps.
TEST(JPEGDecodeTest, GrayKeepsOneChannelWithTheNativeFormat) {
  const TPnm reference = Djpeg(Fixture("gray.jpg"));
  ASSERT_EQ(reference.channels, 1);
  for (bool native : {false, true}) {
    TIOParams params;
    TJPEGReadOptions options;
    options.NativePixelFormat = native;
    TDecoded decoded = DecodeFile(Fixture("gray.jpg"), params, options);
    EXPECT_EQ(decoded.bitmap.PixelFormat(), native ? sw8g : sw24RGB);
    EXPECT_EQ(CountDifferences(decoded.bitmap, reference), 0);
    EXPECT_EQ(params.JPEG_ColorSpace, ioJPEG_GRAYLEV);
    EXPECT_EQ(params.SamplesPerPixel, 1);
  }
}

// Pillow's CMYK samples of an Adobe file are the inverse of the stored ones; the bitmap keeps
// the stored ones (swCMYK holds inverted inks).
Bytes PillowCMYK(const TTempDir& dir, const std::string& file) {
  // The script's assert stops it before the raw file is written if Pillow sees another mode.
  // tobytes gives four bytes a pixel with no padding between rows, which the caller's indexing
  // relies on.
  RunPythonIn(dir, R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.mode == "CMYK", im.mode
open(sys.argv[2], "wb").write(im.tobytes())
)",
              "'" + file + "' " + dir.File("cmyk.raw"));
  return ReadAll(dir.File("cmyk.raw"));
}

// Decodes the file twice, to RGB against djpeg and then natively against Pillow. A failed ASSERT
// leaves only this function, so the caller goes on to its next file.
void ExpectCMYKDecodes(const std::string& file, TIOJPEGColorspace expectedSpace) {
  TTempDir dir;
  // djpeg converts CMYK to RGB rounding; the bitmap's conversion truncates.
  const TPnm rgb = Djpeg(file);
  TIOParams params;
  TDecoded decoded = DecodeFile(file, params);
  EXPECT_EQ(decoded.bitmap.PixelFormat(), sw24RGB);
  EXPECT_EQ(CountDifferences(decoded.bitmap, rgb, 1), 0);
  EXPECT_EQ(params.JPEG_ColorSpace, expectedSpace);
  // Counts the channels in the file, which stay 4 although this bitmap holds three.
  EXPECT_EQ(params.SamplesPerPixel, 4);

  const Bytes pillow = PillowCMYK(dir, file);
  TIOParams nativeParams;
  TJPEGReadOptions options;
  options.NativePixelFormat = true;
  TDecoded native = DecodeFile(file, nativeParams, options);
  ASSERT_EQ(native.bitmap.PixelFormat(), swCMYK);
  // Checked before the loop, which indexes pillow by the bitmap's size and could otherwise read
  // past its end.
  ASSERT_EQ(pillow.size(), 4u * native.bitmap.Width() * native.bitmap.Height());
  int differences = 0;
  // Each byte must be 255 minus Pillow's, so a sample Pillow gives as 200 is 55 in the bitmap. The
  // rows are fetched with ScanLine, while pillow is one packed block. Each comparison adds 0 or 1
  // to the count.
  for (int y = 0; y < native.bitmap.Height(); ++y) {
    const std::uint8_t* row = native.bitmap.ScanLine(y);
    for (int i = 0; i < 4 * native.bitmap.Width(); ++i)
      differences +=
          row[i] != 255 - pillow[4 * static_cast<std::size_t>(y) * native.bitmap.Width() + i];
  }
  EXPECT_EQ(differences, 0);
}

TEST(JPEGDecodeTest, CMYKAndYCCKFiles) {
  // ImageMagick's CMYK file holds YCCK (the library's default for CMYK input); ours hold what
  // the parameters ask for.
  ExpectCMYKDecodes(Fixture("cmyk.jpg"), ioJPEG_YCbCrK);
  // Encode writes a file in the requested colour space, and decoding it must report that same
  // space.
  for (TIOJPEGColorspace space : {ioJPEG_CMYK, ioJPEG_YCbCrK}) {
    SCOPED_TRACE(space);
    TTempDir dir;
    auto picture = Picture(45, 29);
    TIOParams params;
    params.JPEG_ColorSpace = space;
    WriteAll(dir.File("cmyk.jpg"), Encode(*picture, params));
    ExpectCMYKDecodes(dir.File("cmyk.jpg"), space);
  }
}

TEST(JPEGDecodeTest, RawYCbCrIsDeliveredUnconverted) {
  TTempDir dir;
  // Pillow's draft mode asks the library for YCbCr output.
  RunPythonIn(dir, R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.draft("YCbCr", im.size)
assert im.mode == "YCbCr", im.mode
open(sys.argv[2], "wb").write(im.tobytes())
)",
              "'" + Fixture("base420.jpg") + "' " + dir.File("ycc.raw"));
  const Bytes pillow = ReadAll(dir.File("ycc.raw"));
  TIOParams params;
  TJPEGReadOptions options;
  options.Raw = true;
  TDecoded decoded = DecodeFile(Fixture("base420.jpg"), params, options);
  // The format still says RGB, but the three bytes of a pixel are Y, Cb and Cr in Pillow's order.
  ASSERT_EQ(decoded.bitmap.PixelFormat(), sw24RGB);
  const int width = decoded.bitmap.Width();
  // Keeps the indexing below inside pillow, which has three bytes a pixel and no row padding.
  ASSERT_EQ(pillow.size(), 3u * width * decoded.bitmap.Height());
  int differences = 0;
  for (int y = 0; y < decoded.bitmap.Height(); ++y) {
    const std::uint8_t* row = decoded.bitmap.ScanLine(y);
    for (int i = 0; i < 3 * width; ++i)
      differences += row[i] != pillow[3 * static_cast<std::size_t>(y) * width + i];
  }
  EXPECT_EQ(differences, 0);
}

// A bitmap whose pixels live in a temporary file takes its rows one at a time.
TEST(JPEGDecodeTest, IntoABitmapOnDisk) {
  struct Case {
    const char* file;
    bool native;
    int tolerance;  // CMYK: djpeg rounds where the bitmap's conversion truncates
  };
  for (const Case& c :
       {Case{"base420.jpg", false, 0}, Case{"gray.jpg", true, 0}, Case{"cmyk.jpg", false, 1}}) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = ReadAll(Fixture(c.file));
    TSpanStream stream(bytes);
    TSWBitmap bitmap;
    // A threshold of 0 sends even these small pictures to a file. It has to be set before the
    // read, which gives the bitmap its size.
    bitmap.SetMinFileSize(0);
    TIOParams params;
    TProgress progress;
    TJPEGReadOptions options;
    options.NativePixelFormat = c.native;
    // Called directly because DecodeFile supplies the bitmap itself and leaves no chance to set
    // the threshold.
    JPEGReadStream(stream, bitmap, params, progress.rec, options);
    EXPECT_FALSE(progress.Aborted());
    // Without this check the test could pass on a bitmap held in memory and prove nothing about
    // the one on disk.
    EXPECT_EQ(bitmap.Location(), swFile);
    EXPECT_EQ(CountDifferences(bitmap, Djpeg(Fixture(c.file)), c.tolerance), 0);

    // Written from there, the file is the one written from memory.
    TIOParams write;
    TSWBitmap inMemory;
    inMemory.Assign(bitmap);
    // Compares whole encoded files, so headers as well as picture data have to agree.
    EXPECT_EQ(Encode(bitmap, write), Encode(inMemory, write));
  }
}

}  // namespace
}  // namespace sw
