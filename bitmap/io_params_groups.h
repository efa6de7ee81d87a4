/*
 * Keeps the settings and metadata of image files as plain values, split into one struct per format
 * plus shared, metadata and media groups. The groups do not refer to each other, so each can be
 * copied, compared or reset alone. Each one has a defaulted equality operator, which takes in a
 * newly added field without further work. Nearly everything is public data without checks; the few
 * member functions derive a count or a paper name from the stored fields, or set a paper size from
 * a name.
 */
#pragma once
// The plain fields of TIOParams, one aggregate per format group. Each member's initializer is
// its default after SetDefaultParams (those taken from the library defaults are set from them
// there). Fields that are linked to other fields (image index and count, orientation, EXIF
// resolution, size, quality) are not here: TIOParams keeps them behind accessors.

#include <array>
#include <cstdint>
#include <string>

#include "bitmap/io_metadata.h"
#include "bitmap/io_params_enums.h"
#include "bitmap/sw_types.h"
#include "platform/types.h"

namespace sw {

// Declared inline so that several source files can include this header and still share one
// definition of each color.
inline constexpr TRGB kIOBlack{0, 0, 0};
inline constexpr TRGB kIOWhite{255, 255, 255};

struct TIOCommonGroup {
  std::string Filename;
  TIOFileType FileType = 0;
  // Counts the bits of one channel, not of a pixel: the defaults of 8 bits and 3 samples make 24
  // bits per pixel.
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  int LoadToWidth = 0;
  int LoadToHeight = 0;
  bool AutoScaleImport = false;
  std::vector<TRGB> ColorMap;  // palette of a palette-based file as read
  bool NativePixelFormat = false;
  bool IsResource = false;
  bool GetThumbnail = false;
  bool GetMetaData = true;

  // Taken from the vector on each call, so the count cannot disagree with the entries; an empty
  // map gives 0.
  int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }

  // Compares the members in the order they are declared and stops at the first difference. A new
  // member whose type has no equality operator turns this into a deleted function, and code
  // comparing two groups then fails to compile.
  friend bool operator==(const TIOCommonGroup&, const TIOCommonGroup&) = default;
};

struct TIOMetaGroup {
  TIODictionary Dict;
  TIOIPTCList IPTC_Info;
  std::string XMP_Info;
  TIOByteBlock ImagingAnnot;  // imaging annotations (TIFF tag 32932)
  TIOByteBlock ImageAnnot;    // vector annotations
  TIOICCProfile InputICCProfile;
  TIOICCProfile OutputICCProfile;
  TIOICCProfile DefaultICCProfile;

  friend bool operator==(const TIOMetaGroup&, const TIOMetaGroup&) = default;
};

struct TIOTIFFGroup {
  TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
  int TIFF_SubIndex = -1;
  TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
  int TIFF_PlanarConf = 1;
  int TIFF_NewSubfileType = 0;
  int TIFF_XPos = 0;
  int TIFF_YPos = 0;
  int TIFF_GetTile = -1;
  std::string TIFF_DocumentName;
  std::string TIFF_ImageDescription;
  std::string TIFF_PageName;
  int TIFF_PageNumber = -1;
  int TIFF_PageCount = -1;
  bool TIFF_EnableAdjustOrientation = false;
  int TIFF_JPEGQuality = 80;
  TIOJPEGColorspace TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  int TIFF_FillOrder = 1;
  int TIFF_ZIPCompression = 1;
  int TIFF_StripCount = 0;
  TIOByteOrder TIFF_ByteOrder = ioLittleEndian;
  TIOByteBlock TIFF_PhotoshopImageResources;
  TIOByteBlock TIFF_PhotoshopImageSourceData;  // empty when the file has none
  bool TIFF_BigTIFF = false;
  bool TIFF_Normalize32fImages = true;

  friend bool operator==(const TIOTIFFGroup&, const TIOTIFFGroup&) = default;
};

struct TIOGIFGroup {
  // GIF89a is the version of the format that defines transparency and frame delays; GIF87a has
  // neither.
  std::string GIF_Version = "GIF89a";
  int GIF_XPos = 0;
  int GIF_YPos = 0;
  // The unit differs from AVI_FrameDelayTime and DICOM_FrameTime, which count milliseconds. A
  // value of 10 here is a tenth of a second, or 100 in those fields, so copying a delay between
  // the groups needs a factor of ten.
  int GIF_DelayTime = 0;  // hundredths of a second
  bool GIF_FlagTranspColor = false;
  // The default, black, is also a color that a picture can use, so this field cannot show by
  // itself whether transparency is on; GIF_FlagTranspColor carries that.
  TRGB GIF_TranspColor = kIOBlack;
  bool GIF_Interlaced = false;
  int GIF_WinWidth = 0;
  int GIF_WinHeight = 0;
  TRGB GIF_Background = kIOBlack;
  int GIF_Ratio = 0;
  TIOStringList GIF_Comments;
  TSWGIFAction GIF_Action = ioGIF_DrawBackground;
  bool GIF_RAWLoad = false;
  // Three cases share this number, so a test for nonzero does not mean a finite animation: -1
  // passes it as well.
  int GIF_LoopCount = -1;  // repetitions of an animation, 0 for ever; -1 when the file says none

  friend bool operator==(const TIOGIFGroup&, const TIOGIFGroup&) = default;
};

struct TIOJPEGGroup {
  TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
  int JPEG_Quality = 80;
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  TIOJPEGCromaSubsampling JPEG_CromaSubsampling = ioJPEG_HIGH;
  bool JPEG_OptimalHuffman = false;
  int JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  int JPEG_ScaleUsed = 1;
  TSWMarkerList JPEG_MarkerList;
  int JPEG_WarningTot = 0;
  int JPEG_WarningCode = 0;
  bool JPEG_EnableAdjustOrientation = false;
  bool JPEG_GetExifThumbnail = false;

  friend bool operator==(const TIOJPEGGroup&, const TIOJPEGGroup&) = default;
};

struct TIOJ2000Group {
  TIOJ2000ColorSpace J2000_ColorSpace = ioJ2000_RGB;
  double J2000_Rate = 0.95;
  TIOJ2000ScalableBy J2000_ScalableBy = ioJ2000_Rate;
  int J2000_SubSamplingH = 1;
  int J2000_SubSamplingV = 1;
  int J2000_Reduce = 0;
  double J2000_Quality = 100.0;

  friend bool operator==(const TIOJ2000Group&, const TIOJ2000Group&) = default;
};

struct TIOPCXGroup {
  int PCX_Version = 5;
  TIOPCXCompression PCX_Compression = ioPCX_RLE;

  friend bool operator==(const TIOPCXGroup&, const TIOPCXGroup&) = default;
};

struct TIOBMPGroup {
  TIOBMPVersion BMP_Version = ioBMP_BM3;
  TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
  bool BMP_HandleTransparency = false;

  friend bool operator==(const TIOBMPGroup&, const TIOBMPGroup&) = default;
};

// Fixes the length of both arrays below, so a valid index runs from 0 to 31 and code filling them
// has to stop there. The arrays sit inside the group, so copying it copies all 32 entries, and
// equality compares the unused ones too.
inline constexpr int kIOICOEntries = 32;
using TIOICOSizes = std::array<TSize, kIOICOEntries>;  // width (cx) and height (cy) per image
using TIOICOBitCount = std::array<int, kIOICOEntries>;

struct TIOICOGroup {
  TRGB ICO_Background = kIOWhite;
  TIOICOFormat ICO_Format = swifICO;
  // The empty braces zero the entries, so an unused one reads as 0 x 0.
  TIOICOSizes ICO_Sizes{};
  // The braces set the first entry to 8 and the other 31 to zero; they do not fill the array with
  // 8.
  TIOICOBitCount ICO_BitCount{8};
  // While no image has been asked for (SelectImage, SetICO_ImageIndex, a "::N" file name), the
  // icon and cursor readers take the largest image, the deepest among equals, not the first.
  bool ICO_PickLargest = true;

  friend bool operator==(const TIOICOGroup&, const TIOICOGroup&) = default;
};

struct TIOCURGroup {
  int CUR_XHotSpot = 0;
  int CUR_YHotSpot = 0;
  TRGB CUR_Background = kIOWhite;

  friend bool operator==(const TIOCURGroup&, const TIOCURGroup&) = default;
};

struct TIOPNGGroup {
  bool PNG_Interlaced = false;
  TRGB PNG_Background = kIOBlack;
  TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
  int PNG_Compression = 5;
  TIOStringList PNG_TextKeys;
  TIOStringList PNG_TextValues;
  TIOStringList PNG_Chunks;

  friend bool operator==(const TIOPNGGroup&, const TIOPNGGroup&) = default;
};

struct TIOTGAGroup {
  int TGA_XPos = 0;
  int TGA_YPos = 0;
  bool TGA_Compressed = true;
  std::string TGA_Descriptor;
  std::string TGA_Author;
  std::string TGA_ImageName;
  TIODateTime TGA_Date;  // set to the current time by SetDefaultParams
  TRGB TGA_Background = kIOBlack;
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  friend bool operator==(const TIOTGAGroup&, const TIOTGAGroup&) = default;
};

struct TIOPXMGroup {
  TIOStringList PXM_Comments;

  friend bool operator==(const TIOPXMGroup&, const TIOPXMGroup&) = default;
};

struct TIODICOMGroup {
  TIODicomTags DICOM_Tags;
  // In DICOM the rescaled value is the stored value times the slope plus the intercept. The
  // defaults of 1 and 0 leave values unchanged; a slope of 2 with an intercept of -1024 turns 1000
  // into 976.
  double DICOM_WindowCenterOffset = 0;
  double DICOM_RescaleIntercept = 0;
  double DICOM_RescaleSlope = 1;
  double DICOM_WindowCenter = 0;
  // A DICOM window has a width above zero, so the default of 0 cannot be mistaken for a real
  // window.
  double DICOM_WindowWidth = 0;
  TSWDicomRange DICOM_Range = swdrAdjust;
  bool DICOM_RangeAdjusted = false;
  TSWDicomCompression DICOM_Compression = swdcUncompressed;
  bool DICOM_ContainsImage = true;
  int DICOM_JPEGQuality = 80;
  double DICOM_J2000Rate = 0.07;
  double DICOM_FrameTime = 0;  // milliseconds

  friend bool operator==(const TIODICOMGroup&, const TIODICOMGroup&) = default;
};

struct TIOPSDGroup {
  bool PSD_LoadLayers = false;
  bool PSD_ReplaceLayers = true;
  bool PSD_HasPremultipliedAlpha = false;
  bool PSD_HasMergedImage = true;
  bool PSD_LargeDocumentFormat = false;
  std::string PSD_SelectLayer;

  friend bool operator==(const TIOPSDGroup&, const TIOPSDGroup&) = default;
};

struct TIOMediaGroup {
  // A double keeps fractions that matter for video: 29.97 frames per second is about 33.37
  // milliseconds a frame, and rounding that to 33 would drift by more than a third of a second
  // every thousand frames.
  double AVI_FrameDelayTime = 0;  // milliseconds
  double MEDIAFILE_FrameDelayTime = 0;

  friend bool operator==(const TIOMediaGroup&, const TIOMediaGroup&) = default;
};

// Page width and height in points of a named size; 0 x 0 for iopUnknown.
TSize PaperSizeInPoints(TIOPaperSize size);
// The named size of width x height points (either orientation), or iopUnknown.
TIOPaperSize PaperSizeOf(int width, int height);

struct TIOPSGroup {
  // 595 x 842 is the A4 entry of the paper table, so PS_PaperSize on a fresh group returns iopA4.
  // Change the two numbers together, since a pair that matches no entry has no name.
  int PS_PaperWidth = 595;
  int PS_PaperHeight = 842;
  TIOPSCompression PS_Compression = ioPS_G4FAX;
  std::string PS_Title = "No Title";

  // Worked out from the two fields on each call, so it follows direct writes to them. A custom
  // page such as 600 x 800 gives iopUnknown.
  TIOPaperSize PS_PaperSize() const { return PaperSizeOf(PS_PaperWidth, PS_PaperHeight); }
  // Passing iopUnknown, or another size the table lacks, leaves width and height as they were; it
  // does not clear them.
  void SetPS_PaperSize(TIOPaperSize size);

  friend bool operator==(const TIOPSGroup&, const TIOPSGroup&) = default;
};

struct TIOPDFGroup {
  int PDF_PaperWidth = 595;
  int PDF_PaperHeight = 842;
  // Independent of the numbers above: SetPDF_PaperSize writes width and height and leaves the
  // layout alone. Swapping width and height keeps the paper name, because PaperSizeOf accepts both
  // orientations.
  TIOPDFPaperLayout PDF_PaperLayout = ioPortrait;
  int PDF_PageMargin = 0;
  TIOPDFImageOptions PDF_ImageOptions = 0;
  TIOPDFCompression PDF_Compression = ioPDF_G4FAX;
  std::string PDF_Title;
  std::string PDF_Author;
  std::string PDF_Subject;
  std::string PDF_Keywords;
  std::string PDF_Creator;
  std::string PDF_Producer;
  std::string PDF_CreateDate;
  std::string PDF_ModifyDate;
  std::string PDF_FileVersion;

  TIOPaperSize PDF_PaperSize() const { return PaperSizeOf(PDF_PaperWidth, PDF_PaperHeight); }
  // Follows the same rule as SetPS_PaperSize: a size without a table entry changes nothing.
  void SetPDF_PaperSize(TIOPaperSize size);

  friend bool operator==(const TIOPDFGroup&, const TIOPDFGroup&) = default;
};

// Camera raw development options; the library defaults hold a copy of this group.
struct TIORAWGroup {
  bool RAW_HalfSize = false;
  double RAW_Gamma = 2.222;
  double RAW_GammaToeSlope = 4.5;
  double RAW_Bright = 1.0;
  bool RAW_AutoBright = true;
  TSWRAWHighlight RAW_Highlight = swRAWHighlightClip;
  double RAW_RedScale = 1.0;
  double RAW_BlueScale = 1.0;
  bool RAW_QuickInterpolate = true;
  TSWRAWInterpolation RAW_Interpolation = swRAWInterpolationLinear;
  bool RAW_UseAutoWB = false;
  bool RAW_UseCameraWB = false;
  bool RAW_FourColorRGB = false;
  TSWRAWOutputColorSpace RAW_OutputColorSpace = swrcsSRGB;
  bool RAW_GetEmbeddedJpeg = false;
  TSWRAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = swrlDefault;
  int RAW_EmbeddedJpegMinWidth = 800;
  int RAW_EmbeddedJpegMinHeight = 800;
  std::string RAW_Camera;
  bool RAW_GetExifThumbnail = false;
  bool RAW_AutoAdjustColors = false;
  std::string RAW_ExtraParams;
  bool RAW_FallbackToEmbeddedJpeg = true;

  friend bool operator==(const TIORAWGroup&, const TIORAWGroup&) = default;
};

struct TIOBMPRAWGroup {
  TIOBMPRAWChannelOrder BMPRAW_ChannelOrder = coRGB;
  TIOBMPRAWPlanes BMPRAW_Planes = plInterleaved;
  int BMPRAW_RowAlign = 8;
  int BMPRAW_HeaderSize = 0;
  TIOBMPRAWDataFormat BMPRAW_DataFormat = dfBinary;

  friend bool operator==(const TIOBMPRAWGroup&, const TIOBMPRAWGroup&) = default;
};

struct TIOLYRGroup {
  int LYR_Compression = -1;
  std::string LYR_Description;
  int LYR_LayerCount = 0;
  int LYR_Version = 0;  // as read; not written
  int LYR_SaveAsVersion = -1;
  bool LYR_GetThumbnail = false;
  bool LYR_StoreBackground = true;

  friend bool operator==(const TIOLYRGroup&, const TIOLYRGroup&) = default;
};

struct TIOSVGGroup {
  TIOFileType SVG_ImageCompression = 8;  // PNG
  std::string SVG_Title;
  int SVG_TagCount = 0;

  friend bool operator==(const TIOSVGGroup&, const TIOSVGGroup&) = default;
};

// A file save sets HEIF_Codec from the name it writes (".avif" and ".avifs" are AV1).
struct TIOHEIFGroup {
  TSWHEIFCodec HEIF_Codec = swhcHEVC;

  friend bool operator==(const TIOHEIFGroup&, const TIOHEIFGroup&) = default;
};

struct TIOWICGroup {
  std::string WIC_CodecInfo;

  friend bool operator==(const TIOWICGroup&, const TIOWICGroup&) = default;
};

}  // namespace sw
