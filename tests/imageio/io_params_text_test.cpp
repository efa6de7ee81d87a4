/*
 * Checks the one-line description that FileTypeStr builds from a file type and its parameters. The
 * fixture fills a private registry with do-nothing readers, TextOf sets up a fresh TIOParams and
 * asks for its text, and the tests compare that text with literals. Nothing is decoded, so the
 * result depends on the registry and the parameter fields alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bitmap/io_params.h"
#include "imageio/format_registry.h"

namespace sw {
namespace {

// A registry of its own, so that the process-wide one stays as the other tests expect it.
class IOParamsFileTypeStr : public ::testing::Test {
 protected:
  void SetUp() override {
    TSWCodec reader;
    // The reader does nothing: registration needs a codec, but these tests never load a picture.
    reader.Read = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&, bool) {};
    for (TIOFileType type : {ioTIFF, ioGIF, ioJPEG, ioBMP, ioPNG, ioJP2, ioJ2K, ioRAW})
      ASSERT_TRUE(registry.RegisterCodec(type, reader));
  }

  // The type is set before the callback runs, so a case changes single fields on top of the
  // defaults. An empty callback is skipped and leaves the defaults to be described.
  std::string TextOf(TIOFileType type, const std::function<void(TIOParams&)>& set = {}) {
    TIOParams p;
    p.FileType = type;
    if (set) set(p);
    return p.FileTypeStr(registry);
  }

  TSWFileFormatRegistry registry;
};

TEST_F(IOParamsFileTypeStr, EmptyForUnknownAndUnregisteredTypes) {
  EXPECT_EQ(TextOf(0), "");
  EXPECT_EQ(TextOf(77), "");
  EXPECT_EQ(TextOf(ioPCX), "");  // catalogued, but no codec registered here
  TIOParams p;
  // Without an argument the call does not use the fixture's registry.
  EXPECT_EQ(p.FileTypeStr(), "");  // type 0 in the process-wide registry
}

TEST_F(IOParamsFileTypeStr, NameExtensionAndDetailOfEachFormat) {
  struct Case {
    TIOFileType type;
    std::function<void(TIOParams&)> set;
    std::string expected;
  };
  // Rows with an empty callback pin the defaults, such as YCbCr for JPEG. The PNG row that sets
  // GIF_Interlaced shows that a field of another format has no effect. The camera name loses its
  // outer blanks, and the 17-character one is left out altogether.
  const Case cases[] = {
      {ioJPEG, {}, "JPEG Image (JPEG YCbCr)"},
      {ioJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, "JPEG Image (JPEG)"},
      {ioJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = ioJPEG_GRAYLEV; },
       "JPEG Image (JPEG Gray Scale)"},
      {ioJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = ioJPEG_YCbCrK; }, "JPEG Image (JPEG YCbCrK)"},
      {ioTIFF, {}, "TIFF Image (TIFF Uncompressed)"},
      {ioTIFF, [](TIOParams& p) { p.TIFF_Compression = ioTIFF_CCITT1D; },
       "TIFF Image (TIFF Huffman)"},
      {ioTIFF, [](TIOParams& p) { p.TIFF_Compression = ioTIFF_G3FAX2D; },
       "TIFF Image (TIFF Group 3 Fax 2D)"},
      {ioTIFF, [](TIOParams& p) { p.TIFF_Compression = ioTIFF_OLDJPEG; },
       "TIFF Image (TIFF Jpeg v5)"},
      {ioTIFF, [](TIOParams& p) { p.TIFF_Compression = ioTIFF_PACKBITS; },
       "TIFF Image (TIFF PackBits RLE)"},
      {ioTIFF, [](TIOParams& p) { p.TIFF_Compression = ioTIFF_DEFLATE; },
       "TIFF Image (TIFF Deflate)"},
      {ioTIFF, [](TIOParams& p) { p.TIFF_Compression = ioTIFF_UNKNOWN; }, "TIFF Image (TIFF)"},
      {ioGIF, {}, "GIF Image (GIF)"},
      {ioGIF, [](TIOParams& p) { p.GIF_Interlaced = true; }, "GIF Image (GIF Interlaced)"},
      {ioPNG, [](TIOParams& p) { p.PNG_Interlaced = true; },
       "Portable Network Graphics (PNG Interlaced)"},
      {ioPNG, [](TIOParams& p) { p.GIF_Interlaced = true; }, "Portable Network Graphics (PNG)"},
      {ioBMP, {}, "Windows Bitmap (BMP v3)"},
      {ioBMP, [](TIOParams& p) { p.BMP_Version = ioBMP_BM; }, "Windows Bitmap (BMP v1)"},
      {ioBMP, [](TIOParams& p) { p.BMP_Version = ioBMP_BMOS2V2; }, "Windows Bitmap (BMP OS/2 v2)"},
      {ioBMP, [](TIOParams& p) { p.BMP_Version = ioBMP_V3; }, "Windows Bitmap (BMP)"},
      {ioBMP, [](TIOParams& p) { p.BMP_Version = ioBMP_V5; }, "Windows Bitmap (BMP v5)"},
      {ioJP2, {}, "JPEG2000 (JP2 RGB)"},
      {ioJ2K, [](TIOParams& p) { p.J2000_ColorSpace = ioJ2000_GRAYLEV; },
       "JPEG2000 Code Stream (J2K Gray Scale)"},
      {ioRAW, [](TIOParams& p) { p.RAW_Camera = "  Canon EOS 5D \t"; },
       "Camera Raw Image (CRW Canon EOS 5D)"},
      {ioRAW, [](TIOParams& p) { p.RAW_Camera = "A name of sixteen"; }, "Camera Raw Image (CRW)"},
      {ioRAW, {}, "Camera Raw Image (CRW)"},
  };
  for (const Case& c : cases) {
    // The expected text identifies the failing row, though the last two rows share theirs.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(TextOf(c.type, c.set), c.expected);
  }
}

}  // namespace
}  // namespace sw
