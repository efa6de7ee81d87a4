// The multi-page container: pages read by index against Pillow's view of the same file, pages
// inserted one at a time into a file, and tables that point where no page can be.

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/pcx/pcx_codec.h"
#include "codecs/pcx/pcx_format.h"
#include "tests/codecs/pcx/pcx_test_util.h"
#include "tests/support/python.h"

namespace sw::pcxtest {
namespace {

void ReadDcx(TStream& s, TSWBitmap& b, TIOParams& p, bool paramsOnly, TProgressRec& r) {
  DCXReadStream(s, b, p, paramsOnly, r);
}

std::unique_ptr<Load> LoadPage(const std::vector<std::uint8_t>& bytes, int index) {
  auto load = std::make_unique<Load>();
  load->params.SetImageIndex(index);
  load->Run(ReadDcx, bytes);
  return load;
}

// Every page of a file as Pillow decodes it (opened again for each page: Pillow keeps the mode
// of the page before when it moves between pages of different depths). Pillow reads the pixels
// of an 8-bit page from byte 128 of the file rather than of the page, so such pages after the
// first come out empty.
std::vector<RgbaImage> PillowPages(const TempDir& dir, const std::string& file) {
  static const char* const kScript = R"(
import struct, sys
from PIL import Image
count = Image.open(sys.argv[1]).n_frames
for i in range(count):
    im = Image.open(sys.argv[1])
    im.seek(i)
    try:
        rgba = im.convert("RGBA")
    except OSError:
        continue
    with open("%s.%d.rgba" % (sys.argv[1], i), "wb") as out:
        out.write(struct.pack("<II", *rgba.size) + rgba.tobytes())
print(count)
)";
  const int count = std::atoi(test::RunPythonIn(dir, kScript, "'" + file + "'").c_str());
  std::vector<RgbaImage> pages(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const auto bytes = ReadFile(file + "." + std::to_string(i) + ".rgba");
    if (bytes.size() < 8) continue;
    RgbaImage& page = pages[static_cast<std::size_t>(i)];
    page.width = static_cast<int>(bmptest::Get32(bytes, 0));
    page.height = static_cast<int>(bmptest::Get32(bytes, 4));
    page.rgba.assign(bytes.begin() + 8, bytes.end());
  }
  return pages;
}

TEST(DCX, PagesOfAnotherWriterDecodeAsPillowDecodesThem) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  TempDir dir;
  const std::string path = dir.File("pages.dcx");
  WriteFile(path, ReadFile(FixtureDir("pcx") + "/im_pages3.dcx"));
  const auto pillow = PillowPages(dir, path);
  ASSERT_EQ(pillow.size(), 3u);
  const auto bytes = ReadFile(path);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto load = LoadPage(bytes, i);
    ASSERT_TRUE(load->ok) << load->error.Message;
    EXPECT_EQ(load->params.ImageCount(), 3);
    EXPECT_EQ(load->params.ImageIndex(), i);
    EXPECT_TRUE(SamePixels(load->bitmap, pillow[static_cast<std::size_t>(i)]));
  }
  TSpanStream stream(bytes);
  EXPECT_EQ(DCXCountPages(stream), 3);
}

// A picture of one of four depths, its parameters set to write it so.
struct Page {
  std::unique_ptr<TSWBitmap> bitmap;
  int bits, samples;
};
Page MakePage(int kind) {
  const int w = 9 + kind, h = 5 + kind;
  Page page{Gradient(w, h), 8, 3};
  if (kind == 0) return page;
  const int colors[] = {0, 2, 16, 100};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (x + 2 * y) % colors[kind];
      page.bitmap->SetPixels(x, y,
                             kind == 1 ? (i ? TRGB{255, 255, 255} : TRGB{})
                                       : TRGB{std::uint8_t(i * 2), std::uint8_t(i * 5), 9});
    }
  page.bits = kind == 1 ? 1 : kind == 2 ? 4 : 8;
  page.samples = 1;
  return page;
}

bool Insert(const std::string& path, Page& page, int index, TSWIOError* error = nullptr) {
  TIOParams params;
  params.BitsPerSample = page.bits;
  params.SamplesPerPixel = page.samples;
  params.SetImageIndex(index);
  std::atomic<bool> aborting{false};
  TSWIOError local;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = error != nullptr ? error : &local;
  return DCXInsertPageIntoFile(path, *page.bitmap, params, progress);
}

::testing::AssertionResult SameAs(TSWBitmap& ours, TSWBitmap& source) {
  RgbaImage want;
  want.width = source.Width();
  want.height = source.Height();
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const TRGB c = source.Pixels(x, y);
      want.rgba.insert(want.rgba.end(), {c.r, c.g, c.b, 255});
    }
  return SamePixels(ours, want);
}

TEST(DCX, PagesOfMixedDepthsAreWrittenOneAtATimeAndReadBackOneAtATime) {
  ASSERT_TRUE(bmptest::PillowAvailable());
  TempDir dir;
  const std::string path = dir.File("mixed.dcx");
  std::vector<Page> pages;
  for (int kind = 0; kind < 4; ++kind) {
    pages.push_back(MakePage(kind));
    ASSERT_TRUE(Insert(path, pages.back(), kind));
  }
  const auto bytes = ReadFile(path);
  const auto pillow = PillowPages(dir, path);
  ASSERT_EQ(pillow.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto load = LoadPage(bytes, i);
    ASSERT_TRUE(load->ok) << load->error.Message;
    EXPECT_EQ(load->params.ImageCount(), 4);
    EXPECT_TRUE(SameAs(load->bitmap, *pages[static_cast<std::size_t>(i)].bitmap));
    if (pages[static_cast<std::size_t>(i)].bits != 8 ||
        pages[static_cast<std::size_t>(i)].samples != 1) {
      EXPECT_TRUE(SamePixels(load->bitmap, pillow[static_cast<std::size_t>(i)])) << "Pillow";
    }
  }

  // A page past the last fails with the page count known; the file is left alone by an insert
  // past its end.
  const auto past = LoadPage(bytes, 4);
  EXPECT_FALSE(past->ok);
  EXPECT_EQ(past->error.Status, iosInvalid);
  EXPECT_NE(past->error.Message.find("page 4"), std::string::npos) << past->error.Message;
  EXPECT_EQ(past->params.ImageCount(), 4);
  TSWIOError error;
  EXPECT_FALSE(Insert(path, pages[0], 9, &error));
  EXPECT_EQ(error.Status, iosInvalid);
  EXPECT_EQ(ReadFile(path), bytes);

  // Inserted first: four pages become five, the others move up with their offsets rewritten.
  Page first = MakePage(2);
  ASSERT_TRUE(Insert(path, first, 0));
  const auto five = ReadFile(path);
  EXPECT_EQ(sw::GetU32(&five[4]), 4u + 4 * 6);  // the table holds 5 offsets and the 0
  EXPECT_EQ(sw::GetU32(&five[4 + 4 * 5]), 0u);
  const auto load0 = LoadPage(five, 0);
  ASSERT_TRUE(load0->ok);
  EXPECT_EQ(load0->params.ImageCount(), 5);
  EXPECT_TRUE(SameAs(load0->bitmap, *first.bitmap));
  for (int i = 0; i < 4; ++i) {
    const auto load = LoadPage(five, i + 1);
    ASSERT_TRUE(load->ok);
    EXPECT_TRUE(SameAs(load->bitmap, *pages[static_cast<std::size_t>(i)].bitmap)) << i;
  }
}

TEST(DCX, TablesThatPointWhereNoPageCanBeFail) {
  const auto pcxPage = [] {
    TIOParams params;
    auto bitmap = Gradient(3, 2);
    return SaveWith(PCXWriteStream, *bitmap, params).bytes;
  }();
  const auto file = [&](std::vector<std::uint32_t> table) {
    std::vector<std::uint8_t> bytes(4 + 4 * table.size());
    sw::PutU32(bytes.data(), pcx::kDCXMagic);
    for (std::size_t i = 0; i < table.size(); ++i) sw::PutU32(&bytes[4 + 4 * i], table[i]);
    bytes.insert(bytes.end(), pcxPage.begin(), pcxPage.end());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"into the table", file({4, 0})},
      {"past the end", file({12, 100000, 0})},
      {"no page", file({0})},
      {"no magic", pcxPage},
      {"cut inside the table", std::vector<std::uint8_t>{0xB1, 0x68, 0xDE, 0x3A, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto load = LoadPage(c.bytes, 0);
    EXPECT_FALSE(load->ok);
    EXPECT_EQ(load->error.Status, iosInvalid);
    EXPECT_FALSE(load->error.Message.empty());
  }
  // The same file with a sound table reads.
  EXPECT_TRUE(LoadPage(file({12, 0}), 0)->ok);

  // An insert into a stream that holds something else leaves it as it was.
  TMemoryStream stream(pcxPage);
  TIOParams params;
  auto bitmap = Gradient(3, 2);
  std::atomic<bool> aborting{false};
  TSWIOError error;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &error;
  DCXInsertPage(stream, *bitmap, params, progress);
  EXPECT_TRUE(aborting.load());
  EXPECT_EQ(stream.Bytes(), pcxPage);
}

}  // namespace
}  // namespace sw::pcxtest
