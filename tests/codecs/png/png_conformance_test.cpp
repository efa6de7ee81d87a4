// Every PngSuite file of the shared manifest: the valid ones decode to the reference pixels, the
// corrupt ones (x*) fail cleanly.
//
// How pixels are compared: every sample of every pixel within the manifest's tolerance (0 for
// 8-bit data, 1 for 16-bit files, whose references round where libpng's strip keeps the high
// byte); where the reference pixel is fully transparent only alpha is compared. Each file is
// read twice: as the default 24-bit (+ alpha) result, and with NativePixelFormat, where 8-bit
// palette images stay sw8p with tRNS alpha and 8/16-bit gray stays sw8g/sw16g. Native gray
// carries no alpha, so there only the colour of the visible pixels is compared.

#include <fstream>
#include <sstream>

#include "tests/codecs/png/png_test_util.h"

namespace sw::pngtest {
namespace {

struct ManifestRow {
  std::string path;
  std::string expectation;
  int width = 0;
  int height = 0;
  int tolerance = 0;
  std::string reference;
};

// Cells of invalid files hold "-".
int Number(const std::string& cell) {
  return !cell.empty() && std::isdigit(static_cast<unsigned char>(cell[0])) ? std::stoi(cell) : 0;
}

std::vector<ManifestRow> PngManifest() {
  std::vector<ManifestRow> rows;
  std::ifstream in(SuiteFile("manifest.tsv"));
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, '\t')) cells.push_back(cell);
    if (cells.size() < 7 || cells[1] != "png") continue;
    ManifestRow row;
    row.path = cells[0];
    row.expectation = cells[2];
    row.width = Number(cells[3]);
    row.height = Number(cells[4]);
    row.tolerance = Number(cells[5]);
    row.reference = cells[6];
    rows.push_back(row);
  }
  return rows;
}

std::string CaseName(const testing::TestParamInfo<ManifestRow>& info) {
  std::string name = std::filesystem::path(info.param.path).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The first differing sample, or an empty string.
std::string Compare(TSWBitmap& bitmap, const Image& ref, int tolerance, bool compareAlpha) {
  if (bitmap.Width() != ref.width || bitmap.Height() != ref.height) return "size differs";
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const RGBA want = ref.at(x, y);
      const RGBA got = PixelOf(bitmap, x, y);
      const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
      bool same = !compareAlpha || near(got.a, want.a);
      if (want.a != 0)
        same = same && near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b);
      if (!compareAlpha && want.a == 0) same = true;
      if (!same) {
        std::ostringstream out;
        out << "pixel (" << x << "," << y << ") got " << int(got.r) << "," << int(got.g) << ","
            << int(got.b) << "," << int(got.a) << " want " << int(want.r) << "," << int(want.g)
            << "," << int(want.b) << "," << int(want.a);
        return out.str();
      }
    }
  }
  return {};
}

class PngConformanceTest : public testing::TestWithParam<ManifestRow> {};

TEST_P(PngConformanceTest, DecodesAsReferenceOrFailsCleanly) {
  const ManifestRow& row = GetParam();
  const Bytes file = ReadFileBytes(SuiteFile(row.path));
  ASSERT_FALSE(file.empty()) << row.path;

  if (row.expectation == "invalid") {
    EXPECT_TRUE(LoadPng(file)->failed) << row.path;
    EXPECT_TRUE(LoadPng(file, true)->failed) << row.path;
    return;
  }
  const Image ref = ReadPam(SuiteFile(row.reference));
  ASSERT_EQ(ref.width, row.width);

  auto plain = LoadPng(file);
  ASSERT_FALSE(plain->failed) << row.path;
  EXPECT_EQ(plain->params.Width(), row.width);
  EXPECT_EQ(plain->params.Height(), row.height);
  EXPECT_EQ(Compare(plain->bitmap, ref, row.tolerance, true), "") << row.path;

  auto native = LoadPng(file, true);
  ASSERT_FALSE(native->failed) << row.path;
  const TSWPixelFormat pf = native->bitmap.PixelFormat();
  const bool carriesAlpha = pf != sw8g && pf != sw16g;
  EXPECT_EQ(Compare(native->bitmap, ref, row.tolerance, carriesAlpha), "") << row.path;
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngConformanceTest, testing::ValuesIn(PngManifest()), CaseName);

TEST(PngConformance, ManifestHasTheSuite) {
  // A missing or unreadable manifest would otherwise leave the table above silently empty.
  const std::vector<ManifestRow> rows = PngManifest();
  EXPECT_GT(rows.size(), 150u);
  EXPECT_GT(std::count_if(rows.begin(), rows.end(),
                          [](const ManifestRow& r) { return r.expectation == "invalid"; }),
            10);
}

}  // namespace
}  // namespace sw::pngtest
