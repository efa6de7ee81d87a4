// The resolution of a JPEG whose EXIF block gives it per centimetre, read and written back.

#include <gtest/gtest.h>

#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "tests/codecs/jpeg/jpeg_test_util.h"
#include "tests/support/temp_dir.h"

namespace sw::test {
namespace {

// exif_cm.jpg (made by make_fixtures.sh) says 118.11 per centimetre in EXIF, 1 x 1 in JFIF.
TEST(JPEGResolution, ResolutionPerCentimetreIsWrittenBackInTheUnitWritten) {
  RegisterJPEGCodec(FileFormats());
  TTempDir dir("sw-jpeg-res");
  TImageIO io;
  ASSERT_TRUE(io.LoadFromFile(Fixture("exif_cm.jpg"), ioJPEG));
  EXPECT_EQ(io.Params().DpiX(), 299);
  EXPECT_EQ(io.Params().DpiY(), 299);
  const std::string saved = dir.File("saved.jpg");
  io.SaveToFile(saved);
  ASSERT_FALSE(io.Aborting());

  // Pillow's reading of the written EXIF, in dots per inch.
  const std::string out = sw::test::Run(
      "/usr/bin/python3 -c \"from PIL import Image\n"
      "e = Image.open('" +
      saved +
      "').getexif()\n"
      "k = {2: 1.0, 3: 2.54}[e.get(296, 2)]\n"
      "print(int(float(e[282]) * k), int(float(e[283]) * k))\"");
  EXPECT_EQ(out, "299 299\n");
  TImageIO back;
  ASSERT_TRUE(back.LoadFromFile(saved, ioJPEG));
  EXPECT_EQ(back.Params().DpiX(), 299);
}

}  // namespace
}  // namespace sw::test
