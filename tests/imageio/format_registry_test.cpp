/*
 * Checks how the registry stores, orders and looks up formats, using codecs whose functions do
 * nothing: what counts is which of them are set. The base fixture fills a new registry for each
 * test, so a test may add, replace or remove formats without affecting the next. The tests then
 * query it by type, position, extension or file name. The derived fixture also writes sample bytes
 * to disk and asks for the type of the resulting path. Throughout, type 0 means that no format was
 * found.
 */
#include <gtest/gtest.h>

#include "imageio/format_registry.h"
#include "tests/imageio/format_samples.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using namespace sw::test;

// A direction that is not asked for stays unset, which lets a test offer a read-only, write-only
// or entirely empty codec.
TSWCodec Codec(bool read, bool write) {
  TSWCodec codec;
  if (read) codec.Read = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&, bool) {};
  if (write) codec.Write = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&) {};
  return codec;
}

// Sets a read function only. The extensions are a semicolon-separated list without dots, such as
// "JPG;QQQ".
TSWFileFormatInfo OutsideFormat(TIOFileType type, const char* extensions) {
  TSWFileFormatInfo info;
  info.FileType = type;
  info.FullName = "Outside";
  info.Extensions = extensions;
  info.InternalFormat = true;  // the registry marks it as added from outside
  info.ReadFunction = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&, bool) {};
  return info;
}

// The formats this system reads and writes, registered as its codecs would.
class RegistryTest : public ::testing::Test {
 protected:
  // The order here differs on purpose from the expected one: PNG goes in first but must come out
  // at index 6. GIF is left out because several tests rely on it having no codec at first.
  void SetUp() override {
    for (TIOFileType t : {ioPNG, ioTIFF, ioJPEG, ioBMP, ioICO, ioCUR, ioPS, ioRAW, ioBMPRAW}) {
      registry.RegisterCodec(t, Codec(true, true));
    }
  }
  TSWFileFormatRegistry registry;
};

TEST_F(RegistryTest, RecordsComeFromTheCatalogueInItsOrder) {
  // This has to be an ASSERT: the loop below indexes the nine-element array up to Count(), so a
  // larger count would read past its end.
  ASSERT_EQ(registry.Count(), 9);
  const TIOFileType order[] = {ioTIFF, ioJPEG, ioBMP, ioBMPRAW, ioICO, ioCUR, ioPNG, ioPS, ioRAW};
  for (int i = 0; i < registry.Count(); ++i) EXPECT_EQ(registry.Item(i).FileType, order[i]);

  const TSWFileFormatInfo* jpeg = registry.FormatOfType(ioJPEG);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->FullName, "JPEG Image");
  EXPECT_EQ(jpeg->Extensions, "JPEG;JPG;JPE;JIF;JFIF");
  EXPECT_TRUE(jpeg->InternalFormat);
  EXPECT_EQ(registry.FormatOfType(0), nullptr);
  EXPECT_EQ(registry.FormatOfType(ioGIF), nullptr);  // no codec, no record
}

// The fixture's codecs all offer both directions, so a missing capability here comes from the
// registry's own rules and not from the codec.
TEST_F(RegistryTest, CatalogueDecidesCapabilities) {
  EXPECT_TRUE(registry.FormatOfType(ioCUR)->CanRead());
  EXPECT_FALSE(registry.FormatOfType(ioCUR)->CanWrite());
  EXPECT_FALSE(registry.FormatOfType(ioPS)->CanRead());
  EXPECT_TRUE(registry.FormatOfType(ioPS)->CanWrite());
  EXPECT_FALSE(registry.FormatOfType(ioRAW)->CanWrite());

  EXPECT_FALSE(registry.RegisterCodec(ioCUR + 1000, Codec(true, true)));  // not catalogued
  EXPECT_FALSE(registry.RegisterCodec(ioGIF, Codec(false, false)));
  // Once the disallowed write direction is dropped, this codec has nothing left to offer, so it is
  // refused and no record appears.
  EXPECT_FALSE(registry.RegisterCodec(ioWMF, Codec(false, true)));  // metafiles are read-only
  EXPECT_EQ(registry.FormatOfType(ioWMF), nullptr);
  EXPECT_FALSE(registry.RegisterCodec(ioHDP, Codec(true, true)));  // other platform's formats
  EXPECT_TRUE(registry.RegisterCodec(ioWEBP, Codec(true, true)));
  EXPECT_TRUE(registry.FormatOfType(ioWEBP)->CanWrite());
  EXPECT_FALSE(WICAvailable());
}

// The new codec replaces the old one as a whole: the earlier write function is not kept, the count
// stays at nine and TIFF keeps index 0.
TEST_F(RegistryTest, RegisteringAgainReplacesTheCodec) {
  ASSERT_TRUE(registry.RegisterCodec(ioTIFF, Codec(true, false)));
  EXPECT_EQ(registry.Count(), 9);
  EXPECT_FALSE(registry.FormatOfType(ioTIFF)->CanWrite());
  EXPECT_EQ(registry.Item(0).FileType, ioTIFF);
}

// The suitable extension is the first listed one in lower case, without a dot, or empty when the
// format lists none. TIFF has five extensions, so 5 and -1 probe just outside the valid range 0 to
// 4 and must give an empty string.
TEST_F(RegistryTest, ExtensionsOfARecord) {
  const TSWFileFormatInfo& tiff = *registry.FormatOfType(ioTIFF);
  EXPECT_EQ(tiff.SuitableExtension(), "tiff");
  EXPECT_EQ(registry.FormatOfType(ioJPEG)->SuitableExtension(), "jpeg");
  EXPECT_EQ(registry.FormatOfType(ioBMPRAW)->SuitableExtension(), "");
  EXPECT_EQ(tiff.ExtensionCount(), 5);
  EXPECT_EQ(tiff.Extension(0), "TIFF");
  EXPECT_EQ(tiff.Extension(4), "G3N");
  EXPECT_EQ(tiff.Extension(5), "");
  EXPECT_EQ(tiff.Extension(-1), "");
  EXPECT_EQ(registry.FormatOfType(ioBMPRAW)->ExtensionCount(), 0);
}

// Case is ignored and one leading dot is optional, but the rest must match a whole extension:
// "jp", "jpgx" and "..jpg" all fail. An empty extension must not match BMPRAW, which lists none,
// and "gif" fails for want of a codec.
TEST_F(RegistryTest, FormatOfExtension) {
  const struct {
    const char* ext;
    TIOFileType expected;
  } cases[] = {
      {".JPG", ioJPEG}, {"jpg", ioJPEG}, {"Jfif", ioJPEG}, {"tif", ioTIFF}, {".g3n", ioTIFF},
      {"cur", ioCUR},   {".dng", ioRAW}, {"xyz", 0},       {"", 0},         {".", 0},
      {"..jpg", 0},     {"jp", 0},       {"jpgx", 0},      {"gif", 0},
  };
  for (const auto& c : cases) {
    const TSWFileFormatInfo* info = registry.FormatOfExtension(c.ext);
    // A null record is mapped to 0 so that misses can share the table with hits.
    EXPECT_EQ(info != nullptr ? info->FileType : 0, c.expected) << c.ext;
  }
}

// Both JPEG and type 600 claim "jpg"; the built-in record wins because it comes earlier. GIF,
// registered last, still lands between TIFF and JPEG at index 1, while 600 stays at the end.
TEST_F(RegistryTest, OutsideFormatsFollowTheBuiltInOnes) {
  registry.AddFileFormat(OutsideFormat(600, "JPG;QQQ"));
  EXPECT_EQ(registry.Item(registry.Count() - 1).FileType, 600);
  EXPECT_FALSE(registry.Item(registry.Count() - 1).InternalFormat);
  EXPECT_EQ(registry.FormatOfExtension("jpg")->FileType, ioJPEG);  // first match wins
  EXPECT_EQ(registry.FormatOfExtension("qqq")->FileType, 600);

  registry.RegisterCodec(ioGIF, Codec(true, true));  // a late codec still lands in order
  EXPECT_EQ(registry.Item(1).FileType, ioGIF);
  EXPECT_EQ(registry.Item(registry.Count() - 1).FileType, 600);

  registry.RemoveFileFormat(600);
  EXPECT_EQ(registry.FormatOfType(600), nullptr);
  EXPECT_EQ(registry.FormatOfExtension("qqq"), nullptr);
}

// A known extension is not enough: PS is write-only and GIF has no codec, so both fail. Video
// names pass only when includeVideo is set, and a dot in a folder name is not taken for an
// extension.
TEST_F(RegistryTest, IsReadableFileName) {
  const struct {
    const char* name;
    bool includeVideo;
    bool expected;
  } cases[] = {
      {"a.cur", false, true},        {"a.ps", false, false},
      {"clip.mp4", false, false},    {"clip.mp4", true, true},
      {"CLIP.AVI", true, true},      {"clip.wmv", false, false},
      {"photo.JPG", false, true},    {"/data/x.y/photo.tif", false, true},
      {"noextension", false, false}, {"/data/photos.jpg/readme", false, false},
      {"archive.gif", false, false}, {"shot.nef", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry.IsReadableFileName(c.name, c.includeVideo), c.expected) << c.name;
  }
}

// The extension keeps its dot and case and starts at the last dot of the final path component. A
// bare "*" mask does not match a name without an extension.
TEST(FileNameHelpers, ExtractFileExtAndMasks) {
  EXPECT_EQ(ExtractFileExt("photo.JPG"), ".JPG");
  EXPECT_EQ(ExtractFileExt("/a.b/photo"), "");
  EXPECT_EQ(ExtractFileExt("archive.tar.gz"), ".gz");
  EXPECT_TRUE(ExtensionInMaskList("x.Jpe", "*.JPEG;*.JPG;*.JPE"));
  EXPECT_FALSE(ExtensionInMaskList("x.jp", "*.JPEG;*.JPG;*.JPE"));
  EXPECT_FALSE(ExtensionInMaskList("x", "*.JPEG;*"));
}

// SniffFileFormat takes a path, so each sample is first written to a real file in this directory.
class SniffFileTest : public RegistryTest {
 protected:
  TIOFileType Sniff(const std::string& name, const Bytes& bytes, int mode) {
    return registry.SniffFileFormat(dir.Write(name, bytes), mode);
  }
  TTempDir dir;
};

// In this table mode 0 goes by content, mode 1 needs content and extension to agree, and mode 2
// tries content first and falls back to the extension. Icon bytes named .cur count as agreement in
// mode 1, and the extension then picks ioCUR.
TEST_F(SniffFileTest, ModesCombineContentAndExtension) {
  const Bytes jpeg = Padded(JpegStart(), 64);
  const Bytes icon = IconFile(1);
  const Bytes junk = Text("nothing to see here, just text");
  const struct {
    const char* name;
    const Bytes& bytes;
    int mode;
    TIOFileType expected;
  } cases[] = {
      {"photo.dat", jpeg, 0, ioJPEG}, {"photo.dat", jpeg, 1, 0},     {"photo.dat", jpeg, 2, ioJPEG},
      {"photo.jpg", jpeg, 1, ioJPEG}, {"photo.bmp", jpeg, 1, 0},     {"photo.bmp", jpeg, 0, ioJPEG},
      {"arrow.cur", icon, 0, ioICO},  {"arrow.cur", icon, 1, ioCUR}, {"arrow.ico", icon, 1, ioICO},
      {"arrow.png", icon, 1, 0},      {"junk.bmp", junk, 0, 0},      {"junk.bmp", junk, 1, 0},
      {"junk.bmp", junk, 2, ioBMP},   {"junk.dat", junk, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sniff(c.name, c.bytes, c.mode), c.expected) << c.name << " mode " << c.mode;
  }
}

// The extension matters here even in mode 0: the same bytes are camera raw as x.dng and TIFF as
// x.tif.
TEST_F(SniffFileTest, TiffNamedAsCameraRawIsCameraRaw) {
  for (int mode : {0, 1, 2}) EXPECT_EQ(Sniff("x.dng", PlainTiff(), mode), ioRAW) << mode;
  EXPECT_EQ(Sniff("x.tif", PlainTiff(), 1), ioTIFF);
}

// The content is a JPEG start, yet the outside format's extension takes precedence in all three
// modes.
TEST_F(SniffFileTest, OutsideFormatClaimsItsExtension) {
  registry.AddFileFormat(OutsideFormat(600, "QQQ"));
  for (int mode : {0, 1, 2}) {
    EXPECT_EQ(Sniff("x.qqq", Padded(JpegStart(), 64), mode), 600) << mode;
  }
}

// Mode 2 is used because it would accept an extension alone; absent.jpg must still give 0, as
// there is no file to open.
TEST_F(SniffFileTest, MissingOrUnnamedFilesAreUnknown) {
  EXPECT_EQ(registry.SniffFileFormat("", 2), 0);
  EXPECT_EQ(registry.SniffFileFormat(dir.File("absent.jpg"), 2), 0);
  EXPECT_EQ(registry.SniffFileFormat(dir.Path().string(), 2), 0);  // a folder
}

}  // namespace
}  // namespace sw
