// The bitmap suite of the shared conformance data, file by file from its manifest: good files
// match their reference pixels, bad files fail or load as the reading rules say, questionable
// files load or fail; none of them crashes or reads outside its buffers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/codecs/bmp/bmp_test_util.h"

namespace sw::bmptest {
namespace {

// Largest sample difference from the reference, colour skipped where the reference is fully
// transparent; -1 when the sizes differ.
int MaxDifference(const BmpLoad& load, const RgbaImage& ref) {
  if (load.bitmap.Width() != ref.width || load.bitmap.Height() != ref.height) return -1;
  int worst = 0;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const std::uint8_t* want = ref.At(x, y);
      const TRGB c = load.Color(x, y);
      worst = std::max(worst, std::abs(load.AlphaAt(x, y) - want[3]));
      if (want[3] == 0) continue;
      for (const auto& [got, expected] : {std::pair{c.r, want[0]}, {c.g, want[1]}, {c.b, want[2]}})
        worst = std::max(worst, std::abs(int(got) - int(expected)));
    }
  }
  return worst;
}

TEST(BMPConformance, GoodFilesMatchTheirReferencesInBothPixelForms) {
  const auto rows = ManifestRows("bmp");
  int checked = 0;
  for (const ManifestRow& row : rows) {
    if (row.expectation != "valid") continue;
    const RgbaImage ref = ReadPam(TestDataDir() + "/" + row.reference);
    ASSERT_GT(ref.width, 0) << row.reference;
    const auto bytes = ReadFile(TestDataDir() + "/" + row.path);
    for (bool native : {false, true}) {
      SCOPED_TRACE(row.path + (native ? " native" : ""));
      const auto load = LoadBmp(bytes, native);
      ASSERT_TRUE(load->ok);
      EXPECT_EQ(load->params.Width(), row.width);
      EXPECT_EQ(load->params.Height(), row.height);
      const int diff = MaxDifference(*load, ref);
      EXPECT_GE(diff, 0);
      EXPECT_LE(diff, row.tolerance);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no good bitmap files in the manifest";
}

// What the reading rules make of each bad file: false = a clean failure, true = it loads.
const std::map<std::string, bool> kBadOutcomes = {
    {"badbitcount.bmp", false},  // more than 32 bits per pixel
    {"badbitssize.bmp", true},   // the image size field is not used for uncompressed rows
    {"baddens1.bmp", true},      // a nonsense density becomes the default resolution
    {"baddens2.bmp", true},
    {"badfilesize.bmp", true},     // the file size field is not used for
                                   // uncompressed rows
    {"badheadersize.bmp", true},   // a 66-byte header: its first 64 bytes are read
    {"badpalettesize.bmp", true},  // more than 256 used colours: a full table
    {"badplanes.bmp", true},       // planes are not checked
    {"badrle.bmp", true},          // codes past the top of the image are dropped
    {"badrle4.bmp", true},
    {"badrle4bis.bmp", true},  // runs and deltas past the row end are
                               // cut there
    {"badrle4ter.bmp", true},
    {"badrlebis.bmp", true},
    {"badrleter.bmp", true},
    {"badwidth.bmp", false},     // negative width
    {"pal8badindex.bmp", true},  // indexes past the table read black
    {"reallybig.bmp", false},    // far more pixels than the file holds
    {"rgb16-880.bmp", true},     // an empty blue mask reads 0
    {"rletopdown.bmp", true},    // rows placed top-down like uncompressed ones
    {"shortfile.bmp", false},    // truncated pixel data
};

TEST(BMPConformance, BadFilesFailCleanlyOrLoadAsTheRulesSay) {
  int checked = 0;
  for (const ManifestRow& row : ManifestRows("bmp")) {
    if (row.expectation != "invalid") continue;
    const std::string name = std::filesystem::path(row.path).filename().string();
    SCOPED_TRACE(row.path);
    const auto bytes = ReadFile(TestDataDir() + "/" + row.path);
    for (bool native : {false, true}) {
      const auto load = LoadBmp(bytes, native);
      const auto expected = kBadOutcomes.find(name);
      ASSERT_NE(expected, kBadOutcomes.end()) << "no expectation for this file";
      EXPECT_EQ(load->ok, expected->second);
      if (load->ok) {
        EXPECT_EQ(load->bitmap.Width(), load->params.Width());
        EXPECT_EQ(load->bitmap.Height(), load->params.Height());
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(kBadOutcomes.size()));
}

TEST(BMPConformance, QuestionableFilesLoadWithTheirSizeOrFail) {
  int loaded = 0;
  for (const ManifestRow& row : ManifestRows("bmp")) {
    if (row.expectation != "questionable") continue;
    SCOPED_TRACE(row.path);
    const auto bytes = ReadFile(TestDataDir() + "/" + row.path);
    for (bool native : {false, true}) {
      const auto load = LoadBmp(bytes, native);
      if (!load->ok) continue;
      ++loaded;
      if (row.width > 0) {
        EXPECT_EQ(load->bitmap.Width(), row.width);
        EXPECT_EQ(load->bitmap.Height(), row.height);
      }
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace sw::bmptest
