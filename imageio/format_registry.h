#pragma once
// The registry of image file formats: one record per format that a codec can read or write,
// lookups by type and extension, and recognition of a stream's or file's format by content.
//
// Codecs register their format through RegisterCodec when RegisterCodecs() runs at start; a
// format of the known catalogue gets its name and extensions from the catalogue, so the table
// grows as codecs are linked in. Registration and removal happen before other threads read the
// registry; afterwards it is read-only and is read without locks from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/sw_types.h"
#include "imageio/file_types.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

class TSWBitmap;
class TIOParams;
class TImageIO;

using TSWReadImageStream =
    std::function<void(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                       TProgressRec& Progress, bool ParamsOnly)>;
using TSWWriteImageStream = std::function<void(TStream& Stream, TSWBitmap& Bitmap,
                                               TIOParams& IOParams, TProgressRec& Progress)>;
// Links Bitmap into the multi-page file that Stream holds (read and written in place) as page
// IOParams.ImageIndex; answers the page count afterwards, 0 on failure.
using TSWInsertImageStream = std::function<int(TStream& Stream, TSWBitmap& Bitmap,
                                               TIOParams& IOParams, TProgressRec& Progress)>;
// Whether a load of the stream with a row sink (TProgressRec::Rows) hands the picture's rows to
// it rather than filling the bitmap; reads the header into IOParams as a load without pixels
// does. The stream's position is left where the header ends.
using TSWStreamsRowsProbe = std::function<bool(TStream& Stream, TIOParams& IOParams)>;
using TSWTryImageStream = std::function<bool(TStream& Stream, TIOFileType TryingFormat)>;
using TSWCountImageStream = std::function<int(TStream& Stream)>;
// Reads one image of a multi-frame file by composing its frames (animated GIF) into
// IO.SWBitmap(); answers the number of frames in the file (0 or less on failure). It takes the
// place of ReadFunction in the front end's load wrapper and may keep state in IO.FrameCache().
using TSWComposeImageStream =
    std::function<int(TImageIO& IO, TStream& Stream, TProgressRec& Progress)>;

struct TSWFileFormatInfo {
  TIOFileType FileType = ioUnknown;
  std::string FullName;
  // Upper case, without dots, separated by ";"; may be empty.
  std::string Extensions;
  // True for the formats handled by the front end's own wrappers.
  bool InternalFormat = false;
  TSWReadImageStream ReadFunction;
  TSWWriteImageStream WriteFunction;
  // Content probe of a format added from outside (detection calls it for those only).
  TSWTryImageStream TryFunction;
  TSWCountImageStream CountFunction;

  // How the front end prepares a bitmap before WriteFunction of a built-in format:
  // the pixel formats the writer accepts (CheckFormat; 0 accepts all), and whether any format
  // other than sw1g and sw24RGB is converted to sw24RGB first (with the bit depth parameters
  // set from the pixel format when the AutoSetBitDepth setting is on).
  TSWPixelFormatSet WriteFormats = 0;
  bool WriteAs24Or1 = false;
  // Frame composition replacing ReadFunction for file loads, when set.
  TSWComposeImageStream ComposeFunction;
  // Page insertion into an existing file, for multi-page formats that offer it.
  TSWInsertImageStream InsertFunction;
  // For readers that stream rows only for some of their files.
  TSWStreamsRowsProbe StreamsRowsFunction;

  bool CanRead() const { return static_cast<bool>(ReadFunction); }
  bool CanWrite() const { return static_cast<bool>(WriteFunction); }
  // The first extension in lower case ("jpeg" for JPEG); empty without extensions.
  std::string SuitableExtension() const;
  int ExtensionCount() const;
  // The index-th extension as stored (upper case); empty when out of range.
  std::string Extension(int index) const;
};

// What a codec offers when it registers one of the catalogued formats.
struct TSWCodec {
  TSWReadImageStream Read;
  TSWWriteImageStream Write;
  TSWCountImageStream Count;
  // Content probe of a format recognised by an engine of its own (camera raw); the built-in
  // formats with a signature are recognised by the registry's probes.
  TSWTryImageStream Probe;
  TSWPixelFormatSet WriteFormats = 0;
  bool WriteAs24Or1 = false;
  TSWComposeImageStream Compose;
  TSWInsertImageStream Insert;
  TSWStreamsRowsProbe StreamsRows;
};

// Modes of SniffFileFormat.
enum TSWSniffMode { snContentOnly = 0, snContentConfirmedByExt = 1, snContentElseExt = 2 };

class TSWFileFormatRegistry {
 public:
  TSWFileFormatRegistry() = default;
  TSWFileFormatRegistry(const TSWFileFormatRegistry&) = delete;
  TSWFileFormatRegistry& operator=(const TSWFileFormatRegistry&) = delete;

  // Registers (or replaces) the codec of a catalogued format. The catalogue decides what a
  // format can do: a writer offered for a read-only format (Cursor) is ignored, and so is a
  // reader for a write-only one (PostScript). Answers false for a type outside the catalogue or
  // a codec that adds no capability.
  bool RegisterCodec(TIOFileType type, TSWCodec codec);
  // Appends a format added from outside (InternalFormat false, its own functions).
  void AddFileFormat(TSWFileFormatInfo info);
  void RemoveFileFormat(TIOFileType type);
  void Clear();

  int Count() const { return static_cast<int>(fFormats.size()); }
  const TSWFileFormatInfo& Item(int index) const { return *fFormats.at(index); }

  const TSWFileFormatInfo* FormatOfType(TIOFileType type) const;
  const TSWFileFormatInfo* FormatOfExtension(std::string_view ext) const;
  bool IsReadableFileName(std::string_view fileName, bool includeVideo) const;
  // Content detection from the stream's position, which is restored. Never raises.
  TIOFileType SniffStreamFormat(TStream& stream) const;
  // Content detection of a file combined with its extension (TSWSniffMode). Never raises.
  TIOFileType SniffFileFormat(const std::string& fileName, int mode) const;

 private:
  void Insert(std::unique_ptr<TSWFileFormatInfo> info);

  std::vector<std::unique_ptr<TSWFileFormatInfo>> fFormats;
};

// The process-wide registry.
TSWFileFormatRegistry& FileFormats();

// The same services on the process-wide registry.
const TSWFileFormatInfo* FormatOfType(TIOFileType type);
const TSWFileFormatInfo* FormatOfExtension(std::string_view ext);
std::string GetSuitableExtension(TIOFileType type);
std::string GetFileExtension(TIOFileType type, int index);
int GetFileExtensionCount(TIOFileType type);
bool IsReadableFileName(std::string_view fileName, bool includeVideo = false);
TIOFileType SniffStreamFormat(TStream& stream);
TIOFileType SniffFileFormat(const std::string& fileName, int mode = snContentOnly);
// The imaging component of the other platform does not exist here.
inline bool WICAvailable() {
  return false;
}

// The extension of a file name with its dot ("photo.JPG" -> ".JPG"); empty without one.
std::string ExtractFileExt(std::string_view fileName);
// Whether the extension of fileName is listed in a mask list such as "*.JPG;*.JPEG"
// (ASCII case-insensitive).
bool ExtensionInMaskList(std::string_view fileName, std::string_view masks);

}  // namespace sw
