// The camera raw codec against LibRaw's own tool (dcraw_emu), on a small DNG written here: a
// TIFF whose one directory holds a 16-bit RGGB colour filter array and the DNG tags.
#ifdef SW_HAVE_LIBRAW

#include <gtest/gtest.h>

#include "codecs/raw/raw_codec.h"
#include "imageio/format_registry.h"
#include "tests/codecs/field/field_test_util.h"

namespace sw {
namespace {

using namespace fieldtest;

struct TEntry {
  std::uint16_t tag, type;
  std::uint32_t count;
  Bytes value;  // little-endian, as stored
};

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF), Put16(b, v >> 16);
}
TEntry Short(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
  TEntry e{tag, 3, std::uint32_t(values.size()), {}};
  for (auto v : values) Put16(e.value, v);
  return e;
}
TEntry Long(std::uint16_t tag, std::uint32_t v) {
  TEntry e{tag, 4, 1, {}};
  Put32(e.value, v);
  return e;
}
TEntry Bytes1(std::uint16_t tag, std::initializer_list<std::uint8_t> values) {
  return TEntry{tag, 1, std::uint32_t(values.size()), Bytes(values)};
}
TEntry Ascii(std::uint16_t tag, const std::string& text) {
  TEntry e{tag, 2, std::uint32_t(text.size() + 1), Bytes(text.begin(), text.end())};
  e.value.push_back(0);
  return e;
}
TEntry Rationals(std::uint16_t tag, std::uint16_t type, std::initializer_list<int> numerators) {
  TEntry e{tag, type, std::uint32_t(numerators.size()), {}};
  for (int n : numerators) Put32(e.value, std::uint32_t(n * 10000)), Put32(e.value, 10000);
  return e;
}

std::size_t DirectorySize(const std::vector<TEntry>& entries) {
  std::size_t size = 2 + entries.size() * 12 + 4;
  for (const TEntry& e : entries)
    if (e.value.size() > 4) size += (e.value.size() + 1) & ~std::size_t(1);
  return size;
}

// Appends a directory (placed at the file's end) with its values longer than four bytes after it.
void AppendDirectory(Bytes& file, const std::vector<TEntry>& entries) {
  std::size_t at = file.size() + 2 + entries.size() * 12 + 4;
  Bytes overflow;
  Put16(file, std::uint16_t(entries.size()));
  for (const TEntry& e : entries) {
    Put16(file, e.tag), Put16(file, e.type), Put32(file, e.count);
    if (e.value.size() <= 4) {
      Bytes v = e.value;
      v.resize(4, 0);
      file.insert(file.end(), v.begin(), v.end());
    } else {
      Put32(file, std::uint32_t(at));
      overflow.insert(overflow.end(), e.value.begin(), e.value.end());
      overflow.resize((overflow.size() + 1) & ~std::size_t(1));
      at += (e.value.size() + 1) & ~std::size_t(1);
    }
  }
  Put32(file, 0);
  file.insert(file.end(), overflow.begin(), overflow.end());
}

// A DNG of the picture sampled through an RGGB filter, 12-bit values in 16-bit samples.
// declared overrides the size written into the directory (0: the picture's). With a preview
// (a JPEG stream), the first directory describes it and the sensor data move to a
// sub-directory, as cameras write them.
Bytes MakeDng(const Image& img, int declared = 0, const Bytes& preview = {}, int previewWidth = 0,
              int previewHeight = 0) {
  Bytes pixels;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      Put16(pixels, img.at(x, y)[channel] * 4095 / 255);
    }
  const std::vector<TEntry> camera = {
      Ascii(271, "Sheetwright"),
      Ascii(272, "Test Sensor"),
      Bytes1(50706, {1, 4, 0, 0}),
      Ascii(50708, "Sheetwright Test Sensor"),
      Rationals(50721, 10, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
      Rationals(50728, 5, {1, 1, 1}),
      Short(50778, {21}),
  };
  std::vector<TEntry> sensor = {
      Long(254, 0),
      Long(256, std::uint32_t(declared ? declared : img.width)),
      Long(257, std::uint32_t(declared ? declared : img.height)),
      Short(258, {16}),
      Short(259, {1}),
      Short(262, {32803}),
      Long(273, 0),  // where the data go, set below
      Short(277, {1}),
      Long(278, std::uint32_t(img.height)),
      Long(279, std::uint32_t(pixels.size())),
      Short(284, {1}),
      Short(33421, {2, 2}),
      Bytes1(33422, {0, 1, 1, 2}),
      Short(50717, {4095}),
  };
  auto sortByTag = [](std::vector<TEntry>& v) {
    std::sort(v.begin(), v.end(), [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
  };
  auto setOffset = [](std::vector<TEntry>& v, std::uint16_t tag, std::size_t offset) {
    for (TEntry& e : v)
      if (e.tag == tag) e.value.clear(), Put32(e.value, std::uint32_t(offset));
  };
  Bytes file = {'I', 'I', 42, 0};
  Put32(file, 8);
  if (preview.empty()) {
    sensor.insert(sensor.end(), camera.begin(), camera.end());
    sortByTag(sensor);
    setOffset(sensor, 273, 8 + DirectorySize(sensor));
    AppendDirectory(file, sensor);
  } else {
    std::vector<TEntry> first = {
        Long(254, 1),
        Long(256, std::uint32_t(previewWidth)),
        Long(257, std::uint32_t(previewHeight)),
        Short(258, {8, 8, 8}),
        Short(259, {7}),
        Short(262, {6}),
        Long(273, 0),
        Short(277, {3}),
        Long(278, std::uint32_t(previewHeight)),
        Long(279, std::uint32_t(preview.size())),
        Long(330, 0),
    };
    first.insert(first.end(), camera.begin(), camera.end());
    sortByTag(first);
    sortByTag(sensor);
    const std::size_t sub = 8 + DirectorySize(first);
    const std::size_t previewAt = sub + DirectorySize(sensor);
    setOffset(first, 330, sub);
    setOffset(first, 273, previewAt);
    setOffset(sensor, 273, (previewAt + preview.size() + 1) & ~std::size_t(1));
    AppendDirectory(file, first);
    AppendDirectory(file, sensor);
    file.insert(file.end(), preview.begin(), preview.end());
    file.resize((file.size() + 1) & ~std::size_t(1));
  }
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

class RawCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { SW_REQUIRE_TOOL("dcraw_emu"); }
  Image ToolDevelop(const std::string& file, const std::string& options) {
    // The tool's gamma is 0.45, ours 1 / 2.222 by default.
    EXPECT_TRUE(Sh("dcraw_emu -g 2.222 4.5 " + options + " " + file));
    return ReadNetpbm(file + ".ppm");
  }
  test::TTempDir dir{"sw-raw"};
};

TEST_F(RawCodecTest, DevelopmentEqualsTheTools) {
  const std::string file = dir.Write("sensor.dng", MakeDng(TestPicture(64, 48)));
  auto loaded = Load(file);
  ASSERT_TRUE(loaded->ok) << loaded->error.Message;
  EXPECT_EQ(loaded->fileType, ioRAW);
  EXPECT_EQ(MaxDifference(loaded->image(), ToolDevelop(file, "-q 0")), 0);

  // Options of the parameters reach LibRaw as the tool's switches do.
  auto tuned = Load(file, [](TIOParams& p) {
    p.RAW_QuickInterpolate = false;
    p.RAW_Interpolation = swRAWInterpolationAHD;
    p.RAW_AutoBright = false;
    p.RAW_Bright = 1.5;
    p.RAW_HalfSize = true;
  });
  ASSERT_TRUE(tuned->ok) << tuned->error.Message;
  EXPECT_EQ(MaxDifference(tuned->image(), ToolDevelop(file, "-q 3 -W -b 1.5 -h")), 0);

  RegisterCodecs();
  TSWBitmap bitmap;
  TImageIO io(bitmap);
  ASSERT_TRUE(io.LoadFromFile(file, ioUnknown));
  EXPECT_EQ(io.Params().RAW_Camera, "Sheetwright Test Sensor");
}

TEST_F(RawCodecTest, ReducedLoadsDevelopAtHalfSizeWhenThatCoversTheBox) {
  const std::string file = dir.Write("r.dng", MakeDng(TestPicture(128, 96)));
  auto reduced = Load(file, [](TIOParams& p) {
    p.LoadToWidth = 40;
    p.LoadToHeight = 40;
  });
  ASSERT_TRUE(reduced->ok) << reduced->error.Message;
  EXPECT_EQ(reduced->bitmap.Width(), 64);
  EXPECT_EQ(reduced->originalWidth, 128);
  EXPECT_EQ(MaxDifference(reduced->image(), ToolDevelop(file, "-q 0 -h")), 0);
}

TEST_F(RawCodecTest, TheEmbeddedPreviewServesReducedLoadsAndWhenAskedFor) {
  // A preview in a colour of its own, so that the test sees which picture came.
  Image blue{80, 60, std::vector<std::uint8_t>(std::size_t(80) * 60 * 4, 0)};
  for (std::size_t i = 0; i < blue.rgba.size(); i += 4)
    blue.rgba[i + 2] = 255, blue.rgba[i + 3] = 255;
  const std::string ppm = dir.File("preview.ppm"), jpg = dir.File("preview.jpg");
  WriteNetpbm(ppm, blue, false);
  ASSERT_TRUE(Sh("convert " + ppm + " -quality 95 " + jpg));
  const std::string file =
      dir.Write("p.dng", MakeDng(TestPicture(128, 96), 0, ReadFileBytes(jpg), 80, 60));
  auto isPreview = [](Loaded& l) {
    const Image img = l.image();
    const std::uint8_t* p = img.at(img.width / 2, img.height / 2);
    return l.bitmap.Width() == 80 && p[2] > 200 && p[0] < 40;
  };
  auto reduced = Load(file, [](TIOParams& p) {
    p.LoadToWidth = 64;
    p.LoadToHeight = 64;
  });
  ASSERT_TRUE(reduced->ok) << reduced->error.Message;
  EXPECT_TRUE(isPreview(*reduced));
  // A box the preview does not cover is developed instead.
  auto larger = Load(file, [](TIOParams& p) {
    p.LoadToWidth = 100;
    p.LoadToHeight = 100;
  });
  ASSERT_TRUE(larger->ok);
  EXPECT_FALSE(isPreview(*larger));
  EXPECT_EQ(larger->bitmap.Width(), 128);

  auto asked = Load(file, [](TIOParams& p) {
    p.RAW_GetEmbeddedJpeg = true;
    p.RAW_EmbeddedJpegMinWidth = 64;
    p.RAW_EmbeddedJpegMinHeight = 48;
  });
  ASSERT_TRUE(asked->ok);
  EXPECT_TRUE(isPreview(*asked));
  auto tooSmall = Load(file, [](TIOParams& p) { p.RAW_GetEmbeddedJpeg = true; });  // 800 x 800
  ASSERT_TRUE(tooSmall->ok);
  EXPECT_FALSE(isPreview(*tooSmall));
  EXPECT_EQ(MaxDifference(Load(file)->image(), ToolDevelop(file, "-q 0")), 0);
}

TEST_F(RawCodecTest, DetectionAndHostileFiles) {
  const Bytes dng = MakeDng(TestPicture(64, 48));
  RegisterCodecs();
  EXPECT_EQ(SniffFileFormat(dir.Write("x.dat", dng)), ioRAW);
  EXPECT_EQ(SniffFileFormat(dir.Write("x.dng", dng)), ioRAW);
  EXPECT_FALSE(IsReadableFileName("a.dng") && FormatOfType(ioRAW)->CanWrite());

  for (std::size_t n = 0; n < dng.size(); n += std::max<std::size_t>(1, dng.size() / 23)) {
    auto r = Load(dir.Write("c.dng", Bytes(dng.begin(), dng.begin() + n)), ioRAW);
    if (!r->ok) {
      EXPECT_FALSE(r->error.Message.empty()) << n;
    }
  }
  // Sizes far beyond the data: refused before LibRaw unpacks anything.
  auto huge = Load(dir.Write("huge.dng", MakeDng(TestPicture(64, 48), 60000)), ioRAW);
  EXPECT_FALSE(huge->ok);
  EXPECT_NE(huge->error.Status, iosOk);
  EXPECT_FALSE(huge->error.Message.empty());

  ScopedPixelLimit limit(std::int64_t{64} * 47);
  auto over = Load(dir.Write("o.dng", dng));
  EXPECT_FALSE(over->ok);
  EXPECT_EQ(over->error.Status, iosOverLimit);
}

}  // namespace
}  // namespace sw

#endif  // SW_HAVE_LIBRAW
