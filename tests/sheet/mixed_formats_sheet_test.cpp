// A folder of today's photo formats (HEIC, AVIF, WebP, JPEG 2000 beside JPEG and PNG) makes a
// contact sheet whose cells show their pictures, and the thumbnail grid hands out each one.
#if defined(SW_HAVE_WEBP) && defined(SW_HAVE_HEIF) && defined(SW_HAVE_JP2)

#include <gtest/gtest.h>

#include "tests/sheet/sheet_view_util.h"

namespace sw::test {
namespace {

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool Sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The pixels of the page within tolerance of the colour.
int CountNear(TSWBitmap& page, TColor colour, int tolerance) {
  int n = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) n += Near(page.Pixels(x, y), colour, tolerance) ? 1 : 0;
  return n;
}

TEST(MixedFormatsSheetTest, EveryCellShowsItsPictureAndTheGridHandsItOut) {
  for (const char* tool : {"cwebp", "heif-enc", "opj_compress"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  TTempDir in("sw-mixed-in"), out("sw-mixed-out");
  const std::vector<std::string> sources = MakePictures(in, 6, 96, 64);
  // Picture i becomes the i-th format; the PNG sources are removed so that only these remain.
  const std::vector<std::pair<std::string, std::string>> makers = {
      {"a.webp", "cwebp -quiet -lossless {} -o {out}"}, {"b.heic", "heif-enc -q 90 {} -o {out}"},
      {"c.avif", "heif-enc -A -q 90 {} -o {out}"},      {"d.jp2", "opj_compress -i {} -o {out}"},
      {"e.jpg", "convert -quality 95 {} {out}"},        {"f.png", "cp {} {out}"},
  };
  std::vector<std::string> files;
  for (std::size_t i = 0; i < makers.size(); ++i) {
    std::string command = makers[i].second;
    const std::string target = in.File(makers[i].first);
    command.replace(command.find("{}"), 2, sources[i]);
    command.replace(command.find("{out}"), 5, target);
    ASSERT_TRUE(Sh(command)) << command;
    files.push_back(target);
  }
  for (const std::string& s : sources) std::filesystem::remove(s);

  auto view = ViewOf(files);
  for (int i = 0; i < view->ImageCount(); ++i) {
    SCOPED_TRACE(files[std::size_t(i)]);
    TSWBitmap* bitmap = view->GetTSWBitmap(i);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(
        Near(bitmap->Pixels(bitmap->Width() / 2, bitmap->Height() / 2), PictureColour(i), 12));
    view->ReleaseBitmap(i, false);
  }

  const std::string name = out.File("ContactSheet.png");
  PrintLikeTheWindow(view->MIO(), name);
  const auto page = LoadPicture(name);
  for (int i = 0; i < static_cast<int>(files.size()); ++i)
    EXPECT_GT(CountNear(*page, PictureColour(i), 12), 2000) << files[std::size_t(i)];
}

}  // namespace
}  // namespace sw::test

#endif
