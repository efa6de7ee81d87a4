#pragma once
// The JPEG codec: JPEGReadStream and JPEGWriteStream over the engine of jpeg_engine.h, and the
// registration of file type 3 with the format registry.
//
// Both report failure by setting the flag of the progress record (never by raising), with the
// reason in its Error: the reader keeps the rows decoded so far, the writer leaves an unfinished
// stream. A file that ends early is read to its last row, the rows past the data being the
// library's filler, and is reported iosTruncated with the rows that had their data.

#include <cstdint>
#include <memory>
#include <span>

#include "codecs/jpeg/jpeg_engine.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TIOParams;
class TSWBitmap;
class TSWFileFormatRegistry;

// The reader's options; the defaults are those of the front end (which takes
// NativePixelFormat and InfoOnly from the parameters and the call).
struct TJPEGReadOptions {
  // Abbreviated table data read before the image (TIFF keeps them apart); ignored when it is
  // the image stream itself.
  TStream* TableStream = nullptr;
  // When set, the engine is taken from here when one is there, and handed back instead of
  // being destroyed.
  std::unique_ptr<TSWGenericJPEG>* KeepEngine = nullptr;
  bool NativePixelFormat = false;
  int MaxRows = -1;  // -1: all rows
  bool ReadICC = true;
  // The read is colour-managed by the front end afterwards (EnableCMS and a profile): CMYK
  // rows stay as stored and the profile's markers are dropped. Only the front end's own entry
  // sets it, since a container reading a JPEG stream inside it applies nothing.
  bool ApplyCMS = false;
  bool InvertCMYK = false;
  bool ReadMetadata = true;
  // YCbCr data delivered without colour conversion.
  bool Raw = false;
  // Header and metadata only; no pixels.
  bool InfoOnly = false;
};

// Reads the image at the stream's position (up to 149 bytes of other data may precede it) into
// Bitmap and fills the JPEG fields and metadata of IOParams. Answers the number of rows read
// (of a cut file, those before the cut). The library settings bound what it takes: MaxPixels
// the decoded size, MaxProgressiveScans the scans, MaxMetadataBytes the markers kept.
int JPEGReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   const TJPEGReadOptions& Options = {});

// Writes Bitmap (any pixel format; alpha is flattened over white) with the JPEG write settings
// and the marker list of IOParams.
void JPEGWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress);

// Decodes the JPEG stream of an embedded thumbnail (at most a megapixel) to sw24RGB; null when
// it cannot.
std::unique_ptr<TSWBitmap> DecodeJPEGThumbnail(std::span<const std::uint8_t> data);

// Before a save: brings the marker list of params in line with its metadata. IPTC becomes the
// APP13 marker when the records were changed (or exist and the list is empty); with
// EXIF_HasEXIFData the EXIF APP1 is rebuilt from the fields; the XMP APP1 from XMP_Info.
void PrepareJPEGMarkers(TIOParams& params);

// The entries the front end calls: the reader with the front end's options, and the writer
// after PrepareJPEGMarkers.
void JPEGReadImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly);
void JPEGWriteImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress);

void RegisterJPEGCodec(TSWFileFormatRegistry& registry);

}  // namespace sw
