/*
 * Exercises the string and number rules behind a folder fill, without touching the disk. Tables of
 * inputs go through extension lists, name filters and progress rounding. The rules chain together:
 * CustomMaskToFilterMask yields the comma-separated form that SplitExtensionList reads, and it may
 * keep capitals because the split lowers them.
 */
#include "imagelist/folder_fill_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sw {
namespace {

using Strings = std::vector<std::string>;

TEST(FolderFillRules, ExtensionListsSplitAtCommasAndBlanksAndKeepQuotedItems) {
  struct Case {
    const char* text;
    Strings expected;
  };
  const Case cases[] = {
      {"", {}},
      {"txt,bmp", {"txt", "bmp"}},
      {"TXT, Bmp", {"txt", "bmp"}},
      {"txt bmp\tpng", {"txt", "bmp", "png"}},
      {" ,txt,,bmp, ", {"txt", "bmp"}},
      {"\"my ext\",\"a,b\"", {"my ext", "a,b"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\",jpg", {"", "jpg"}},  // a quoted empty item stands for files without extension
      {"\"open", {"open"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitExtensionList(c.text), c.expected) << c.text;
  }
}

TEST(FolderFillRules, ExtensionIsAfterTheLastPointInSmallLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.JPG", "jpg"}, {"archive.tar.GZ", "gz"}, {"noext", ""}, {"trailing.", ""}, {".x", "x"}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(FillExtension(name), ext) << name;
}

// A mask that admits everything becomes an empty list, which the fill takes as no restriction.
TEST(FolderFillRules, CustomMasksBecomeExtensionLists) {
  const std::pair<const char*, const char*> cases[] = {
      {"*.jpg;*.png", "jpg,png"}, {"*.*", ""},     {"*", ""}, {"", ""},
      {"jpg;tif", "jpg,tif"},     {"*.JPG", "JPG"}};
  for (const auto& [mask, list] : cases) EXPECT_EQ(CustomMaskToFilterMask(mask), list) << mask;
}

// A star at the end asks for a prefix, one at the start for a suffix, and quotes for the whole
// name. Stars at both ends, or none, look for the text anywhere. Case is ignored throughout, and
// "**" has nothing between its stars, so it keeps every name.
TEST(FolderFillRules, FilenameFilterForms) {
  const Strings names = {"IMG_001.JPG", "img2.png", "photo_img.jpg", "x001.jpg", "IMG"};
  struct Case {
    const char* filter;
    Strings expected;
  };
  const Case cases[] = {
      {"", names},
      {"*", names},
      {"IMG*", {"IMG_001.JPG", "img2.png", "IMG"}},
      {"*001.JPG", {"IMG_001.JPG", "x001.jpg"}},
      {"\"img_001.jpg\"", {"IMG_001.JPG"}},
      {"\"IMG\"", {"IMG"}},
      {"*G_0*", {"IMG_001.JPG"}},
      {"*_*", {"IMG_001.JPG", "photo_img.jpg"}},
      {"img", {"IMG_001.JPG", "img2.png", "photo_img.jpg", "IMG"}},
      {".jpg", {"IMG_001.JPG", "photo_img.jpg", "x001.jpg"}},
      {"**", names},
  };
  for (const Case& c : cases) {
    const TSWFilenameFilter filter(c.filter);
    Strings kept;
    for (const std::string& n : names) {
      if (filter.Matches(n)) kept.push_back(n);
    }
    EXPECT_EQ(kept, c.expected) << c.filter;
  }
}

TEST(FolderFillRules, ProgressIsTheRoundedShareAndStaysWithin100) {
  for (int total : {1, 3, 7, 200}) {
    for (int n = 0; n <= total; ++n) {
      // Halves round up: 1 of 200 is 0.5 and gives 1, while 1 of 3 gives 33 and 2 of 3 gives 67.
      const int rounded = static_cast<int>(std::floor((n * 100.0) / total + 0.5));
      EXPECT_EQ(FillProgressPercent(n, total), rounded) << n << "/" << total;
    }
  }
  EXPECT_EQ(FillProgressPercent(5, 3), 100);  // the folder grew after it was counted
  EXPECT_EQ(FillProgressPercent(1, 0), 0);
}

}  // namespace
}  // namespace sw
