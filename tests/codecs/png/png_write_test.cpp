// Writing: every writer path (1, 4, 8, 24 and 32 bits with alpha, palettes with and without
// transparency, gray, 16-bit gray, interlaced) read back by Pillow, which must see what was
// written; the header fields, filters, compression level, resolution, background and text as
// the file holds them; failures.

#include <functional>
#include <random>

#include "tests/codecs/png/png_test_util.h"

namespace sw::pngtest {
namespace {

// Colours drawn from a fixed list of count entries.
TSWBitmap Colors(int width, int height, int count, unsigned seed) {
  // The seed is fixed, so a case draws the same picture on every run. The list is drawn first and
  // the pixels after it from the same generator, so another count changes the whole picture.
  std::mt19937 random(seed);
  std::vector<TRGB> list;
  for (int i = 0; i < count; ++i)
    list.push_back(TRGB{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
  // The count is an upper bound: two entries may coincide, and a small bitmap may not hit each of
  // them.
  TSWBitmap bitmap(width, height, sw24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixels_ie24RGB(x, y, list[random() % list.size()]);
  return bitmap;
}

// The three channels of a pixel are equal here, though the bitmap is 24-bit. The one-sample cases
// expect a gray file from it and a palette file from Colors with the same parameters, so the
// pixels decide between the two.
TSWBitmap GrayRamp24(int width, int height) {
  TSWBitmap bitmap(width, height, sw24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto v = std::uint8_t((x * 7 + y * 13) % 256);
      bitmap.SetPixels_ie24RGB(x, y, TRGB{v, v, v});
    }
  return bitmap;
}

// In the 40 by 12 size used below the largest sum is 195 + 33 = 228, so nothing wraps and only
// pixel (0, 0) holds the value 0.
TSWBitmap Gray8(int width, int height) {
  TSWBitmap bitmap(width, height, sw8g);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixels_ie8(x, y, std::uint8_t((x * 5 + y * 3) % 256));
  return bitmap;
}

// High and low byte mostly differ, so samples written in the wrong byte order would show: (0, 0)
// is 3 and would come back as 768. At 40 by 12 the largest value is 43039, which fits 16 bits.
TSWBitmap Gray16(int width, int height) {
  TSWBitmap bitmap(width, height, sw16g);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixels_ie16g(x, y, std::uint16_t(x * 1031 + y * 257 + 3));
  return bitmap;
}

// The stripes are three pixels wide and shift with each row. With the widths of 37 used below, the
// last byte of a packed row carries only five pixels.
TSWBitmap OneBit(int width, int height) {
  TSWBitmap bitmap(width, height, sw1g);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixels_ie1g(x, y, (x / 3 + y) % 2 == 0);
  return bitmap;
}

// TRGB lists blue first, so every third diagonal is blue and the rest is red. Two colours that are
// not black and white must give a 1-bit palette file, where OneBit gives a 1-bit gray one.
TSWBitmap TwoColors(int width, int height) {
  TSWBitmap bitmap(width, height, sw24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixels_ie24RGB(x, y, (x + y) % 3 == 0 ? TRGB{255, 0, 0} : TRGB{0, 0, 255});
  return bitmap;
}

// Palette entries spread over the colour cube; entry 0 and entry 77 are near twins.
TSWBitmap Palette8(int width, int height) {
  TSWBitmap bitmap(width, height, sw8p);
  for (int i = 0; i < 256; ++i)
    bitmap.SetPalette(i, TRGB{std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11)});
  bitmap.SetPalette(0, TRGB{100, 100, 100});
  // The twin differs from entry 0 by one step of blue and no other entry is as close, so Expected
  // can name it as the replacement for index 0.
  bitmap.SetPalette(77, TRGB{101, 100, 100});
  // At 40 by 12 the highest index is 39 + 33 = 72, so no pixel uses entry 77 by itself, and only
  // (0, 0) uses entry 0.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixels_ie8(x, y, std::uint8_t((x + 3 * y) % 256));
  return bitmap;
}

// The gradient starts at 0 in the top left corner. Without twoLevels it gives values on both sides
// of the threshold of 225: (19, 3) gets 224 and counts as transparent, (20, 1) gets 225 and counts
// as opaque.
void AddAlpha(TSWBitmap& bitmap, bool twoLevels) {
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const int a = (x * 11 + y * 5) % 256;
      bitmap.SetAlpha(x, y, std::uint8_t(twoLevels ? (a < 100 ? 0 : 255) : a));
    }
}

enum CompareKind {
  ckExact,      // colour and alpha as in the bitmap
  ckThreshold,  // one transparent entry: alpha below 225 is 0, the rest opaque
  ckSamples16,  // 16-bit gray samples
};

// The bits and samples are what the parameters ask for, while colorType and depth are what the
// header must show. They can differ: a request for 4 bits ends in a depth of 8. The bitmap comes
// from a function, so each case builds its own.
struct WriteCase {
  const char* name;
  std::function<TSWBitmap()> make;
  int bitsPerSample;
  int samplesPerPixel;
  bool interlaced;
  int colorType;
  int depth;
  CompareKind compare;
};

// The colour the file should show for a pixel of the source.
RGBA Expected(TSWBitmap& source, int x, int y, CompareKind kind) {
  // Exact cases return this value unchanged; only the threshold cases adjust it below.
  RGBA want = PixelOf(source, x, y);
  if (kind == ckThreshold) {
    want.a = want.a < kPngAlphaThreshold ? 0 : 255;
    if (source.PixelFormat() == sw8p && source.Pixels_ie8(x, y) == 0) {
      const TRGB twin = source.Palette(77);  // index 0 is the transparent entry now
      want.r = twin.r, want.g = twin.g, want.b = twin.b;
    }
    // Gray 0 has the number of the reserved entry too, so it is expected as the next level, 1.
    if (source.PixelFormat() == sw8g && source.Pixels_ie8(x, y) == 0) want.r = want.g = want.b = 1;
  }
  return want;
}

// Each case is checked twice: the header against the table, then each pixel against what Pillow
// decodes, so a mistake shared by our writer and reader cannot hide.
TEST(PngWrite, EveryPathReadsBackThroughPillow) {
  // Both arguments are captured by value because the returned function runs later, in the loop
  // over the cases, when this call's parameters are gone.
  const auto withAlpha = [](std::function<TSWBitmap()> make, bool twoLevels) {
    return [make, twoLevels] {
      TSWBitmap b = make();
      AddAlpha(b, twoLevels);
      return b;
    };
  };
  // Index 0 becomes the transparent entry, so an opaque pixel of index 0 must move.
  const auto withOpaqueIndex0 = [](std::function<TSWBitmap()> make) {
    // In Palette8 the one pixel of index 0 is (0, 0), and AddAlpha makes that one transparent.
    // Pixel (1, 1) is therefore set to index 0 with alpha 255, after the alpha is added, or the
    // gradient would overwrite it with 16.
    return [make] {
      TSWBitmap b = make();
      b.SetPixels_ie8(1, 1, 0);
      b.SetAlpha(1, 1, 255);
      return b;
    };
  };
  // Colour types follow the PNG standard: 0 gray, 2 RGB, 3 palette, 6 RGB with alpha. The
  // interlaced 32-bit case asks for three samples and still expects type 6, because its bitmap has
  // alpha. The interlaced pictures with sides of 37 and 13 are not multiples of 8, so the passes
  // end in incomplete blocks.
  const WriteCase cases[] = {
      {"1-bit", [] { return OneBit(37, 9); }, 1, 1, false, 0, 1, ckExact},
      {"1-bit two colours", [] { return TwoColors(37, 9); }, 1, 1, false, 3, 1, ckExact},
      {"4-bit request", [] { return Colors(40, 12, 16, 1); }, 4, 1, false, 3, 8, ckExact},
      {"8-bit palette", [] { return Colors(40, 12, 200, 2); }, 8, 1, false, 3, 8, ckExact},
      {"8-bit from sw8p", [] { return Palette8(40, 12); }, 8, 1, false, 3, 8, ckExact},
      {"24-bit", [] { return Noise(40, 12, 3); }, 8, 3, false, 2, 8, ckExact},
      {"32-bit with alpha", withAlpha([] { return Noise(40, 12, 4); }, false), 8, 4, false, 6, 8,
       ckExact},
      {"palette with transparency", withAlpha([] { return Colors(40, 12, 100, 5); }, false), 8, 1,
       false, 3, 8, ckThreshold},
      {"sw8p with transparency",
       withOpaqueIndex0(withAlpha([] { return Palette8(40, 12); }, false)), 8, 1, false, 3, 8,
       ckThreshold},
      {"gray with transparency", withAlpha([] { return Gray8(40, 12); }, false), 8, 1, false, 3, 8,
       ckThreshold},
      {"gray", [] { return GrayRamp24(40, 12); }, 8, 1, false, 0, 8, ckExact},
      {"gray 4-bit request", [] { return GrayRamp24(40, 12); }, 4, 1, false, 0, 8, ckExact},
      {"sw8g", [] { return Gray8(40, 12); }, 8, 1, false, 0, 8, ckExact},
      {"sw8g as RGB", [] { return Gray8(40, 12); }, 8, 3, false, 2, 8, ckExact},
      {"interlaced 24-bit", [] { return Noise(37, 13, 6); }, 8, 3, true, 2, 8, ckExact},
      {"interlaced 32-bit", withAlpha([] { return Noise(37, 13, 7); }, false), 8, 3, true, 6, 8,
       ckExact},
      {"interlaced palette", [] { return Colors(37, 13, 50, 8); }, 8, 1, true, 3, 8, ckExact},
      {"interlaced 1-bit", [] { return OneBit(37, 13); }, 1, 1, true, 0, 1, ckExact},
      {"16-bit gray", [] { return Gray16(40, 12); }, 16, 1, false, 0, 16, ckSamples16},
      {"16-bit gray interlaced", [] { return Gray16(40, 12); }, 16, 1, true, 0, 16, ckSamples16},
  };
  TempDir dir;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSWBitmap bitmap = c.make();
    TIOParams params;
    params.BitsPerSample = c.bitsPerSample;
    params.SamplesPerPixel = c.samplesPerPixel;
    params.PNG_Interlaced = c.interlaced;
    const Bytes file = SavePng(bitmap, params);
    // An empty result is how a failed write shows here, and the header cannot be parsed from it.
    ASSERT_FALSE(file.empty());
    const Header h = ParseIHDR(file);
    EXPECT_EQ(int(h.width), bitmap.Width());
    EXPECT_EQ(int(h.height), bitmap.Height());
    EXPECT_EQ(h.colorType, c.colorType);
    EXPECT_EQ(h.depth, c.depth);
    EXPECT_EQ(h.interlace, c.interlaced ? 1 : 0);
    if (c.compare == ckThreshold) {
      const std::vector<ParsedChunk> trns = ChunksOfType(file, "tRNS");
      // One byte of 0 makes palette entry 0 fully transparent. Entries beyond the end of tRNS are
      // opaque by the standard, so no other entry can carry transparency.
      ASSERT_EQ(trns.size(), 1u);
      EXPECT_EQ(trns[0].data, Bytes{0});
    }

    const std::string path = dir.File("case.png");
    WriteFileBytes(path, file);
    const PillowView pillow = ReadWithPillow(path);
    ASSERT_TRUE(pillow.ok);
    ASSERT_EQ(pillow.width, bitmap.Width());
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        if (c.compare == ckSamples16) {
          // The samples lie row by row, so the index is y times the width plus x. They are
          // compared at full depth, which an 8-bit colour view would lose.
          ASSERT_EQ(pillow.samples16.at(std::size_t(y) * bitmap.Width() + x),
                    bitmap.Pixels_ie16g(x, y));
          continue;
        }
        RGBA want = Expected(bitmap, x, y, c.compare);
        RGBA got = pillow.at(x, y);
        // The colour under a fully transparent pixel is not kept by every path, so it is blanked
        // on both sides. The alpha itself is still compared.
        if (want.a == 0) want.r = want.g = want.b = got.r = got.g = got.b = 0;
        // The first mismatch ends the whole test, including the cases after it, instead of
        // printing hundreds of pixels.
        ASSERT_EQ(got, want) << x << "," << y;
      }
    }
  }
}

TEST(PngWrite, DefaultsGiveEightBitRgbLevelFiveNoFilterAndPhys) {
  TSWBitmap bitmap = Noise(20, 6, 9);
  TIOParams params;
  // The two resolutions differ so that swapped axes would be noticed.
  params.SetDpiX(300);
  params.SetDpiY(72);
  const Bytes file = SavePng(bitmap, params);
  const Header h = ParseIHDR(file);
  EXPECT_EQ(h.colorType, 2);
  EXPECT_EQ(h.depth, 8);
  EXPECT_EQ(h.interlace, 0);

  // 300 dpi = 11811 pixels per metre, 72 dpi = 2835; unit metre.
  const Bytes phys = ChunksOfType(file, "pHYs").at(0).data;
  // The chunk holds four bytes for x, four for y, both with the high byte first, and one for the
  // unit. An inch is 0.0254 metres, so 300 / 0.0254 = 11811.02 is rounded to 11811.
  EXPECT_EQ(BE32(&phys[0]), 11811u);
  EXPECT_EQ(BE32(&phys[4]), 2835u);
  EXPECT_EQ(phys[8], 1);

  // zlib records its level in the stream header: levels 2..5 are flagged 1, 7..9 are 3.
  const Bytes idat = ChunksOfType(file, "IDAT").at(0).data;
  EXPECT_EQ(idat[1] >> 6, 1);
  params.PNG_Compression = 9;
  EXPECT_EQ(ChunksOfType(SavePng(bitmap, params), "IDAT").at(0).data[1] >> 6, 3);

  // Filter mask 0x08: every row starts with filter byte 0.
  const Bytes raw = Inflate(idat, std::size_t{6} * 61);
  // A row is one filter byte and 20 pixels of 3 bytes, 61 bytes in all. The picture is small
  // enough for the first IDAT chunk to hold the whole stream.
  ASSERT_EQ(raw.size(), 6u * 61u);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(raw[std::size_t(y) * 61], 0) << y;
}

TEST(PngWrite, FilterSettingChoosesTheRowFilters) {
  TSWBitmap bitmap = Noise(20, 6, 10);
  struct Case {
    TIOPNGFilter filter;
    int rowFilter;  // PNG filter type each row must carry, -1 for any
  };
  // With all filters allowed the choice per row is left open, so that case only asks for a valid
  // type from 0 to 4.
  const Case cases[] = {{ioPNG_FILTER_NONE, 0}, {ioPNG_FILTER_SUB, 1}, {ioPNG_FILTER_ALL, -1}};
  for (const Case& c : cases) {
    TIOParams params;
    params.PNG_Filter = c.filter;
    const Bytes file = SavePng(bitmap, params);
    const Bytes raw = Inflate(ChunksOfType(file, "IDAT").at(0).data, std::size_t{6} * 61);
    ASSERT_EQ(raw.size(), 6u * 61u);
    for (int y = 0; y < 6; ++y) {
      const int f = raw[std::size_t(y) * 61];
      EXPECT_TRUE(c.rowFilter < 0 ? f <= 4 : f == c.rowFilter) << c.filter << " row " << y;
    }
    EXPECT_FALSE(LoadPng(file)->failed);
  }
}

TEST(PngWrite, TextPairsAsUncompressedLatin1Chunks) {
  TSWBitmap bitmap = Noise(4, 4, 11);
  TIOParams params;
  // Keys and values pair up by position. The third key has no value and the fourth is empty, so
  // neither may produce a chunk.
  params.PNG_TextKeys = {"Title", "Comment", "Extra", ""};
  params.PNG_TextValues = {"caf\xC3\xA9", "two\nlines"};  // three keys, two values
  const Bytes file = SavePng(bitmap, params);
  const std::vector<ParsedChunk> texts = ChunksOfType(file, "tEXt");
  ASSERT_EQ(texts.size(), 2u);
  // The length is given because the text holds a zero byte between keyword and value, where a
  // plain C string would end: 5 + 1 + 4 = 10. The two UTF-8 bytes of the accented letter become
  // the single Latin-1 byte E9.
  EXPECT_EQ(texts[0].data, Text(std::string("Title\0caf\xE9", 10)));
  EXPECT_EQ(texts[1].data, Text(std::string("Comment\0two\nlines", 17)));

  TempDir dir;
  WriteFileBytes(dir.File("t.png"), file);
  const PillowView pillow = ReadWithPillow(dir.File("t.png"));
  ASSERT_EQ(pillow.text.size(), 2u);
  EXPECT_EQ(pillow.text[0], (std::pair<std::string, std::string>{"Title", "caf\xC3\xA9"}));

  auto loaded = LoadPng(file);
  // Reading turns Latin-1 back into UTF-8, and the keys that were not written do not return.
  EXPECT_EQ(loaded->params.PNG_TextKeys, (TIOStringList{"Title", "Comment"}));
  EXPECT_EQ(loaded->params.PNG_TextValues, (TIOStringList{"caf\xC3\xA9", "two\nlines"}));

  // A keyword with nothing printable is left out instead of failing the file.
  params.PNG_TextKeys = {" ", "Ok"};
  params.PNG_TextValues = {"a", "b"};
  const Bytes second = SavePng(bitmap, params);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(ChunksOfType(second, "tEXt").size(), 1u);
}

TEST(PngWrite, BackgroundRoundTripsForEveryColourType) {
  struct Case {
    const char* name;
    std::function<TSWBitmap()> make;
    int bitsPerSample, samplesPerPixel;
    TRGB background;
  };
  // The RGB background has three different channels, so a swapped order would fail. The gray ones
  // have equal channels because a gray file stores a single level.
  const Case cases[] = {
      {"RGB", [] { return Noise(8, 8, 12); }, 8, 3, TRGB{30, 20, 10}},
      {"palette", [] { return Colors(8, 8, 20, 13); }, 8, 1, TRGB{}},  // set below
      {"gray", [] { return GrayRamp24(8, 8); }, 8, 1, TRGB{77, 77, 77}},
      {"gray 16", [] { return Gray16(8, 8); }, 16, 1, TRGB{200, 200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSWBitmap bitmap = c.make();
    TIOParams params;
    params.BitsPerSample = c.bitsPerSample;
    params.SamplesPerPixel = c.samplesPerPixel;
    // A palette file can only name one of its colours.
    params.PNG_Background = std::string(c.name) == "palette" ? bitmap.Pixels(3, 3) : c.background;
    auto loaded = LoadPng(SavePng(bitmap, params));
    EXPECT_EQ(loaded->params.PNG_Background, params.PNG_Background);
  }
  // With one transparent entry, entry 0 is the background itself.
  TSWBitmap bitmap = Colors(8, 8, 20, 14);
  // At 8 by 8 the gradient reaches 112, so four pixels in the lower right corner are opaque and
  // the rest transparent.
  AddAlpha(bitmap, true);
  TIOParams params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  params.PNG_Background = TRGB{5, 6, 7};
  const Bytes file = SavePng(bitmap, params);
  // For a palette file bKGD is one byte, an index. The background needs no match among the
  // picture's colours here because the reserved entry 0 takes its colour.
  EXPECT_EQ(ChunksOfType(file, "bKGD").at(0).data, Bytes{0});
  EXPECT_EQ(LoadPng(file)->params.PNG_Background, (TRGB{5, 6, 7}));
}

// A stream that takes only its first limit bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(std::int64_t limit) : fLimit(limit) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // With a limit of 40 and 33 bytes stored, a write of 20 stores 7 and returns 7; that short
    // count is what tells the writer of the failure. The room is measured from the size, so this
    // suits writes that append.
    const std::int64_t room = std::max<std::int64_t>(0, fLimit - Size());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  std::int64_t fLimit;
};

TEST(PngWrite, FailuresSetTheAbortFlag) {
  TIOParams params;
  std::atomic<bool> aborting{false};
  TSWIOError error;
  TProgressRec progress;
  // The record points at these locals, so each later call reports into the same flag and error.
  // They stay set after a failure and must be cleared before the next attempt.
  progress.Aborting = &aborting;
  progress.Error = &error;

  TSWBitmap empty;
  TMemoryStream out;
  PNGWriteStream(out, empty, params, progress);
  EXPECT_TRUE(aborting.load());
  EXPECT_EQ(error.Status, iosInvalid);

  // The limits stop the file at different places: at its first byte, after the 33 bytes of
  // signature and IHDR, and within the pixel data. The last needs a picture that compresses badly,
  // as its rows are 12352 bytes before compression.
  for (std::int64_t limit : {0, 40, 5000}) {
    aborting = false;
    error.Clear();
    TSWBitmap noise = Noise(64, 64, 15);
    ShortStream stream(limit);
    PNGWriteStream(stream, noise, params, progress);
    EXPECT_TRUE(aborting.load()) << limit;
    EXPECT_LE(stream.Size(), limit);
    EXPECT_EQ(error.Status, iosIOError) << limit;
  }

  // A compression level zlib does not know fails in libpng, not here; libpng's words are kept.
  aborting = false;
  error.Clear();
  params.PNG_Compression = 42;
  TSWBitmap noise = Noise(8, 8, 16);
  TMemoryStream bad;
  PNGWriteStream(bad, noise, params, progress);
  EXPECT_TRUE(aborting.load());
  EXPECT_EQ(error.Status, iosInvalid);
  EXPECT_NE(error.Message.find("Error on creating PNG: "), std::string::npos) << error.Message;
}

TEST(PngWrite, ProgressReachesHundredOverAllPasses) {
  TSWBitmap bitmap = Noise(16, 10, 17);
  TIOParams params;
  params.PNG_Interlaced = true;
  std::vector<int> seen;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.OnProgress = [&](TObject*, int per) { seen.push_back(per); };
  TMemoryStream out;
  PNGWriteStream(out, bitmap, params, progress);
  ASSERT_FALSE(aborting.load());
  EXPECT_EQ(seen.back(), 100);
  // The first of 70 rows is about 1 percent. Progress counted for each pass alone would start at
  // 10 percent and fail here.
  EXPECT_LT(seen.front(), 5);  // 70 rows over seven passes
}

}  // namespace
}  // namespace sw::pngtest
