// The HEIF codec (HEIC and AVIF) against libheif's own tools (heif-enc, heif-convert).
#ifdef SW_HAVE_HEIF

#include <gtest/gtest.h>

#include "codecs/heif/heif_codec.h"
#include "imageio/format_registry.h"
#include "tests/codecs/field/field_test_util.h"
#include "tests/support/python.h"

namespace sw {
namespace {

using namespace fieldtest;

// GoogleTest builds a new fixture for each test, so each has its own directory and names such as
// s.heic can be used in several tests.
class HEIFCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SW_REQUIRE_TOOL("heif-enc");
    SW_REQUIRE_TOOL("heif-convert");
  }
  // Goes through Netpbm because the test can write that itself; ImageMagick then makes the PNG
  // that heif-enc reads. PPM has no alpha channel, so pictures with alpha are written as PAM. The
  // name is the stem of all files made here, so two pictures of one test need different names.
  std::string SourcePng(const Image& img, bool alpha, const std::string& name) {
    const std::string pnm = dir.File(name + (alpha ? ".pam" : ".ppm"));
    WriteNetpbm(pnm, img, alpha);
    const std::string png = dir.File(name + ".png");
    EXPECT_TRUE(Sh("convert " + pnm + " " + png));
    return png;
  }
  // The options reach the shell unquoted, so one string can hold several switches, such as "-A -q
  // 50". For the same reason paths must not contain spaces.
  std::string Encode(const Image& img, bool alpha, const std::string& options,
                     const std::string& name) {
    const std::string out = dir.File(name);
    EXPECT_TRUE(Sh("heif-enc " + options + " " + SourcePng(img, alpha, name) + " -o " + out));
    return out;
  }
  // The primary image as heif-convert decodes it.
  Image ToolDecode(const std::string& file) {
    // PAM keeps an alpha channel if the PNG has one, so one path serves both kinds of picture.
    const std::string png = file + ".tool.png", pam = file + ".tool.pam";
    EXPECT_TRUE(Sh("heif-convert " + file + " " + png));
    EXPECT_TRUE(Sh("convert " + png + " " + pam));
    return ReadNetpbm(pam);
  }
  test::TTempDir dir{"sw-heif"};
};

// Two yardsticks are used: our pixels must equal the tool's exactly, since both decode the same
// file, but come only near the source, since the encoding is lossy. The second check catches a
// file that both decoders would read as the same wrong picture.
TEST_F(HEIFCodecTest, FilesOfTheEncoderDecodeAsTheToolDecodesThem) {
  struct Case {
    const char* name;
    bool alpha;
    const char* options;
  };
  const Case cases[] = {
      {"lossy.heic", false, "-q 50"},
      {"alpha.heic", true, "-q 60"},
      {"lossy.avif", false, "-A -q 50"},
      {"alpha.avif", true, "-A -q 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image source = TestPicture(64, 48, c.alpha);
    const std::string file = Encode(source, c.alpha, c.options, c.name);
    auto loaded = Load(file);
    ASSERT_TRUE(loaded->ok) << loaded->error.Message;
    EXPECT_EQ(loaded->fileType, ioHEIF);
    EXPECT_EQ(loaded->imageCount, 1);
    EXPECT_EQ(loaded->bitmap.HasAlphaChannel(), c.alpha);
    const Image ours = loaded->image();
    EXPECT_EQ(MaxDifference(ours, ToolDecode(file)), 0);
    EXPECT_LT(MeanDifference(ours, source), 12.0);
  }
}

TEST_F(HEIFCodecTest, TenBitPicturesAreReducedToEightBits) {
  const std::string png = dir.File("deep.png"), file = dir.File("deep.heic");
  ASSERT_TRUE(Sh("convert -size 64x48 gradient:red-blue -depth 16 " + png));
  ASSERT_TRUE(Sh("heif-enc -b 10 -q 90 " + png + " -o " + file));
  auto loaded = Load(file);
  ASSERT_TRUE(loaded->ok) << loaded->error.Message;
  TSWBitmap probe;
  TImageIO io(probe);
  ASSERT_TRUE(io.LoadFromFile(file, ioUnknown));
  // The parameter reports the depth stored in the file, although the loaded samples have eight
  // bits.
  EXPECT_EQ(io.Params().BitsPerSample, 10);
  // The tool writes 16-bit samples; their high bytes are within one level of ours.
  EXPECT_LE(MaxDifference(loaded->image(), ToolDecode(file)), 1);
}

// The second picture is the negative of the first, so a mix-up of the two cannot pass. heif-enc
// stores them in the order of its arguments.
TEST_F(HEIFCodecTest, TopLevelImagesAreChosenByIndexPrimaryFirst) {
  const Image first = TestPicture(64, 48);
  Image second = TestPicture(64, 48);
  // The loop inverts alpha bytes as well, which has no effect on the file because the PNG is made
  // from a PPM.
  for (auto& v : second.rgba) v = std::uint8_t(255 - v);
  const std::string a = SourcePng(first, false, "a"), b = SourcePng(second, false, "b");
  const std::string file = dir.File("multi.heic");
  ASSERT_TRUE(Sh("heif-enc -q 60 " + a + " " + b + " -o " + file));
  ASSERT_TRUE(Sh("heif-convert " + file + " " + dir.File("multi.png")));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // heif-convert numbers its outputs from 1 and our index starts at 0, so index 0 is compared
    // with multi-1.png.
    const std::string png = dir.File("multi-" + std::to_string(i + 1) + ".png");
    ASSERT_TRUE(Sh("convert " + png + " " + png + ".pam"));
    auto loaded = Load(file, [i](TIOParams& p) { p.SetImageIndex(i); });
    ASSERT_TRUE(loaded->ok) << loaded->error.Message;
    EXPECT_EQ(loaded->imageCount, 2);
    EXPECT_EQ(MaxDifference(loaded->image(), ReadNetpbm(png + ".pam")), 0);
  }
  // With two images, 2 is the first index out of range.
  auto beyond = Load(file, [](TIOParams& p) { p.SetImageIndex(2); });
  EXPECT_FALSE(beyond->ok);
  EXPECT_EQ(beyond->error.Status, iosInvalid);
}

// The encoder is asked for a thumbnail of at most 64 pixels, which for 256x192 is 64x48. That just
// covers a 48x48 box, so it is taken as it is and not scaled further. The original width must
// still be that of the main image.
TEST_F(HEIFCodecTest, ReducedLoadsTakeTheThumbnailThatCoversTheBox) {
  const std::string file = Encode(TestPicture(256, 192), false, "-q 60 -t 64", "thumb.heic");
  auto small = Load(file, [](TIOParams& p) {
    p.LoadToWidth = 48;
    p.LoadToHeight = 48;
  });
  ASSERT_TRUE(small->ok) << small->error.Message;
  EXPECT_EQ(small->bitmap.Width(), 64);
  EXPECT_EQ(small->originalWidth, 256);
  // A box larger than the thumbnail needs the whole image.
  auto large = Load(file, [](TIOParams& p) {
    p.LoadToWidth = 128;
    p.LoadToHeight = 128;
  });
  ASSERT_TRUE(large->ok);
  // 64 is less than 128, so the main image is loaded, at its full 256 and not reduced to the box.
  EXPECT_EQ(large->bitmap.Width(), 256);
}

TEST_F(HEIFCodecTest, WrittenFilesDecodeInTheToolAsInTheCodec) {
  SW_REQUIRE_TOOL("heif-info");
  const Image source = TestPicture(64, 48, true);
  for (const char* name : {"w.heic", "w.avif"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    ASSERT_TRUE(Save(source, true, file, [](TIOParams& p) {
      p.SetImageQuality(0.7);
      p.XMP_Info = "<xmp/>";
      // Orientation 1 means upright, so no decoder has cause to turn the picture and the pixels
      // can be compared position by position.
      p.SetEXIF_Orientation(1);
      p.EXIF_Make = "Maker";
      p.EXIF_HasEXIFData = true;
    }));
    int status = 0;
    const std::string info = test::ReadCommand("heif-info " + file, status);
    // The name is a char pointer; without the std::string the comparison would be of addresses and
    // not of text.
    EXPECT_NE(info.find(std::string(name) == "w.avif" ? "avif" : "heic"), std::string::npos)
        << info;
    EXPECT_NE(info.find("alpha channel: yes"), std::string::npos) << info;
    RegisterCodecs();
    TSWBitmap bitmap;
    TImageIO io(bitmap);
    // ioUnknown leaves it to the loader to find the format.
    ASSERT_TRUE(io.LoadFromFile(file, ioUnknown)) << io.LastError().Message;
    EXPECT_EQ(io.Params().XMP_Info, "<xmp/>");
    EXPECT_EQ(io.Params().EXIF_Make, "Maker");
    const Image ours = FromBitmap(bitmap);
    EXPECT_EQ(MaxDifference(ours, ToolDecode(file)), 0);
    EXPECT_LT(MeanDifference(ours, source), 12.0);
  }
}

// Zero difference rules out any loss on the way, also from colour conversion or from chroma stored
// at lower resolution. The tool decodes first, so an error that our writer and reader share and
// cancel out would still be found.
TEST_F(HEIFCodecTest, LosslessWritingKeepsEverySample) {
  const Image source = TestPicture(64, 48);
  for (const char* name : {"ll.heic", "ll.avif"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    ASSERT_TRUE(Save(source, false, file, [](TIOParams& p) { p.SetLossless(true); }));
    EXPECT_EQ(MaxDifference(ToolDecode(file), source), 0);
    EXPECT_EQ(MaxDifference(Load(file)->image(), source), 0);
  }
}

TEST_F(HEIFCodecTest, HostileFilesFailCleanlyWithTheReason) {
  const std::string file = Encode(TestPicture(128, 96), false, "-q 50", "h.heic");
  const Bytes bytes = ReadFileBytes(file);
  // Cuts the file at about thirty evenly spaced lengths, starting with the empty file and never
  // reaching the whole one. A file of 2900 bytes is cut at 0, 100, 200 and so on up to 2800. The
  // minimum step of 1 keeps the loop moving for very small files.
  for (std::size_t n = 0; n < bytes.size(); n += std::max<std::size_t>(1, bytes.size() / 29)) {
    // The format is given explicitly, because the shortest pieces hold too little to be
    // recognised.
    auto r = Load(dir.Write("c.heic", Bytes(bytes.begin(), bytes.begin() + n)), ioHEIF);
    EXPECT_FALSE(r->ok) << n;
    EXPECT_FALSE(r->error.Message.empty()) << n;
  }
  Bytes garbage = bytes;
  // The first 64 bytes stay, so the start of the file still looks like HEIF and the damage is met
  // further in.
  for (std::size_t i = 64; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 97);
  EXPECT_FALSE(Load(dir.Write("g.heic", garbage), ioHEIF)->ok);
  // One row less than the 128x96 picture: 12160 pixels allowed against 12288 needed. The limit is
  // set only now so that the failures above come from the damaged data and not from it.
  ScopedPixelLimit limit(std::int64_t{128} * 95);
  auto over = Load(file);
  EXPECT_FALSE(over->ok);
  EXPECT_EQ(over->error.Status, iosOverLimit);
}

TEST_F(HEIFCodecTest, ContentDecidesTheFormatWhateverTheName) {
  RegisterCodecs();
  // The second round puts AVIF data into a file named .heic, and both are then copied to .dat, so
  // the extension gives no hint.
  for (const char* opts : {"-q 50", "-A -q 50"}) {
    const std::string file = Encode(TestPicture(16, 16), false, opts, "s.heic");
    const std::string renamed = dir.File("s.dat");
    ASSERT_TRUE(Sh("cp " + file + " " + renamed));
    EXPECT_EQ(SniffFileFormat(renamed), ioHEIF) << opts;
  }
  EXPECT_TRUE(IsReadableFileName("phone.HEIC"));
  EXPECT_TRUE(IsReadableFileName("web.avif"));
  // An MP4 video has an "ftyp" box too, with brands that are not those of images.
  Bytes mp4 = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
               0, 0, 2, 0,  'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
  // Padded to 64 bytes so that the answer rests on the brands and not on the file being too short.
  mp4.resize(64, 0);
  EXPECT_EQ(SniffFileFormat(dir.Write("v.bin", mp4)), ioUnknown);
}

TEST_F(HEIFCodecTest, HugeSizesInSmallFilesAreRefusedBeforeDecoding) {
  Bytes file = ReadFileBytes(Encode(TestPicture(64, 48), false, "-q 50", "s.heic"));
  // The "ispe" property: box type, version and flags, then width and height.
  const std::string text(file.begin(), file.end());
  // The search finds the four letters of the box type. Version and flags take the next four bytes,
  // so the width starts at +8 and the height at +12, each four bytes with the high byte first.
  const std::size_t ispe = text.find("ispe");
  ASSERT_NE(ispe, std::string::npos);
  // 0x0000EA60 is 60000, so the small file now claims 3.6 billion pixels. The commas make the four
  // assignments one statement, which the loop runs for both fields.
  for (std::size_t at : {ispe + 8, ispe + 12})
    file[at] = 0, file[at + 1] = 0, file[at + 2] = 0xEA, file[at + 3] = 0x60;
  auto huge = Load(dir.Write("huge.heic", file));
  EXPECT_FALSE(huge->ok);
  // The status must name the limit and not just invalid data, and the empty bitmap shows that no
  // picture was set up for the claimed size.
  EXPECT_EQ(huge->error.Status, iosOverLimit) << huge->error.Message;
  EXPECT_TRUE(huge->bitmap.IsEmpty());
}

}  // namespace
}  // namespace sw

#endif  // SW_HAVE_HEIF
