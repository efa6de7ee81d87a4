// Loading and saving JPEG through the front end, with the codec registered as at start.

#include <gtest/gtest.h>

#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/jpeg/jpeg_test_util.h"

namespace sw {
namespace {

using namespace test;

// Exercises TImageIO with real files and streams, from choosing the format to the finished bitmap
// and parameters. SetUp registers the codec before each test, so that TImageIO can find it. Loaded
// pixels are checked against djpeg and saved files against Pillow, while failures are read from
// the return value or from Aborting().
class JPEGImageIOTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterJPEGCodec(FileFormats()); }
  TTempDir dir;
};

TEST_F(JPEGImageIOTest, LoadsByExtensionAndByContent) {
  const TPnm reference = Djpeg(Fixture("exif.jpg"));
  // The extension says nothing about JPEG, so this copy can be recognised only by its content.
  const std::string renamed = dir.File("photo.dat");
  WriteAll(renamed, ReadAll(Fixture("exif.jpg")));
  struct Case {
    std::string file;
    bool byContent;
  };
  for (const Case& c : {Case{Fixture("exif.jpg"), false}, Case{renamed, true}}) {
    SCOPED_TRACE(c.file);
    TImageIO io;
    // Passing ioUnknown asks for detection by content; the call without a type goes by the
    // extension.
    const bool loaded = c.byContent ? io.LoadFromFile(c.file, ioUnknown) : io.LoadFromFile(c.file);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, ioJPEG);
    EXPECT_EQ(io.Params().Filename, c.file);
    // This TImageIO was made without a bitmap, so the picture is in the one it supplies itself.
    EXPECT_EQ(CountDifferences(*io.SWBitmap(), reference), 0);
    // JFIF says 1:1 without a unit; the EXIF block says 300 per inch.
    EXPECT_EQ(io.Params().DpiX(), 300);
    EXPECT_EQ(io.Params().EXIF_Make, "Sheetwright Cam");
  }
}

TEST_F(JPEGImageIOTest, NativeFormatAndParametersOnly) {
  TImageIO io;
  io.Params().NativePixelFormat = true;
  ASSERT_TRUE(io.LoadFromFileJpeg(Fixture("gray.jpg")));
  EXPECT_EQ(io.SWBitmap()->PixelFormat(), sw8g);

  TImageIO info;
  // Reads the parameters without the pixels: the bitmap must stay empty while size and progressive
  // mode are known.
  ASSERT_TRUE(info.ParamsFromFile(Fixture("progressive.jpg")));
  EXPECT_TRUE(info.SWBitmap()->IsEmpty());
  EXPECT_EQ(info.Params().Width(), 97);
  EXPECT_TRUE(info.Params().JPEG_Progressive);
}

TEST_F(JPEGImageIOTest, FailedLoadsSetAborting) {
  const Bytes file = ReadAll(Fixture("base420.jpg"));
  // The fixture has to be longer than 900 bytes, or the iterator would run past its end.
  WriteAll(dir.File("cut.jpg"), Bytes(file.begin(), file.begin() + 900));
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFile(dir.File("cut.jpg")));
  EXPECT_TRUE(io.Aborting());
}

TEST_F(JPEGImageIOTest, SavesPagesThatPillowReads) {
  auto page = Picture(200, 120);
  // The second name has an unfamiliar extension and must still be saved as JPEG.
  for (const char* name : {"ContactSheet.jpg", "sheet.xyz"}) {
    SCOPED_TRACE(name);
    TImageIO io(*page);
    io.Params().JPEG_Quality = 80;
    io.Params().SetDpi(96);
    io.SaveToFile(dir.File(name));
    // The result of saving is read from Aborting(). ASSERT stops here, before Pillow is given a
    // file that may not exist.
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, ioJPEG);
    // The script prints key=value lines for ParseLines. The dpi pair is wrapped in a one-element
    // tuple, because Python's % would otherwise take its two numbers as two arguments.
    const auto info = ParseLines(RunPythonIn(dir, R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print("format=" + im.format)
print("size=%dx%d" % im.size)
print("dpi=%s" % (im.info.get("dpi"),))
)",
                                             dir.File(name)));
    EXPECT_EQ(info.at("format"), "JPEG");
    EXPECT_EQ(info.at("size"), "200x120");
    EXPECT_EQ(info.at("dpi"), "(96, 96)");
  }
}

TEST_F(JPEGImageIOTest, StreamsWithHeaders) {
  auto first = Picture(30, 20);
  auto second = Picture(17, 9);
  TMemoryStream stream;
  for (TSWBitmap* bitmap : {first.get(), second.get()}) {
    TImageIO io(*bitmap);
    // Has to be switched on for writing and for reading alike, since the header is part of the
    // stream.
    io.SetStreamHeaders(true);
    io.SaveToStreamJpeg(stream);
    ASSERT_FALSE(io.Aborting());
  }
  stream.SetPosition(0);
  // Both pictures lie back to back in one stream and are read in the order written. The first load
  // must stop exactly where its picture ends; reading ahead without stepping back would make the
  // second load miss its header.
  for (int width : {30, 17}) {
    TImageIO io;
    io.SetStreamHeaders(true);
    ASSERT_TRUE(io.LoadFromStream(stream));  // by content: the "JFIF" stream header
    EXPECT_EQ(io.SWBitmap()->Width(), width);
  }
}

}  // namespace
}  // namespace sw
