// PCX, DCX and TGA through the front end: recognised by content, saved by extension, a page
// chosen by the "::" suffix, a cut-short file reported as incomplete.

#include <gtest/gtest.h>

#include "codecs/pcx/pcx_codec.h"
#include "codecs/tga/tga_codec.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/pcx/pcx_test_util.h"

namespace sw::pcxtest {
namespace {

// Runs the PCX, DCX and TGA codecs end to end through TImageIO, with real files on disk instead of
// byte buffers. The codecs are registered once for the whole suite in the registry that
// FileFormats() gives, and both sniffing and loading depend on that. Each test gets its own
// temporary directory, so file names can't collide between tests.
class PCXTGAImageIO : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterPCXCodec(FileFormats());
    RegisterTGACodec(FileFormats());
  }
  TempDir dir;
};

TEST_F(PCXTGAImageIO, SavedByExtensionAndRecognisedByContent) {
  struct Case {
    const char* extension;
    TIOFileType type;
  };
  for (const Case c : {Case{"pcx", ioPCX}, Case{"tga", ioTGA}, Case{"dcx", ioDCX}}) {
    SCOPED_TRACE(c.extension);
    TImageIO io;
    io.SWBitmap()->Assign(*Gradient(17, 6));
    const std::string path = dir.File(std::string("out.") + c.extension);
    io.SaveToFile(path);
    // SaveToFile's outcome is read from Aborting(), and stopping here keeps a failed save from
    // showing up later as a sniffing error.
    ASSERT_FALSE(io.Aborting()) << io.LastError().Message;
    // Under a name that says nothing, the content decides.
    const std::string hidden = dir.File(std::string("hidden_") + c.extension + ".dat");
    WriteFile(hidden, ReadFile(path));
    EXPECT_EQ(FileFormats().SniffFileFormat(hidden, snContentOnly), c.type);
    TImageIO back;
    ASSERT_TRUE(back.LoadFromFile(hidden, true)) << back.LastError().Message;
    EXPECT_EQ(back.Params().FileType, c.type);
    // The last pixel of 17 × 6: Gradient gives 16*7+5 = 117, 5*29 = 145, 16*13 = 208, so a shifted
    // row or swapped channel shows.
    EXPECT_EQ(back.SWBitmap()->Pixels(16, 5), Gradient(17, 6)->Pixels(16, 5));
  }
}

TEST_F(PCXTGAImageIO, APageIsChosenByItsIndexAndOnePastTheLastFails) {
  const std::string path = dir.File("pages.dcx");
  WriteFile(path, ReadFile(FixtureDir("pcx") + "/im_pages3.dcx"));
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(path + "::2", false)) << io.LastError().Message;
  EXPECT_EQ(io.Params().ImageIndex(), 2);
  EXPECT_EQ(io.Params().ImageCount(), 3);
  // Indexes count from 0, so 3 equals the page count. The same object is reused, so this failure
  // must replace the state of the successful load.
  EXPECT_FALSE(io.LoadFromFile(path + "::3", false));
  EXPECT_EQ(io.LastError().Status, iosInvalid);
  EXPECT_FALSE(io.Incomplete());
}

TEST_F(PCXTGAImageIO, ACutShortFileIsIncompleteWithItsRows) {
  for (const char* name : {"nb_rgb24_rle.tga", "pil_rgb24.tga"}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes = ReadFile(FixtureDir("tga") + "/" + name);
    bytes.resize(bytes.size() / 2);
    const std::string path = dir.File(std::string("cut_") + name);
    WriteFile(path, bytes);
    TImageIO io;
    EXPECT_FALSE(io.LoadFromFile(path, false));
    // A false return with Incomplete() set means the bitmap still holds usable rows, unlike the
    // bad page index above.
    EXPECT_TRUE(io.Incomplete());
    EXPECT_EQ(io.LastError().Status, iosTruncated);
    // Bottom-up files: the bottom rows are there, the top ones white.
    EXPECT_EQ(io.SWBitmap()->Pixels(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(io.SWBitmap()->Pixels(12, 6), (TRGB{200, 96, 40}));
  }
}

}  // namespace
}  // namespace sw::pcxtest
