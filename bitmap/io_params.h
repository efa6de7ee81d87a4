#pragma once
// TIOParams: everything about one image that is not pixels. Where it came from (file name and
// type, index in a multi-image file), its geometry as stored, and the options of every file
// format, as read from a file and as wished for the next write.
//
// Conventions. Plain data are public fields with their published names (p.JPEG_Quality = 90),
// grouped by format in io_params_groups.h and io_params_exif.h. A field whose write changes
// other fields, or that shares its value with another name, is reached through X() / SetX(v):
// size, resolution, image index and count, orientation, EXIF resolution, quality, lossless,
// the original size, EnableAdjustOrientation. Metadata containers are values (io_metadata.h).
//
// A record is used by the thread that uses its owner; it passes between threads by Assign.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bitmap/io_metadata.h"
#include "bitmap/io_params_enums.h"
#include "bitmap/io_params_exif.h"
#include "bitmap/io_params_groups.h"
#include "bitmap/sw_types.h"
#include "platform/object.h"
#include "platform/types.h"

namespace sw {

class TSWBitmap;
class TSWFileFormatRegistry;

enum TIOParamsAttachKind { ioaNone, ioaImageIO, ioaBitmap };

// What a record belongs to: a front end, a bitmap, or nothing. The owner decides where default
// size and resolution come from. ImageSize answers the size of the owner's image now, or
// nullopt when the owner has none (a front end without a bitmap); it may throw, which counts
// as 0 x 0.
struct TIOParamsAttachment {
  TIOParamsAttachKind Kind = ioaNone;
  TObject* Owner = nullptr;
  std::function<std::optional<TSize>()> ImageSize;
};

// Every plain field, so that copying and resetting them is one assignment.
struct TIOParamsFields : TIOCommonGroup,
                         TIOMetaGroup,
                         TIOTIFFGroup,
                         TIOGIFGroup,
                         TIOJPEGGroup,
                         TIOJ2000Group,
                         TIOPCXGroup,
                         TIOBMPGroup,
                         TIOICOGroup,
                         TIOCURGroup,
                         TIOPNGGroup,
                         TIOTGAGroup,
                         TIOPXMGroup,
                         TIODICOMGroup,
                         TIOPSDGroup,
                         TIOMediaGroup,
                         TIOPSGroup,
                         TIOPDFGroup,
                         TIORAWGroup,
                         TIOBMPRAWGroup,
                         TIOLYRGroup,
                         TIOSVGGroup,
                         TIOHEIFGroup,
                         TIOWICGroup,
                         TIOEXIFGroup {
  friend bool operator==(const TIOParamsFields&, const TIOParamsFields&) = default;
};

class TIOParams : public TIOParamsFields {
 public:
  explicit TIOParams(TIOParamsAttachment attachment = {});
  ~TIOParams();
  TIOParams(const TIOParams&) = delete;  // records are copied by Assign
  TIOParams& operator=(const TIOParams&) = delete;

  // --- attachment ------------------------------------------------------------------------
  const TIOParamsAttachment& Attachment() const { return fAttachment; }
  // Replaces the attachment; the fields keep their values until the next SetDefaultParams.
  void SetAttachment(TIOParamsAttachment attachment) { fAttachment = std::move(attachment); }
  TObject* AttachedTo() const { return fAttachment.Owner; }
  TObject* ImageIO() const { return fAttachment.Kind == ioaImageIO ? fAttachment.Owner : nullptr; }
  TSWBitmap* SWBitmap() const;

  // --- reset and copy --------------------------------------------------------------------
  // Every field to its default; size and resolution by the attachment.
  void SetDefaultParams();
  // Clears the metadata of the given kinds (none given: all of them); keeps geometry, file
  // name and every write setting.
  void ResetInfo(TSWMetaInfoItemSet items = 0);
  // Copies every field and owned object except the attachment.
  void Assign(const TIOParams& source);
  // Copies only the settings that shape a written file.
  void AssignCompressionInfo(const TIOParams& source, bool IncludePDFInfo = false);

  // --- geometry --------------------------------------------------------------------------
  int Width() const { return fLinked.Width; }
  int Height() const { return fLinked.Height; }
  void SetWidth(int v);   // also sets LoadToWidth
  void SetHeight(int v);  // also sets LoadToHeight
  int OriginalWidth() const { return fLinked.OriginalWidth; }
  int OriginalHeight() const { return fLinked.OriginalHeight; }
  void SetOriginalWidth(int v) { fLinked.OriginalWidth = v; }
  void SetOriginalHeight(int v) { fLinked.OriginalHeight = v; }
  int JPEG_OriginalWidth() const { return OriginalWidth(); }
  int JPEG_OriginalHeight() const { return OriginalHeight(); }
  void SetJPEG_OriginalWidth(int v) { SetOriginalWidth(v); }
  void SetJPEG_OriginalHeight(int v) { SetOriginalHeight(v); }

  // --- resolution ------------------------------------------------------------------------
  int DpiX() const { return fLinked.DpiX; }
  int DpiY() const { return fLinked.DpiY; }
  void SetDpiX(int v) { UpdateDpi(-1, v); }
  void SetDpiY(int v) { UpdateDpi(v, -1); }
  void SetDpi(int v) { UpdateDpi(v, v); }
  // Sets the resolutions that are > -1 (rounded), repairs values below 2 with the library
  // default, and lets the EXIF resolution follow.
  void UpdateDpi(double YRes, double XRes);
  void UpdateDpi(TSWDpiAction action);
  double EXIF_XResolution() const { return fLinked.EXIF_XResolution; }
  double EXIF_YResolution() const { return fLinked.EXIF_YResolution; }
  // Sets DpiX (DpiY) to the truncated value, then keeps the exact one.
  void SetEXIF_XResolution(double v);
  void SetEXIF_YResolution(double v);

  // --- image index and count (one value under every group's name) ------------------------
  int ImageIndex() const { return fLinked.ImageIndex; }
  void SetImageIndex(int v) { fLinked.ImageIndex = v; }
  int TIFF_ImageIndex() const { return ImageIndex(); }
  void SetTIFF_ImageIndex(int v) { SetImageIndex(v); }
  int GIF_ImageIndex() const { return ImageIndex(); }
  void SetGIF_ImageIndex(int v) { SetImageIndex(v); }
  int ICO_ImageIndex() const { return ImageIndex(); }
  void SetICO_ImageIndex(int v) { SelectImage(v); }
  int CUR_ImageIndex() const { return ImageIndex(); }
  void SetCUR_ImageIndex(int v) { SelectImage(v); }
  // Asks for image v of a multi-image file: ImageIndex, and ICO_PickLargest cleared.
  void SelectImage(int v) {
    SetImageIndex(v);
    ICO_PickLargest = false;
  }

  int ImageCount() const { return fLinked.ImageCount; }
  void SetImageCount(int v) { fLinked.ImageCount = v; }
  int TIFF_ImageCount() const { return ImageCount(); }
  void SetTIFF_ImageCount(int v) { SetImageCount(v); }
  int GIF_ImageCount() const { return ImageCount(); }
  void SetGIF_ImageCount(int v) { SetImageCount(v); }
  int AVI_FrameCount() const { return ImageCount(); }
  void SetAVI_FrameCount(int v) { SetImageCount(v); }
  int MEDIAFILE_FrameCount() const { return ImageCount(); }
  void SetMEDIAFILE_FrameCount(int v) { SetImageCount(v); }

  // --- orientation -----------------------------------------------------------------------
  int TIFF_Orientation() const { return fLinked.Orientation; }
  void SetTIFF_Orientation(int v) { fLinked.Orientation = v; }
  int EXIF_Orientation() const { return fLinked.Orientation; }
  void SetEXIF_Orientation(int v) { fLinked.Orientation = v; }
  bool EnableAdjustOrientation() const { return fLinked.EnableAdjustOrientation; }
  // Also sets JPEG_EnableAdjustOrientation and TIFF_EnableAdjustOrientation.
  void SetEnableAdjustOrientation(bool v);

  // --- quality ---------------------------------------------------------------------------
  double ImageQuality() const { return fLinked.ImageQuality; }
  // Also sets JPEG_Quality, TIFF_JPEGQuality and DICOM_JPEGQuality to Round(v * 100).
  void SetImageQuality(double v);
  double HDP_ImageQuality() const { return fLinked.ImageQuality; }
  void SetHDP_ImageQuality(double v) { fLinked.ImageQuality = v; }
  bool Lossless() const { return fLinked.Lossless; }
  void SetLossless(bool v) { fLinked.Lossless = v; }
  bool HDP_Lossless() const { return fLinked.Lossless; }
  void SetHDP_Lossless(bool v) { fLinked.Lossless = v; }

  // Display time of the frame in milliseconds, by file type; 0 for formats without one.
  int ImageDelayTime() const;

  // --- EXIF thumbnail (owned) ------------------------------------------------------------
  TSWBitmap* EXIF_Bitmap() const { return fEXIF_Bitmap.get(); }
  void SetEXIF_Bitmap(std::unique_ptr<TSWBitmap> bitmap);

  // --- readable descriptions ---------------------------------------------------------------
  // "<full name> (<EXT> <detail>)", or "<full name> (<EXT>)"; empty for a type the registry
  // does not hold. Both ask the format registry, so they are defined in imageio: only code that
  // links imageio may call them. The first asks the process-wide registry.
  std::string FileTypeStr() const;
  std::string FileTypeStr(const TSWFileFormatRegistry& registry) const;
  // Original size and colour depth, for display: "640 x 480, 16777216 colors".
  std::string ImageInfoStr() const;

 private:
  struct Linked {
    int Width = 0;
    int Height = 0;
    int OriginalWidth = 0;
    int OriginalHeight = 0;
    int DpiX = 0;  // a record attached to a bitmap reports 0 until someone sets it
    int DpiY = 0;
    double EXIF_XResolution = 0;
    double EXIF_YResolution = 0;
    int ImageIndex = 0;
    int ImageCount = 0;
    int Orientation = 1;
    double ImageQuality = 0.8;
    bool Lossless = false;
    bool EnableAdjustOrientation = false;
  };

  void ResetSizeFromAttachment();
  void ResetEXIF();
  void ResetOtherTextMeta();

  TIOParamsAttachment fAttachment;
  Linked fLinked;
  std::unique_ptr<TSWBitmap> fEXIF_Bitmap;
};

}  // namespace sw
