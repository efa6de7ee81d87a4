#pragma once
// Shared pieces of the image list tests: a fake PNG codec on the process-wide registry (its
// files are described in tests/imageio/fake_codec.h), a temporary folder, and small checks.

#include <gtest/gtest.h>

#include <string>

#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imagelist/image_mview.h"
#include "tests/imageio/fake_codec.h"
#include "tests/support/temp_dir.h"

namespace sw::test {

inline constexpr TRGB kRed{0, 0, 255};
inline constexpr TRGB kGreen{0, 255, 0};
inline constexpr TRGB kBlue{255, 0, 0};

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { FileFormats().RegisterCodec(ioPNG, FakeCodec(ioPNG, behaviour)); }
  void TearDown() override { FileFormats().RemoveFileFormat(ioPNG); }

  // A fake PNG file of one page (or several) in the temporary folder.
  std::string Image(const std::string& name, int w, int h, TRGB color) {
    return dir.Write(name, FakeFile(ioPNG, {{w, h, color}}));
  }
  std::string Pages(const std::string& name, std::initializer_list<FakePage> pages) {
    return dir.Write(name, FakeFile(ioPNG, pages));
  }
  std::string Text(const std::string& name, const std::string& content = "not an image") {
    return dir.Write(name, std::vector<std::uint8_t>(content.begin(), content.end()));
  }

  // Appends entries for the given files the way the folder fill does (on demand, file name as
  // bottom text).
  void Fill(TSWCustomMView& view, std::initializer_list<std::string> files) {
    for (const std::string& f : files) view.InsertImageEx(view.ImageCount(), f, true);
  }

  FakeBehaviour behaviour;
  TTempDir dir;
};

// Every pixel of a 24-bit bitmap has this colour.
inline ::testing::AssertionResult AllPixels(TSWBitmap& b, TRGB c) {
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p = b.Pixels(x, y);
      if (!(p == c)) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p.r)
                                             << "," << int(p.g) << "," << int(p.b);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace sw::test
