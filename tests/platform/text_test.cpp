// Canvas text: sizes, widths and glyph pixels against FreeType used directly on a pinned font
// file, brush behaviour, UTF-8, font lookup and caching, clipping and threads.
//
// The line is shaped, so the font's kerning applies: the texts compared with FreeType's plain
// advances have no kerned pair in DejaVu Sans (pairs checked with Pillow's raqm layout, which
// shapes with HarfBuzz on its own).

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/font_cache.h"
#include "platform/graphics.h"
#include "tests/platform/canvas_test_util.h"

namespace sw {
namespace {

using namespace sw::test;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Light hinting, outlines only: the way the canvas loads glyphs.
constexpr FT_Int32 kFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;

// The pinned font opened with FreeType alone.
class DirectFace {
 public:
  explicit DirectFace(const std::string& file) {
    if (FT_Init_FreeType(&fLibrary) || FT_New_Face(fLibrary, file.c_str(), 0, &fFace))
      throw std::runtime_error("cannot open " + file);
  }
  ~DirectFace() {
    FT_Done_Face(fFace);
    FT_Done_FreeType(fLibrary);
  }
  FT_Face operator->() const { return fFace; }
  FT_Face Get() const { return fFace; }

  double CellUnits() const { return double(fFace->ascender) - fFace->descender; }
  // The em size a font height asks for: -h itself, or the em whose line cell is h.
  int EmFor(int height) const {
    return height < 0 ? -height : int(std::lround(height * fFace->units_per_EM / CellUnits()));
  }
  int CellFor(int height) const {
    return height > 0 ? height : int(std::lround(-height * CellUnits() / fFace->units_per_EM));
  }
  int AscentFor(int height) const {
    const double scale = height > 0 ? height / CellUnits() : -height / double(fFace->units_per_EM);
    return int(std::lround(fFace->ascender * scale));
  }

  std::int64_t Advances(int em, const std::u32string& text) {
    FT_Set_Pixel_Sizes(fFace, 0, FT_UInt(em));
    std::int64_t sum = 0;
    for (char32_t c : text) {
      EXPECT_EQ(FT_Load_Glyph(fFace, FT_Get_Char_Index(fFace, c), kFlags), 0);
      sum += fFace->glyph->advance.x;
    }
    return sum;
  }

 private:
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
};

void PinDejaVu(TCanvas& canvas, int height) {
  canvas.Font.FileName = kDejaVu;
  canvas.Font.Height = height;
  canvas.Font.Style = 0;
}

TEST(Text, WidthAndHeightFollowFreeTypeAndTheHeightSignRule) {
  DirectFace face(kDejaVu);
  struct Case {
    int height;
    std::string text;
    std::u32string codes;
  };
  const Case cases[] = {
      {-12, "Sheetwright contact sheet 0123", U"Sheetwright contact sheet 0123"},
      {-21, "Sheetwright contact sheet 0123", U"Sheetwright contact sheet 0123"},
      {-9, "IMG_2041.JPG", U"IMG_2041.JPG"},
      {-21, "Söße – café ÿ", U"Söße – café ÿ"},
      {14, "Wide WWW mmm", U"Wide WWW mmm"},  // a cell of 14 pixels
      {25, "Sheetwright", U"Sheetwright"},
      {-12, "", U""},
  };
  auto bmp = MakeBitmap(pf24bit, 4, 4);
  TCanvas& canvas = bmp->Canvas();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.text);
    PinDejaVu(canvas, c.height);
    const int em = face.EmFor(c.height);
    EXPECT_EQ(canvas.TextWidth(c.text), int((face.Advances(em, c.codes) + 32) >> 6));
    EXPECT_EQ(canvas.TextHeight(c.text), face.CellFor(c.height));
    EXPECT_EQ(canvas.TextExtent(c.text), (TSize{canvas.TextWidth(c.text), face.CellFor(c.height)}));
  }
  // A kerned pair is closer than its two letters apart.
  PinDejaVu(canvas, -21);
  EXPECT_LT(canvas.TextWidth("AV"), canvas.TextWidth("A") + canvas.TextWidth("V"));
  // A positive height is the whole cell; a negative one only the em, so the cell is larger.
  PinDejaVu(canvas, 20);
  EXPECT_EQ(canvas.TextHeight("x"), 20);
  PinDejaVu(canvas, -20);
  EXPECT_GT(canvas.TextHeight("x"), 20);
  // Height 0 is the default size.
  PinDejaVu(canvas, 0);
  const int zero = canvas.TextWidth("default size");
  PinDejaVu(canvas, -11);
  EXPECT_EQ(zero, canvas.TextWidth("default size"));
}

// The glyphs of a line: FreeType's own bitmaps, glyph after glyph, baseline at y + ascent, give
// the rows and (within the pixel that kerning and the renderer's rounding may move a glyph) the
// columns of the ink. Coverage a is blended as (font a + under (255 - a) + 127) / 255, which a
// black-on-white drawing of the same line shows as the gray 255 - a.
TEST(Text, GlyphCoverageIsBlendedInTheFontColour) {
  DirectFace face(kDejaVu);
  const int height = -21, x0 = 5, y0 = 4;
  const std::u32string codes = U"AVg|";
  const int w = 70, h = 30;
  FT_Set_Pixel_Sizes(face.Get(), 0, FT_UInt(face.EmFor(height)));
  const int baseline = y0 + face.AscentFor(height);
  int modelLeft = w, modelRight = 0, modelTop = h, modelBottom = 0;
  std::int64_t pen = std::int64_t(x0) * 64;
  for (char32_t c : codes) {
    ASSERT_EQ(FT_Load_Glyph(face.Get(), FT_Get_Char_Index(face.Get(), c), kFlags), 0);
    FT_GlyphSlot slot = face->glyph;
    ASSERT_EQ(FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT), 0);
    const int left = int((pen + 32) >> 6) + slot->bitmap_left;
    modelLeft = std::min(modelLeft, left);
    modelRight = std::max(modelRight, left + int(slot->bitmap.width));
    modelTop = std::min(modelTop, baseline - slot->bitmap_top);
    modelBottom = std::max(modelBottom, baseline - slot->bitmap_top + int(slot->bitmap.rows));
    pen += slot->advance.x;
  }
  const auto draw = [&](TColor font, TColor under) {
    auto bmp = MakeBitmap(pf24bit, w, h);
    TCanvas& canvas = bmp->Canvas();
    canvas.Brush.Color = under;
    canvas.FillRect(Rect(0, 0, w, h));
    PinDejaVu(canvas, height);
    canvas.Font.Color = font;
    canvas.Brush.Style = bsClear;
    canvas.TextOut(x0, y0, "AVg|");
    return bmp;
  };
  const auto gray = draw(clBlack, clWhite);
  const TRGB font{0xC0, 0x80, 0x20}, under{0x10, 0xE0, 0x90};
  const auto coloured = draw(TRGB2TColor(font), TRGB2TColor(under));
  int left = w, right = 0, top = h, bottom = 0, partial = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = 255 - GetGValue(Pixel(*gray, x, y));
      if (a == 0) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
      partial += a != 255;
      const auto mix = [a](int f, int u) { return (f * a + u * (255 - a) + 127) / 255; };
      const TColor c = Pixel(*coloured, x, y);
      ASSERT_NEAR(GetRValue(c), mix(font.r, under.r), 1) << x << "," << y;
      ASSERT_NEAR(GetGValue(c), mix(font.g, under.g), 1) << x << "," << y;
      ASSERT_NEAR(GetBValue(c), mix(font.b, under.b), 1) << x << "," << y;
    }
  EXPECT_GT(partial, 20) << "the glyphs are anti-aliased";
  EXPECT_EQ(top, modelTop);
  EXPECT_EQ(bottom, modelBottom);
  EXPECT_NEAR(left, modelLeft, 1);
  EXPECT_NEAR(right, modelRight, 2);
  TBitmap probe;
  PinDejaVu(probe.Canvas(), height);
  probe.Canvas().TextOut(x0, y0, "AVg|");
  EXPECT_EQ(probe.Canvas().PenPos(), (TPoint{x0 + probe.Canvas().TextWidth("AVg|"), y0}));
}

TEST(Text, ASolidBrushFillsTheCellAClearOneLeavesIt) {
  for (TBrushStyle style : {bsSolid, bsClear}) {
    SCOPED_TRACE(style);
    auto bmp = MakeBitmap(pf24bit, 60, 30);
    TCanvas& canvas = bmp->Canvas();
    PinDejaVu(canvas, -16);
    canvas.Font.Color = clBlack;
    canvas.Brush.Color = RGBColor(255, 0, 0);
    canvas.Brush.Style = style;
    canvas.TextOut(3, 2, "Hi");
    const TSize cell = canvas.TextExtent("Hi");
    int inked = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x) {
        const TColor c = Pixel(*bmp, x, y);
        const bool inCell = x >= 3 && x < 3 + cell.cx && y >= 2 && y < 2 + cell.cy;
        if (!inCell) {
          ASSERT_EQ(c, clWhite) << x << "," << y;
        } else if (style == bsSolid) {  // between the red brush and the black text
          ASSERT_EQ(GetGValue(c), 0) << x << "," << y;
          ASSERT_EQ(GetBValue(c), 0) << x << "," << y;
        } else {  // between white and black
          ASSERT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c));
        }
        inked += inCell && GetRValue(c) < 128;
      }
    EXPECT_GT(inked, 15);
  }
}

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFFz", "a" + r + "z"},           {"a\xE2\x80", "a" + r + r},  // cut short
      {"\xC0\xAFx", r + r + "x"},                                       // overlong
      {"\xED\xA0\x80", r + r + r},                                      // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                              // beyond U+10FFFF
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                                 // a good one stays
  };
  auto bmp = MakeBitmap(pf24bit, 4, 4);
  PinDejaVu(bmp->Canvas(), -15);
  for (const auto& [bad, good] : cases) {
    EXPECT_EQ(bmp->Canvas().TextWidth(bad), bmp->Canvas().TextWidth(good));
    EXPECT_GT(bmp->Canvas().TextWidth(bad), 0);
  }
}

TEST(Text, FamilyNamesResolveToInstalledScalableFonts) {
  const std::pair<std::string, int> names[] = {
      {"Tahoma", 0}, {"Tahoma", fsBold}, {"Arial", 0}, {"No Such Family 7", 0}, {"", 0}};
  for (const auto& [name, style] : names) {
    SCOPED_TRACE(name);
    const FontLocation found = ResolveFontName(name, style);
    ASSERT_TRUE(std::filesystem::exists(found.File)) << found.File;
    EXPECT_EQ(ResolveFontName(name, style), found);
    DirectFace face(found.File);
    EXPECT_TRUE(FT_IS_SCALABLE(face.Get()));
    if (style & fsBold) {
      EXPECT_TRUE(face->style_flags & FT_STYLE_FLAG_BOLD) << found.File;
    }
  }
  auto bmp = MakeBitmap(pf24bit, 4, 4);
  TCanvas& canvas = bmp->Canvas();
  canvas.Font.Name = "Tahoma";
  canvas.Font.Height = -12;
  const int regular = canvas.TextWidth("Contact sheet");
  canvas.Font.Style = fsBold;
  EXPECT_GT(canvas.TextWidth("Contact sheet"), regular);
}

int InkOf(TBitmap& bmp) {
  int ink = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) ink += 255 - GetGValue(Pixel(bmp, x, y));
  return ink;
}

TEST(Text, BoldOfAPinnedRegularFileIsMadeHeavier) {
  auto regular = MakeBitmap(pf24bit, 120, 30);
  auto bold = MakeBitmap(pf24bit, 120, 30);
  PinDejaVu(regular->Canvas(), -18);
  PinDejaVu(bold->Canvas(), -18);
  bold->Canvas().Font.Style = fsBold;
  regular->Canvas().TextOut(2, 2, "Heading");
  bold->Canvas().TextOut(2, 2, "Heading");
  EXPECT_GT(InkOf(*bold), InkOf(*regular) * 11 / 10);
}

TEST(Text, AMissingPinnedFileFailsCleanly) {
  auto bmp = MakeBitmap(pf24bit, 4, 4);
  bmp->Canvas().Font.FileName = "/nonexistent/font.ttf";
  EXPECT_THROW(bmp->Canvas().TextWidth("x"), std::runtime_error);
  EXPECT_THROW(bmp->Canvas().TextOut(0, 0, "x"), std::runtime_error);
  bmp->Canvas().Font.FileName = SW_SOURCE_DIR "/CMakeLists.txt";  // not a font
  EXPECT_THROW(bmp->Canvas().TextWidth("x"), std::runtime_error);
}

std::string Render(const std::string& file, int height, const std::string& text) {
  auto bmp = MakeBitmap(pf24bit, 160, 30);
  bmp->Canvas().Font.FileName = file;
  bmp->Canvas().Font.Height = height;
  bmp->Canvas().TextOut(1, 1, text);
  const TDibView dib = bmp->Dib();
  return std::string(reinterpret_cast<const char*>(dib.Bits), std::size_t(bmp->RowLen() * 30));
}

// Once a face is loaded its file is not needed again: drawing goes on after the file is gone,
// for new canvases and for new sizes of the same file.
TEST(Text, DrawingDoesNotReopenTheFontFile) {
  const auto copy = std::filesystem::path(testing::TempDir()) / "canvas_pinned_font.ttf";
  std::filesystem::copy_file(kDejaVu, copy, std::filesystem::copy_options::overwrite_existing);
  auto keep = MakeBitmap(pf24bit, 4, 4);  // holds the face while the file disappears
  keep->Canvas().Font.FileName = copy.string();
  keep->Canvas().Font.Height = -13;
  EXPECT_GT(keep->Canvas().TextWidth("loaded"), 0);
  std::filesystem::remove(copy);
  EXPECT_EQ(Render(copy.string(), -13, "after removal"), Render(kDejaVu, -13, "after removal"));
  EXPECT_EQ(Render(copy.string(), -17, "another size"), Render(kDejaVu, -17, "another size"));
}

TEST(Text, TextClipsLikeOnALargerBitmapInEveryFormat) {
  const DrawOp draw = [](TCanvas& c, int dx, int dy) {
    PinDejaVu(c, -20);
    c.Font.Color = RGBColor(20, 40, 200);
    c.Brush.Color = RGBColor(250, 240, 100);
    c.TextOut(-9 + dx, -7 + dy, "Wg");  // cut at the left and top
    c.TextOut(28 + dx, 12 + dy, "yW");  // cut at the right and bottom
    c.Brush.Style = bsClear;
    c.TextOut(-30 + dx, 8 + dy, "long line of text across");
  };
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(pf);
    ExpectClippedLikeUnclipped(pf, 40, 22, draw);
  }
}

TEST(Text, ThreadsDrawingTheSameFontsGetTheSameResult) {
  const std::vector<std::pair<int, std::string>> lines = {
      {-12, "IMG_0001.JPG"}, {-21, "Page 2 of the sheet"}, {-9, "tiny text é"}, {16, "cell 16"}};
  std::vector<std::string> expected;
  for (const auto& [height, text] : lines) expected.push_back(Render(kDejaVu, height, text));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round)
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const std::size_t k = (i + std::size_t(t)) % lines.size();
          mismatches[t] += Render(kDejaVu, lines[k].first, lines[k].second) != expected[k];
        }
    });
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// --- A picture to look at -------------------------------------------------------------------

// Binary PPM (P6): rows top-down, R, G, B.
void WritePpm(const TBitmap& bmp, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << bmp.Width() << " " << bmp.Height() << "\n255\n";
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor c = Pixel(bmp, x, y);
      const char rgb[] = {char(GetRValue(c)), char(GetGValue(c)), char(GetBValue(c))};
      out.write(rgb, 3);
    }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two lines in the window's fonts, 12 and 21 pixels, written as PNG through ImageMagick. The PNG
// read back through ImageMagick must give our pixels, and each text cell must carry ink.
TEST(Text, SampleLinesSurviveAPngRoundTrip) {
  auto bmp = MakeBitmap(pf24bit, 420, 60);
  TCanvas& canvas = bmp->Canvas();
  canvas.Font.Name = "Tahoma";
  struct Line {
    int height, y;
    const char* text;
  };
  const Line sample[] = {{-12, 6, "IMG_2041.JPG  Größe 12 px: The quick brown fox jumps"},
                         {-21, 26, "Contact sheet 21 px: Heading ÄÖÜ"}};
  for (const Line& line : sample) {
    canvas.Font.Height = line.height;
    canvas.TextOut(8, line.y, line.text);
    const TSize cell = canvas.TextExtent(line.text);
    int ink = 0;
    for (int y = line.y; y < line.y + cell.cy; ++y)
      for (int x = 8; x < 8 + cell.cx; ++x) ink += GetGValue(Pixel(*bmp, x, y)) < 100;
    EXPECT_GT(ink, cell.cx) << line.text;
  }
  const std::string dir = testing::TempDir();
  const std::string ppm = dir + "canvas_text_sample.ppm";
  const std::string png = dir + "canvas_text_sample.png";
  WritePpm(*bmp, ppm);
  if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "no ImageMagick";
  ASSERT_EQ(std::system(("/usr/bin/convert " + ppm + " " + png).c_str()), 0);
  const std::string back = dir + "canvas_text_back.ppm";
  ASSERT_EQ(std::system(("/usr/bin/convert " + png + " -depth 8 " + back).c_str()), 0);
  EXPECT_EQ(ReadFile(back), ReadFile(ppm));
  std::printf("sample picture: %s\n", png.c_str());
}

}  // namespace
}  // namespace sw
