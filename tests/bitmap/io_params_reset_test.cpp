// ResetInfo, Assign and AssignCompressionInfo: which fields each of them touches.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"

namespace sw {
namespace {

// Pins down which parameter fields survive a reset, a full assignment and a copy of the write
// settings. One helper fills metadata of each kind, and a table pairs each reset flag with a test
// for whether its data is present, so the same table can check a partial reset, a full reset and a
// copy that must leave metadata behind. The assignment tests also change the copy afterwards, to
// show that it shares no storage with its source.
const std::vector<std::uint8_t> kBytes = {1, 2, 3, 4};

// Fills metadata of every kind that ResetInfo knows.
void FillMetadata(TIOParams& p) {
  p.ImagingAnnot = kBytes;
  p.ImageAnnot = kBytes;
  p.DICOM_Tags.Add({0x0010, 0x0010, "PN", kBytes});
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Maker";
  p.EXIF_Flash = 1;
  // The value must differ from 1, because an orientation of 1 is what the EXIF check treats as no
  // data.
  p.SetEXIF_Orientation(6);
  p.SetEXIF_Bitmap(std::make_unique<TSWBitmap>(4, 3, sw24RGB));
  p.InputICCProfile.Raw = kBytes;
  p.IPTC_Info.AddStringItem(2, 120, "caption");
  // Neither marker is 0xE2. That type outlives a reset of the markers alone, so adding one here
  // would make the JPEG check still report data after its own reset.
  p.JPEG_MarkerList.AddMarker(0xE1, kBytes);
  p.JPEG_MarkerList.AddMarker(0xFE, kBytes);
  p.XMP_Info = "<x:xmpmeta/>";
  p.GIF_Comments = {"gif comment"};
  p.PNG_TextKeys = {"Comment"};
  p.PNG_TextValues = {"abc"};
  p.PNG_Chunks = {"Comment=abc"};
  p.TIFF_DocumentName = "doc";
  p.TIFF_ImageDescription = "desc";
  p.TIFF_PageName = "page";
  p.TGA_Descriptor = "id";
  p.TGA_Author = "author";
  p.TGA_ImageName = "job";
  p.PXM_Comments = {"pnm comment"};
  p.LYR_Description = "layers";
  p.PDF_Author = "pdf author";
  p.RAW_Camera = "camera";
  p.TIFF_PhotoshopImageResources = kBytes;
  p.TIFF_PhotoshopImageSourceData = kBytes;
  p.Dict.Set("key", "value");
}

// Ties a reset flag to a predicate that is true while any field of that kind holds data. The name
// only labels failures.
struct MetaKind {
  const char* name;
  TSWMetaInfoItems item;
  std::function<bool(const TIOParams&)> present;
};

// Builds the table once and hands out a reference to it, so nested loops can walk the same
// entries. A new metadata field needs a line both in its predicate here and in FillMetadata;
// otherwise a reset that misses it goes unnoticed.
const std::vector<MetaKind>& MetaKinds() {
  static const std::vector<MetaKind> kinds = {
      {"annotations", swrAnnotations,
       [](const TIOParams& p) { return !p.ImagingAnnot.empty() || !p.ImageAnnot.empty(); }},
      {"DICOM tags", swrDicomTags, [](const TIOParams& p) { return !p.DICOM_Tags.Empty(); }},
      {"EXIF", swrEXIF,
       [](const TIOParams& p) {
         // Absent does not mean zero for each field: the flash value counts as unset at -1 and the
         // orientation at 1.
         return p.EXIF_HasEXIFData || !p.EXIF_Make.empty() || p.EXIF_Flash != -1 ||
                p.EXIF_Orientation() != 1 || p.EXIF_Bitmap() != nullptr;
       }},
      {"ICC", swrICC, [](const TIOParams& p) { return !p.InputICCProfile.Empty(); }},
      {"IPTC", swrIPTC, [](const TIOParams& p) { return !p.IPTC_Info.Empty(); }},
      {"JPEG markers", swrJPEGMarkers,
       [](const TIOParams& p) { return !p.JPEG_MarkerList.Empty(); }},
      {"XMP", swrXMP, [](const TIOParams& p) { return !p.XMP_Info.empty(); }},
      {"other text", swrOtherTextMeta,
       [](const TIOParams& p) {
         // PS_Title is tested although FillMetadata leaves it alone. It starts out as a non-empty
         // default, so this predicate is true even for new parameters and turns false only once a
         // reset has emptied the title.
         return !p.GIF_Comments.empty() || !p.PNG_TextKeys.empty() || !p.PNG_TextValues.empty() ||
                !p.PNG_Chunks.empty() || !p.TIFF_DocumentName.empty() ||
                !p.TIFF_ImageDescription.empty() || !p.TIFF_PageName.empty() ||
                !p.TGA_Descriptor.empty() || !p.TGA_Author.empty() || !p.TGA_ImageName.empty() ||
                !p.PXM_Comments.empty() || !p.LYR_Description.empty() || !p.PS_Title.empty() ||
                !p.PDF_Author.empty() || !p.RAW_Camera.empty();
       }},
      {"other resources", swrOtherResources,
       [](const TIOParams& p) {
         return !p.TIFF_PhotoshopImageResources.empty() ||
                !p.TIFF_PhotoshopImageSourceData.empty() || !p.Dict.Empty();
       }},
  };
  return kinds;
}

TEST(IOParamsResetInfo, EachKindClearsOnlyItsOwnMetadata) {
  // Each flag gets newly filled parameters, as the reset is destructive and would otherwise carry
  // over into the next round.
  for (const MetaKind& reset : MetaKinds()) {
    SCOPED_TRACE(reset.name);
    TIOParams p;
    FillMetadata(p);
    p.ResetInfo(MetaInfoItems(reset.item));
    for (const MetaKind& kind : MetaKinds()) {
      SCOPED_TRACE(kind.name);
      // Only the kind that was reset may be gone. Both directions matter: this catches a flag that
      // clears too little as well as one that reaches into another kind's fields.
      EXPECT_EQ(kind.present(p), kind.item != reset.item);
    }
  }
}

TEST(IOParamsResetInfo, EmptySetClearsAllMetadataAndKeepsGeometryNameAndWriteSettings) {
  TIOParams p;
  FillMetadata(p);
  // From here on, values differ from what a new object would hold, so a reset that restored
  // defaults instead of keeping these would show up below.
  p.Filename = "/pictures/a.jpg";
  p.FileType = 3;
  p.SetWidth(640);
  p.SetHeight(480);
  p.SetOriginalWidth(1280);
  p.SetDpi(72);
  p.BitsPerSample = 16;
  p.JPEG_Quality = 55;
  p.JPEG_Progressive = true;
  p.TIFF_Compression = ioTIFF_LZW;
  p.PNG_Filter = ioPNG_FILTER_PAETH;
  p.GIF_Interlaced = true;
  p.PS_Compression = ioPS_JPEG;

  // Called without arguments, the reset covers every kind in the table rather than none.
  p.ResetInfo();

  for (const MetaKind& kind : MetaKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_FALSE(kind.present(p));
  }
  EXPECT_EQ(p.Filename, "/pictures/a.jpg");
  EXPECT_EQ(p.FileType, 3);
  EXPECT_EQ(p.Width(), 640);
  EXPECT_EQ(p.Height(), 480);
  EXPECT_EQ(p.OriginalWidth(), 1280);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 72);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 72.0);  // follows the kept resolution
  EXPECT_EQ(p.BitsPerSample, 16);
  EXPECT_EQ(p.JPEG_Quality, 55);
  EXPECT_TRUE(p.JPEG_Progressive);
  EXPECT_EQ(p.TIFF_Compression, ioTIFF_LZW);
  EXPECT_EQ(p.PNG_Filter, ioPNG_FILTER_PAETH);
  EXPECT_TRUE(p.GIF_Interlaced);
  EXPECT_EQ(p.PS_Compression, ioPS_JPEG);
}

TEST(IOParamsResetInfo, ColourProfileMarkersStayUnlessProfilesAreClearedToo) {
  TIOParams p;
  p.JPEG_MarkerList.AddMarker(0xE1, kBytes);
  p.JPEG_MarkerList.AddMarker(0xE2, kBytes);
  p.JPEG_MarkerList.AddMarker(0xFE, kBytes);
  p.JPEG_MarkerList.AddMarker(0xE2, kBytes);
  p.InputICCProfile.Raw = kBytes;

  // With the marker flag alone, 0xE1 and 0xFE go and both 0xE2 entries stay, since JPEG files
  // carry their colour profile in markers of that type. The separately stored input profile is
  // untouched too.
  p.ResetInfo(MetaInfoItems(swrJPEGMarkers));
  ASSERT_EQ(p.JPEG_MarkerList.Count(), 2);
  EXPECT_EQ(p.JPEG_MarkerList.MarkerType(0), 0xE2);
  EXPECT_EQ(p.JPEG_MarkerList.MarkerType(1), 0xE2);
  EXPECT_FALSE(p.InputICCProfile.Empty());

  // Adding the profile flag lifts the exception, so the remaining 0xE2 markers go together with
  // the input profile.
  p.ResetInfo(MetaInfoItems(swrJPEGMarkers, swrICC));
  EXPECT_TRUE(p.JPEG_MarkerList.Empty());
  EXPECT_TRUE(p.InputICCProfile.Empty());
}

TEST(IOParamsAssign, CopiesEveryFieldDeeplyButNotTheAttachment) {
  // A bare TObject serves as owner: the tests only need two distinct addresses to see which
  // attachment the destination ends up with.
  struct Owner : TObject {};
  Owner sourceOwner, destOwner;
  TIOParams source({ioaImageIO, &sourceOwner, nullptr});
  TIOParams dest({ioaBitmap, &destOwner, nullptr});
  FillMetadata(source);
  source.Filename = "scan.tif";
  source.FileType = 1;
  source.SetTIFF_ImageIndex(2);
  source.SetImageCount(5);
  source.SetDpi(150);
  // This differs from the whole-number resolution of 150 on purpose: the copy must carry both
  // values, not derive one from the other.
  source.SetEXIF_XResolution(150.5);
  source.SetImageQuality(0.3);
  source.SetWidth(33);
  source.ColorMap = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  // Marks one pixel byte, so the checks can tell a thumbnail with copied pixels from one that
  // merely has the right size.
  source.EXIF_Bitmap()->GetScanline(0)[0] = 0x11;

  dest.Assign(source);

  // The casts limit the comparison to the plain fields held in the base part. The attachment, the
  // thumbnail and the values behind accessors are checked one by one below.
  EXPECT_TRUE(static_cast<const TIOParamsFields&>(dest) ==
              static_cast<const TIOParamsFields&>(source));
  EXPECT_EQ(dest.AttachedTo(), &destOwner);
  EXPECT_EQ(dest.SWBitmap(), nullptr);  // the stand-in owner is no bitmap
  // The index was set through the TIFF accessor and is read here through the GIF and ICO ones: the
  // formats share a single index. The frame count likewise reads the common image count.
  EXPECT_EQ(dest.GIF_ImageIndex(), 2);
  EXPECT_EQ(dest.ICO_ImageIndex(), 2);
  EXPECT_EQ(dest.AVI_FrameCount(), 5);
  EXPECT_EQ(dest.DpiX(), 150);
  EXPECT_DOUBLE_EQ(dest.EXIF_XResolution(), 150.5);
  EXPECT_DOUBLE_EQ(dest.ImageQuality(), 0.3);
  EXPECT_EQ(dest.Width(), 33);
  EXPECT_EQ(dest.EXIF_Orientation(), 6);
  ASSERT_NE(dest.EXIF_Bitmap(), nullptr);
  // Equal pointers would mean both objects refer to one thumbnail, and a write through either
  // would change the other.
  ASSERT_NE(dest.EXIF_Bitmap(), source.EXIF_Bitmap());
  EXPECT_EQ(dest.EXIF_Bitmap()->Width(), 4);
  EXPECT_EQ(dest.EXIF_Bitmap()->Height(), 3);
  EXPECT_EQ(dest.EXIF_Bitmap()->GetScanline(0)[0], 0x11);

  // Changing the copy leaves the original as it was.
  dest.IPTC_Info.AddStringItem(2, 5, "new title");
  dest.JPEG_MarkerList.Clear();
  dest.Dict.Set("key", "changed");
  dest.GIF_Comments.push_back("more");
  dest.InputICCProfile.Raw[0] = 99;
  dest.ColorMap[0] = TRGB{9, 9, 9};
  dest.DICOM_Tags.Clear();
  dest.EXIF_Bitmap()->GetScanline(0)[0] = 0x22;
  // Goes through the shared index again, so the source's TIFF index must still be 2 at the end.
  dest.SetGIF_ImageIndex(7);

  EXPECT_EQ(source.IPTC_Info.Count(), 1);
  EXPECT_EQ(source.JPEG_MarkerList.Count(), 2);
  EXPECT_EQ(source.Dict.Get("key"), "value");
  EXPECT_EQ(source.GIF_Comments.size(), 1u);
  EXPECT_EQ(source.InputICCProfile.Raw[0], 1);
  EXPECT_EQ(source.ColorMap[0], (TRGB{1, 2, 3}));
  EXPECT_EQ(source.DICOM_Tags.Count(), 1);
  EXPECT_EQ(source.EXIF_Bitmap()->GetScanline(0)[0], 0x11);
  EXPECT_EQ(source.TIFF_ImageIndex(), 2);
}

TEST(IOParamsAssign, WithoutThumbnailTheCopyHasNone) {
  TIOParams source, dest;
  // The destination starts with a thumbnail, so the assignment has to remove it and not just skip
  // the copy when the source has none.
  dest.SetEXIF_Bitmap(std::make_unique<TSWBitmap>(2, 2, sw24RGB));
  dest.Assign(source);
  EXPECT_EQ(dest.EXIF_Bitmap(), nullptr);
}

TEST(IOParamsAssign, CompressionInfoCopiesOnlyWriteSettings) {
  TIOParams source;
  FillMetadata(source);
  source.Filename = "src.tif";
  source.FileType = 1;
  source.SetWidth(10);
  source.SetImageIndex(4);
  source.SetImageQuality(0.42);  // first: it also sets the three JPEG qualities
  source.BitsPerSample = 1;
  source.SamplesPerPixel = 1;
  source.TIFF_Compression = ioTIFF_G4FAX;
  source.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
  source.TIFF_JPEGQuality = 33;
  source.TIFF_ZIPCompression = 2;
  source.TIFF_Normalize32fImages = false;
  source.TIFF_SubIndex = 3;  // a read option, not copied
  // Replaces the orientation of 6 from FillMetadata, because the EXIF and TIFF accessors work on
  // the same value. That is why an orientation reaches the destination even though EXIF metadata
  // does not.
  source.SetTIFF_Orientation(3);
  source.GIF_Interlaced = true;
  // Overrides the quality derived from 0.42 for this format only; the general quality still reads
  // 0.42 in the destination.
  source.JPEG_Quality = 42;
  source.JPEG_CromaSubsampling = ioJPEG_NONE;
  source.JPEG_Smooth = 10;
  source.JPEG_Scale = ioJPEG_HALF;  // read option
  source.J2000_Rate = 0.5;
  source.PCX_Compression = ioPCX_UNCOMPRESSED;
  source.BMP_Version = ioBMP_V5;
  source.BMP_HandleTransparency = true;
  source.ICO_Format = swifPNG;
  source.PNG_Filter = ioPNG_FILTER_ALL;
  source.PNG_Compression = 9;
  source.TGA_Compressed = false;
  source.PS_Compression = ioPS_RLE;
  source.PS_PaperWidth = 612;  // PostScript paper is not a compression setting
  source.PDF_Compression = ioPDF_LZW;
  source.PDF_PaperWidth = 612;
  source.PDF_PageMargin = 20;
  source.DICOM_Compression = swdcJPEG;
  source.DICOM_JPEGQuality = 60;
  source.LYR_Compression = 3;
  source.SVG_ImageCompression = 3;
  source.PSD_LargeDocumentFormat = true;
  source.SetLossless(true);

  // Both passes start from a new destination, so a page setting copied with the flag on cannot
  // leak into the other case.
  for (bool includePDF : {false, true}) {
    SCOPED_TRACE(includePDF);
    TIOParams dest;
    dest.Filename = "dest.jpg";
    dest.AssignCompressionInfo(source, includePDF);

    EXPECT_EQ(dest.BitsPerSample, 1);
    EXPECT_EQ(dest.SamplesPerPixel, 1);
    EXPECT_EQ(dest.TIFF_Compression, ioTIFF_G4FAX);
    EXPECT_EQ(dest.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
    EXPECT_EQ(dest.TIFF_JPEGQuality, 33);
    EXPECT_EQ(dest.TIFF_ZIPCompression, 2);
    EXPECT_FALSE(dest.TIFF_Normalize32fImages);
    EXPECT_EQ(dest.TIFF_Orientation(), 3);
    EXPECT_TRUE(dest.GIF_Interlaced);
    EXPECT_EQ(dest.JPEG_Quality, 42);
    EXPECT_EQ(dest.JPEG_CromaSubsampling, ioJPEG_NONE);
    EXPECT_EQ(dest.JPEG_Smooth, 10);
    EXPECT_DOUBLE_EQ(dest.J2000_Rate, 0.5);
    EXPECT_EQ(dest.PCX_Compression, ioPCX_UNCOMPRESSED);
    EXPECT_EQ(dest.BMP_Version, ioBMP_V5);
    EXPECT_TRUE(dest.BMP_HandleTransparency);
    EXPECT_EQ(dest.ICO_Format, swifPNG);
    EXPECT_EQ(dest.PNG_Filter, ioPNG_FILTER_ALL);
    EXPECT_EQ(dest.PNG_Compression, 9);
    EXPECT_FALSE(dest.TGA_Compressed);
    EXPECT_EQ(dest.PS_Compression, ioPS_RLE);
    EXPECT_EQ(dest.PDF_Compression, ioPDF_LZW);
    EXPECT_EQ(dest.DICOM_Compression, swdcJPEG);
    EXPECT_EQ(dest.DICOM_JPEGQuality, 60);
    EXPECT_EQ(dest.LYR_Compression, 3);
    EXPECT_EQ(dest.SVG_ImageCompression, 3);
    EXPECT_TRUE(dest.PSD_LargeDocumentFormat);
    EXPECT_DOUBLE_EQ(dest.ImageQuality(), 0.42);
    EXPECT_TRUE(dest.Lossless());

    // The flag decides only about the page layout: without it the destination keeps its defaults
    // of 595 and 0. The PDF compression checked above is copied in both passes.
    EXPECT_EQ(dest.PDF_PaperWidth, includePDF ? 612 : 595);
    EXPECT_EQ(dest.PDF_PageMargin, includePDF ? 20 : 0);

    // Identity, geometry, read options and metadata stay the destination's.
    EXPECT_EQ(dest.Filename, "dest.jpg");
    EXPECT_EQ(dest.FileType, 0);
    EXPECT_EQ(dest.Width(), 0);
    EXPECT_EQ(dest.ImageIndex(), 0);
    EXPECT_EQ(dest.TIFF_SubIndex, -1);
    EXPECT_EQ(dest.JPEG_Scale, ioJPEG_FULLSIZE);
    EXPECT_EQ(dest.PS_PaperWidth, 595);
    for (const MetaKind& kind : MetaKinds()) {
      SCOPED_TRACE(kind.name);
      // PS_Title keeps its non-empty default; the EXIF orientation is TIFF_Orientation.
      if (kind.item == swrOtherTextMeta || kind.item == swrEXIF) continue;
      EXPECT_FALSE(kind.present(dest));
    }
    // These four checks stand in for the two kinds the loop skips, whose predicates would be true
    // here for reasons other than copied metadata.
    EXPECT_EQ(dest.PS_Title, "No Title");
    EXPECT_TRUE(dest.GIF_Comments.empty());
    EXPECT_TRUE(dest.EXIF_Make.empty());
    EXPECT_EQ(dest.EXIF_Bitmap(), nullptr);
  }
}

}  // namespace
}  // namespace sw
