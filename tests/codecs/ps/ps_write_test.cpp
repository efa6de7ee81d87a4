// The PostScript writer: the document's lines and comments, and every kind of page rendered
// back by Ghostscript, pixel for pixel where the data is lossless and the paper in points is the
// image at 72 dpi, by PSNR for JPEG, and at the place and size of the fitting on A4 and Letter.

#include <gtest/gtest.h>

#include <cctype>

#include "tests/codecs/ps/ps_test_util.h"

namespace sw::pstest {
namespace {

// Saves bitmaps through the front end into a directory of its own and renders them back. The
// codecs are registered once for the suite, while the check for Ghostscript runs before each test
// and skips it when the program is missing, even where the test looks only at text.
class PSWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCodecs(); }

  void SetUp() override {
    if (!HasGhostscript()) GTEST_SKIP() << "Ghostscript missing";
  }

  // Saves bitmap through the front end with paper and compression; answers the file's path.
  std::string Save(const TSWBitmap& bitmap, int paperW, int paperH, TIOPSCompression c,
                   const std::string& name = "out.ps") {
    // The front end gets a copy, so the caller's bitmap stays untouched as the reference for the
    // comparison.
    TSWBitmap copy;
    copy.Assign(bitmap);
    TImageIO io(copy);
    io.Params().PS_PaperWidth = paperW;
    io.Params().PS_PaperHeight = paperH;
    io.Params().PS_Compression = c;
    const std::string path = dir.File(name);
    io.SaveToFile(path);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The path is returned even after a failed save.
    EXPECT_FALSE(io.Aborting()) << io.LastError().Message;
    return path;
  }

  // googletest builds a new fixture for each test, so files are not shared between tests; within
  // one test, saves under the same name replace each other.
  test::TTempDir dir;
};

// Splits at CR LF only. A lone CR or LF stays inside its line, where the check for printable
// characters in the header test catches it. A break at the very end adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// "%%CreationDate: Mon Dec 21 07:12:05 2026": English names, two-digit fields.
bool IsCreationDate(const std::string& line) {
  const std::string prefix = "%%CreationDate: ";
  // The exact length of 24 characters after the prefix is what makes all the fixed positions below
  // valid.
  if (line.rfind(prefix, 0) != 0 || line.size() != prefix.size() + 24) return false;
  const std::string d = line.substr(prefix.size());
  const std::string days = "SunMonTueWedThuFriSat", months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  auto digits = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(d[i]))) return false;
    return true;
  };
  // A name counts only at a multiple of three, so "unM", found at position 1, is refused. The
  // separate npos test is needed because npos, being 2^64 - 1 or 2^32 - 1, is itself divisible by
  // 3.
  return days.find(d.substr(0, 3)) % 3 == 0 && days.find(d.substr(0, 3)) != std::string::npos &&
         months.find(d.substr(4, 3)) % 3 == 0 && months.find(d.substr(4, 3)) != std::string::npos &&
         d[3] == ' ' && d[7] == ' ' && digits(8, 2) && d[10] == ' ' && digits(11, 2) &&
         d[13] == ':' && digits(14, 2) && d[16] == ':' && digits(17, 2) && d[19] == ' ' &&
         digits(20, 4);
}

TEST_F(PSWriter, WritesTheHeaderAndPageLinesOfAColourPage) {
  // Fax coding is asked for a colour picture, yet the lines expected below name the run-length
  // filter: the fax choices apply to 1-bit pictures.
  const std::string ps = Save(ColourPattern(1920, 1080), 595, 842, ioPS_G4FAX);
  const std::string text = ReadText(ps);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), 30u);
  const std::vector<std::string> head(lines.begin(), lines.begin() + 22);
  EXPECT_EQ(head[0], "%!PS-Adobe-3.0");
  EXPECT_EQ(head[1], "%%Creator: Sheetwright");
  EXPECT_EQ(head[2], "%%Title: No Title");
  EXPECT_TRUE(IsCreationDate(head[3])) << head[3];
  auto channel = [](const char* c) {
    return std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + c +
           "str readstring pop}";
  };
  // The width limits the fit: 1080 * 595 / 1920 = 334.7, rounded to 335. The origin moves up to
  // the paper's top edge and the negative height draws downwards from there. The bounding box ends
  // one point short of the paper on each axis. Each of the three procedures reads one row of one
  // channel into its own string, and "true 3" tells colorimage that the three channels have
  // separate sources.
  const std::vector<std::string> rest = {"%%DocumentData: Clean7Bit",
                                         "%%LanguageLevel: 2",
                                         "%%Pages: 1     ",
                                         "%%BoundingBox: 0 0 594 841",
                                         "%%EndComments",
                                         "%%Page: 1 1",
                                         "0 842 translate",
                                         "595 -335 scale",
                                         "1920 1080 8",
                                         "[ 1920 0 0 1080 0 0 ]",
                                         "/rstr 1920 string def",
                                         "/gstr 1920 string def",
                                         "/bstr 1920 string def",
                                         channel("r"),
                                         channel("g"),
                                         channel("b"),
                                         "true 3"};
  EXPECT_EQ(std::vector<std::string>(head.begin() + 4, head.begin() + 21), rest);
  // The count of %%BeginData takes a reader from the end of its line to %%EndData.
  const std::string begin = "%%BeginData:      ", bytes = " ASCII Bytes";
  ASSERT_EQ(head[21].rfind(begin, 0), 0u) << head[21];
  ASSERT_EQ(head[21].substr(head[21].size() - bytes.size()), bytes);
  // The counted bytes begin after the CR LF of the %%BeginData line, hence the + 2.
  const std::size_t dataAt = text.find(head[21]) + head[21].size() + 2;
  // stoul skips the padding before the number and stops at the space after it.
  const std::size_t n = std::stoul(head[21].substr(begin.size()));
  // The count includes the operator's own line, not just the encoded pixels.
  EXPECT_EQ(text.substr(dataAt, 12), "colorimage\r\n");
  EXPECT_EQ(text.substr(dataAt + n), "%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n");
  // 3 pieces per row, each closed.
  std::size_t pieces = 0;
  // '~' is not a digit of ASCII85, so this sequence can only be the end of a piece.
  for (std::size_t at = text.find("~>\r\n"); at != std::string::npos;
       at = text.find("~>\r\n", at + 1))
    ++pieces;
  EXPECT_EQ(pieces, 3u * 1080);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 255u);
    for (char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "7-bit clean";
  }
  EXPECT_TRUE(GhostscriptAccepts(ps));
}

// Paper of the image's size in points rendered at 72 dpi: one device pixel per image pixel.
TEST_F(PSWriter, LosslessPagesRenderPixelForPixel) {
  struct Case {
    const char* what;
    TSWBitmap bitmap;
    TIOPSCompression compression;
  };
  TSWBitmap gray = ColourPattern(61, 40);
  // The gray case is reduced before it is saved, so the reference is the gray picture and not the
  // coloured pattern it came from.
  gray.SetPixelFormat(sw8g);
  std::vector<Case> cases;
  cases.push_back({"RGB", ColourPattern(97, 61), ioPS_RLE});
  cases.push_back({"gray, written as colour", std::move(gray), ioPS_RLE});
  cases.push_back({"wide", ColourPattern(700, 3), ioPS_RLE});
  cases.push_back({"tall", ColourPattern(2, 500), ioPS_RLE});
  cases.push_back({"1 x 1", ColourPattern(1, 1), ioPS_RLE});
  cases.push_back({"A4 sized", ColourPattern(595, 842), ioPS_RLE});
  cases.push_back({"1-bit run-length", BilevelPattern(203, 77), ioPS_RLE});
  cases.push_back({"1-bit, JPEG asked: run-length", BilevelPattern(64, 9), ioPS_JPEG});
  cases.push_back({"1-bit 1 x 1", BilevelPattern(1, 1), ioPS_RLE});
  cases.push_back({"1-bit wide", BilevelPattern(1001, 2), ioPS_RLE});
  cases.push_back({"1-bit G4 fax", BilevelPattern(203, 77), ioPS_G4FAX});
  cases.push_back({"1-bit G3 2-D fax", BilevelPattern(203, 77), ioPS_G3FAX2D});
  cases.push_back({"1-bit G4 1 x 1", BilevelPattern(1, 1), ioPS_G4FAX});
  cases.push_back({"1-bit G4 wide", BilevelPattern(1001, 2), ioPS_G4FAX});
  cases.push_back({"1-bit G3 tall", BilevelPattern(9, 600), ioPS_G3FAX2D});
  cases.push_back({"1-bit G4 letter sized", BilevelPattern(612, 792), ioPS_G4FAX});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int w = c.bitmap.Width(), h = c.bitmap.Height();
    // The paper takes the image's own size, so the fitting scales by exactly 1 and no resampling
    // can hide or cause a difference.
    const std::string ps = Save(c.bitmap, w, h, c.compression);
    ASSERT_TRUE(GhostscriptAccepts(ps));
    const std::vector<TPixels> pages = RenderPages(ps, 72, w, h, dir);
    // Fatal, because pages[0] below needs the page to exist.
    ASSERT_EQ(pages.size(), 1u);
    TSWBitmap expected;
    expected.Assign(c.bitmap);
    // PixelsOf reads 1-bit and 24-bit rows only, so gray is widened to three equal channels;
    // Ghostscript's output is compared in the same form.
    if (expected.PixelFormat() != sw1g) expected.SetPixelFormat(sw24RGB);
    EXPECT_EQ(FirstDifference(PixelsOf(expected), pages[0]), "");
  }
}

TEST_F(PSWriter, FaxPagesDeclareTheirCodingAndPadTheDataToWholeGroups) {
  struct Case {
    TIOPSCompression compression;
    const char* k;
  };
  // In the CCITT filter a negative K means pure two-dimensional Group 4 coding, a positive one
  // Group 3 with one- and two-dimensional rows mixed.
  for (const Case& c : {Case{ioPS_G4FAX, "-1"}, Case{ioPS_G3FAX2D, "1"}}) {
    SCOPED_TRACE(c.k);
    // A width of 50 is 6 * 8 + 2, so the rows do not end on a byte boundary.
    const std::string text = ReadText(Save(BilevelPattern(50, 7), 595, 842, c.compression));
    // Searched as one piece, so the order and spacing of the dictionary are fixed along with its
    // values and with the lines before and after it.
    EXPECT_NE(text.find("\r\n50 7 1\r\n[ 50 0 0 7 0 0 ]\r\ncurrentfile /ASCII85Decode filter "
                        "<< /K " +
                        std::string(c.k) +
                        " /BlackIs1 true /Columns 50 /Rows 7 /EndOfLine false /Uncompressed true "
                        "/EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter\r\n"
                        "%%BeginData:"),
              std::string::npos);
    EXPECT_NE(text.find("\r\nimage\r\n"), std::string::npos);
    // Whole groups of four bytes: no group of fewer than five characters before "~>".
    const std::size_t end = text.find("~>\r\n%%EndData");
    ASSERT_NE(end, std::string::npos);
    // 9 is the length of the searched text, five letters and two line ends, so counting starts at
    // the first encoded character.
    const std::size_t start = text.find("\r\nimage\r\n") + 9;
    std::size_t chars = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (text[i] == '\r' || text[i] == '\n') continue;
      // A 'z' stands for four bytes, as five characters do. Six bytes of data, for instance, would
      // count 5 + 3 = 8 and leave a remainder of 3.
      chars += text[i] == 'z' ? 5 : 1;
    }
    EXPECT_EQ(chars % 5, 0u);
  }
}

TEST_F(PSWriter, JPEGPagesRenderWithinTheLossOfTheirQuality) {
  const TSWBitmap photo = PhotoLike(320, 200);
  const std::string ps = Save(photo, 320, 200, ioPS_JPEG);
  const std::string text = ReadText(ps);
  // "false 3" tells colorimage that one source delivers all three channels interleaved, unlike the
  // three procedures of a run-length page.
  EXPECT_NE(text.find("currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\nfalse 3\r\n"),
            std::string::npos);
  ASSERT_TRUE(GhostscriptAccepts(ps));
  const std::vector<TPixels> pages = RenderPages(ps, 72, 320, 200, dir);
  ASSERT_EQ(pages.size(), 1u);
  // Quality 80 on a smooth picture.
  EXPECT_GT(PSNR(PixelsOf(photo), pages[0]), 32.0);
}

// A solid picture fitted into A4 and Letter lands at the top left with the fitted size.
TEST_F(PSWriter, FitsThePictureIntoThePaperFromTheTopLeftCorner) {
  struct Case {
    int w, h, paperW, paperH;
    TIOPSCompression compression;
    int fitW, fitH;
  };
  // The tighter side decides the scale and the other follows: 640 x 480 on A4 takes the full
  // width, and 480 * 595 / 640 = 446.25 gives 446. 300 x 900 on Letter takes the full height, and
  // 300 * 792 / 900 = 264. The 1 x 1 picture shows that small ones are enlarged.
  const std::vector<Case> cases = {
      {640, 480, 595, 842, ioPS_RLE, 595, 446},     // A4, wide picture
      {300, 900, 612, 792, ioPS_RLE, 264, 792},     // Letter, tall picture
      {2000, 3000, 612, 792, ioPS_JPEG, 528, 792},  // larger than the paper
      {1, 1, 595, 842, ioPS_RLE, 595, 595},         // 1 x 1
      {10, 5, 595, 842, ioPS_RLE, 595, 298},        // 297.5 rounds to the even 298
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " on " +
                 std::to_string(c.paperW) + "x" + std::to_string(c.paperH));
    TSWBitmap red(c.w, c.h, sw24RGB);
    // The colour value keeps red in its lowest byte, so 0x0000FF is pure red.
    red.Fill(TColor(0x0000FF));
    const std::string ps = Save(red, c.paperW, c.paperH, c.compression);
    const std::string text = ReadText(ps);
    EXPECT_NE(
        text.find("\r\n" + std::to_string(c.fitW) + " -" + std::to_string(c.fitH) + " scale\r\n"),
        std::string::npos);
    const std::vector<TPixels> pages = RenderPages(ps, 72, c.paperW, c.paperH, dir);
    ASSERT_EQ(pages.size(), 1u);
    const TPixels& p = pages[0];
    // The limits are loose because the JPEG case does not bring back the exact colour.
    auto isRed = [](TRGB8 q) { return q.R > 200 && q.G < 60 && q.B < 60; };
    auto isWhite = [](TRGB8 q) { return q.R > 250 && q.G > 250 && q.B > 250; };
    EXPECT_TRUE(isRed(p.At(0, 0)));
    // The last pixel inside the fitted size is red and the first one outside it, tested below, is
    // white, which pins the edge to one pixel.
    EXPECT_TRUE(isRed(p.At(c.fitW - 1, c.fitH - 1)));
    // When the picture fills the width there is no pixel beside it, and At would silently read the
    // start of the next row.
    if (c.fitW < c.paperW) {
      EXPECT_TRUE(isWhite(p.At(c.fitW, 0)));
    }
    // With the full height used, row fitH would lie past the end of the data.
    if (c.fitH < c.paperH) {
      EXPECT_TRUE(isWhite(p.At(0, c.fitH)));
    }
  }
}

TEST_F(PSWriter, ATitleCannotEndItsCommentLine) {
  struct Case {
    std::string title;
    std::string line;
  };
  // Each control character becomes one space, so CR LF leaves two. A title with bytes outside
  // ASCII is written as a PostScript string in parentheses, with those bytes in octal and its own
  // parentheses escaped. The long title is cut to 246 characters, which with the 9 of "%%Title: "
  // makes a line of 255.
  const std::vector<Case> cases = {
      {"Sheet 1\r\nshowpage\n%%EOF", "%%Title: Sheet 1  showpage %%EOF"},
      {"tab\tand\x01", "%%Title: tab and "},
      {"Caf\xC3\xA9 (1)", "%%Title: (Caf\\303\\251 \\(1\\))"},
      {"\xE2\x80\x8B\nx", "%%Title: (\\342\\200\\213 x)"},
      {std::string(400, 'a'), "%%Title: " + std::string(246, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TSWBitmap bitmap = ColourPattern(8, 8);
    TImageIO io(bitmap);
    io.Params().PS_Title = c.title;
    const std::string ps = dir.File("title.ps");
    io.SaveToFile(ps);
    const std::vector<std::string> lines = Lines(ReadText(ps));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.line);
    // The date following directly shows that the title took up exactly one line.
    EXPECT_EQ(lines[3].rfind("%%CreationDate: ", 0), 0u);
    EXPECT_TRUE(GhostscriptAccepts(ps));
  }
}

TEST_F(PSWriter, ASaveStoppedByItsProgressHandlerLeavesNoFile) {
  TSWBitmap bitmap = ColourPattern(50, 400);
  TImageIO io(bitmap);
  io.Params().PS_Compression = ioPS_RLE;
  int reports = 0;
  io.OnProgress = [&](TObject*, int per) {
    // The count rises only once 30 percent is reached, so the abort is requested a single time, at
    // the first such report.
    if (per >= 30 && ++reports == 1) io.SetAborting(true);
  };
  const std::string ps = dir.File("stopped.ps");
  io.SaveToFile(ps);
  // The flag is still set after SaveToFile returns; that is how a caller learns that the save was
  // stopped.
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(std::filesystem::exists(ps));
}

TEST_F(PSWriter, APaperSizeSetsThePaperInPoints) {
  TSWBitmap bitmap = ColourPattern(20, 10);
  TImageIO io(bitmap);
  io.Params().SetPS_PaperSize(iopLetter);
  EXPECT_EQ(io.Params().PS_PaperSize(), iopLetter);
  const std::string ps = dir.File("letter.ps");
  io.SaveToFile(ps);
  const std::string text = ReadText(ps);
  // Letter is 612 x 792 points and the box ends one point short on both axes. The 20 x 10 picture
  // fills the width, so its height is 612 * 10 / 20 = 306.
  EXPECT_NE(text.find("\r\n%%BoundingBox: 0 0 611 791\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n0 792 translate\r\n612 -306 scale\r\n"), std::string::npos);
}

TEST_F(PSWriter, APaperOfNoSizeFailsWithItsReasonAndLeavesNoFile) {
  // One side is invalid at a time, zero and then negative, so width and height are each shown to
  // be checked on their own.
  for (const auto& [w, h] : {std::pair{0, 842}, std::pair{595, -1}}) {
    TSWBitmap bitmap = ColourPattern(4, 4);
    TImageIO io(bitmap);
    io.Params().PS_PaperWidth = w;
    io.Params().PS_PaperHeight = h;
    const std::string ps = dir.File("nopaper.ps");
    io.SaveToFile(ps);
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.LastError().Message.find("a paper size below 1 point"), std::string::npos)
        << io.LastError().Message;
    EXPECT_FALSE(std::filesystem::exists(ps));
  }
}

TEST_F(PSWriter, TheExtensionsPSAndEPSWriteADocument) {
  // The upper-case name shows that the extension is matched without regard to case.
  for (const char* name : {"a.ps", "b.EPS"}) {
    SCOPED_TRACE(name);
    const std::string ps = Save(BilevelPattern(40, 30), 40, 30, ioPS_RLE, name);
    EXPECT_EQ(ReadText(ps).rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
    EXPECT_TRUE(GhostscriptAccepts(ps));
  }
}

TEST_F(PSWriter, DocumentStepsNumberThePagesAndCountThemInTheHeader) {
  TMemoryStream stream;
  const std::string prefix = "kept before the document\n";
  // The document starts at a stream position other than zero. The total in %%Pages is complete
  // only after the last page, and putting it into the header must leave these earlier bytes as
  // they were.
  stream.WriteBuffer(prefix.data(), static_cast<std::int64_t>(prefix.size()));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  // The progress record holds only a pointer, so the flag is declared before the document and
  // outlives it.
  progress.Aborting = &aborting;
  TPSDocument document(stream, progress);
  TIOParams params;
  params.PS_Compression = ioPS_RLE;
  std::vector<TSWBitmap> bitmaps;
  bitmaps.push_back(ColourPattern(30, 20));
  bitmaps.push_back(BilevelPattern(25, 25));
  bitmaps.push_back(ColourPattern(10, 40));
  // The order is Begin once, AddPage for each page, then End; the total is checked only after End.
  ASSERT_TRUE(document.Begin(params));
  for (TSWBitmap& b : bitmaps) {
    // The paper is set anew for each page, so every picture is drawn at scale 1 on its own size.
    params.PS_PaperWidth = b.Width();
    params.PS_PaperHeight = b.Height();
    ASSERT_TRUE(document.AddPage(b, params));
  }
  ASSERT_TRUE(document.End());
  const std::string all(stream.Bytes().begin(), stream.Bytes().end());
  ASSERT_EQ(all.rfind(prefix, 0), 0u);
  const std::string text = all.substr(prefix.size());
  EXPECT_NE(text.find("\r\n%%Pages: 3     \r\n"), std::string::npos);
  for (const char* page : {"%%Page: 1 1\r\n", "%%Page: 2 2\r\n", "%%Page: 3 3\r\n"})
    EXPECT_NE(text.find(page), std::string::npos) << page;
  const std::string ps = dir.File("three.ps");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Ghostscript opens it.
  std::ofstream(ps, std::ios::binary) << text;
  // Each page on its own paper size, rendered on the largest.
  const std::vector<TPixels> pages = RenderPages(ps, 72, 30, 40, dir);
  ASSERT_EQ(pages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The device's top-left corner is the paper's only when the paper is the device's.
    const TPixels want = PixelsOf(bitmaps[i]);
    // PostScript measures from the bottom left, so a shorter page lies at the bottom of the
    // 40-point device: the 20-row picture starts at row 20, the 25-row one at row 15 and the
    // 40-row one at row 0. The left edges coincide, so x needs no shift.
    const int dy = 40 - want.Height;
    TPixels shifted{want.Width, want.Height, {}};
    for (int y = 0; y < want.Height; ++y)
      for (int x = 0; x < want.Width; ++x) shifted.Data.push_back(pages[i].At(x, y + dy));
    EXPECT_EQ(FirstDifference(want, shifted), "");
  }
}

}  // namespace
}  // namespace sw::pstest
