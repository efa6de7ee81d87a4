/*
 * Checks TIOParams, the record of image input and output settings, through its setters, its
 * resolution repair and its reset to defaults. Some names are linked to one stored value, so a
 * write through one accessor must show through the others, while a few setters also write separate
 * public fields. Resolution values pass through a repair step that replaces unusable numbers with
 * the library default. SetDefaultParams then restores the record, taking the size from the
 * attached owner through a callback, which FakeOwner supplies here. Tests that change library-wide
 * settings put them back before checking the results.
 */
#include "bitmap/io_params.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/io_params_defaults.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"

namespace sw {
namespace {

// A stand-in owner: the kind of attachment and the image size it reports.
struct FakeOwner : TObject {
  // Left empty, it makes the callback report that there is no image.
  std::optional<TSize> size;
  bool fails = false;

  // The callback captures this object's address and reads both members when it is called, so the
  // owner must outlive the record, must not move, and may be changed after the record is built.
  TIOParamsAttachment As(TIOParamsAttachKind kind) {
    return {kind, this, [this]() -> std::optional<TSize> {
              if (fails) throw std::runtime_error("no image");
              return size;
            }};
  }
};

// ---- linked fields

TEST(IOParamsAliases, ImageIndexIsSharedByEveryGroup) {
  using Setter = std::function<void(TIOParams&, int)>;
  // Each setter is tried against each getter, so 5 × 5 pairs are covered. A name that stored its
  // own copy would fail for some pair.
  const std::vector<std::pair<const char*, Setter>> setters = {
      {"ImageIndex", [](TIOParams& p, int v) { p.SetImageIndex(v); }},
      {"TIFF_ImageIndex", [](TIOParams& p, int v) { p.SetTIFF_ImageIndex(v); }},
      {"GIF_ImageIndex", [](TIOParams& p, int v) { p.SetGIF_ImageIndex(v); }},
      {"ICO_ImageIndex", [](TIOParams& p, int v) { p.SetICO_ImageIndex(v); }},
      {"CUR_ImageIndex", [](TIOParams& p, int v) { p.SetCUR_ImageIndex(v); }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    // A new record for each setter, otherwise a 3 left by the previous one would hide a setter
    // that does nothing.
    TIOParams p;
    set(p, 3);
    EXPECT_EQ(p.ImageIndex(), 3);
    EXPECT_EQ(p.TIFF_ImageIndex(), 3);
    EXPECT_EQ(p.GIF_ImageIndex(), 3);
    EXPECT_EQ(p.ICO_ImageIndex(), 3);
    EXPECT_EQ(p.CUR_ImageIndex(), 3);
  }
}

TEST(IOParamsAliases, ImageCountIsSharedByEveryGroup) {
  using Setter = std::function<void(TIOParams&, int)>;
  // The frame counts of AVI and media files are linked to the image count as well, so a change to
  // one of these names reaches the others.
  const std::vector<std::pair<const char*, Setter>> setters = {
      {"ImageCount", [](TIOParams& p, int v) { p.SetImageCount(v); }},
      {"TIFF_ImageCount", [](TIOParams& p, int v) { p.SetTIFF_ImageCount(v); }},
      {"GIF_ImageCount", [](TIOParams& p, int v) { p.SetGIF_ImageCount(v); }},
      {"AVI_FrameCount", [](TIOParams& p, int v) { p.SetAVI_FrameCount(v); }},
      {"MEDIAFILE_FrameCount", [](TIOParams& p, int v) { p.SetMEDIAFILE_FrameCount(v); }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    TIOParams p;
    set(p, 7);
    EXPECT_EQ(p.ImageCount(), 7);
    EXPECT_EQ(p.TIFF_ImageCount(), 7);
    EXPECT_EQ(p.GIF_ImageCount(), 7);
    EXPECT_EQ(p.AVI_FrameCount(), 7);
    EXPECT_EQ(p.MEDIAFILE_FrameCount(), 7);
  }
}

TEST(IOParamsAliases, OrientationSizeAndLosslessPairs) {
  TIOParams p;
  // The link is checked both ways, with a second value that differs from the first so that a stale
  // 6 cannot pass.
  p.SetTIFF_Orientation(6);
  EXPECT_EQ(p.EXIF_Orientation(), 6);
  p.SetEXIF_Orientation(8);
  EXPECT_EQ(p.TIFF_Orientation(), 8);

  // Setting the size also writes the public LoadTo fields; the reset test further down relies on
  // this when it expects LoadToWidth to go back to 0.
  p.SetWidth(640);
  p.SetHeight(480);
  EXPECT_EQ(p.LoadToWidth, 640);
  EXPECT_EQ(p.LoadToHeight, 480);

  // Width is written by the JPEG name and read by the common one, height the other way round, so
  // both directions are covered in two pairs.
  p.SetJPEG_OriginalWidth(1024);
  p.SetOriginalHeight(768);
  EXPECT_EQ(p.OriginalWidth(), 1024);
  EXPECT_EQ(p.JPEG_OriginalHeight(), 768);

  p.SetHDP_Lossless(true);
  EXPECT_TRUE(p.Lossless());
  p.SetLossless(false);
  EXPECT_FALSE(p.HDP_Lossless());

  // Here one setter writes two separate public fields, which can still be changed one by one
  // afterwards.
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation);
}

TEST(IOParamsAliases, ImageQualitySetsTheThreeJPEGQualities) {
  TIOParams p;
  p.SetImageQuality(0.806);  // Round(80.6) = 81
  EXPECT_EQ(p.JPEG_Quality, 81);
  EXPECT_EQ(p.TIFF_JPEGQuality, 81);
  EXPECT_EQ(p.DICOM_JPEGQuality, 81);
  // The quality keeps its exact fraction; only the JPEG fields hold the rounded percentage.
  EXPECT_DOUBLE_EQ(p.HDP_ImageQuality(), 0.806);

  // The HD Photo name shares the stored value but leaves the JPEG qualities alone.
  p.SetHDP_ImageQuality(0.25);
  EXPECT_DOUBLE_EQ(p.ImageQuality(), 0.25);
  EXPECT_EQ(p.JPEG_Quality, 81);
  EXPECT_EQ(p.TIFF_JPEGQuality, 81);
  EXPECT_EQ(p.DICOM_JPEGQuality, 81);
}

// ---- resolution

TEST(IOParamsDpi, SettingDpiXRepairsValuesBelowTwoAndLeadsTheEXIFResolution) {
  struct Case {
    int set;
    int expected;
  };
  // 2 is the smallest resolution that is kept; 1, 0 and negative values become the default of 300.
  for (const Case& c : {Case{0, 300}, Case{1, 300}, Case{2, 2}, Case{72, 72}, Case{-5, 300}}) {
    SCOPED_TRACE(c.set);
    TIOParams p;
    // Set beforehand to a value other than the default, so that a change to the vertical
    // resolution by SetDpiX would show.
    p.SetDpiY(150);
    p.SetDpiX(c.set);
    EXPECT_EQ(p.DpiX(), c.expected);
    // The EXIF value follows the repaired number, not the argument: setting 1 gives 300.0 here.
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), c.expected);
    EXPECT_EQ(p.DpiY(), 150);
    EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 150.0);
  }
}

TEST(IOParamsDpi, DpiSetsBothAndTheEXIFResolutions) {
  TIOParams p;
  p.SetDpi(72);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 72);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 72.0);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 72.0);
}

TEST(IOParamsDpi, EXIFResolutionSetsTruncatedDpiAndKeepsTheExactValue) {
  TIOParams p;
  // The integer resolution is cut, not rounded: 72.9 gives 72 and 182.88 gives 182. The fraction
  // survives only in the EXIF value.
  p.SetEXIF_XResolution(72.9);
  p.SetEXIF_YResolution(182.88);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 182);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 72.9);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 182.88);

  // A value below 2 still leaves a usable resolution behind.
  p.SetEXIF_XResolution(0.5);
  // 0.5 is cut to 0, which is below 2 and so becomes 300, while the EXIF value stays as written.
  // After this call the two no longer agree.
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 0.5);
}

TEST(IOParamsDpi, ActionsResetOrOnlyRepair) {
  TIOParams p;
  p.SetDpiX(96);
  p.SetDpiY(120);
  // The validity check leaves usable values alone, whereas the reset below replaces them even
  // though they are valid.
  p.UpdateDpi(dpiCheckValidity);
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.DpiY(), 120);
  p.UpdateDpi(dpiResetToDefault);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 300.0);

  // A record attached to a bitmap starts at 0; the check repairs it and the EXIF values follow.
  FakeOwner bitmap;
  TIOParams attached(bitmap.As(ioaBitmap));
  // Without a starting value of 0 the repair below would have nothing to prove, so the test stops
  // here if that changes.
  ASSERT_EQ(attached.DpiX(), 0);
  attached.UpdateDpi(dpiCheckValidity);
  EXPECT_EQ(attached.DpiX(), 300);
  EXPECT_EQ(attached.DpiY(), 300);
  EXPECT_DOUBLE_EQ(attached.EXIF_YResolution(), 300.0);
}

TEST(IOParamsDpi, UpdateDpiRoundsAndUsesTheLibraryDefault) {
  TIOParams p;
  // The second argument goes to DpiX and is rounded, 71.6 to 72, unlike the EXIF setters, which
  // cut. The first is for DpiY, where -1 leaves the 300 of a new record.
  p.UpdateDpi(-1, 71.6);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 300);

  // The settings are shared by the whole library, so the old default is put back straight after
  // the one call that needs the new one, before any check.
  TSWGlobalSettings& settings = SWGlobalSettings();
  const int oldX = settings.DefaultDpiX();
  settings.SetDefaultDpiX(96);
  // 1 is below the limit, so the repair must fetch the default in force at this moment, 96, and
  // not a fixed 300.
  p.SetDpiX(1);
  settings.SetDefaultDpiX(oldX);
  EXPECT_EQ(p.DpiX(), 96);
}

TEST(IOParamsDpi, ValuesFromHostileFilesDoNotOverflow) {
  TIOParams p;
  // Converting a double beyond the range of int is undefined in C++, so the value has to be
  // limited before the conversion; the expected result is the largest int.
  p.SetEXIF_XResolution(1e300);
  EXPECT_EQ(p.DpiX(), INT_MAX);
  p.UpdateDpi(std::numeric_limits<double>::quiet_NaN(), -1e300);
  EXPECT_EQ(p.DpiX(), INT_MAX);  // not given: left as it stands
  // Only a usable resolution is required after a NaN, not a particular one.
  EXPECT_GE(p.DpiY(), 2);
  // The percentage would be 1e32, far beyond int, so it is held at the largest int too.
  p.SetImageQuality(1e30);
  EXPECT_EQ(p.JPEG_Quality, INT_MAX);
}

// ---- defaults

TEST(IOParamsDefaults, FrontEndRecordAfterSetDefaultParams) {
  FakeOwner io;
  io.size = TSize{640, 480};
  TIOParams p(io.As(ioaImageIO));
  // These values differ from the defaults, so the checks below show that the reset replaced them.
  p.JPEG_Quality = 12;
  p.SetDpi(72);
  p.FileType = 5;
  p.SetDefaultParams();

  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_EQ(p.FileType, 0);
  EXPECT_EQ(p.Width(), 640);
  EXPECT_EQ(p.Height(), 480);
  EXPECT_EQ(p.AttachedTo(), &io);
  EXPECT_EQ(p.ImageIO(), &io);
  // The attachment survives the reset, and its kind decides which accessor answers: an ImageIO
  // owner is not reported as a bitmap.
  EXPECT_EQ(p.SWBitmap(), nullptr);
}

TEST(IOParamsDefaults, SizeAndResolutionFollowTheAttachment) {
  struct Case {
    const char* name;
    TIOParamsAttachKind kind;
    std::optional<TSize> ownerSize;
    bool ownerFails;
    TSize expectedSize;
    int expectedDpi;
  };
  // Before the reset every record holds 11 x 22 at 72 dpi.
  const Case cases[] = {
      {"front end with an image", ioaImageIO, TSize{640, 480}, false, {640, 480}, 300},
      {"front end without an image", ioaImageIO, std::nullopt, false, {11, 22}, 300},
      {"bitmap", ioaBitmap, TSize{100, 50}, false, {100, 50}, 72},
      {"owner that fails", ioaBitmap, TSize{100, 50}, true, {0, 0}, 72},
      {"nothing", ioaNone, TSize{100, 50}, false, {11, 22}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOwner owner;
    // The record is built while the owner still has no size and does not fail. Both are set later,
    // so the expected results can only come from the callback made during SetDefaultParams.
    TIOParams p(owner.As(c.kind));
    p.SetWidth(11);
    p.SetHeight(22);
    p.SetDpi(72);
    owner.size = c.ownerSize;
    owner.fails = c.ownerFails;
    // An owner that throws must not let the exception out of the reset: the size becomes 0 x 0. No
    // image at all is different and keeps the old 11 x 22. A bitmap attachment keeps its 72 dpi,
    // where the others return to 300.
    p.SetDefaultParams();
    EXPECT_EQ(p.Width(), c.expectedSize.cx);
    EXPECT_EQ(p.Height(), c.expectedSize.cy);
    EXPECT_EQ(p.DpiX(), c.expectedDpi);
    EXPECT_EQ(p.DpiY(), c.expectedDpi);
    // SetWidth(11) had also set this field, and the reset clears it even in the cases where Width
    // stays 11.
    EXPECT_EQ(p.LoadToWidth, 0);
  }
}

TEST(IOParamsDefaults, FieldsTakeTheListedDefaults) {
  // No reset is called here: the constructor alone must give these values.
  TIOParams p;
  EXPECT_EQ(p.Filename, "");
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_TRUE(p.GetMetaData);
  EXPECT_FALSE(p.GetThumbnail);
  EXPECT_DOUBLE_EQ(p.ImageQuality(), 0.8);
  EXPECT_EQ(p.ImageIndex(), 0);
  EXPECT_EQ(p.ImageCount(), 0);
  EXPECT_EQ(p.TIFF_Orientation(), 1);

  EXPECT_EQ(p.TIFF_Compression, ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(p.TIFF_SubIndex, -1);
  EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_RGB);
  EXPECT_EQ(p.TIFF_GetTile, -1);
  EXPECT_EQ(p.TIFF_PageNumber, -1);
  EXPECT_EQ(p.TIFF_JPEGQuality, 80);
  EXPECT_EQ(p.TIFF_ByteOrder, ioLittleEndian);
  EXPECT_TRUE(p.TIFF_Normalize32fImages);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.GIF_Action, ioGIF_DrawBackground);
  EXPECT_EQ(p.JPEG_CromaSubsampling, ioJPEG_HIGH);
  EXPECT_EQ(p.JPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_EQ(p.JPEG_ScaleUsed, 1);
  EXPECT_DOUBLE_EQ(p.J2000_Rate, 0.95);
  EXPECT_EQ(p.PCX_Version, 5);
  EXPECT_EQ(p.PCX_Compression, ioPCX_RLE);
  EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
  // The outer parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(p.ICO_Background, (TRGB{255, 255, 255}));
  // Only the first entry of the array has a depth by default; the last one checked is 0.
  EXPECT_EQ(p.ICO_BitCount[0], 8);
  EXPECT_EQ(p.ICO_BitCount[31], 0);
  EXPECT_EQ(p.ICO_Sizes[0], (TSize{0, 0}));
  EXPECT_EQ(p.CUR_Background, (TRGB{255, 255, 255}));
  EXPECT_EQ(p.PNG_Compression, 5);
  EXPECT_TRUE(p.TGA_Compressed);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
  EXPECT_NE(p.TGA_Date.Year, 0);  // today
  EXPECT_DOUBLE_EQ(p.DICOM_RescaleSlope, 1.0);
  EXPECT_DOUBLE_EQ(p.DICOM_J2000Rate, 0.07);
  EXPECT_TRUE(p.PSD_HasMergedImage);
  EXPECT_EQ(p.PS_PaperWidth, 595);
  EXPECT_EQ(p.PS_PaperHeight, 842);
  EXPECT_EQ(p.PS_Compression, ioPS_G4FAX);
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.PDF_Compression, ioPDF_G4FAX);
  EXPECT_DOUBLE_EQ(p.RAW_Gamma, 2.222);
  EXPECT_EQ(p.RAW_EmbeddedJpegMinWidth, 800);
  EXPECT_TRUE(p.RAW_FallbackToEmbeddedJpeg);
  EXPECT_EQ(p.BMPRAW_RowAlign, 8);
  EXPECT_EQ(p.LYR_Compression, -1);
  EXPECT_EQ(p.SVG_ImageCompression, 8);
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Flash, -1);
}

TEST(IOParamsDefaults, ResetRestoresEveryFieldOfAFreshRecord) {
  TIOParams p;
  // Strings, lists, nested objects, an array entry and linked values are all changed, so a kind of
  // member that the reset forgets shows up in the comparison.
  p.Filename = "a.gif";
  p.FileType = 2;
  p.ColorMap = {TRGB{1, 2, 3}};
  p.GIF_Comments = {"hello"};
  p.JPEG_MarkerList.AddMarker(0xE1, std::vector<std::uint8_t>{1, 2});
  p.IPTC_Info.AddStringItem(2, 5, "title");
  p.Dict.Set("k", "v");
  p.OutputICCProfile.Raw = {1, 2, 3};
  p.RAW_Camera = "x";
  p.EXIF_Make = "maker";
  p.ICO_Sizes[3] = {16, 16};
  p.SetImageIndex(4);
  p.SetImageCount(9);
  p.SetEXIF_Orientation(6);
  p.SetImageQuality(0.5);
  p.SetOriginalWidth(10);
  p.SetLossless(true);
  p.SetDefaultParams();

  TIOParams fresh;
  fresh.TGA_Date = p.TGA_Date;  // the clock may have ticked between the two resets
  // The cast limits the comparison to the TIOParamsFields part; values behind accessors are then
  // checked one by one.
  EXPECT_TRUE(static_cast<const TIOParamsFields&>(p) == static_cast<const TIOParamsFields&>(fresh));
  EXPECT_EQ(p.ImageIndex(), 0);
  EXPECT_EQ(p.ImageCount(), 0);
  EXPECT_EQ(p.EXIF_Orientation(), 1);
  EXPECT_DOUBLE_EQ(p.ImageQuality(), 0.8);
  EXPECT_EQ(p.OriginalWidth(), 0);
  EXPECT_FALSE(p.Lossless());
}

TEST(IOParamsDefaults, LibraryDefaultsAreCopiedAtEachReset) {
  const TIOParamDefaults saved = IOParamDefaults();
  TIOParamDefaults changed = saved;
  changed.JPEG_Quality = 90;
  changed.JPEG_DCTMethod = ioJPEG_FLOAT;
  changed.EnableAdjustOrientation = true;
  changed.PSD_LoadLayers = true;
  changed.RAW.RAW_Bright = 1.5;
  // The record is built between the two calls and examined after the old defaults are back. The
  // checks therefore pass only if the values were copied at construction.
  SetIOParamDefaults(changed);
  TIOParams p;
  SetIOParamDefaults(saved);

  EXPECT_EQ(p.JPEG_Quality, 90);
  EXPECT_EQ(p.TIFF_JPEGQuality, 90);
  // The library's 90 percent also becomes the stored fraction, 0.9, which keeps the two in step.
  EXPECT_DOUBLE_EQ(p.ImageQuality(), 0.9);
  EXPECT_EQ(p.JPEG_DCTMethod, ioJPEG_FLOAT);
  EXPECT_TRUE(p.EnableAdjustOrientation());
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation);
  EXPECT_TRUE(p.PSD_LoadLayers);
  EXPECT_DOUBLE_EQ(p.RAW_Bright, 1.5);
  EXPECT_EQ(p.DICOM_JPEGQuality, 80);  // a fixed default, not the library's JPEG quality
}

TEST(IOParamsDelay, ImageDelayTimeByFileType) {
  struct Case {
    TIOFileType type;
    int expected;
  };
  TIOParams p;
  p.GIF_DelayTime = 7;  // hundredths of a second
  p.AVI_FrameDelayTime = 33.4;
  p.MEDIAFILE_FrameDelayTime = 41.6;
  p.DICOM_FrameTime = 12.5;
  // Results are whole milliseconds: type 2 turns 7 hundredths into 70, type 15 rounds 33.4 to 33,
  // types 22 and 23 round 41.6 to 42. For type 28 the half in 12.5 goes up to 13. Types without a
  // delay give 0.
  for (const Case& c : {Case{2, 70}, Case{15, 33}, Case{22, 42}, Case{23, 42}, Case{28, 13},
                        Case{3, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.type);
    p.FileType = c.type;
    EXPECT_EQ(p.ImageDelayTime(), c.expected);
  }
}

TEST(IOParamsText, ImageInfoStrNamesSizeAndDepth) {
  struct Case {
    int bits;
    int samples;
    std::string depth;
  };
  // The depth is bits times samples: 8 × 3 gives 2 to the 24th colours, while 48 and 64 bits are
  // named by their width, with a trailing space, and 32 bits a sample reads RGB HDR. The 64-bit
  // literal is needed because a shift by 32 does not fit an int.
  const Case cases[] = {
      {16, 3, "48 bit "}, {32, 3, "RGB HDR"},   {8, 3, std::to_string(1ull << 24) + " colors"},
      {1, 1, "2 colors"}, {8, 1, "256 colors"}, {8, 4, std::to_string(1ull << 32) + " colors"},
      {16, 4, "64 bit "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TIOParams p;
    p.SetOriginalWidth(640);
    p.SetOriginalHeight(480);
    p.SetWidth(320);  // the scaled size is not what the summary reports
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    EXPECT_EQ(p.ImageInfoStr(), "640 x 480, " + c.depth);
  }
}

}  // namespace
}  // namespace sw
