// Drawing TSWBitmap images into canvases and bitmaps: drawing at the image's own size never
// resamples, reduced 24-bit drawing goes through the filter and other formats through nearest
// neighbour, gamma, alpha flattening, aspect fitting, strips and the packed DIB.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_render.h"
#include "bitmap/sw_resample.h"
#include "platform/graphics.h"
#include "tests/bitmap/resample_test_util.h"

namespace sw {
namespace {

using testutil::Byte;
using testutil::FillNoise;
using testutil::SamePixels;

// A 24-bit canvas filled with one colour.
struct Page {
  TBitmap bitmap;
  // The 24-bit format is set before the size, and At depends on it. The fill matters as much as
  // the drawing: a test picks a fill the image cannot contain, so that a pixel left undrawn or one
  // drawn too far shows up as a difference.
  explicit Page(int w, int h, TColor fill = clWhite) {
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(w, h);
    bitmap.Canvas().Brush.Color = fill;
    bitmap.Canvas().FillRect(Rect(0, 0, w, h));
  }
  TCanvas& Canvas() { return bitmap.Canvas(); }
  // Reads the stored bytes directly, three per pixel, in the blue, green, red order of TRGB. It
  // works only while the bitmap stays pf24bit, and x and y must lie inside it because nothing is
  // range-checked here.
  TRGB At(int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * std::ptrdiff_t{x};
    return TRGB{p[0], p[1], p[2]};
  }
};

TRGB Gray(std::uint8_t v) {
  return TRGB{v, v, v};
}

constexpr TColor kRed = RGBColor(255, 0, 0);

// The canvas area at (x, y) holds exactly the pixels of image (as colours).
void ExpectDrawn(Page& page, const TSWBitmap& image, int x, int y) {
  // The comparison uses Pixels, which gives colours, so gray and 1-bit images can be checked
  // against the 24-bit page as well. ASSERT_EQ in this void helper ends the helper at the first
  // difference, giving one message instead of hundreds, but the calling test goes on. The page
  // must be large enough to hold the image at (x, y).
  for (int j = 0; j < image.Height(); ++j)
    for (int i = 0; i < image.Width(); ++i)
      ASSERT_EQ(page.At(x + i, y + j), image.Pixels(i, j)) << "at " << i << "," << j;
}

// ---- drawing at the image's own size --------------------------------------------------------

TEST(RenderToCanvas, AtTheImageSizeNeverResamplesWhateverTheFilter) {
  // A width of 37 gives rows of 111 bytes of samples, not a multiple of four, so a mistake in row
  // padding would shift the rows and be noticed.
  TSWBitmap image(37, 23, sw24RGB, 0);
  FillNoise(image, 1);
  // The projection filter is in the list because it would turn noise into pure black and white.
  // Exact equality for it shows that the filter was bypassed, not just that it changed little.
  for (const TResampleFilter f : {rfProjectBW, rfLanczos3, rfFastLinear, rfBicubic, rfNone}) {
    Page page(60, 40);
    image.RenderToCanvas(page.Canvas(), 5, 7, 37, 23, false, clWhite, 0.0, f);
    ExpectDrawn(page, image, 5, 7);
    // The image covers columns 5 to 41 and rows 7 to 29. The two probes are the pixels just left
    // of its first corner and just right of its last one, which must keep the page colour.
    EXPECT_EQ(page.At(4, 7), Gray(255)) << "filter " << f;
    EXPECT_EQ(page.At(42, 29), Gray(255)) << "filter " << f;
  }
  // The same for gray and 1-bit images, through their palettes.
  for (const TSWPixelFormat pf : {sw8g, sw1g}) {
    TSWBitmap g(19, 11, pf, 0);
    FillNoise(g, 2);
    // No gray or black-and-white pixel equals red, so any spot the drawing missed fails the
    // comparison.
    Page page(19, 11, kRed);
    g.RenderToCanvas(page.Canvas(), Rect(0, 0, 19, 11), false, clWhite, 0.0, rfLanczos3);
    ExpectDrawn(page, g, 0, 0);
  }
}

TEST(RenderToCanvas, FormatsWithoutADibAreDrawnThroughTheir24BitPixels) {
  TSWBitmap deep(13, 9, sw48RGB, 0);
  FillNoise(deep, 3);
  TSWBitmap rgb(13, 9, sw24RGB, 0);
  // The expected picture comes from the library's own conversion, so this test pins down that
  // drawing and converting agree, not what the conversion yields.
  CopyAndConvertFormat(deep, rgb);
  Page page(13, 9);
  deep.RenderToCanvas(page.Canvas(), 0, 0, 13, 9);
  ExpectDrawn(page, rgb, 0, 0);

  // Reduced: stretched by nearest neighbour in 48 bits, then shown as 24 bits.
  Page small(5, 4);
  deep.RenderToCanvas(small.Canvas(), 0, 0, 5, 4, false, clWhite, 0.0, rfLanczos3);
  // Although a Lanczos filter is requested, the expected pixels are plain picks: columns 0, 2, 5,
  // 7, 10 of 13 and rows 0, 2, 4, 6 of 9. The picks are made on the 48-bit data, but since nothing
  // is blended, picking from the converted copy gives the same colours.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) ASSERT_EQ(small.At(i, j), rgb.Pixels(i * 13 / 5, j * 9 / 4));
}

TEST(DrawToCanvas, DrawsTheImageAtItsSize) {
  TSWBitmap image(21, 8, sw24RGB, 0);
  FillNoise(image, 4);
  Page page(40, 20);
  image.DrawToCanvas(page.Canvas(), 11, 3);
  ExpectDrawn(page, image, 11, 3);
  EXPECT_EQ(page.At(10, 3), Gray(255));
}

TEST(RenderToCanvas, WithoutFilterTheCanvasStretches) {
  // Four coloured quadrants of 2 x 2 pixels enlarged five times stay four solid quadrants.
  TSWBitmap image(2, 2, sw24RGB, 0);
  const TRGB c[4] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
  // Index k runs row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right. The check
  // below inverts this, so page pixel (7, 2) must show c[0 * 2 + 1].
  for (int k = 0; k < 4; ++k) image.SetPixels_ie24RGB(k % 2, k / 2, c[k]);
  Page page(10, 10);
  image.RenderToCanvas(page.Canvas(), 0, 0, 10, 10, false, clWhite, 0.0, rfNone);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(page.At(x, y), c[(y / 5) * 2 + x / 5]);
}

// ---- reduced drawing ----------------------------------------------------------------------

TEST(RenderToCanvas, Reduced24BitImagesGoThroughTheFilterInStrips) {
  TSWBitmap image(90, 61, sw24RGB, 0);
  FillNoise(image, 5);
  for (const TResampleFilter f : {rfFastLinear, rfMitchell}) {
    TSWBitmap expected(image);
    // The expected picture is made by resampling a copy in one go, while the drawing may work
    // strip by strip. Equality therefore also proves that the strips use the same source positions
    // as the whole picture.
    expected.Resample(31, 17, f);
    Page page(40, 30);
    image.RenderToCanvas(page.Canvas(), 4, 6, 31, 17, false, clWhite, 0.0, f);
    ExpectDrawn(page, expected, 4, 6);

    // Strips of three rows (the temporary copy then lives in a file) join without a seam.
    TSWBitmap stripped(image);
    // A strip may take a quarter of this size. A row of 31 pixels takes 96 bytes, so the value is
    // 4 * 96 * 3 = 1152, a quarter is 288, and three rows fit. The 17 rows then need five full
    // strips and a last one of two rows.
    stripped.SetMinFileSize(4 * ComputeRowLen(31, 24) * 3);
    // Guards the setup: with another strip height the drawing below could still pass while no
    // longer testing the seams.
    ASSERT_EQ(RenderStripHeight(31, 17, stripped.MinFileSize()), 3);
    Page page2(40, 30);
    stripped.RenderToCanvas(page2.Canvas(), 4, 6, 31, 17, false, clWhite, 0.0, f);
    ExpectDrawn(page2, expected, 4, 6);
  }
}

TEST(RenderToCanvas, GrayImagesAreReducedByNearestNeighbourInEightBits) {
  TSWBitmap gray(90, 60, sw8g, 0);
  FillNoise(gray, 6);
  Page page(31, 17);
  gray.RenderToCanvas(page.Canvas(), 0, 0, 31, 17, false, clWhite, 0.0, rfLanczos3);
  // The integer division truncates, so the last column, 30, reads source column 2700 / 31 = 87 and
  // the last row, 16, reads row 960 / 17 = 56.
  for (int j = 0; j < 17; ++j)
    for (int i = 0; i < 31; ++i)
      ASSERT_EQ(page.At(i, j), Gray(Byte(gray, i * 90 / 31, j * 60 / 17))) << i << "," << j;
  // Drawing must not convert the image itself to another format on the way to the 24-bit page.
  EXPECT_EQ(gray.PixelFormat(), sw8g);
}

TEST(RenderToCanvas, OneBitProjectionKeepsAHairline) {
  TSWBitmap page1(100, 100, sw1g, 1);
  // Column 37 lies strictly inside the span of column 4. Neighbouring spans share their border
  // column, so a line at 30 or 40 would blacken two columns of the result instead of one.
  for (int y = 0; y < 100; ++y) page1.SetPixels_ie1g(37, y, false);
  Page page(10, 10);
  page1.RenderToCanvas(page.Canvas(), 0, 0, 10, 10, false, clWhite, 0.0, rfProjectBW);
  // Column 4 covers source columns 30..40 (c(k) = 10 k).
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(page.At(x, y), Gray(x == 4 ? 0 : 255)) << x << "," << y;
}

// ---- aspect, gamma, alpha ------------------------------------------------------------------

TEST(RenderToCanvas, MaintainARFitsAndCentresTheImage) {
  TSWBitmap image(100, 50, kRed);
  // One run without a filter and one with it, since the fitted rectangle must be the same either
  // way. The image has a single colour, so resampling cannot change it and only the position is
  // tested.
  for (const TResampleFilter f : {rfNone, rfFastLinear}) {
    Page page(80, 80);
    image.RenderToCanvas(page.Canvas(), 10, 10, 60, 60, true, clWhite, 0.0, f);
    // 60 x 30, offset (60 - 30) / 2 = 15 down.
    const TRGB red = TColor2TRGB(kRed), white = Gray(255);
    // The picture fills columns 10 to 69 and rows 25 to 54, and the probes sit on both sides of
    // its edges. Rows 24 and 55 are inside the requested rectangle but outside the fitted picture,
    // and they keep the page colour.
    EXPECT_EQ(page.At(40, 24), white);
    EXPECT_EQ(page.At(10, 25), red);
    EXPECT_EQ(page.At(69, 54), red);
    EXPECT_EQ(page.At(40, 55), white);
    EXPECT_EQ(page.At(9, 40), white);
    EXPECT_EQ(page.At(70, 40), white);
  }
}

TEST(GammaTable, FollowsThePowerRule) {
  for (const double g : {2.2, 0.45, 1.8}) {
    const TGammaTable t = GammaTable(g);
    for (int i = 0; i < 256; ++i) {
      // The exponent is the reciprocal of the gamma, so values above 1 lift the middle tones and
      // values below 1 lower them: entry 128 becomes 186 for 2.2 but 55 for 0.45. The ends stay
      // fixed because 0 and 1 are unchanged by any positive power.
      const double want = std::nearbyint(255.0 * std::pow(i / 255.0, 1.0 / g));
      ASSERT_EQ(t[i], want) << "gamma " << g << " entry " << i;
    }
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
  }
  EXPECT_EQ(GammaTable(2.2)[128], 186);  // 255 * (128/255)^(1/2.2) = 186.4...
}

TEST(RenderToCanvas, AppliesGammaToTheDrawnSamples) {
  TSWBitmap image(16, 9, sw24RGB, 0);
  FillNoise(image, 7);
  const TGammaTable t = GammaTable(2.2);
  const auto corrected = [&](TRGB c) { return TRGB{t[c.b], t[c.g], t[c.r]}; };

  Page own(16, 9);
  image.RenderToCanvas(own.Canvas(), 0, 0, 16, 9, false, clWhite, 2.2, rfFastLinear);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(own.At(x, y), corrected(image.Pixels(x, y)));

  TSWBitmap reduced(image);
  // The table is applied after the reduction, and the order shows. The truncated mean of 0 and 255
  // is 127, which gamma 2.2 turns into 186; correcting first would leave 0 and 255 as they are and
  // give 127.
  reduced.Resample(7, 4, rfFastLinear);
  Page small(7, 4);
  image.RenderToCanvas(small.Canvas(), 0, 0, 7, 4, false, clWhite, 2.2, rfFastLinear);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(small.At(x, y), corrected(reduced.Pixels(x, y)));

  // Both 0 and 1 mean that no correction takes place, so 0 must not reach the reciprocal in the
  // exponent.
  for (const double none : {0.0, 1.0}) {
    Page page(16, 9);
    image.RenderToCanvas(page.Canvas(), 0, 0, 16, 9, false, clWhite, none, rfNone);
    ExpectDrawn(page, image, 0, 0);
  }
}

// b + floor((c - b) * a / 256), per sample.
std::uint8_t Merged(int c, int b, int a) {
  // The floor matters when the colour is darker than the background: 0 over 255 at alpha 128 is
  // 255 + floor(-127.5) = 127, while truncating towards zero would give 128. As the divisor is
  // 256, alpha 255 is not quite a copy over a darker background: 90 over 0 gives 89.
  return static_cast<std::uint8_t>(b + static_cast<int>(std::floor((c - b) * a / 256.0)));
}

TEST(RenderToCanvas, FlattensAlphaOverTheBackgroundAndLeavesTheImageAlone) {
  const TRGB pixels[4] = {{0, 0, 0}, {10, 200, 30}, {250, 5, 100}, {90, 90, 90}};
  const std::uint8_t alphas[4] = {128, 64, 0, 255};
  TSWBitmap image(4, 1, sw24RGB, 0);
  for (int x = 0; x < 4; ++x) {
    image.SetPixels_ie24RGB(x, 0, pixels[x]);
    image.SetAlpha(x, 0, alphas[x]);
  }
  image.GetAlphaChannelOpt()->SetFull(false);
  // Taken before the first drawing, this copy lets the end of the test show that neither the
  // pixels nor the alpha channel were altered.
  TSWBitmap before(image);
  for (const TColor background : {clWhite, kRed}) {
    const TRGB b = TColor2TRGB(background);
    // If the first round had merged the background into the image, the second would differ: the
    // first pixel over white would go from 127 to 255 + floor(-64) = 191.
    for (int round = 0; round < 2; ++round) {  // drawing twice gives the same picture
      // The page starts black so that the pixel with alpha 0 has to be painted with the background
      // colour; over white it must come out white, not be skipped.
      Page page(4, 1, clBlack);
      image.RenderToCanvas(page.Canvas(), 0, 0, 4, 1, false, background, 0.0, rfFastLinear);
      for (int x = 0; x < 4; ++x) {
        const TRGB c = pixels[x];
        const TRGB want{Merged(c.b, b.b, alphas[x]), Merged(c.g, b.g, alphas[x]),
                        Merged(c.r, b.r, alphas[x])};
        EXPECT_EQ(page.At(x, 0), want) << "pixel " << x;
      }
    }
  }
  EXPECT_EQ(Merged(0, 255, 128), 127);
  EXPECT_TRUE(SamePixels(image, before));
  // Checked with ASSERT because the next line dereferences the pointer, and the drawing might have
  // dropped the channel.
  ASSERT_NE(image.GetAlphaChannelOpt(), nullptr);
  EXPECT_TRUE(SamePixels(*image.GetAlphaChannelOpt(), *before.GetAlphaChannelOpt()));
}

TEST(RenderToCanvas, FlattensBeforeReducing) {
  // A transparent and an opaque black pixel reduced to one over white: flattening first gives
  // the mean of white and black, (255 + 0) div 2 = 127; blending the reduced colour (0) with
  // the reduced alpha (127) would give 255 - 127 = 128 instead.
  TSWBitmap image(2, 1, sw24RGB, 0);
  image.SetAlpha(0, 0, 0);
  // Alpha 255 over white gives 255 + floor(-254.004) = 0, so the flattened pair is exactly 255 and
  // 0.
  image.SetAlpha(1, 0, 255);
  image.GetAlphaChannelOpt()->SetFull(false);
  Page page(1, 1, clBlack);
  image.RenderToCanvas(page.Canvas(), 0, 0, 1, 1, false, clWhite, 0.0, rfFastLinear);
  EXPECT_EQ(page.At(0, 0), Gray(127));
}

TEST(RenderToCanvas, EmptyImageOrRectangleDrawsNothing) {
  TSWBitmap image(5, 5, clBlack);
  TSWBitmap empty;
  // A white page under a black image makes any stray pixel visible. A zero width, a negative
  // height and an image without pixels must each be ignored without an exception.
  Page page(8, 8);
  image.RenderToCanvas(page.Canvas(), 1, 1, 0, 5);
  image.RenderToCanvas(page.Canvas(), 1, 1, 5, -3);
  empty.RenderToCanvas(page.Canvas(), 1, 1, 5, 5);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(page.At(x, y), Gray(255));
}

// ---- packed DIB and strips ----------------------------------------------------------------

TEST(PackedDib, HeaderPaletteAndBottomUpRows) {
  struct Case {
    TSWPixelFormat pf;
    int bits;
    std::size_t paletteSize;
  };
  for (const Case c :
       {Case{sw1g, 1, 2}, Case{sw8g, 8, 256}, Case{sw8p, 8, 256}, Case{sw24RGB, 24, 0}}) {
    TSWBitmap image(13, 5, c.pf, 0);
    FillNoise(image, 8);
    // A colour that is not gray proves that the image's own palette is passed on, not a gray ramp.
    if (c.pf == sw8p) image.SetPalette(3, TRGB{1, 2, 3});
    const TPackedDib dib = MakePackedDib(image, 0, 5);
    EXPECT_EQ(dib.Header.biSize, 40u);
    EXPECT_EQ(dib.Header.biWidth, 13);
    EXPECT_EQ(dib.Header.biHeight, 5);
    EXPECT_EQ(dib.Header.biPlanes, 1);
    EXPECT_EQ(dib.Header.biBitCount, c.bits);
    EXPECT_EQ(dib.Header.biCompression, 0u);
    // 200 dots per inch in pixels per metre.
    EXPECT_EQ(dib.Header.biXPelsPerMeter, std::lround(200 / 0.0254));
    EXPECT_EQ(dib.Header.biYPelsPerMeter, std::lround(200 / 0.0254));
    EXPECT_EQ(dib.Palette.size(), c.paletteSize);
    // The colour count in the header has to match the palette that follows, and is 0 for 24 bits,
    // where no palette is present.
    EXPECT_EQ(dib.Header.biClrUsed, c.paletteSize);
    if (c.pf == sw1g) {
      EXPECT_EQ(dib.Palette[0], Gray(0));
      EXPECT_EQ(dib.Palette[1], Gray(255));
    }
    if (c.pf == sw8g) {
      for (int i = 0; i < 256; ++i) EXPECT_EQ(dib.Palette[i], Gray(static_cast<std::uint8_t>(i)));
    }
    if (c.pf == sw8p) {
      EXPECT_EQ(dib.Palette[3], (TRGB{1, 2, 3}));
    }
    // The first stored row is the bottom image row.
    const std::int64_t rowLen = ComputeRowLen(13, c.bits, 32);
    // Image row r is stored at position 4 - r. Only whole bytes of samples are compared, 1, 13 or
    // 39 of them, because the padding after them carries no picture.
    for (int r = 0; r < 5; ++r)
      ASSERT_EQ(std::memcmp(dib.Bits + (4 - r) * rowLen, image.ScanLine(r), (13 * c.bits) / 8), 0);
  }
}

TEST(RenderStripHeight, FollowsTheQuarterOfMinFileSizeAndTheFortyMebibyteCap) {
  const auto rowLen24 = [](std::int64_t w) { return (w * 24 + 31) / 32 * 4; };
  struct Case {
    int w, h;
    std::int64_t minFileSize;
  };
  for (const Case c :
       {Case{311, 233, std::int64_t{1} << 40}, Case{1000, 500, 120000}, Case{100, 50, 0},
        Case{20000, 5000, std::int64_t{1} << 40}, Case{7, 3, 100}}) {
    // The cases work out to 233 rows (the whole height), 10 (30000 / 3000), 1, 699 and 1 (25 /
    // 24).
    std::int64_t want = std::min<std::int64_t>(c.h, c.minFileSize / 4 / rowLen24(c.w));
    // A strip has at least one row even when the quarter holds none, as with a size of 0;
    // otherwise the drawing could not advance.
    want = std::max<std::int64_t>(want, 1);
    while (want > 1 && rowLen24(c.w) * want > std::int64_t{40} * 1024 * 1024) --want;
    EXPECT_EQ(RenderStripHeight(c.w, c.h, c.minFileSize), want) << c.w << "x" << c.h;
  }
  // A literal result beside the computed ones: 40 MiB is 41943040 bytes, which holds 699 whole
  // rows of 60000.
  EXPECT_EQ(RenderStripHeight(20000, 5000, std::int64_t{1} << 40), 699);  // 60000-byte rows
}

// ---- other targets ------------------------------------------------------------------------

TEST(RenderToTBitmap, DrawsThroughTheBitmapsCanvas) {
  TSWBitmap image(50, 40, sw24RGB, 0);
  FillNoise(image, 9);
  TSWBitmap expected(image);
  expected.Resample(20, 16, rfHermite);
  Page page(30, 30);
  // Right and bottom are exclusive, so this rectangle is 20 x 16, the size the expected copy was
  // resampled to.
  image.RenderToTBitmap(page.bitmap, Rect(3, 2, 23, 18), rfHermite);
  ExpectDrawn(page, expected, 3, 2);
}

TEST(RenderToTSWBitmap, NeedsA24BitDestination) {
  TSWBitmap image(10, 10, sw24RGB, 0);
  for (const TSWPixelFormat pf : {sw8g, sw32RGB, sw1g, swNull}) {
    TSWBitmap dest;
    // For swNull the destination stays unallocated; an empty bitmap is refused like one of the
    // wrong format, not allocated on demand.
    if (pf != swNull) dest.Allocate(20, 20, pf, 0);
    try {
      image.RenderToTSWBitmap(dest, Rect(0, 0, 5, 5));
      ADD_FAILURE() << "no exception for format " << pf;
    } catch (const ESWException& e) {
      EXPECT_STREQ(e.what(), "Dest bitmap must be sw24RGB");
    }
  }
}

TEST(RenderToTSWBitmap, ScalesIntoTheRectangleClippedToTheDestination) {
  TSWBitmap image(60, 40, sw24RGB, 0);
  FillNoise(image, 10);
  TSWBitmap expected(image);
  expected.Resample(30, 20, rfFastLinear);
  TSWBitmap dest(50, 25, clWhite);
  image.RenderToTSWBitmap(dest, Rect(-5, 10, 25, 30), rfFastLinear);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool inside = x < 25 && y >= 10;  // columns -5 .. 24, rows 10 .. 29
      // Clipping must cut the scaled picture, not squeeze it into the visible part: destination
      // pixel (0, 10) shows column 5 of the scaled row 0, and its rows 15 to 19 fall below the
      // bottom edge.
      const TRGB want = inside ? expected.Pixels(x + 5, y - 10) : Gray(255);
      ASSERT_EQ(dest.Pixels(x, y), want) << x << "," << y;
    }
}

TEST(StretchRectTo, ScalesOneRectangleIntoAnother) {
  TSWBitmap image(60, 40, sw24RGB, 0);
  FillNoise(image, 11);
  // This constructor takes inclusive corners, while StretchRectTo takes exclusive ones, so 39 and
  // 24 here name the same area as 40 and 25 below. Resampling the cut-out on its own also shows
  // that no pixels from outside the source rectangle may blend in.
  TSWBitmap part(image, Rect(10, 5, 39, 24));  // inclusive: 30 x 20
  ASSERT_EQ(part.Width(), 30);
  part.Resample(15, 10, rfFastLinear);

  TSWBitmap dest(30, 30, clBlack);
  image.StretchRectTo(dest, Rect(10, 5, 40, 25), Rect(3, 4, 18, 14), rfFastLinear);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 3 && x < 18 && y >= 4 && y < 14;
      ASSERT_EQ(dest.Pixels(x, y), inside ? part.Pixels(x - 3, y - 4) : Gray(0)) << x << "," << y;
    }

  // An empty destination is allocated here, unlike in RenderToTSWBitmap. It becomes just large
  // enough to reach the right and bottom of the target rectangle, 18 x 14, and the picture still
  // starts at (3, 4).
  TSWBitmap fresh;
  image.StretchRectTo(fresh, Rect(10, 5, 40, 25), Rect(3, 4, 18, 14), rfFastLinear);
  EXPECT_EQ(fresh.Width(), 18);
  EXPECT_EQ(fresh.Height(), 14);
  EXPECT_EQ(fresh.Pixels(3, 4), part.Pixels(0, 0));
}

}  // namespace
}  // namespace sw
