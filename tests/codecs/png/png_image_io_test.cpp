// The codec behind the front end: loads and saves of file type 8 through TImageIO and the PNG
// entries, with the background colour handed both ways.

#include "imageio/image_io.h"

#include "tests/codecs/png/png_test_util.h"

namespace sw::pngtest {
namespace {

// Drives PNG loads and saves through TImageIO and checks what the caller sees afterwards: the
// return value, Aborting, the parameters and the bitmap. The codec is registered once, before the
// first test, because the front end finds it through the FileFormats registry. Each test gets its
// own temporary directory, so the file names used in one cannot clash with another's.
class PngImageIOTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPNGCodec(FileFormats()); }

  TempDir dir;
};

TEST_F(PngImageIOTest, LoadsByExtensionWithParamsAndBackground) {
  const std::string path = SuiteFile("pngsuite/tbyn3p08.png");
  TImageIO io;
  // Must be set before the load; it is what keeps the palette image as sw8p below.
  io.Params().NativePixelFormat = true;
  ASSERT_TRUE(io.LoadFromFile(path));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_EQ(io.Params().Filename, path);
  EXPECT_EQ(io.Params().DpiX(), 300);
  EXPECT_EQ(io.SWBitmap()->PixelFormat(), sw8p);
  EXPECT_TRUE(io.SWBitmap()->HasAlphaChannel());
  EXPECT_EQ(io.Background(), TRGB2TColor(LoadPng(ReadFileBytes(path))->params.PNG_Background));
  // Rules out a pass in which both sides of the comparison above are merely black.
  EXPECT_NE(io.Background(), clBlack);
}

TEST_F(PngImageIOTest, PngNamedJpgLoadsOnlyWhenContentIsChecked) {
  const std::string path = dir.File("photo.jpg");
  WriteFileBytes(path, ReadFileBytes(SuiteFile("pngsuite/basn2c08.png")));
  TImageIO io;
  // With content checking off, the .jpg extension decides and the PNG data are refused. The same
  // object then loads the file once checking is on, so a failed load does not spoil it.
  EXPECT_FALSE(io.LoadFromFile(path, false));
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(io.LoadFromFile(path, true));
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_EQ(io.SWBitmap()->Width(), 32);
}

TEST_F(PngImageIOTest, SaveToFileWritesWhatPillowReads) {
  TSWBitmap bitmap = Noise(23, 17, 21);
  TImageIO io(bitmap);
  io.Params().PNG_Interlaced = true;
  const std::string path = dir.File("out.png");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, ioPNG);
  const PillowView pillow = ReadWithPillow(path);
  ASSERT_TRUE(pillow.ok);
  EXPECT_EQ(pillow.mode, "RGB");
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_EQ(pillow.at(x, y), PixelOf(bitmap, x, y));
  // Pixels look the same whether or not a file is interlaced, so the flag is read from the header
  // bytes.
  EXPECT_EQ(ParseIHDR(ReadFileBytes(path)).interlace, 1);
}

TEST_F(PngImageIOTest, StreamEntriesRoundTripPixelsAlphaAndBackground) {
  TSWBitmap bitmap = Noise(9, 5, 21);
  for (int x = 0; x < 9; ++x) bitmap.SetAlpha(x, 2, std::uint8_t(x * 30));
  TImageIO writer(bitmap);
  writer.Params().PNG_Background = TRGB{40, 50, 60};
  TMemoryStream stream;
  writer.SaveToStreamPNG(stream);
  ASSERT_FALSE(writer.Aborting());

  // The save has moved the stream position, so it goes back to the signature before reading.
  stream.SetPosition(0);
  TImageIO reader;
  ASSERT_TRUE(reader.LoadFromStreamPNG(stream));
  EXPECT_EQ(reader.Background(), TRGB2TColor(TRGB{40, 50, 60}));
  TSWBitmap& loaded = *reader.SWBitmap();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(PixelOf(loaded, x, y), PixelOf(bitmap, x, y));

  // Content detection finds the format by itself.
  stream.SetPosition(0);
  TImageIO detect;
  EXPECT_TRUE(detect.LoadFromStream(stream));
  EXPECT_EQ(detect.Params().FileType, ioPNG);
}

TEST_F(PngImageIOTest, DamagedFileFailsAndParamsOnlyReadsNoPixels) {
  const Bytes whole = ReadFileBytes(SuiteFile("pngsuite/basn6a08.png"));
  const std::string cut = dir.File("cut.png");
  WriteFileBytes(cut, Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
  TImageIO io;
  EXPECT_FALSE(io.LoadFromFilePNG(cut));
  EXPECT_TRUE(io.Aborting());

  const std::string path = dir.File("whole.png");
  WriteFileBytes(path, whole);
  TImageIO info;
  ASSERT_TRUE(info.ParamsFromFile(path));
  EXPECT_EQ(info.Params().Width(), 32);
  EXPECT_EQ(info.Params().SamplesPerPixel, 4);
  // The header values are filled in, but no pixel storage was created for them.
  EXPECT_TRUE(info.SWBitmap()->IsEmpty());

  TSWBitmap bitmap = Noise(4, 4, 21);
  TImageIO saver(bitmap);
  saver.SaveToFilePNG(dir.File("entry.png"));
  EXPECT_FALSE(saver.Aborting());
  // This object failed on the cut file above; a good file must still load into it.
  EXPECT_TRUE(io.LoadFromFilePNG(dir.File("entry.png")));
}

}  // namespace
}  // namespace sw::pngtest
