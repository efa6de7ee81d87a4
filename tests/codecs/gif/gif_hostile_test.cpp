// Damaged and hostile files: each fails with its reason or yields the frames that are whole,
// without reading outside its buffers (run under the address sanitizer) or allocating more than
// the file can justify.

#include <random>

#include "bitmap/sw_globals.h"
#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

// The tests damage GIF data by cutting it, changing random bytes or writing odd streams with
// GifWriter, then read it along two paths. ReadRaw decodes one frame as stored, while TImageIO
// composes frames on the screen and needs RegisterCodecs called first. A failure must carry a
// status or a message, and frames before the damage must stay readable. Prefix makes the cuts and
// needs n to be no larger than the data.
Bytes Prefix(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(GifHostileTest, CutAtEveryByteKeepsTheWholeFramesAndSaysWhyTheRestFailed) {
  RegisterCodecs();
  for (const char* name : {"disposal.gif", "photo.gif"}) {
    const Bytes whole = ReadFileBytes(DataFile(name));
    const int frames = ReadRaw(whole)->frames;
    std::vector<std::unique_ptr<RawRead>> full;
    for (int i = 0; i < frames; ++i) full.push_back(ReadRaw(whole, i));
    int wholeBefore = 0;
    // Starting at 0 covers the empty file; stopping before whole.size() means at least one byte is
    // missing in each round.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut = Prefix(whole, n);
      int wholeNow = 0;
      for (int i = 0; i < frames; ++i) {
        const auto r = ReadRaw(cut, i);
        if (!r->aborted) {
          ++wholeNow;
          EXPECT_EQ(r->bitmap.Width(), full[static_cast<std::size_t>(i)]->bitmap.Width());
          continue;
        }
        EXPECT_TRUE(r->error.Status == iosTruncated || r->error.Status == iosInvalid)
            << name << " cut at " << n << " frame " << i << ": " << r->error.Message;
        EXPECT_FALSE(r->error.Message.empty());
      }
      // A longer file never has fewer whole frames.
      EXPECT_GE(wholeNow, wholeBefore) << name << " cut at " << n;
      wholeBefore = wholeNow;
      TImageIO io;
      TMemoryStream stream(cut);
      // The answer of this load is not checked. It runs the composing code over the same cut data,
      // and asking for the last frame brings the earlier ones into play.
      io.Params().SetGIF_ImageIndex(frames - 1);
      io.LoadFromStream(stream, ioGIF);
    }
  }
}

TEST(GifHostileTest, ACutFrameKeepsItsDecodedRowsAndTheRestIsWhite) {
  // Random 4-bit pixels hardly compress, so these 1200 take several hundred bytes, and cutting 200
  // off loses the last rows but not the first. The fixed seed makes the cut fall in the same place
  // on each run.
  Bytes pixels(std::size_t{40} * 30);
  std::mt19937 random(3);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 16);
  GifWriter w;
  w.Header(40, 30, 4).Table(4).Descriptor(0, 0, 40, 30).Pixels(pixels, 4);
  const Bytes cut = Prefix(w.bytes, w.bytes.size() - 200);
  const auto r = ReadRaw(cut);
  ASSERT_TRUE(r->aborted);
  EXPECT_EQ(r->error.Status, iosTruncated);
  EXPECT_NE(r->error.Message.find("of 30 rows"), std::string::npos) << r->error.Message;
  ASSERT_EQ(r->bitmap.Height(), 30);
  const TRGB first = r->bitmap.Pixels(1, 0);
  const int c = pixels[1];
  // TRGB is filled in the order blue, green, red, hence channels 2, 1, 0.
  EXPECT_EQ(first,
            (TRGB{GifWriter::Channel(c, 2), GifWriter::Channel(c, 1), GifWriter::Channel(c, 0)}));
  EXPECT_EQ(r->bitmap.Pixels(39, 29), (TRGB{255, 255, 255}));

  RegisterCodecs();
  TImageIO io;
  TMemoryStream stream(cut);
  // The load answers false and still leaves a picture of full height; Incomplete() tells this case
  // from a load that gave nothing.
  EXPECT_FALSE(io.LoadFromStream(stream, ioGIF));
  EXPECT_TRUE(io.Incomplete());
  EXPECT_EQ(io.SWBitmap()->Height(), 30);
}

TEST(GifHostileTest, AHugeScreenInASmallFileFailsAtOnceWhenComposed) {
  RegisterCodecs();
  GifWriter w;
  w.Header(65535, 65535, 1).Table(1);
  // Two frames are needed to reach the composing code, since a single frame is not composed. The
  // canvas would have 65535 * 65535, about 4.3 billion, pixels.
  for (int f = 0; f < 2; ++f) w.Control(1, 0).Descriptor(0, 0, 1, 1).Pixels({1}, 1);
  w.Trailer();
  ASSERT_LT(w.bytes.size(), 100u);
  TImageIO io;
  TMemoryStream stream(w.bytes);
  EXPECT_FALSE(io.LoadFromStream(stream, ioGIF));
  EXPECT_EQ(io.LastError().Status, iosOverLimit);
  EXPECT_NE(io.LastError().Message.find("65535"), std::string::npos) << io.LastError().Message;
  // The frame itself is one pixel.
  EXPECT_FALSE(ReadRaw(w.bytes)->aborted);
}

TEST(GifHostileTest, AFrameLargerThanItsDataCouldHoldIsRefusedBeforeItIsAllocated) {
  const std::int64_t saved = SWGlobalSettings().MaxPixels();
  // The two limits reach two different checks. Under the saved limit the pixel count is refused as
  // iosOverLimit; with 0 that check does not apply, and the frame is refused as iosInvalid because
  // three pixels of data cannot fill it.
  for (const std::int64_t limit : {saved, std::int64_t{0}}) {
    SWGlobalSettings().SetMaxPixels(limit);
    const Bytes bytes = GifWriter()
                            .Header(65535, 65535, 2)
                            .Table(2)
                            .Descriptor(0, 0, 65535, 65535)
                            .Pixels({1, 2, 3}, 2)
                            .Trailer()
                            .bytes;
    const auto r = ReadRaw(bytes);
    EXPECT_TRUE(r->aborted);
    EXPECT_EQ(r->error.Status, limit == 0 ? iosInvalid : iosOverLimit) << r->error.Message;
    EXPECT_TRUE(r->bitmap.IsEmpty());
  }
  // The limit is global and would otherwise stay 0 for later tests. A failed EXPECT does not leave
  // the function, so this line is still reached.
  SWGlobalSettings().SetMaxPixels(saved);
}

TEST(GifHostileTest, FramesFarOutsideTheScreenAreClipped) {
  RegisterCodecs();
  GifWriter w;
  w.Header(4, 3, 2).Table(2).Control(1, 0).Descriptor(0, 0, 4, 3).Pixels(Bytes(12, 1), 2);
  // The second frame starts at (60000, 50000) on a 4 by 3 screen, so none of it is visible and the
  // corner pixel must keep colour 1 of the first frame.
  w.Control(1, 0).Descriptor(60000, 50000, 2, 2).Pixels(Bytes(4, 2), 2).Trailer();
  TImageIO io;
  TMemoryStream stream(w.bytes);
  io.Params().SetGIF_ImageIndex(1);
  ASSERT_TRUE(io.LoadFromStream(stream, ioGIF)) << io.LastError().Message;
  EXPECT_EQ(io.SWBitmap()->Width(), 4);
  EXPECT_EQ(io.SWBitmap()->Height(), 3);
  EXPECT_EQ(io.SWBitmap()->Pixels(3, 2),
            (TRGB{GifWriter::Channel(1, 2), GifWriter::Channel(1, 1), GifWriter::Channel(1, 0)}));
}

TEST(GifHostileTest, TenThousandTinyFramesAndOneMore) {
  RegisterCodecs();
  const int limit = SWGlobalSettings().MaxFrames();
  GifWriter w;
  w.Header(2, 1, 1).Table(1);
  Bytes one;
  // The pixel data is the same for these frames, so it is encoded once and appended in the loop.
  gif::LZWEncode(Bytes{1}, 1, one);
  // The <= writes limit + 1 frames, one more than the reader accepts.
  for (int f = 0; f <= limit; ++f) {
    w.Control(f % 4, 1).Descriptor(f % 2, 0, 1, 1);
    w.bytes.insert(w.bytes.end(), one.begin(), one.end());
  }
  w.Trailer();
  TImageIO io;
  TMemoryStream stream(w.bytes);
  io.Params().SetGIF_ImageIndex(limit - 1);
  ASSERT_TRUE(io.LoadFromStream(stream, ioGIF)) << io.LastError().Message;
  // The count stops at the limit although the file holds one frame more; the last accepted index
  // is limit - 1.
  EXPECT_EQ(io.Params().ImageCount(), limit);
  EXPECT_EQ(io.SWBitmap()->Width(), 2);

  // The first load has moved the stream, so it must be rewound before the second.
  stream.SetPosition(0);
  io.Params().SetGIF_ImageIndex(limit);
  EXPECT_FALSE(io.LoadFromStream(stream, ioGIF));
  EXPECT_EQ(io.LastError().Status, iosOverLimit) << io.LastError().Message;
}

TEST(GifHostileTest, ACommentWithoutTerminatorAndColourTablesCutShort) {
  GifWriter w;
  w.Header(2, 2, 1).Table(1).Descriptor(0, 0, 2, 2).Pixels({0, 1, 1, 0}, 1);
  const std::size_t afterFrame = w.bytes.size();
  // A comment extension with one whole block "abc", then a block that claims 200 bytes and has
  // one. The whole block is kept and the frame count stays 1.
  w.bytes.insert(w.bytes.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 200, 'x'});
  const auto comment = ReadRaw(w.bytes);
  EXPECT_FALSE(comment->aborted) << comment->error.Message;
  EXPECT_EQ(comment->frames, 1);
  EXPECT_EQ(comment->params.GIF_Comments, (TIOStringList{"abc"}));

  // A local table cut short: the whole frame before it stays readable.
  Bytes local = Prefix(w.bytes, afterFrame);
  const Bytes second = GifWriter().Descriptor(0, 0, 2, 2, 8).bytes;
  local.insert(local.end(), second.begin(), second.end());
  // A table of 8 bits has 256 entries of 3 bytes, 768 in all; only 100 follow.
  local.insert(local.end(), 100, 7);
  EXPECT_FALSE(ReadRaw(local, 0)->aborted);
  const auto missing = ReadRaw(local, 1);
  EXPECT_TRUE(missing->aborted);
  EXPECT_EQ(missing->error.Status, iosTruncated) << missing->error.Message;

  // The 13 bytes are the 6 of the signature and the 7 of the screen descriptor; the table then has
  // 500 of its 768 bytes.
  const Bytes global = Prefix(GifWriter().Header(2, 2, 8).Table(8).bytes, 13 + 500);
  const auto r = ReadRaw(global);
  EXPECT_TRUE(r->aborted);
  EXPECT_NE(r->error.Message.find("global colour table"), std::string::npos) << r->error.Message;
  // Five bytes end inside the signature, so the file counts as truncated; the next case has all 13
  // header bytes but a wrong letter, so it is invalid.
  EXPECT_EQ(ReadRaw(Bytes{'G', 'I', 'F', '8', '9'})->error.Status, iosTruncated);
  EXPECT_EQ(ReadRaw(Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0})->error.Status,
            iosInvalid);
}

TEST(GifHostileTest, BytesChangedAtRandomGiveAPictureOrAReason) {
  RegisterCodecs();
  std::mt19937 random(17);
  for (const char* name : {"disposal.gif", "bigframe.gif", "photo.gif"}) {
    const Bytes whole = ReadFileBytes(DataFile(name));
    for (int round = 0; round < 400; ++round) {
      Bytes mutated = whole;
      // Changes one to four bytes, depending on the round; the fixed seed repeats the same changes
      // on each run.
      for (int k = 0; k < 1 + round % 4; ++k) {
        mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
      }
      // Frame 0 needs no earlier frame, while composing frame 2 also depends on those before it. A
      // missing frame is fine as long as a message says so.
      for (const int index : {0, 2}) {
        const auto r = ReadRaw(mutated, index);
        EXPECT_TRUE(!r->aborted || !r->error.Message.empty()) << name << " " << round;
        TImageIO io;
        TMemoryStream stream(mutated);
        io.Params().SetGIF_ImageIndex(index);
        if (!io.LoadFromStream(stream, ioGIF)) {
          EXPECT_FALSE(io.LastError().Message.empty()) << name << " " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sw::giftest
