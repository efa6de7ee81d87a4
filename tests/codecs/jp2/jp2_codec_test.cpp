// The JPEG 2000 codec against OpenJPEG's own tools (opj_compress, opj_decompress).
#ifdef SW_HAVE_JP2

#include <gtest/gtest.h>

#include "codecs/jp2/jp2_codec.h"
#include "imageio/format_registry.h"
#include "tests/codecs/field/field_test_util.h"

namespace sw {
namespace {

using namespace fieldtest;

// Holds the JPEG 2000 codec to the pixels that opj_decompress produces. A picture made in memory
// goes through Source to a PPM or PNG file and through Encode to a JPEG 2000 file, which Load and
// ToolDecode then decode separately for comparison. Writing is tested the other way round, with
// Save first and the tool reading the result. The last two tests cut, overwrite or patch encoded
// bytes and expect an error with a status or message. Intermediate files go into dir, which
// belongs to one test, so their names need to differ only within that test.
class JP2CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SW_REQUIRE_TOOL("opj_compress");
    SW_REQUIRE_TOOL("opj_decompress");
  }
  // source is a netpbm or PNG file; name's extension picks JP2 or the bare code stream.
  std::string Encode(const std::string& source, const std::string& options,
                     const std::string& name) {
    const std::string out = dir.File(name);
    // EXPECT instead of ASSERT here and in the other helpers: gtest's fatal checks compile only in
    // functions that return void.
    EXPECT_TRUE(Sh("opj_compress -i " + source + " -o " + out + " " + options));
    return out;
  }
  // Returns the path of the encoder's input. Extensions are appended to the whole name, so
  // "rgb.jp2" gives "rgb.jp2.ppm" and cannot collide with the encoded file. Pictures with alpha
  // are written as PAM and converted to PNG.
  std::string Source(const Image& img, bool alpha, const std::string& name) {
    const std::string pnm = dir.File(name + (alpha ? ".pam" : ".ppm"));
    WriteNetpbm(pnm, img, alpha);
    if (!alpha) return pnm;
    const std::string png = dir.File(name + ".png");
    EXPECT_TRUE(Sh("convert " + pnm + " " + png));
    return png;
  }
  // Goes through PNG and then PAM, the form ReadNetpbm takes. The options are passed on to
  // opj_decompress, for instance "-r 2" to leave out two resolution levels.
  Image ToolDecode(const std::string& file, const std::string& options = "") {
    const std::string png = file + ".tool.png", pam = file + ".tool.pam";
    EXPECT_TRUE(Sh("opj_decompress -i " + file + " -o " + png + " " + options));
    EXPECT_TRUE(Sh("convert " + png + " " + pam));
    return ReadNetpbm(pam);
  }
  test::TTempDir dir{"sw-jp2"};
};

// Every case must match the tool exactly. The lossless ones must also match the encoder's input,
// which would show an error that both decoders share.
TEST_F(JP2CodecTest, FilesOfTheEncoderDecodeAsTheToolDecodesThem) {
  struct Case {
    const char* name;
    bool alpha;
    const char* options;
    // Says whether the decode is also compared with the encoder's input, not whether the options
    // lose data: rgba.jp2 sets no rate and is still false.
    bool lossless;
    TIOFileType type;
  };
  // In these options -r is a compression ratio and -I selects the irreversible wavelet, so the
  // last case takes the decoder's lossy transform.
  const Case cases[] = {
      {"rgb.jp2", false, "", true, ioJP2},
      // opj_compress reads a PNG with alpha its own way, so only the decodes are compared.
      {"rgba.jp2", true, "", false, ioJP2},
      {"rgb.j2k", false, "", true, ioJ2K},
      {"lossy.jp2", false, "-r 20", false, ioJP2},
      {"lossy.j2c", true, "-r 30 -I", false, ioJ2K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are odd, so halving them for the wavelet levels leaves bands of unequal size.
    const Image source = TestPicture(71, 53, c.alpha);
    const std::string input = Source(source, c.alpha, c.name);
    const std::string file = Encode(input, c.options, c.name);
    auto loaded = Load(file);
    ASSERT_TRUE(loaded->ok) << loaded->error.Message;
    EXPECT_EQ(loaded->fileType, c.type);
    EXPECT_EQ(loaded->bitmap.HasAlphaChannel(), c.alpha);
    EXPECT_EQ(MaxDifference(loaded->image(), ToolDecode(file)), 0);
    if (c.lossless) {
      // The encoder's input as ImageMagick reads it back.
      ASSERT_TRUE(Sh("convert " + input + " " + input + ".pam"));
      EXPECT_EQ(MaxDifference(loaded->image(), ReadNetpbm(input + ".pam")), 0);
    }
  }
}

TEST_F(JP2CodecTest, GrayOfSixteenBitsIsReducedOrKeptNative) {
  const std::string pgm = dir.File("g16.pgm");
  ASSERT_TRUE(Sh("convert -size 64x48 gradient:white-black -depth 16 " + pgm));
  const std::string file = Encode(pgm, "", "g16.jp2");
  auto loaded = Load(file);
  ASSERT_TRUE(loaded->ok) << loaded->error.Message;
  EXPECT_EQ(loaded->bitmap.PixelFormat(), sw8g);
  // One level of difference is tolerated once 16 bits are reduced to 8; the native samples below
  // must match exactly.
  EXPECT_LE(MaxDifference(loaded->image(), ToolDecode(file)), 1);
  EXPECT_LE(MaxDifference(loaded->image(), ReadNetpbm(pgm)), 1);

  auto native = Load(file, [](TIOParams& p) { p.NativePixelFormat = true; });
  ASSERT_TRUE(native->ok);
  ASSERT_EQ(native->bitmap.PixelFormat(), sw16g);
  const Bytes raw = ReadFileBytes(pgm);
  // The samples are the last 64 * 48 * 2 = 6144 bytes of the PGM, so counting back from the end
  // finds them without parsing the text header.
  const std::size_t data = raw.size() - std::size_t(64) * 48 * 2;
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 5) {
      // Two bytes a sample, row by row: x = 5, y = 7 is sample 453, at byte 906 of the data. PGM
      // stores the high byte first, hence the shift of raw[at].
      const std::size_t at = data + (std::size_t(y) * 64 + x) * 2;
      EXPECT_EQ(native->bitmap.Pixels_ie16g(x, y), raw[at] << 8 | raw[at + 1]);
    }
}

TEST_F(JP2CodecTest, ReducedLoadsDecodeAtALowerResolutionLevel) {
  const std::string file = Encode(Source(TestPicture(256, 192), false, "big"), "-r 10", "big.jp2");
  // The picture keeps its shape inside the 60 x 60 box, so the size wanted is 60 x 45.
  auto reduced = Load(file, [](TIOParams& p) {
    p.LoadToWidth = 60;
    p.LoadToHeight = 60;
  });
  ASSERT_TRUE(reduced->ok) << reduced->error.Message;
  // 256 / 4 = 64 still covers 60 x 45; 32 would not.
  EXPECT_EQ(reduced->bitmap.Width(), 64);
  EXPECT_EQ(reduced->bitmap.Height(), 48);
  // The original size is still that of the file, although only a quarter of each side was decoded.
  EXPECT_EQ(reduced->originalWidth, 256);
  // Dropping two levels divides each side by 4. Equal pixels show that the codec decoded a lower
  // level too, since scaling down a full decode would give other values.
  EXPECT_EQ(MaxDifference(reduced->image(), ToolDecode(file, "-r 2")), 0);
}

TEST_F(JP2CodecTest, WrittenFilesDecodeInTheTool) {
  const Image source = TestPicture(67, 45, true);
  for (const char* name : {"w.jp2", "w.j2k"}) {
    SCOPED_TRACE(name);
    const std::string lossless = dir.File(std::string("ll_") + name);
    ASSERT_TRUE(Save(source, true, lossless, [](TIOParams& p) { p.SetLossless(true); }));
    EXPECT_EQ(MaxDifference(ToolDecode(lossless), source), 0);
    const std::string lossy = dir.File(std::string("ly_") + name);
    ASSERT_TRUE(Save(source, true, lossy, [](TIOParams& p) { p.J2000_Rate = 0.1; }));
    const Image tool = ToolDecode(lossy);
    EXPECT_EQ(MaxDifference(Load(lossy)->image(), tool), 0);
    // These two checks prove that the rate took effect: a writer that ignored it would still pass
    // the comparison of the two decoders.
    EXPECT_GT(MaxDifference(tool, source), 0);
    EXPECT_LT(ReadFileBytes(lossy).size(), ReadFileBytes(lossless).size());
  }
  // Uses the lossless files the loop left in dir, one in JP2 boxes and one a bare code stream, as
  // their extensions asked.
  EXPECT_EQ(SniffFileFormat(dir.File("ll_w.jp2")), ioJP2);
  EXPECT_EQ(SniffFileFormat(dir.File("ll_w.j2k")), ioJ2K);
}

TEST_F(JP2CodecTest, HostileFilesFailCleanlyWithTheReason) {
  const std::string file = Encode(Source(TestPicture(128, 96), false, "h"), "-r 8", "h.jp2");
  const Bytes bytes = ReadFileBytes(file);
  // Tries about 31 prefixes spread over the file, beginning with the empty one. The step is kept
  // at 1 or more, because a step of 0 would never end the loop.
  for (std::size_t n = 0; n < bytes.size(); n += std::max<std::size_t>(1, bytes.size() / 31)) {
    // The type is passed in, since the shortest prefixes hold too little to be recognised by
    // content.
    auto r = Load(dir.Write("c.jp2", Bytes(bytes.begin(), bytes.begin() + n)), ioJP2);
    EXPECT_FALSE(r->ok) << n;
    EXPECT_FALSE(r->error.Message.empty()) << n;
  }
  // Cut inside the code stream: a blurrier picture, reported as cut short.
  RegisterCodecs();
  TSWBitmap cut;
  TImageIO io(cut);
  EXPECT_FALSE(io.LoadFromFile(
      dir.Write("half.jp2", Bytes(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3)),
      ioUnknown));
  EXPECT_EQ(io.LastError().Status, iosTruncated) << io.LastError().Message;

  Bytes garbage = bytes;
  // The first 100 bytes stay, so the JP2 signature is intact and the failure has to come from
  // further in. The filler is a fixed sequence (i = 100 gives 5300, stored as 180), which makes a
  // failure repeatable.
  for (std::size_t i = 100; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 53);
  EXPECT_FALSE(Load(dir.Write("g.jp2", garbage), ioJP2)->ok);

  // 128 * 95 = 12160 pixels is one row short of the 128 x 96 picture, so the undamaged file is
  // refused for its size alone. Declared last so that the loads above run without it.
  ScopedPixelLimit limit(std::int64_t{128} * 95);
  auto over = Load(file);
  EXPECT_FALSE(over->ok);
  EXPECT_EQ(over->error.Status, iosOverLimit);
}

TEST_F(JP2CodecTest, HugeSizesInSmallFilesAreRefusedBeforeTheLibraryAllocates) {
  // A bare code stream puts SIZ at the fixed offset 2; in a JP2 file it would lie behind boxes.
  Bytes stream = ReadFileBytes(Encode(Source(TestPicture(64, 64), false, "s"), "", "s.j2k"));
  // SIZ follows SOC: marker, length, capabilities, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
  ASSERT_EQ(stream[2], 0xFF);
  ASSERT_EQ(stream[3], 0x51);
  // Writes v with the high byte first, as the code stream stores numbers: 60000 becomes 00 00 EA
  // 60.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) stream[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  // Xsiz, Ysiz, XTsiz and YTsiz in that order. The tile grows with the picture so that the header
  // still describes a single tile; with tiles of 64 it would claim 938 x 938 of them.
  put32(8, 60000), put32(12, 60000), put32(24, 60000), put32(28, 60000);
  auto huge = Load(dir.Write("huge.j2k", stream));
  EXPECT_FALSE(huge->ok);
  EXPECT_EQ(huge->error.Status, iosOverLimit) << huge->error.Message;
  EXPECT_TRUE(huge->bitmap.IsEmpty());
}

}  // namespace
}  // namespace sw

#endif  // SW_HAVE_JP2
