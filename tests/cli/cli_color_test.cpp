/*
 * Runs sheetwright-cli on pictures with colour profiles and lets Pillow judge the colours that
 * come out. The fixture makes the source pictures for each test; a test then runs the program and
 * hands source and output to a generated Python program, which prints the largest channel
 * difference as one number. Upper bounds on that number show that two pictures agree, and lower
 * bounds show that managed and stored colours really differ, so an option without effect is caught
 * too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace sw::cli::test {
namespace {

// Both files have to exist: the Python script opens them before it makes a picture, so SetUp fails
// without them and the test bodies do not run.
constexpr const char* kAdobeRGB = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
constexpr const char* kCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Pictures made by Pillow in dir: saturated gradients, tagged with a profile in every way the
// readers know it: JPEG APP2, PNG iCCP, CMYK JPEG with a CMYK profile, and a JPEG without a
// profile whose EXIF interoperability index is R03 (Adobe RGB), packed by hand.
constexpr const char* kMakePictures = R"(
import struct, sys
from PIL import Image
out, adobe, cmyk = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
rgb = Image.new('RGB', (48, 32))
rgb.putdata([(x * 5, 255 - y * 7, (x * y) % 256) for y in range(32) for x in range(48)])
rgb.save(out + '/adobe.jpg', quality=95, subsampling=0, icc_profile=adobe)
rgb.save(out + '/adobe.png', icc_profile=adobe)
rgb.save(out + '/broken.jpg', quality=95, subsampling=0, icc_profile=adobe[:128] + b'\0' * 200)
ink = Image.new('CMYK', (48, 32))
ink.putdata([(x * 5, y * 7, 255 - x * 4, (x + y) % 64) for y in range(32) for x in range(48)])
ink.save(out + '/cmyk.jpg', quality=95, icc_profile=cmyk)
# IFD0 -> EXIF IFD -> interoperability IFD holding index "R03".
tiff = (b'II*\0' + struct.pack('<I', 8) + struct.pack('<HHHII', 1, 0x8769, 4, 1, 26) +
        struct.pack('<I', 0) + struct.pack('<HHHII', 1, 0xA005, 4, 1, 44) + struct.pack('<I', 0) +
        struct.pack('<HHHI', 1, 1, 2, 4) + b'R03\0' + struct.pack('<I', 0))
rgb.save(out + '/r03.jpg', quality=95, subsampling=0, exif=b'Exif\0\0' + tiff)
)";

// The largest difference between a converted picture and what Pillow makes of the source:
// through ImageCms from the profile (perceptual intent) to sRGB, or its plain decode.
std::string PillowDifference(const std::string& source, const std::string& converted,
                             const std::string& profile, const TTempDir& dir) {
  std::string program =
      "from PIL import Image, ImageCms, ImageChops\nsrc = Image.open(r'" + source + "')\n";
  // Without a profile the reference is the decoded numbers as stored, since convert('RGB') does
  // not apply an embedded profile.
  if (profile.empty()) {
    program += "ref = src.convert('RGB')\n";
  } else {
    // The profile comes from the caller and is not read from the source, because r03.jpg has none
    // embedded.
    program += "ref = ImageCms.profileToProfile(src, ImageCms.getOpenProfile(r'" + profile +
               "'), ImageCms.createProfile('sRGB'), renderingIntent=ImageCms.Intent.PERCEPTUAL, "
               "outputMode='RGB')\n";
  }
  // getextrema gives a (lowest, highest) pair for each channel: ((0, 1), (0, 2), (0, 0)) prints 2.
  program += "d = ImageChops.difference(ref, Image.open(r'" + converted +
             "').convert('RGB'))\nprint(max(hi for lo, hi in d.getextrema()))\n";
  const TRun run = RunPython(program, dir);
  EXPECT_EQ(run.Status, 0) << run.Err;
  return run.Out;
}

class CliColorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(dir / "make.py") << kMakePictures;
    const TRun made = RunShell("/usr/bin/python3 " + ShellQuote(dir / "make.py") + " " +
                                   ShellQuote(dir.Path().string()) + " " + kAdobeRGB + " " + kCMYK,
                               dir);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on missing
    // pictures.
    ASSERT_EQ(made.Status, 0) << made.Err;
  }
  TTempDir dir;
};

TEST_F(CliColorTest, ColorManageConvertsProfilesToSRGBAsLittleCMSDoesInPillow) {
  struct Case {
    const char* file;
    const char* profile;
  };
  for (const Case& c : {Case{"adobe.jpg", kAdobeRGB}, Case{"adobe.png", kAdobeRGB},
                        Case{"r03.jpg", kAdobeRGB}, Case{"cmyk.jpg", kCMYK}}) {
    SCOPED_TRACE(c.file);
    // The suffix is added to the whole name, so adobe.jpg and adobe.png get separate outputs,
    // adobe.jpg.png and adobe.png.png.
    const std::string out = dir / (std::string(c.file) + ".png");
    const TRun run = RunCli({"convert", dir / c.file, out, "--color-manage"}, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const int difference = std::stoi(PillowDifference(dir / c.file, out, c.profile, dir));
    EXPECT_LE(difference, 2);
  }
}

TEST_F(CliColorTest, WithoutColorManageThePixelsAreTheFilesOwn) {
  for (const char* file : {"adobe.jpg", "adobe.png", "r03.jpg"}) {
    SCOPED_TRACE(file);
    const std::string out = dir / (std::string(file) + ".png");
    ASSERT_EQ(RunCli({"convert", dir / file, out}, dir).Status, 0);
    EXPECT_LE(std::stoi(PillowDifference(dir / file, out, "", dir)), 1);
    // Managed, the saturated gradient moves far from the numbers stored.
    ASSERT_EQ(RunCli({"convert", dir / file, dir / "managed.png", "--color-manage"}, dir).Status,
              0);
    // Without this lower bound the check above could pass on pictures that conversion hardly
    // changes.
    EXPECT_GT(std::stoi(PillowDifference(dir / file, dir / "managed.png", "", dir)), 10);
  }
}

// A page of one Adobe RGB photo: its cell takes the managed colours with the option only.
TEST_F(CliColorTest, SheetColorManageDrawsTheCellInSRGB) {
  const std::string folder = dir / "photos";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(dir / "adobe.jpg", folder + "/adobe.jpg");
  // The reference is what convert makes with the option, so the sheet is measured against the same
  // conversion and not against Pillow's.
  ASSERT_EQ(
      RunCli({"convert", dir / "adobe.jpg", dir / "managed.png", "--color-manage"}, dir).Status, 0);
  const std::vector<std::string> page = {"sheet",     folder,        "--grid",    "1x1",
                                         "--size",    "48x32",       "--margins", "0",
                                         "--no-text", "--no-shadow", "--quiet"};
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "--color-manage" : "plain");
    std::vector<std::string> args = page;
    args.insert(args.end(), {"-o", dir / "page.png"});
    if (managed) args.push_back("--color-manage");
    const TRun run = RunCli(args, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The 48 x 32 photo fills the 48 x 32 page at 1:1.
    const int difference =
        std::stoi(PillowDifference(dir / "managed.png", dir / "page.png", "", dir));
    if (managed) {
      EXPECT_LE(difference, 1);
    } else {
      EXPECT_GT(difference, 10);
    }
  }
}

TEST_F(CliColorTest, ABrokenProfileIsWarnedAboutAndLeavesThePixelsUntouched) {
  // The embedded profile keeps its first 128 bytes, the length of an ICC header, and has zeros
  // after it, so it holds no usable tags.
  const TRun run =
      RunCli({"convert", dir / "broken.jpg", dir / "broken.png", "--color-manage"}, dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // rfind with position 0 can match at the start alone, so the result is 0 exactly when the
  // message begins with this text.
  EXPECT_EQ(run.Err.rfind(
                "sheetwright-cli: warning: " + (dir / "broken.jpg") + ": the colour profile", 0),
            0u)
      << run.Err;
  EXPECT_LE(std::stoi(PillowDifference(dir / "broken.jpg", dir / "broken.png", "", dir)), 1);
}

}  // namespace
}  // namespace sw::cli::test
