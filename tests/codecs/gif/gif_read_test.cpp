// The frame reader: the fields it sets, transparency, interlaced rows, code sizes and frame
// selection.

#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

// ReadRaw parses the file again for each row of the table, so the version, window size, loop
// count, comments and background must come out the same whichever frame is asked for. The bitmap
// and the width follow the frame's own rectangle and not the 8x6 window: frame 3 starts at x 6 and
// is 4 wide, which reaches past column 7, and it must still come out 4 wide.
TEST(GifReadTest, FieldsOfTheFileAndOfEachFrame) {
  const Bytes bytes = ReadFileBytes(DataFile("disposal.gif"));
  struct Case {
    int index, x, y, w, h, delay;
    TSWGIFAction action;
    bool transparent, interlaced;
    int bits;
  };
  // As disposal.txt describes them.
  const Case cases[] = {
      {0, 0, 0, 8, 6, 10, ioGIF_None, false, false, 2},
      {1, 1, 1, 3, 3, 20, ioGIF_DontRemove, true, false, 2},
      {2, 0, 0, 2, 5, 40, ioGIF_DrawBackground, true, true, 1},
      {3, 6, 4, 4, 2, 30, ioGIF_RestorePrev, false, false, 2},
      {4, 7, 5, 1, 1, 0, ioGIF_None, false, false, 2},
  };
  for (const Case& c : cases) {
    const auto r = ReadRaw(bytes, c.index);
    ASSERT_FALSE(r->aborted) << c.index << ": " << r->error.Message;
    const TIOParams& p = r->params;
    EXPECT_EQ(r->frames, 5);
    EXPECT_EQ(p.ImageCount(), 5);
    EXPECT_EQ(p.GIF_Version, "GIF89a");
    EXPECT_EQ(p.GIF_WinWidth, 8);
    EXPECT_EQ(p.GIF_WinHeight, 6);
    EXPECT_EQ(p.GIF_LoopCount, 2);
    EXPECT_EQ(p.GIF_Comments, (TIOStringList{"made with gifbuild"}));
    // TRGB takes blue first, so this is red 10, green 20, blue 30.
    EXPECT_EQ(p.GIF_Background, (TRGB{30, 20, 10}));
    EXPECT_EQ(p.GIF_XPos, c.x) << c.index;
    EXPECT_EQ(p.GIF_YPos, c.y) << c.index;
    EXPECT_EQ(p.Width(), c.w) << c.index;
    EXPECT_EQ(p.OriginalHeight(), c.h) << c.index;
    EXPECT_EQ(r->bitmap.Width(), c.w) << c.index;
    EXPECT_EQ(p.GIF_DelayTime, c.delay) << c.index;
    EXPECT_EQ(p.GIF_Action, c.action) << c.index;
    EXPECT_EQ(p.GIF_FlagTranspColor, c.transparent) << c.index;
    EXPECT_EQ(p.GIF_Interlaced, c.interlaced) << c.index;
    EXPECT_EQ(p.BitsPerSample, c.bits) << c.index;
    // The table size follows the frame: frame 2 has 1 bit and 2 entries, the others 2 bits and 4
    // entries.
    EXPECT_EQ(p.ColorMapCount(), 1 << c.bits) << c.index;
    EXPECT_EQ(p.SamplesPerPixel, 1);
  }
}

// Index 5 stands at positions 0, 2, 4 and 7 of a picture 4 wide, so the mask must be 0 at (0,0),
// (2,0), (0,1) and (3,1) and 255 on the other four pixels.
TEST(GifReadTest, TheTransparentIndexBecomesAMaskExactlyOnItsPixels) {
  const Bytes pixels = {5, 1, 5, 2, 5, 3, 0, 5};
  const Bytes with = GifWriter()
                         .Header(4, 2, 3)
                         .Table(3)
                         .Control(0, 0, 5)
                         .Descriptor(0, 0, 4, 2)
                         .Pixels(pixels, 3)
                         .Trailer()
                         .bytes;
  const auto r = ReadRaw(with);
  ASSERT_TRUE(r->mask);
  EXPECT_TRUE(r->params.GIF_FlagTranspColor);
  // Table writes channels 0, 1, 2 as red, green, blue, while TRGB starts with blue, hence the
  // reversed order. Entry 5 is red 185, green 190, blue 195.
  EXPECT_EQ(r->params.GIF_TranspColor,
            (TRGB{GifWriter::Channel(5, 2), GifWriter::Channel(5, 1), GifWriter::Channel(5, 0)}));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r->mask->GetPixel(i % 4, i / 4), pixels[i] == 5 ? 0 : 255) << i;
  }

  // No graphic control: no transparency. A transparent index no pixel uses: no mask.
  const Bytes without =
      GifWriter().Header(4, 2, 3).Table(3).Descriptor(0, 0, 4, 2).Pixels(pixels, 3).Trailer().bytes;
  const auto plain = ReadRaw(without);
  EXPECT_FALSE(plain->params.GIF_FlagTranspColor);
  EXPECT_FALSE(plain->mask);
  const Bytes unused = GifWriter()
                           .Header(4, 2, 3)
                           .Table(3)
                           .Control(0, 0, 7)
                           .Descriptor(0, 0, 4, 2)
                           .Pixels(pixels, 3)
                           .Trailer()
                           .bytes;
  // Index 7 exists in the eight-entry table, but the highest index among the pixels is 5.
  EXPECT_FALSE(ReadRaw(unused)->mask);

  // Through the front end the mask is the alpha channel.
  RegisterCodecs();
  TImageIO io;
  TMemoryStream stream(with);
  io.Params().GIF_RAWLoad = true;
  ASSERT_TRUE(io.LoadFromStream(stream, ioGIF));
  ASSERT_TRUE(io.SWBitmap()->HasAlphaChannel());
  // Pixel (0,0) has the transparent index 5 and (1,0) has index 1, so the two checks catch an
  // inverted mask as well as a lost one.
  EXPECT_EQ(io.SWBitmap()->Alpha(0, 0), 0);
  EXPECT_EQ(io.SWBitmap()->Alpha(1, 0), 255);
}

// The passes take rows 0 and 8, then 4, then 2 and 6, then the odd rows. A height of 10 gives the
// first pass a second row and leaves the second pass only one, since row 12 would lie past the
// end.
TEST(GifReadTest, InterlacedRowsComeInFourPasses) {
  // Stream row k holds the value k; a 10-row frame is stored in the row order
  // 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  const int order[] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  Bytes stream;
  for (int k = 0; k < 10; ++k) stream.insert(stream.end(), 3, static_cast<std::uint8_t>(k));
  const Bytes bytes = GifWriter()
                          .Header(3, 10, 4)
                          .Table(4)
                          .Descriptor(0, 0, 3, 10, 0, true)
                          .Pixels(stream, 4)
                          .Trailer()
                          .bytes;
  // The native format keeps the indexes, so a pixel's value tells directly which stream row it
  // came from.
  const auto r = ReadRaw(bytes, 0, true);
  ASSERT_EQ(r->bitmap.PixelFormat(), sw8p);
  // For k = 3 the value 3 must stand in picture row 2. Column 2 is the last of the row, so a shift
  // within rows would show too.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(r->bitmap.Pixels_ie8(2, order[k]), k) << k;
}

TEST(GifReadTest, PixelFormatsOfTheFrame) {
  const Bytes pixels = {0, 1, 1, 0};
  GifWriter bw;
  bw.Header(2, 2, 1);
  // The header announces two entries, so exactly six bytes must follow: black, then white.
  // Table(1) would write other colours, and only a black and white table is expected to give sw1g.
  bw.bytes.insert(bw.bytes.end(), {0, 0, 0, 255, 255, 255});
  bw.Descriptor(0, 0, 2, 2).Pixels(pixels, 1).Trailer();
  const auto one = ReadRaw(bw.bytes);
  EXPECT_EQ(one->bitmap.PixelFormat(), sw1g);
  EXPECT_TRUE(one->bitmap.Pixels_ie1g(1, 0));
  EXPECT_FALSE(one->bitmap.Pixels_ie1g(1, 1));

  const Bytes colour =
      GifWriter().Header(2, 2, 1).Table(1).Descriptor(0, 0, 2, 2).Pixels(pixels, 1).Trailer().bytes;
  EXPECT_EQ(ReadRaw(colour)->bitmap.PixelFormat(), sw24RGB);
  // The same bytes give 24-bit pixels by default and palette indexes when the native format is
  // asked for.
  const auto native = ReadRaw(colour, 0, true);
  EXPECT_EQ(native->bitmap.PixelFormat(), sw8p);
  EXPECT_EQ(native->bitmap.PaletteUsed(), 2);
}

// RawData bypasses the encoder, so the size byte can be set to values just outside the range. The
// codes themselves are well formed: a clear code and then index 0, each size + 1 bits wide, for
// size 10 the code 1024 in 11 bits.
TEST(GifReadTest, MinimumCodeSizesOutsideTwoToNineDecodeNothing) {
  for (const int size : {1, 10}) {
    const Bytes bytes =
        GifWriter()
            .Header(2, 2, 2)
            .Table(2)
            .Descriptor(0, 0, 2, 2)
            .RawData(size, CodePacker().Put(1 << size, size + 1).Put(0, size + 1).Finish())
            .Trailer()
            .bytes;
    const auto r = ReadRaw(bytes);
    EXPECT_TRUE(r->aborted) << size;
    EXPECT_EQ(r->error.Status, iosInvalid) << size;
    EXPECT_NE(r->error.Message.find("code size"), std::string::npos) << r->error.Message;
  }
}

// Indexes start at 0, so 5 is the first one past the five frames. The count must be right even
// though the read fails, and the bitmap must stay empty.
TEST(GifReadTest, AFrameIndexPastTheFramesFailsAndCountsThem) {
  const Bytes bytes = ReadFileBytes(DataFile("disposal.gif"));
  const auto r = ReadRaw(bytes, 5);
  EXPECT_TRUE(r->aborted);
  EXPECT_EQ(r->frames, 5);
  EXPECT_EQ(r->params.ImageCount(), 5);
  EXPECT_TRUE(r->bitmap.IsEmpty());
  EXPECT_NE(r->error.Message.find("no frame 5"), std::string::npos) << r->error.Message;
}

TEST(GifReadTest, InfoOnlyReadsFieldsWithoutPixels) {
  const auto r = ReadRaw(ReadFileBytes(DataFile("photo.gif")), 0, false, true);
  EXPECT_FALSE(r->aborted);
  EXPECT_TRUE(r->bitmap.IsEmpty());
  EXPECT_EQ(r->params.Width(), 61);
  EXPECT_EQ(r->params.GIF_LoopCount, -1);
  EXPECT_TRUE(r->params.GIF_Interlaced);
  // The temporary stream lives until the end of the full expression, so it outlasts the call that
  // reads it.
  EXPECT_EQ(
      GIFCountImages(*std::make_unique<TMemoryStream>(ReadFileBytes(DataFile("disposal.gif")))), 5);
}

}  // namespace
}  // namespace sw::giftest
