// A folder of today's photo formats: every file is recognised by its content and loads as the
// picture it holds, at full size and as a thumbnail-sized reduced load.
#if defined(SW_HAVE_WEBP) && defined(SW_HAVE_HEIF) && defined(SW_HAVE_JP2)

#include <gtest/gtest.h>

#include "imageio/format_registry.h"
#include "tests/codecs/field/field_test_util.h"

namespace sw {
namespace {

using namespace fieldtest;

TEST(MixedFolderTest, EveryFormatIsRecognisedAndShowsItsPicture) {
  for (const char* tool : {"cwebp", "heif-enc", "opj_compress", "convert"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  test::TTempDir dir("sw-mixed");
  const Image source = TestPicture(96, 64);
  const std::string ppm = dir.File("src.ppm"), png = dir.File("src.png");
  WriteNetpbm(ppm, source, false);
  ASSERT_TRUE(Sh("convert " + ppm + " " + png));
  struct Item {
    std::string name, command;
    TIOFileType type;
  };
  const std::vector<Item> items = {
      {"a.webp", "cwebp -quiet -q 90 " + png + " -o ", ioWEBP},
      {"b.heic", "heif-enc -q 90 " + png + " -o ", ioHEIF},
      {"c.avif", "heif-enc -A -q 90 " + png + " -o ", ioHEIF},
      {"d.jp2", "opj_compress -i " + ppm + " -o ", ioJP2},
      {"e.jpg", "convert -quality 95 " + ppm + " ", ioJPEG},
      {"f.png", "cp " + png + " ", ioPNG},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    const std::string path = dir.File(item.name);
    ASSERT_TRUE(Sh(item.command + path));
    RegisterCodecs();
    EXPECT_TRUE(IsReadableFileName(path));
    EXPECT_EQ(SniffFileFormat(path), item.type);
    auto full = Load(path);
    ASSERT_TRUE(full->ok) << full->error.Message;
    // Lossy coding of the fine checks costs a few levels; another picture would cost ~100.
    EXPECT_LT(MeanDifference(full->image(), source), 12.0);
    auto thumb = Load(path, [](TIOParams& p) {
      p.LoadToWidth = 48;
      p.LoadToHeight = 48;
    });
    ASSERT_TRUE(thumb->ok) << thumb->error.Message;
    EXPECT_GE(thumb->bitmap.Width(), 48);
  }
}

}  // namespace
}  // namespace sw

#endif
