/*
 * Resets and copies the parameters of one image and keeps its coupled values in step. Plain fields
 * sit in the TIOParamsFields base, so one assignment clears or copies them; values with side
 * effects sit in fLinked and change through setters. Both the constructor and later resets run
 * SetDefaultParams, which takes size from the attachment and resolution from the library settings.
 * Resolution changes pass through UpdateDpi, which also carries them into the EXIF pair.
 */
#include "bitmap/io_params.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "bitmap/file_type_ids.h"
#include "bitmap/io_params_defaults.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

constexpr int kResolutionUnitInch = 2;
constexpr int kResolutionUnitCentimetre = 3;

// Values come from files: a huge or invalid one saturates instead of overflowing.
int RoundToInt(double v) {
  // std::round takes halves away from zero, so 2.5 gives 3.
  return SaturateToInt(std::round(v));
}
int TruncToInt(double v) {
  return SaturateToInt(std::trunc(v));
}

}  // namespace

// The reset may already call attachment.ImageSize here, so the owner must be able to answer it
// while the record is being constructed.
TIOParams::TIOParams(TIOParamsAttachment attachment) : fAttachment(std::move(attachment)) {
  SetDefaultParams();
}

// Defined here because the header only forward-declares TSWBitmap, and unique_ptr needs the
// complete type to delete the thumbnail.
TIOParams::~TIOParams() = default;

TSWBitmap* TIOParams::SWBitmap() const {
  // The kind decides first; an owner marked ioaBitmap that is not a TSWBitmap still yields null
  // through the cast.
  if (fAttachment.Kind != ioaBitmap) return nullptr;
  return dynamic_cast<TSWBitmap*>(fAttachment.Owner);
}

// ---- reset and copy

void TIOParams::SetDefaultParams() {
  const TIOParamDefaults defaults = IOParamDefaults();

  // Must come first: it wipes every plain field, including those filled from the defaults below.
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  JPEG_Quality = defaults.JPEG_Quality;
  TIFF_JPEGQuality = defaults.JPEG_Quality;
  JPEG_DCTMethod = defaults.JPEG_DCTMethod;
  JPEG_Scale = defaults.JPEG_Scale;
  PSD_LoadLayers = defaults.PSD_LoadLayers;
  DICOM_Range = defaults.DICOM_Range;
  static_cast<TIORAWGroup&>(*this) = defaults.RAW;
  TGA_Date = TIODateTime::Now();
  SetEnableAdjustOrientation(defaults.EnableAdjustOrientation);

  ResetSizeFromAttachment();
  // A record attached to a bitmap keeps the DpiX and DpiY it had; the others go back to the
  // library default.
  if (fAttachment.Kind != ioaBitmap) UpdateDpi(dpiResetToDefault);
  fLinked.OriginalWidth = 0;
  fLinked.OriginalHeight = 0;
  fLinked.ImageIndex = 0;
  fLinked.ImageCount = 0;
  // The quality fields are percentages while ImageQuality is a fraction: 80 becomes 0.8.
  fLinked.ImageQuality = defaults.JPEG_Quality / 100.0;
  fLinked.Lossless = false;
  LoadToWidth = 0;
  LoadToHeight = 0;
  // Has to follow the resolution step, because it copies DpiX and DpiY into the EXIF resolution.
  ResetEXIF();
}

// With no attachment, no callback or a nullopt answer, the previous Width and Height stay; only an
// exception gives 0 x 0.
void TIOParams::ResetSizeFromAttachment() {
  if (fAttachment.Kind == ioaNone || !fAttachment.ImageSize) return;
  TSize size;
  try {
    std::optional<TSize> owned = fAttachment.ImageSize();
    if (!owned) return;
    size = *owned;
  } catch (...) {
    size = {};
  }
  fLinked.Width = size.cx;
  fLinked.Height = size.cy;
}

void TIOParams::ResetEXIF() {
  static_cast<TIOEXIFGroup&>(*this) = TIOEXIFGroup{};
  fEXIF_Bitmap.reset();
  // No orientation tag means "as stored"; TIFF_Orientation shares the value.
  fLinked.Orientation = 1;
  // The group reset left the unit at -1, so the pair restarts as a copy of the current dpi values,
  // which may be 0.
  fLinked.EXIF_XResolution = fLinked.DpiX;
  fLinked.EXIF_YResolution = fLinked.DpiY;
}

void TIOParams::ResetOtherTextMeta() {
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  PNG_Chunks.clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  PXM_Comments.clear();
  LYR_Description.clear();
  PS_Title.clear();
  for (std::string* text : {&PDF_Title, &PDF_Author, &PDF_Subject, &PDF_Keywords, &PDF_Creator,
                            &PDF_Producer, &PDF_CreateDate, &PDF_ModifyDate, &PDF_FileVersion})
    text->clear();
  RAW_Camera.clear();
}

void TIOParams::ResetInfo(TSWMetaInfoItemSet items) {
  // An empty set means everything, so all bits are turned on. For a subset, swrICC and swrXMP are
  // bits 3 and 6, giving 8 + 64 = 72.
  if (items == 0) items = ~TSWMetaInfoItemSet{0};
  auto has = [items](TSWMetaInfoItems item) { return (items & MetaInfoBit(item)) != 0; };

  if (has(swrAnnotations)) {
    ImagingAnnot.clear();
    ImageAnnot.clear();
  }
  if (has(swrDicomTags)) DICOM_Tags.Clear();
  if (has(swrEXIF)) ResetEXIF();
  if (has(swrICC)) InputICCProfile.Clear();
  if (has(swrIPTC)) IPTC_Info.Clear();
  if (has(swrJPEGMarkers)) {
    // Colour profiles travel in APP2 markers: they stay unless the profiles go too.
    if (has(swrICC))
      JPEG_MarkerList.Clear();
    else
      JPEG_MarkerList.ClearExcept(TSWMarkerList::kAPP2);
  }
  if (has(swrXMP)) XMP_Info.clear();
  if (has(swrOtherTextMeta)) ResetOtherTextMeta();
  if (has(swrOtherResources)) {
    TIFF_PhotoshopImageResources.clear();
    TIFF_PhotoshopImageSourceData.clear();
    Dict.Clear();
  }
}

void TIOParams::Assign(const TIOParams& source) {
  if (&source == this) return;
  static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(source);
  fLinked = source.fLinked;
  // The thumbnail is cloned because each record owns its own; a source without one also removes
  // the one held here. fAttachment is left alone, so this record still belongs to its old owner.
  fEXIF_Bitmap = source.fEXIF_Bitmap ? std::make_unique<TSWBitmap>(*source.fEXIF_Bitmap) : nullptr;
}

void TIOParams::AssignCompressionInfo(const TIOParams& source, bool IncludePDFInfo) {
  if (&source == this) return;
  BitsPerSample = source.BitsPerSample;
  SamplesPerPixel = source.SamplesPerPixel;

  TIFF_Compression = source.TIFF_Compression;
  TIFF_PhotometInterpret = source.TIFF_PhotometInterpret;
  TIFF_PlanarConf = source.TIFF_PlanarConf;
  // Orientation is one shared value, so this changes EXIF_Orientation as well.
  SetTIFF_Orientation(source.TIFF_Orientation());
  TIFF_JPEGQuality = source.TIFF_JPEGQuality;
  TIFF_JPEGColorSpace = source.TIFF_JPEGColorSpace;
  TIFF_FillOrder = source.TIFF_FillOrder;
  TIFF_ZIPCompression = source.TIFF_ZIPCompression;
  TIFF_StripCount = source.TIFF_StripCount;
  TIFF_Normalize32fImages = source.TIFF_Normalize32fImages;

  GIF_Interlaced = source.GIF_Interlaced;

  JPEG_ColorSpace = source.JPEG_ColorSpace;
  JPEG_Quality = source.JPEG_Quality;
  JPEG_DCTMethod = source.JPEG_DCTMethod;
  JPEG_CromaSubsampling = source.JPEG_CromaSubsampling;
  JPEG_OptimalHuffman = source.JPEG_OptimalHuffman;
  JPEG_Smooth = source.JPEG_Smooth;
  JPEG_Progressive = source.JPEG_Progressive;

  static_cast<TIOJ2000Group&>(*this) = source;  // every JPEG 2000 field is a write setting

  PCX_Compression = source.PCX_Compression;
  static_cast<TIOBMPGroup&>(*this) = source;  // version, compression, transparency
  ICO_Format = source.ICO_Format;
  PNG_Interlaced = source.PNG_Interlaced;
  PNG_Filter = source.PNG_Filter;
  PNG_Compression = source.PNG_Compression;
  TGA_Compressed = source.TGA_Compressed;
  TGA_GrayLevel = source.TGA_GrayLevel;
  PS_Compression = source.PS_Compression;

  PDF_Compression = source.PDF_Compression;
  // Paper size, layout and margin describe the page rather than the coding, so they are copied
  // only on request.
  if (IncludePDFInfo) {
    PDF_PaperWidth = source.PDF_PaperWidth;
    PDF_PaperHeight = source.PDF_PaperHeight;
    PDF_PaperLayout = source.PDF_PaperLayout;
    PDF_PageMargin = source.PDF_PageMargin;
  }

  DICOM_Range = source.DICOM_Range;
  DICOM_Compression = source.DICOM_Compression;
  DICOM_JPEGQuality = source.DICOM_JPEGQuality;
  DICOM_J2000Rate = source.DICOM_J2000Rate;
  LYR_Compression = source.LYR_Compression;
  SVG_ImageCompression = source.SVG_ImageCompression;
  PSD_LargeDocumentFormat = source.PSD_LargeDocumentFormat;
  // Written directly, since SetImageQuality would overwrite the JPEG, TIFF and DICOM qualities
  // copied above with one common value.
  fLinked.ImageQuality = source.fLinked.ImageQuality;
  fLinked.Lossless = source.fLinked.Lossless;
}

// ---- geometry and resolution

void TIOParams::SetWidth(int v) {
  fLinked.Width = v;
  LoadToWidth = v;
}

void TIOParams::SetHeight(int v) {
  fLinked.Height = v;
  LoadToHeight = v;
}

// Works in three steps: take the given axes, repair both axes, then update the EXIF pair. An axis
// at -1 or below is not given, yet its stored value is still repaired if below 2, so setting DpiX
// alone can also fill DpiY.
void TIOParams::UpdateDpi(double YRes, double XRes) {
  const bool xGiven = XRes > -1;
  const bool yGiven = YRes > -1;
  if (xGiven) fLinked.DpiX = RoundToInt(XRes);
  if (yGiven) fLinked.DpiY = RoundToInt(YRes);
  if (fLinked.DpiX < 2) fLinked.DpiX = SWGlobalSettings().DefaultDpiX();
  if (fLinked.DpiY < 2) fLinked.DpiY = SWGlobalSettings().DefaultDpiY();
  // An EXIF value follows when its axis was given or when it holds nothing positive; the negated
  // test also catches NaN. Otherwise the value read from the file is kept, even if the dpi was
  // just repaired.
  const bool xFollows = xGiven || !(fLinked.EXIF_XResolution > 0);
  const bool yFollows = yGiven || !(fLinked.EXIF_YResolution > 0);
  if (xFollows) fLinked.EXIF_XResolution = fLinked.DpiX;
  if (yFollows) fLinked.EXIF_YResolution = fLinked.DpiY;
  // A value that follows the resolution is per inch: a pair left in centimetres would be
  // written back 2.54 times too large, so the other value and the unit become inches too.
  if ((xFollows || yFollows) && EXIF_ResolutionUnit == kResolutionUnitCentimetre) {
    // With unit 3 and an EXIF Y of 118.11, UpdateDpi(-1, 300) sets X to 300, turns Y into 118.11 *
    // 2.54, about 300, and changes the unit to 2.
    if (!xFollows) fLinked.EXIF_XResolution *= 2.54;
    if (!yFollows) fLinked.EXIF_YResolution *= 2.54;
    EXIF_ResolutionUnit = kResolutionUnitInch;
  }
}

// Zeros count as given but lie below 2, so both axes take the default and the EXIF pair follows.
// With -1 nothing is given: only invalid dpi values and empty EXIF values are filled in.
void TIOParams::UpdateDpi(TSWDpiAction action) {
  if (action == dpiResetToDefault)
    UpdateDpi(0, 0);
  else
    UpdateDpi(-1, -1);
}

// The value is in the unit the record states, so the link must not turn the pair into inches.
void TIOParams::SetEXIF_XResolution(double v) {
  // A unit of -1 makes the centimetre test in UpdateDpi fail, so the other axis is not rescaled;
  // the real unit is put back at the end.
  const int unit = std::exchange(EXIF_ResolutionUnit, -1);
  UpdateDpi(-1, TruncToInt(v));
  // UpdateDpi may have stored the whole-number dpi here, so the exact value goes in afterwards:
  // 72.5 leaves DpiX at 72 and EXIF_XResolution at 72.5.
  fLinked.EXIF_XResolution = v;
  EXIF_ResolutionUnit = unit;
}

void TIOParams::SetEXIF_YResolution(double v) {
  const int unit = std::exchange(EXIF_ResolutionUnit, -1);
  UpdateDpi(TruncToInt(v), -1);
  fLinked.EXIF_YResolution = v;
  EXIF_ResolutionUnit = unit;
}

// ---- orientation, quality, timing

void TIOParams::SetEnableAdjustOrientation(bool v) {
  fLinked.EnableAdjustOrientation = v;
  JPEG_EnableAdjustOrientation = v;
  TIFF_EnableAdjustOrientation = v;
}

void TIOParams::SetImageQuality(double v) {
  fLinked.ImageQuality = v;
  // Rounding matters because 0.29 * 100 falls just below 29 in binary floating point, and
  // truncation would give 28. The link is one-way: writing JPEG_Quality later does not change
  // ImageQuality.
  const int quality = RoundToInt(v * 100);
  JPEG_Quality = quality;
  TIFF_JPEGQuality = quality;
  DICOM_JPEGQuality = quality;
}

int TIOParams::ImageDelayTime() const {
  switch (FileType) {
    case ioGIF:
      // GIF delays are in hundredths of a second, so 5 becomes 50 ms. The factor 10.0 makes the
      // product a double, which saturates instead of overflowing an int.
      return SaturateToInt(GIF_DelayTime * 10.0);
    case ioAVI:
      return RoundToInt(AVI_FrameDelayTime);
    case ioWMV:
    case ioMEDIAFILE:
      return RoundToInt(MEDIAFILE_FrameDelayTime);
    case ioDICOM:
      return RoundToInt(DICOM_FrameTime);
    default:
      return 0;
  }
}

std::string TIOParams::ImageInfoStr() const {
  std::string depth;
  const int totalBits = BitsPerSample * SamplesPerPixel;
  if (SamplesPerPixel == 3 && BitsPerSample == 16) {
    depth = "48 bit ";
  } else if (SamplesPerPixel == 3 && BitsPerSample == 32) {
    // Tested before the general deep case, which would otherwise report 3 x 32 as "96 bit ".
    depth = "RGB HDR";
  } else if (totalBits > 32 || totalBits < 0) {
    // Deep images are named by their bit count, as 48-bit RGB is (2^bits overflows from 64 on).
    depth = std::to_string(totalBits) + " bit ";
  } else {
    // Here totalBits is 0 to 32, and the 64-bit operand keeps a shift by 32 valid: 3 x 8 bits give
    // 2^24 = 16777216 colors.
    depth = std::to_string(std::uint64_t{1} << totalBits) + " colors";
  }
  return std::to_string(OriginalWidth()) + " x " + std::to_string(OriginalHeight()) + ", " + depth;
}

void TIOParams::SetEXIF_Bitmap(std::unique_ptr<TSWBitmap> bitmap) {
  // Takes ownership and deletes the previous thumbnail; passing null just removes it.
  fEXIF_Bitmap = std::move(bitmap);
}

}  // namespace sw
