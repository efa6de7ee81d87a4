// The WebP codec against libwebp's own tools (cwebp, dwebp, img2webp, webpmux) and Pillow.
#ifdef SW_HAVE_WEBP

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/webp/webp_codec.h"
#include "imageio/exif.h"
#include "imageio/format_registry.h"
#include "tests/codecs/field/field_test_util.h"
#include "tests/support/python.h"

namespace sw {
namespace {

using namespace fieldtest;

// Checks the WebP codec from both sides: files made by cwebp, img2webp and webpmux are loaded
// through the library, and files saved by the library are decoded by dwebp and Pillow. Encode
// turns a generated picture into a .webp by way of Netpbm and PNG, and ToolDecode gives the
// reference pixels that a load is compared with. Later tests cut, overwrite or patch such files
// and expect a status and a message instead of pixels. The intermediate files of a test lie in the
// fixture's temporary directory, so names must differ within one test but may repeat between
// tests.
class WebPCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SW_REQUIRE_TOOL("cwebp");
    SW_REQUIRE_TOOL("dwebp");
  }
  // A file made by cwebp from the picture, with its extra options.
  std::string Encode(const Image& img, bool alpha, const std::string& options,
                     const std::string& name) {
    const std::string source = dir.File(name + (alpha ? ".pam" : ".ppm"));
    WriteNetpbm(source, img, alpha);
    const std::string png = dir.File(name + ".png");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_TRUE(Sh("convert " + source + " " + png));
    const std::string out = dir.File(name + ".webp");
    EXPECT_TRUE(Sh("cwebp -quiet " + options + " " + png + " -o " + out));
    return out;
  }
  // What dwebp makes of the file (RGBA), with its extra options.
  Image ToolDecode(const std::string& file, const std::string& options = "") {
    // The name is derived from the input, so "big.webp" gives "big.webp.tool.pam". A second decode
    // of the same file overwrites the first, which does no harm because the picture is returned as
    // an Image, not as a path.
    const std::string pam = file + ".tool.pam";
    EXPECT_TRUE(Sh("dwebp " + options + " -pam " + file + " -o " + pam));
    return ReadNetpbm(pam);
  }
  test::TTempDir dir{"sw-webp"};
};

TEST_F(WebPCodecTest, FilesOfTheEncoderDecodeAsTheToolDecodesThem) {
  struct Case {
    const char* name;
    bool alpha;
    const char* options;
    // Lossless files can be held against the source picture as well; lossy ones only against what
    // dwebp makes of them.
    bool exactToSource;
  };
  // The -exact option keeps the colour values under fully transparent pixels, which cwebp may
  // otherwise change; the comparison with the source relies on them.
  const Case cases[] = {
      {"lossless", false, "-lossless", true},
      {"lossless_alpha", true, "-lossless -exact", true},
      {"lossy", false, "-q 60", false},
      {"lossy_alpha", true, "-q 60 -alpha_q 100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are odd, so the halved chroma planes of a lossy file end in a column and a row
    // that cover only one pixel.
    const Image source = TestPicture(67, 41, c.alpha);
    const std::string file = Encode(source, c.alpha, c.options, c.name);
    auto loaded = Load(file);
    ASSERT_TRUE(loaded->ok) << loaded->error.Message;
    EXPECT_EQ(loaded->fileType, ioWEBP);
    EXPECT_EQ(loaded->bitmap.HasAlphaChannel(), c.alpha);
    const Image ours = loaded->image();
    // The tolerance is 0 for lossy files too, so a different way of upsampling the chroma would
    // already fail here.
    EXPECT_EQ(MaxDifference(ours, ToolDecode(file)), 0);
    if (c.exactToSource) {
      EXPECT_EQ(MaxDifference(ours, source), 0);
    }
  }
}

TEST_F(WebPCodecTest, ReducedLoadsUseTheScaledDecoderAndFitTheBox) {
  const Image source = TestPicture(400, 300);
  const std::string file = Encode(source, false, "-q 80", "big");
  auto reduced = Load(file, [](TIOParams& p) {
    // The box keeps the picture's proportions: the smaller of 100/400 and 100/300 is 1/4, which
    // makes 400 x 300 into 100 x 75.
    p.LoadToWidth = 100;
    p.LoadToHeight = 100;
  });
  ASSERT_TRUE(reduced->ok) << reduced->error.Message;
  EXPECT_EQ(reduced->bitmap.Width(), 100);
  EXPECT_EQ(reduced->bitmap.Height(), 75);
  // The original size still reports the file's own dimensions although the bitmap is smaller.
  EXPECT_EQ(reduced->originalWidth, 400);
  EXPECT_EQ(reduced->originalHeight, 300);
  // Decoding whole and shrinking afterwards with another filter would give other pixels than
  // dwebp's own scaling, so an exact match is asked for.
  EXPECT_EQ(MaxDifference(reduced->image(), ToolDecode(file, "-scale 100 75")), 0);

  // A box larger than the picture loads it whole.
  auto whole = Load(file, [](TIOParams& p) {
    // Fitting this box would mean enlarging by 2.5; a load box only ever reduces here.
    p.LoadToWidth = 1000;
    p.LoadToHeight = 1000;
  });
  ASSERT_TRUE(whole->ok);
  EXPECT_EQ(whole->bitmap.Width(), 400);
}

TEST_F(WebPCodecTest, AnimatedFilesAreComposedFrameByFrame) {
  SW_REQUIRE_TOOL("img2webp");
  // Frames that differ in a moving square, so that the encoder stores sub-rectangles and the
  // decoder has to compose them on the canvas.
  std::vector<Image> frames;
  std::string args;
  for (int f = 0; f < 3; ++f) {
    Image img = TestPicture(48, 32);
    // The square covers columns 8-15, then 18-25, then 28-35. The places do not overlap, so each
    // frame must both paint the new square and bring back the background under the old one.
    for (int y = 8; y < 16; ++y)
      for (int x = 8 + f * 10; x < 16 + f * 10; ++x) {
        std::uint8_t* p = img.at(x, y);
        p[0] = 255, p[1] = p[2] = 0;
      }
    const std::string ppm = dir.File("f" + std::to_string(f) + ".ppm");
    WriteNetpbm(ppm, img, false);
    const std::string png = dir.File("f" + std::to_string(f) + ".png");
    ASSERT_TRUE(Sh("convert " + ppm + " " + png));
    args += " " + png;
    frames.push_back(img);
  }
  const std::string file = dir.File("anim.webp");
  ASSERT_TRUE(Sh("img2webp -lossless" + args + " -o " + file));
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    // Every frame is asked for by a load of its own, with the index set before the file is opened.
    // Frame 2 is right only if the changes of the frames before it are in the canvas.
    auto loaded = Load(file, [f](TIOParams& p) { p.SetImageIndex(f); });
    ASSERT_TRUE(loaded->ok) << loaded->error.Message;
    EXPECT_EQ(loaded->imageCount, 3);
    EXPECT_EQ(MaxDifference(loaded->image(), frames[f]), 0);
  }
  // Indices count from 0, so 3 is the first one past the end of three frames.
  auto beyond = Load(file, [](TIOParams& p) { p.SetImageIndex(3); });
  EXPECT_FALSE(beyond->ok);
  EXPECT_EQ(beyond->error.Status, iosInvalid);
  // Through the front end's "::" suffix as well.
  auto named = Load(file + "::2");
  ASSERT_TRUE(named->ok);
  EXPECT_EQ(MaxDifference(named->image(), frames[2]), 0);
}

TEST_F(WebPCodecTest, MetadataChunksAreReadAndTheOrientationApplied) {
  SW_REQUIRE_TOOL("webpmux");
  const Image source = TestPicture(40, 20);
  const std::string plain = Encode(source, false, "-lossless", "meta");
  // The EXIF block says "turned 90 degrees clockwise"; the ICC profile is a header with the
  // signature, enough for the reader to take it.
  TIOParams exifParams;
  exifParams.SetEXIF_Orientation(6);
  exifParams.EXIF_Make = "Test";
  exifParams.EXIF_HasEXIFData = true;
  const std::string exif = dir.Write("exif.bin", SaveEXIFToTIFF(exifParams));
  // An ICC header takes 128 bytes and the tag count 4 more, here zero tags. The size is a
  // big-endian number in bytes 0-3, so 132 goes into byte 3, and the "acsp" signature belongs at
  // byte 36.
  Bytes icc(132, 0);
  icc[3] = 132;
  icc[36] = 'a', icc[37] = 'c', icc[38] = 's', icc[39] = 'p';
  const std::string iccFile = dir.Write("p.icc", icc);
  const std::string xmpFile = dir.Write("x.xmp", Bytes{'<', 'x', '/', '>'});
  const std::string withExif = dir.File("exif.webp"), withAll = dir.File("all.webp");
  // Each webpmux call adds one chunk to the result of the call before: meta.webp, exif.webp,
  // t.webp, all.webp. The order matters, since every step reads the file that the previous one
  // wrote.
  ASSERT_TRUE(Sh("webpmux -set exif " + exif + " " + plain + " -o " + withExif));
  ASSERT_TRUE(Sh("webpmux -set icc " + iccFile + " " + withExif + " -o " + dir.File("t.webp")));
  ASSERT_TRUE(Sh("webpmux -set xmp " + xmpFile + " " + dir.File("t.webp") + " -o " + withAll));

  RegisterCodecs();
  TSWBitmap bitmap;
  TImageIO io(bitmap);
  ASSERT_TRUE(io.LoadFromFile(withAll, ioUnknown)) << io.LastError().Message;
  EXPECT_EQ(io.Params().EXIF_Orientation(), 6);
  EXPECT_EQ(io.Params().EXIF_Make, "Test");
  EXPECT_EQ(io.Params().InputICCProfile.Raw, icc);
  EXPECT_EQ(io.Params().XMP_Info, "<x/>");
  // Without the adjust option the orientation is only reported: the tag says 6, yet the picture
  // keeps its stored width of 40.
  EXPECT_EQ(bitmap.Width(), 40);

  auto upright = Load(withAll, [](TIOParams& p) { p.SetEnableAdjustOrientation(true); });
  ASSERT_TRUE(upright->ok);
  // ASSERT, because the pixel reads at column 19 below only make sense in a picture 20 wide.
  ASSERT_EQ(upright->bitmap.Width(), 20);
  ASSERT_EQ(upright->bitmap.Height(), 40);
  // Turned clockwise: the top-left source pixel ends at the top right.
  const Image turned = upright->image();
  // A clockwise quarter turn moves (x, y) to (height - 1 - y, x), so with a height of 20 the pixel
  // (0, 0) lands at (19, 0).
  EXPECT_EQ(turned.at(19, 0)[0], source.at(0, 0)[0]);
  EXPECT_EQ(turned.at(19, 0)[1], source.at(0, 0)[1]);
}

TEST_F(WebPCodecTest, WrittenFilesDecodeInTheToolsAndInPillow) {
  const Image source = TestPicture(53, 37, true);
  const std::string lossless = dir.File("w_lossless.webp"), lossy = dir.File("w_lossy.webp");
  ASSERT_TRUE(Save(source, true, lossless, [](TIOParams& p) { p.SetLossless(true); }));
  ASSERT_TRUE(Save(source, true, lossy, [](TIOParams& p) { p.SetImageQuality(0.5); }));
  EXPECT_EQ(MaxDifference(ToolDecode(lossless), source), 0);

  const Image lossyTool = ToolDecode(lossy);
  EXPECT_EQ(MaxDifference(Load(lossy)->image(), lossyTool), 0);
  EXPECT_LT(MeanDifference(lossyTool, source), 16.0);
  // A difference of exactly 0 would mean that the quality setting had produced a lossless file.
  EXPECT_GT(MeanDifference(lossyTool, source), 0.0);

  // A lower quality makes a smaller file.
  const std::string low = dir.File("w_low.webp");
  // Only the quality differs from the lossy file above, so the sizes can be compared directly.
  ASSERT_TRUE(Save(source, true, low, [](TIOParams& p) { p.SetImageQuality(0.1); }));
  EXPECT_LT(ReadFileBytes(low).size(), ReadFileBytes(lossy).size());

  // Where Pillow is not installed the test ends here and passes on the strength of the dwebp
  // checks above.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) return;
  const std::string pillow = test::RunPython(
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
      "print(im.size[0], im.size[1], im.tobytes().hex())\n",
      {lossless});
  std::string hex;
  // Two lower-case digits per byte, high half first, as Python's hex() prints them: 0xA7 becomes
  // "a7".
  for (std::uint8_t v : source.rgba)
    hex += "0123456789abcdef"[v >> 4], hex += "0123456789abcdef"[v & 15];
  EXPECT_EQ(pillow, "53 37 " + hex);
}

TEST_F(WebPCodecTest, MetadataIsWrittenIntoItsChunks) {
  SW_REQUIRE_TOOL("webpmux");
  RegisterCodecs();
  TSWBitmap bitmap;
  ToBitmap(TestPicture(16, 16), bitmap, false);
  TImageIO io(bitmap);
  Bytes icc(132, 0);
  icc[3] = 132;
  icc[36] = 'a', icc[37] = 'c', icc[38] = 's', icc[39] = 'p';
  io.Params().InputICCProfile.LoadFromBuffer(icc);
  io.Params().XMP_Info = "<xmp/>";
  io.Params().SetEXIF_Orientation(3);
  io.Params().EXIF_HasEXIFData = true;
  const std::string file = dir.File("m.webp");
  io.SaveToFile(file);
  // SaveToFile's result is not used; Aborting() is what shows a failed save.
  ASSERT_FALSE(io.Aborting());
  // The profile is taken out by webpmux, so a mistake shared by the library's writer and reader
  // could not hide here.
  EXPECT_TRUE(Sh("webpmux -get icc " + file + " -o " + dir.File("icc.out")));
  EXPECT_EQ(ReadFileBytes(dir.File("icc.out")), icc);
  auto back = Load(file);
  ASSERT_TRUE(back->ok);
  // A second TImageIO starts with fresh parameters, so the values checked below come from the file
  // and not from those set for writing.
  TSWBitmap again;
  TImageIO io2(again);
  ASSERT_TRUE(io2.LoadFromFile(file, ioUnknown));
  EXPECT_EQ(io2.Params().XMP_Info, "<xmp/>");
  EXPECT_EQ(io2.Params().EXIF_Orientation(), 3);
}

TEST_F(WebPCodecTest, HostileFilesFailCleanlyWithTheReason) {
  const Image source = TestPicture(256, 192);
  const std::string lossy = Encode(source, false, "-q 70", "h_lossy");
  const std::string lossless = Encode(source, false, "-lossless", "h_lossless");
  const std::size_t lossySize = ReadFileBytes(lossy).size();

  // Cut within the header: nothing to show.
  auto header = Load(CutCopy(dir, lossy, 20, "cut20.webp"), ioWEBP);
  EXPECT_FALSE(header->ok);
  EXPECT_EQ(header->error.Status, iosTruncated);

  // Cut inside the lossy data: the rows before the cut are those of the whole decode.
  RegisterCodecs();
  TSWBitmap cut;
  TImageIO io(cut);
  // The load reports failure and still leaves the rows it has in the bitmap; Incomplete() tells
  // this case from a load that has nothing to show.
  EXPECT_FALSE(io.LoadFromFile(CutCopy(dir, lossy, lossySize * 2 / 3, "cut.webp"), ioUnknown));
  EXPECT_EQ(io.LastError().Status, iosTruncated);
  EXPECT_TRUE(io.Incomplete());
  EXPECT_NE(io.LastError().Message.find("rows"), std::string::npos) << io.LastError().Message;
  const Image whole = Load(lossy)->image();
  const Image partial = FromBitmap(cut);
  ASSERT_EQ(partial.width, whole.width);
  for (int x = 0; x < whole.width; ++x)
    ASSERT_EQ(std::memcmp(partial.at(x, 0), whole.at(x, 0), 3), 0);
  // The rows after the cut are white.
  EXPECT_EQ(partial.at(5, whole.height - 1)[0], 255);

  // Every cut of the lossless file fails or keeps rows, without a crash.
  const Bytes bytes = ReadFileBytes(lossless);
  // The step is a 37th of the file but at least 1, so that a tiny file cannot stall the loop: 3700
  // bytes give cuts at 0, 100, ... 3600. The whole length is never reached, which is why every
  // load must fail.
  for (std::size_t n = 0; n < bytes.size(); n += std::max<std::size_t>(1, bytes.size() / 37)) {
    // The format is named because a cut of 0 bytes has no signature to recognise it by.
    auto r = Load(dir.Write("c.webp", Bytes(bytes.begin(), bytes.begin() + n)), ioWEBP);
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(r->error.Message.empty());
  }

  // Garbage after a valid RIFF header.
  Bytes garbage = ReadFileBytes(lossy);
  // Bytes 0-39 stay, among them the frame header at 20-29, so the size still reads correctly and
  // the failure has to come from the picture data.
  for (std::size_t i = 40; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 131);
  auto corrupt = Load(dir.Write("garbage.webp", garbage), ioWEBP);
  EXPECT_FALSE(corrupt->ok);

  // The pixel limit is applied before the decoder allocates.
  {
    // 256 x 192 pixels are one row more than this limit allows. The braces end the limit's life
    // together with the check.
    ScopedPixelLimit limit(std::int64_t{256} * 191);
    auto over = Load(lossy);
    EXPECT_FALSE(over->ok);
    EXPECT_EQ(over->error.Status, iosOverLimit);
    EXPECT_TRUE(over->bitmap.IsEmpty());
  }
}

TEST_F(WebPCodecTest, HugeSizesInSmallFilesAreRefusedBeforeAllocation) {
  // A simple lossy file's frame header holds the size at bytes 26-29 (14 bits each).
  Bytes lossy = ReadFileBytes(Encode(TestPicture(32, 32), false, "-q 50", "small"));
  // The offsets patched below hold only for a simple file whose first chunk, at byte 12, is the
  // frame itself; in any other layout they would hit something else.
  ASSERT_EQ(std::string(lossy.begin() + 12, lossy.begin() + 16), "VP8 ");
  // Little-endian 0x3FFF is 16383, the largest 14-bit size; the two bits above it stay zero.
  lossy[26] = lossy[28] = 0xFF;
  lossy[27] = lossy[29] = 0x3F;
  auto huge = Load(dir.Write("huge.webp", lossy));
  EXPECT_FALSE(huge->ok);
  // 16383 x 16383 is 268402689, just below the default pixel limit of 2^28, so the refusal is
  // iosInvalid and not iosOverLimit.
  EXPECT_EQ(huge->error.Status, iosInvalid) << huge->error.Message;
  EXPECT_NE(huge->error.Message.find("16383 x 16383"), std::string::npos) << huge->error.Message;
  EXPECT_TRUE(huge->bitmap.IsEmpty());

  // A lossless header may declare any size for a few bytes: the pixel limit is what bounds it.
  Bytes lossless = ReadFileBytes(Encode(TestPicture(32, 32), false, "-lossless", "small_ll"));
  ASSERT_EQ(std::string(lossless.begin() + 12, lossless.begin() + 16), "VP8L");
  // Signature byte 0x2F, then width - 1 and height - 1 in 14 bits each.
  const std::uint32_t bits = 16383u | 16383u << 14;
  // The 28 bits fill bytes 21-23 and the low half of byte 24. The high half of byte 24 holds other
  // header fields and is kept as it was.
  for (int i = 0; i < 4; ++i)
    lossless[21 + i] = std::uint8_t(bits >> (8 * i) | (i == 3 ? lossless[24] & 0xF0 : 0));
  // 2^24 pixels are allowed and 2^28 declared, 16 times too many.
  ScopedPixelLimit limit(1 << 24);
  auto over = Load(dir.Write("huge_ll.webp", lossless));
  EXPECT_FALSE(over->ok);
  EXPECT_EQ(over->error.Status, iosOverLimit) << over->error.Message;
  EXPECT_TRUE(over->bitmap.IsEmpty());
}

TEST_F(WebPCodecTest, ContentDecidesTheFormatWhateverTheName) {
  const std::string file = Encode(TestPicture(8, 8), false, "-lossless", "named");
  const std::string renamed = dir.File("picture.dat");
  ASSERT_TRUE(Sh("cp " + file + " " + renamed));
  RegisterCodecs();
  EXPECT_EQ(SniffFileFormat(renamed), ioWEBP);
  // This asks about the name alone; no a.webp is created here.
  EXPECT_TRUE(IsReadableFileName("a.webp"));
  auto loaded = Load(renamed);
  EXPECT_TRUE(loaded->ok);
}

}  // namespace
}  // namespace sw

#endif  // SW_HAVE_WEBP
