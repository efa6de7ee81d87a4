// The camera raw codec against LibRaw's own tool (dcraw_emu), on a small DNG written here: a
// TIFF whose one directory holds a 16-bit RGGB colour filter array and the DNG tags.
#ifdef SW_HAVE_LIBRAW

#include <gtest/gtest.h>

#include <cstdio>

#include "codecs/raw/raw_codec.h"
#include "codecs/raw/raw_previews.h"
#include "imageio/format_registry.h"
#include "tests/codecs/field/field_test_util.h"

namespace sw {
namespace {

using namespace fieldtest;

// Writes small DNG files byte by byte and checks what the raw codec makes of them. The entry
// helpers encode directory values, DirectorySize tells MakeDng where things will land before a
// byte is written, and AppendDirectory lays the entries out by the same size rule, so the two must
// change together. The development tests load a file through the codec and hand the same file to
// the tool, demanding a pixel difference of zero. The preview tests tell by colour and width which
// picture came back, and the remaining ones feed cut, looping or oversized files.
struct TEntry {
  std::uint16_t tag, type;
  std::uint32_t count;
  Bytes value;  // little-endian, as stored
};

// Low byte first; the casts drop whatever lies above bit 15 of v.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
}
// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF), Put16(b, v >> 16);
}
// Type 3 takes two bytes a value. The count is in values, not bytes: three values give count 3 and
// six bytes, which no longer fit inside the entry.
TEntry Short(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
  TEntry e{tag, 3, std::uint32_t(values.size()), {}};
  for (auto v : values) Put16(e.value, v);
  return e;
}
// One value of four bytes fits exactly into the entry. Offsets are made with this helper, so
// filling them in later does not change a directory's size.
TEntry Long(std::uint16_t tag, std::uint32_t v) {
  TEntry e{tag, 4, 1, {}};
  Put32(e.value, v);
  return e;
}
TEntry Bytes1(std::uint16_t tag, std::initializer_list<std::uint8_t> values) {
  return TEntry{tag, 1, std::uint32_t(values.size()), Bytes(values)};
}
// The count of a text includes its terminating zero: "Test Sensor" has 11 characters and count 12.
TEntry Ascii(std::uint16_t tag, const std::string& text) {
  TEntry e{tag, 2, std::uint32_t(text.size() + 1), Bytes(text.begin(), text.end())};
  e.value.push_back(0);
  return e;
}
// Each number becomes a fraction over 10000, eight bytes in all: 1 is stored as 10000 / 10000. The
// type is 5 for unsigned and 10 for signed fractions.
TEntry Rationals(std::uint16_t tag, std::uint16_t type, std::initializer_list<int> numerators) {
  TEntry e{tag, type, std::uint32_t(numerators.size()), {}};
  for (int n : numerators) Put32(e.value, std::uint32_t(n * 10000)), Put32(e.value, 10000);
  return e;
}

// Two bytes for the entry count, twelve an entry and four for the link to the next directory, then
// the long values, each rounded up to an even length. Two entries with values of 4 and 23 bytes
// take 2 + 24 + 4 + 24 = 54.
std::size_t DirectorySize(const std::vector<TEntry>& entries) {
  std::size_t size = 2 + entries.size() * 12 + 4;
  for (const TEntry& e : entries)
    if (e.value.size() > 4) size += (e.value.size() + 1) & ~std::size_t(1);
  return size;
}

// Appends a directory (placed at the file's end) with its values longer than four bytes after it.
void AppendDirectory(Bytes& file, const std::vector<TEntry>& entries, std::uint32_t next = 0) {
  // File offset of the first long value, just behind the link. It is absolute, so the directory
  // has to be appended at its final place in the file.
  std::size_t at = file.size() + 2 + entries.size() * 12 + 4;
  Bytes overflow;
  Put16(file, std::uint16_t(entries.size()));
  for (const TEntry& e : entries) {
    Put16(file, e.tag), Put16(file, e.type), Put32(file, e.count);
    if (e.value.size() <= 4) {
      // Short values sit in the entry itself, padded with zeros behind: the 16-bit value 16
      // becomes 10 00 00 00.
      Bytes v = e.value;
      v.resize(4, 0);
      file.insert(file.end(), v.begin(), v.end());
    } else {
      Put32(file, std::uint32_t(at));
      overflow.insert(overflow.end(), e.value.begin(), e.value.end());
      // The padding here and the step of at below must round alike, or the offsets of later values
      // would miss their bytes.
      overflow.resize((overflow.size() + 1) & ~std::size_t(1));
      at += (e.value.size() + 1) & ~std::size_t(1);
    }
  }
  Put32(file, next);
  file.insert(file.end(), overflow.begin(), overflow.end());
}

// A DNG of the picture sampled through an RGGB filter, 12-bit values in 16-bit samples.
// declared overrides the size written into the directory (0: the picture's). With a preview
// (a JPEG stream), the first directory describes it and the sensor data move to a
// sub-directory, as cameras write them. A thumbnail (a JPEG stream too) goes into a second
// directory of the main chain, where EXIF puts its thumbnail.
Bytes MakeDng(const Image& img, int declared = 0, const Bytes& preview = {}, int previewWidth = 0,
              int previewHeight = 0, const Bytes& thumbnail = {}) {
  Bytes pixels;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Even rows alternate red and green, odd rows green and blue: (0, 0) is red, (1, 0) and (0,
      // 1) are green, (1, 1) is blue.
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      // Scales 0..255 to 0..4095, rounding down: 255 gives 4095, which is the white level declared
      // in tag 50717, and 128 gives 2055.
      Put16(pixels, img.at(x, y)[channel] * 4095 / 255);
    }
  // The entries about the camera go into the first directory in both layouts, whether that one
  // describes the sensor data or the preview.
  const std::vector<TEntry> camera = {
      Ascii(271, "Sheetwright"),
      Ascii(272, "Test Sensor"),
      Bytes1(50706, {1, 4, 0, 0}),
      Ascii(50708, "Sheetwright Test Sensor"),
      Rationals(50721, 10, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
      Rationals(50728, 5, {1, 1, 1}),
      Short(50778, {21}),
  };
  // Describes one uncompressed strip. Only width and length follow declared; the rows and bytes of
  // the strip keep the real picture's values, so an oversized claim contradicts the data behind
  // it.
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
  // TIFF wants the entries of a directory in ascending tag order, which appending the camera
  // entries breaks.
  auto sortByTag = [](std::vector<TEntry>& v) {
    std::sort(v.begin(), v.end(), [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
  };
  // Replaces a four-byte placeholder by four bytes, so sizes computed from the directory
  // beforehand stay right.
  auto setOffset = [](std::vector<TEntry>& v, std::uint16_t tag, std::size_t offset) {
    // Put32 appends, hence the clear: eight bytes would be moved out of the entry.
    for (TEntry& e : v)
      if (e.tag == tag) e.value.clear(), Put32(e.value, std::uint32_t(offset));
  };
  // The header is the little-endian mark, the number 42 and the offset of the first directory, 8,
  // right behind it.
  Bytes file = {'I', 'I', 42, 0};
  Put32(file, 8);
  if (preview.empty()) {
    sensor.insert(sensor.end(), camera.begin(), camera.end());
    sortByTag(sensor);
    // The samples follow the only directory directly.
    setOffset(sensor, 273, 8 + DirectorySize(sensor));
    AppendDirectory(file, sensor);
  } else {
    // Tag 259 with 7 marks JPEG data, and tag 330 will point at the sub-directory of the sensor
    // data.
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
    std::vector<TEntry> second = {Long(513, 0), Long(514, std::uint32_t(thumbnail.size()))};
    // The layout is fixed here before writing: header, first directory, sensor directory, second
    // directory if there is a thumbnail, preview, thumbnail, samples. The appends below must keep
    // this order.
    const std::size_t sub = 8 + DirectorySize(first);
    const std::size_t secondAt = sub + DirectorySize(sensor);
    const std::size_t previewAt = secondAt + (thumbnail.empty() ? 0 : DirectorySize(second));
    // Rounds up to an even offset: a preview ending at 101 puts the thumbnail at 102, one ending
    // at 100 leaves it at 100.
    const std::size_t thumbnailAt = (previewAt + preview.size() + 1) & ~std::size_t(1);
    setOffset(first, 330, sub);
    setOffset(first, 273, previewAt);
    setOffset(second, 513, thumbnailAt);
    setOffset(sensor, 273, (thumbnailAt + thumbnail.size() + 1) & ~std::size_t(1));
    // The second directory hangs on the first one's link; a link of 0 ends the chain.
    AppendDirectory(file, first, thumbnail.empty() ? 0 : std::uint32_t(secondAt));
    AppendDirectory(file, sensor);
    if (!thumbnail.empty()) AppendDirectory(file, second);
    file.insert(file.end(), preview.begin(), preview.end());
    // Writes the padding byte that thumbnailAt counted on. Without it an odd preview would shift
    // the thumbnail and the samples by one.
    file.resize((file.size() + 1) & ~std::size_t(1));
    file.insert(file.end(), thumbnail.begin(), thumbnail.end());
    file.resize((file.size() + 1) & ~std::size_t(1));
  }
  // The samples come last in both layouts, so a cut file loses them before it loses its
  // directories.
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

class RawCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { SW_REQUIRE_TOOL("dcraw_emu"); }
  // Develops the file with the tool, which writes its result beside the input; a second call on
  // the same file replaces the first result. The options follow the gamma switch, so a -g among
  // them overrides it.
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
  // The codec's defaults amount to the tool's bilinear interpolation, -q 0.
  EXPECT_EQ(MaxDifference(loaded->image(), ToolDevelop(file, "-q 0")), 0);

  // Options of the parameters reach LibRaw as the tool's switches do.
  auto tuned = Load(file, [](TIOParams& p) {
    // In the tool's terms: AHD is -q 3, no automatic brightening is -W, the brightness is -b and
    // half size is -h.
    p.RAW_QuickInterpolate = false;
    p.RAW_Interpolation = swRAWInterpolationAHD;
    p.RAW_AutoBright = false;
    p.RAW_Bright = 1.5;
    p.RAW_HalfSize = true;
  });
  ASSERT_TRUE(tuned->ok) << tuned->error.Message;
  EXPECT_EQ(MaxDifference(tuned->image(), ToolDevelop(file, "-q 3 -W -b 1.5 -h")), 0);

  // The load below names no file type, so the format has to be found among the registered codecs.
  RegisterCodecs();
  TSWBitmap bitmap;
  TImageIO io(bitmap);
  ASSERT_TRUE(io.LoadFromFile(file, ioUnknown));
  EXPECT_EQ(io.Params().RAW_Camera, "Sheetwright Test Sensor");
}

TEST_F(RawCodecTest, ReducedLoadsDevelopAtHalfSizeWhenThatCoversTheBox) {
  const std::string file = dir.Write("r.dng", MakeDng(TestPicture(128, 96)));
  auto reduced = Load(file, [](TIOParams& p) {
    // Fitted into this box the 128 x 96 picture needs 40 x 30. Half size, 64 x 48, covers that and
    // spares the full development.
    p.LoadToWidth = 40;
    p.LoadToHeight = 40;
  });
  ASSERT_TRUE(reduced->ok) << reduced->error.Message;
  EXPECT_EQ(reduced->bitmap.Width(), 64);
  // The original size still reports the full picture, not the half that was developed.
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
  // The development of this file is 128 or 64 wide, so a width of 80 gives the preview away; the
  // loose colour bounds allow for JPEG loss.
  auto isPreview = [](Loaded& l) {
    const Image img = l.image();
    const std::uint8_t* p = img.at(img.width / 2, img.height / 2);
    return l.bitmap.Width() == 80 && p[2] > 200 && p[0] < 40;
  };
  auto reduced = Load(file, [](TIOParams& p) {
    // The preview is 80 x 60, lower than the box, yet it is large enough: the 128 x 96 picture
    // fitted into 64 x 64 needs just 64 x 48.
    p.LoadToWidth = 64;
    p.LoadToHeight = 64;
  });
  ASSERT_TRUE(reduced->ok) << reduced->error.Message;
  EXPECT_TRUE(isPreview(*reduced));
  // A box the preview does not cover is developed instead.
  auto larger = Load(file, [](TIOParams& p) {
    // Fitted into this box the picture needs 100 x 75. Neither the preview nor a half-size
    // development of 64 x 48 reaches that, so the full 128 columns are expected.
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
  // Without a box or a request the preview is ignored and the sensor data are developed.
  EXPECT_EQ(MaxDifference(Load(file)->image(), ToolDevelop(file, "-q 0")), 0);
}

// The samples of a 16-bit P6 file as written by the tool, red, green, blue per pixel.
std::vector<std::uint16_t> ReadPpm16(const std::string& path, int& width, int& height) {
  const Bytes bytes = ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  int maxval = 0, used = 0;
  // %n stores how many characters were read but is not counted in the result, so a complete header
  // yields 3.
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 ||
      maxval != 65535)
    return {};
  std::vector<std::uint16_t> samples(std::size_t(width) * height * 3);
  // One white-space byte separates the header from the samples, hence used + 1.
  if (bytes.size() < used + 1 + samples.size() * 2) return {};
  // Netpbm stores 16-bit samples high byte first: 12 34 is 0x1234.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::uint16_t(bytes[used + 1 + 2 * i] << 8 | bytes[used + 2 + 2 * i]);
  return samples;
}

TEST_F(RawCodecTest, ExtraParamsDevelopAsTheToolsSwitches) {
  const std::string file = dir.Write("x.dng", MakeDng(TestPicture(64, 48)));
  for (const std::string switches :
       {"-w -a -H 2 -q 3 -n 100 -b 1.2 -g 2.4 4.5 -o 1", "-W -h -f", "-q 1 -o 2 -m 2",
        "-H 1 -C 1.01 0.99 -k 10 -S 4000", "-r 1.5 1 0.8 1 -t 6", "-aexpo 2 0.5 -c 0.5"}) {
    // The same text goes to both sides. The tool gets -q 0 in front because that is the codec's
    // default; a -q in the list comes later and wins.
    auto loaded = Load(file, [&](TIOParams& p) { p.RAW_ExtraParams = switches; });
    ASSERT_TRUE(loaded->ok) << switches << ": " << loaded->error.Message;
    EXPECT_EQ(MaxDifference(loaded->image(), ToolDevelop(file, "-q 0 " + switches)), 0) << switches;
  }
  // Automatic colour adjustment is the tool's automatic white balance (brightening is on).
  auto adjusted = Load(file, [](TIOParams& p) { p.RAW_AutoAdjustColors = true; });
  ASSERT_TRUE(adjusted->ok);
  const Image tool = ToolDevelop(file, "-q 0 -a");
  EXPECT_EQ(MaxDifference(adjusted->image(), tool), 0);
  // Shows that the adjustment changes this picture at all; otherwise the equality above would
  // prove nothing.
  EXPECT_GT(MaxDifference(Load(file)->image(), tool), 0);

  // -4: linear 16 bits, kept with NativePixelFormat, else rounded to 8 bits.
  ASSERT_TRUE(Sh("dcraw_emu -q 0 -4 " + file));
  int w = 0, h = 0;
  const auto samples = ReadPpm16(file + ".ppm", w, h);
  // Also catches the empty result ReadPpm16 gives for a header or length it does not accept,
  // before the samples are indexed.
  ASSERT_EQ(samples.size(), std::size_t(64) * 48 * 3);
  auto wide = Load(file, [](TIOParams& p) {
    p.RAW_ExtraParams = "-4";
    p.NativePixelFormat = true;
  });
  ASSERT_TRUE(wide->ok) << wide->error.Message;
  ASSERT_EQ(wide->bitmap.PixelFormat(), sw48RGB);
  auto narrow = Load(file, [](TIOParams& p) { p.RAW_ExtraParams = "-4"; });
  ASSERT_TRUE(narrow->ok);
  ASSERT_EQ(narrow->bitmap.PixelFormat(), sw24RGB);
  int wideOff = 0, narrowOff = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint16_t* s = &samples[(std::size_t(y) * w + x) * 3];
      const TRGB48 got = wide->bitmap.Pixels_ie48RGB(x, y);
      // Differences are counted and checked once after the loop, so a mismatch reports one number
      // instead of thousands of lines.
      wideOff += got.r != s[0] || got.g != s[1] || got.b != s[2];
      const TRGB n = narrow->bitmap.Pixels(x, y);
      // Rounds to the nearest of 255 steps: 32767 gives 127 and 32768 gives 128. The largest
      // product, 65535 * 255, fits an int.
      auto eight = [](int v) { return (v * 255 + 32767) / 65535; };
      narrowOff += n.r != eight(s[0]) || n.g != eight(s[1]) || n.b != eight(s[2]);
    }
  EXPECT_EQ(wideOff, 0);
  EXPECT_EQ(narrowOff, 0);
}

TEST_F(RawCodecTest, ExtraParamsOutsideTheTableFailTheLoadWithTheReason) {
  const std::string file = dir.Write("x.dng", MakeDng(TestPicture(32, 24)));
  // The reasons fall into groups: switches naming files, unknown words, missing values, values out
  // of range and text that is no finite number. 1e400 belongs to the last group because it
  // overflows a double.
  const struct {
    const char* switches;
    const char* reason;
  } cases[] = {
      {"-P dead.txt", "names a file"}, {"-K dark.pgm", "names a file"},
      {"-p embed", "names a file"},    {"-o /tmp/x.icc", "not a profile"},
      {"-Z -", "unknown option"},      {"-w ; rm -rf /", "unknown option"},
      {"-H", "needs 1 value"},         {"-H 12", "out of its range"},
      {"-q 5", "out of its range"},    {"-b nan", "not a number"},
      {"-g 2.4", "needs 2 value"},     {"-k -1", "out of its range"},
      {"-n 1e400", "not a number"},    {"-t 2", "out of its range"},
  };
  for (const auto& c : cases) {
    auto r = Load(file, [&](TIOParams& p) { p.RAW_ExtraParams = c.switches; });
    EXPECT_FALSE(r->ok) << c.switches;
    EXPECT_EQ(r->error.Status, iosInvalid) << c.switches;
    // The message must name the parameter as well as the reason.
    EXPECT_NE(r->error.Message.find("RAW_ExtraParams"), std::string::npos) << r->error.Message;
    EXPECT_NE(r->error.Message.find(c.reason), std::string::npos) << r->error.Message;
  }
  // White space alone is an empty list of switches, not a faulty one.
  auto blank = Load(file, [](TIOParams& p) { p.RAW_ExtraParams = "  \t "; });
  EXPECT_TRUE(blank->ok);
}

// The vector starts at 255 and the loop sets the colours only, so the alpha stays opaque.
Image Plain(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255)};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4)
    img.rgba[i] = r, img.rgba[i + 1] = g, img.rgba[i + 2] = b;
  return img;
}

TEST_F(RawCodecTest, ThePreviewChoiceAmongTheFilesPreviews) {
  auto jpeg = [&](const Image& img, const std::string& name) {
    const std::string ppm = dir.File(name + ".ppm"), jpg = dir.File(name + ".jpg");
    WriteNetpbm(ppm, img, false);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
    // bytes.
    EXPECT_TRUE(Sh("convert " + ppm + " -quality 95 " + jpg));
    return ReadFileBytes(jpg);
  };
  const Bytes blue = jpeg(Plain(80, 60, 0, 0, 255), "blue"),
              red = jpeg(Plain(32, 24, 255, 0, 0), "red");
  const std::string both =
      dir.Write("both.dng", MakeDng(TestPicture(128, 96), 0, blue, 80, 60, red));
  const std::string one = dir.Write("one.dng", MakeDng(TestPicture(128, 96), 0, blue, 80, 60));
  // Which picture came: the blue preview, the red thumbnail or the development (128 wide, in
  // the test picture's colours).
  auto which = [](Loaded& l) -> std::string {
    if (!l.ok) return "failed: " + l.error.Message;
    const Image img = l.image();
    const std::uint8_t* p = img.at(img.width / 2, img.height / 2);
    // Reduced loads may come scaled down.
    if (p[2] > 200 && p[0] < 40) return img.width <= 80 ? "blue" : "?";
    if (p[0] > 200 && p[2] < 40) return img.width <= 32 ? "red" : "?";
    return img.width == 128 ? "developed" : "other " + std::to_string(img.width);
  };
  auto load = [&](const std::string& file, auto set) {
    auto l = Load(file, set);
    return which(*l);
  };
  auto asked = [](int min, TSWRAWEmbeddedJpegLoading choice) {
    // Captures by copy, since the returned function outlives the arguments of asked.
    return [=](TIOParams& p) {
      p.RAW_GetEmbeddedJpeg = true;
      p.RAW_EmbeddedJpegMinWidth = p.RAW_EmbeddedJpegMinHeight = min;
      p.RAW_EmbeddedJpegLoading = choice;
    };
  };
  // The minimum applies to both sides. At 16 the 80 x 60 and the 32 x 24 JPEG both qualify and the
  // choice decides; at 40 only the blue one is left; at 100 neither is, and the file is developed
  // instead of failing.
  EXPECT_EQ(load(both, asked(16, swrlLargest)), "blue");
  EXPECT_EQ(load(both, asked(16, swrlSmallest)), "red");
  EXPECT_EQ(load(both, asked(40, swrlSmallest)), "blue");
  EXPECT_EQ(load(both, asked(100, swrlSmallest)), "developed");
  // A box of 20 needs 20 x 15, which both JPEGs cover, so the choice decides here too.
  EXPECT_EQ(load(both,
                 [](TIOParams& p) {
                   p.LoadToWidth = p.LoadToHeight = 20;
                   p.RAW_EmbeddedJpegLoading = swrlSmallest;
                 }),
            "red");
  EXPECT_EQ(load(both,
                 [](TIOParams& p) {
                   p.LoadToWidth = p.LoadToHeight = 20;
                   p.RAW_EmbeddedJpegLoading = swrlLargest;
                 }),
            "blue");
  // The EXIF thumbnail, whatever its size; the smallest preview of a file without one.
  EXPECT_EQ(load(both, [](TIOParams& p) { p.RAW_GetExifThumbnail = true; }), "red");
  EXPECT_EQ(load(one, [](TIOParams& p) { p.RAW_GetExifThumbnail = true; }), "blue");
  EXPECT_EQ(load(dir.Write("none.dng", MakeDng(TestPicture(128, 96))),
                 [](TIOParams& p) { p.RAW_GetExifThumbnail = true; }),
            "developed");
}

// The start of a baseline JPEG stream of the given size: all the preview search reads.
Bytes JpegStart(int width, int height) {
  // A frame header between the start and end markers, 23 bytes in all, with the height before the
  // width. Its length 17 counts itself, the precision, both sizes, the component count and three
  // bytes for each of three components.
  return {0xFF,
          0xD8,
          0xFF,
          0xC0,
          0,
          17,
          8,
          std::uint8_t(height >> 8),
          std::uint8_t(height),
          std::uint8_t(width >> 8),
          std::uint8_t(width),
          3,
          1,
          0x22,
          0,
          2,
          0x11,
          1,
          3,
          0x11,
          1,
          0xFF,
          0xD9};
}

// A plain test outside the fixture: the search works on bytes alone and needs no tool.
TEST(RawPreviews, FoundInEveryDirectoryAndSafeOnHostileOnes) {
  const Bytes file = MakeDng(TestPicture(16, 12), 0, JpegStart(80, 60), 80, 60, JpegStart(32, 24));
  const auto found = FindJpegPreviews(file);
  // The two JPEGs are found, in directory order; the uncompressed sensor strip is not taken for a
  // preview.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].width, 80);
  EXPECT_EQ(found[0].height, 60);
  EXPECT_FALSE(found[0].exifThumbnail);
  EXPECT_EQ(found[1].width, 32);
  EXPECT_TRUE(found[1].exifThumbnail);
  // Every cut of the file: whatever is found lies inside what is left.
  for (std::size_t n = 0; n <= file.size(); ++n)
    for (const TRawPreview& p : FindJpegPreviews(std::span(file.data(), n)))
      ASSERT_LE(p.offset + p.length, n);
  // Chains that loop back, sub-directories that point at themselves, offsets past the end and
  // lossless streams (sensor data, not pictures).
  Bytes looping = {'I', 'I', 42, 0};
  Put32(looping, 8);
  // The directory starts at 8 and takes 2 + 3 * 12 + 4 = 42 bytes, so the JPEG lies at 50. Both
  // the sub-directory entry and the link lead back to 8; a single result shows that the walk ends
  // and counts the picture once.
  AppendDirectory(looping, {Long(330, 8), Long(513, 50), Long(514, 23)}, 8);
  const Bytes jpeg = JpegStart(8, 8);
  looping.insert(looping.end(), jpeg.begin(), jpeg.end());
  EXPECT_EQ(FindJpegPreviews(looping).size(), 1u);
  Bytes past = looping;
  // Header, entry count, first entry and the eight bytes before the second entry's value lead to
  // byte 30, the low byte of the offset. 50 becomes 240 in a file of 73 bytes.
  past[8 + 2 + 12 + 8] = 0xF0;  // the JPEG's offset far past the end
  EXPECT_TRUE(FindJpegPreviews(past).empty());
  Bytes lossless = looping;
  // The fourth byte of the stream is the frame marker; C3 announces a lossless frame where C0
  // announced a baseline one.
  lossless[50 + 3] = 0xC3;
  EXPECT_TRUE(FindJpegPreviews(lossless).empty());
  // The big-endian directory offset lies 16 below the 32-bit limit, where adding a directory's
  // size in 32 bits would wrap around to a small number.
  EXPECT_TRUE(FindJpegPreviews(Bytes{'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0}).empty());
}

TEST_F(RawCodecTest, DetectionAndHostileFiles) {
  const Bytes dng = MakeDng(TestPicture(64, 48));
  RegisterCodecs();
  // The name does not matter: the same bytes are recognised under .dat and .dng.
  EXPECT_EQ(SniffFileFormat(dir.Write("x.dat", dng)), ioRAW);
  EXPECT_EQ(SniffFileFormat(dir.Write("x.dng", dng)), ioRAW);
  EXPECT_FALSE(IsReadableFileName("a.dng") && FormatOfType(ioRAW)->CanWrite());

  // Takes about 24 cuts spread over the file. The lower bound of 1 keeps the step from being zero,
  // which would never end. A cut may load or fail, but a failure must say why.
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

  // 64 * 47 is one row less than the picture has. The limit is declared after the other loads so
  // that they run without it.
  ScopedPixelLimit limit(std::int64_t{64} * 47);
  auto over = Load(dir.Write("o.dng", dng));
  EXPECT_FALSE(over->ok);
  EXPECT_EQ(over->error.Status, iosOverLimit);
}

}  // namespace
}  // namespace sw

#endif  // SW_HAVE_LIBRAW
