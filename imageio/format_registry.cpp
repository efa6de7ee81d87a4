/*
 * Keeps the list of file format records and answers questions about them by type, extension or
 * file content. RegisterCodec joins a codec's functions to the matching row of a fixed catalogue,
 * while AddFileFormat appends records from outside. Lookups walk the list and take the first
 * match, so its order decides between records that share an extension. A format is not found until
 * its codec has been registered, even if the catalogue lists it. The free functions at the end
 * forward to one shared registry.
 */
#include "imageio/format_registry.h"

#include <algorithm>
#include <iterator>

#include "platform/ascii.h"

namespace sw {

namespace {

// The extensions are separated by semicolons without dots, and the first one is the format's
// suitable extension. canRead and canWrite limit what a codec may offer, whatever functions it
// brings.
struct TCatalogueEntry {
  TIOFileType type;
  const char* fullName;
  const char* extensions;
  bool canRead;
  bool canWrite;
};

// The formats the library knows, in registration order: lookups and probes walk the records in
// this order whatever order the codecs register in. The formats of the other platform's imaging
// component are absent, except HEIF and WebP, which have field libraries of their own here and
// are readable and writable.
constexpr TCatalogueEntry kCatalogue[] = {
    {ioTIFF, "TIFF Image", "TIFF;TIF;FAX;G3F;G3N", true, true},
    {ioGIF, "GIF Image", "GIF", true, true},
    {ioJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true},
    {ioPCX, "PaintBrush", "PCX", true, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true},
    {ioBMPRAW, "Raw Bitmap", "", true, true},
    {ioICO, "Windows Icon", "ICO", true, true},
    {ioCUR, "Windows Cursor", "CUR", true, false},
    {ioPNG, "Portable Network Graphics", "PNG", true, true},
    {ioDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true},
    {ioWMF, "Windows Metafile", "WMF", true, false},
    {ioEMF, "Enhanced Metafile", "EMF", true, false},
    {ioTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true},
    {ioPXM, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true},
    {ioWBMP, "Wireless Bitmap", "WBMP", true, true},
    {ioJP2, "JPEG2000", "JP2", true, true},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
    {ioPS, "PostScript", "PS;EPS", false, true},
    {ioPDF, "Adobe PDF", "PDF;PDFA;EPDF", true, true},
    {ioDCX, "Multipage PCX", "DCX", true, true},
    {ioRAW, "Camera Raw Image",
     "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;"
     "CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
     true, false},
    {ioPSD, "Photoshop PSD", "PSD;PSB", true, true},
    {ioSVG, "Scalable Vector Graphics", "SVG", true, true},
    {ioHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS;AVIF;AVIFS", true, true},
    {ioWEBP, "WebP", "WEBP", true, true},
};

const TCatalogueEntry* CatalogueEntry(TIOFileType type) {
  for (const auto& e : kCatalogue) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

// Position in the catalogue, used as a sort key. A type that is not listed gets the catalogue's
// size and so sorts behind all listed ones.
int CatalogueRank(TIOFileType type) {
  for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
    if (kCatalogue[i].type == type) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kCatalogue));
}

// Calls fn(token) for each ";"-separated token; stops when fn answers true.
template <typename Fn>
bool AnyToken(std::string_view list, Fn fn) {
  std::size_t start = 0;
  // With <=, an empty list still yields one empty token, as does a trailing semicolon; callers
  // have to cope with that. For "JPG;JPE" the tokens start at 0 and 4, and the next start, 8, ends
  // the loop.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    if (fn(list.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// Tested before the format records in IsReadableFileName, so these names follow the caller's
// includeVideo flag.
constexpr std::string_view kVideoMasks = "*.AVI;*.MPEG;*.MPG;*.MP4;*.MKV;*.WMV";

}  // namespace

// Returns the extension with its dot, from the last dot on: "x.tar.gz" gives ".gz". A dot inside a
// directory name does not count, so "a.b/c" gives an empty string.
std::string ExtractFileExt(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return {};
  return std::string(fileName.substr(dot));
}

// Understands only masks of the form "*.ext": the star is cut off and the rest compared without
// regard to case, so "*.AVI" matches "clip.avi". The mask "*.*" is no wildcard here; it would
// match only the literal extension ".*".
bool ExtensionInMaskList(std::string_view fileName, std::string_view masks) {
  const std::string ext = ExtractFileExt(fileName);
  if (ext.empty()) return false;
  return AnyToken(masks, [&](std::string_view mask) {
    return mask.size() > 1 && mask[0] == '*' && EqualsIgnoreCaseAscii(mask.substr(1), ext);
  });
}

// The first listed extension in lower case and without a dot, such as "jpeg"; empty when the
// format has none.
std::string TSWFileFormatInfo::SuitableExtension() const {
  return LowerCaseAscii(Extension(0));
}

int TSWFileFormatInfo::ExtensionCount() const {
  // Without this test an empty list would count as one extension, since the count is separators
  // plus one.
  if (Extensions.empty()) return 0;
  return static_cast<int>(std::count(Extensions.begin(), Extensions.end(), ';')) + 1;
}

// Walks the tokens until the counter reaches index: for "JPEG;JPG;JPE", index 1 skips "JPEG" and
// returns "JPG". An index out of range on either side gives an empty string.
std::string TSWFileFormatInfo::Extension(int index) const {
  if (index < 0 || Extensions.empty()) return {};
  std::string found;
  int i = 0;
  AnyToken(Extensions, [&](std::string_view token) {
    if (i++ != index) return false;
    found = token;
    return true;
  });
  return found;
}

// Returns false, leaving the registry as it was, for a type outside the catalogue or a codec with
// no permitted function left. A WMF codec that can only write is turned down, for instance,
// because its row allows reading only.
bool TSWFileFormatRegistry::RegisterCodec(TIOFileType type, TSWCodec codec) {
  const TCatalogueEntry* entry = CatalogueEntry(type);
  if (entry == nullptr) return false;
  // Clearing the functions here makes the catalogue's limits hold for everything that later looks
  // at the record.
  if (!entry->canRead) codec.Read = nullptr;
  if (!entry->canWrite) codec.Write = nullptr;
  // A record exists only for a format that can be read or written.
  if (!codec.Read && !codec.Write) return false;

  auto info = std::make_unique<TSWFileFormatInfo>();
  info->FileType = type;
  info->FullName = entry->fullName;
  info->Extensions = entry->extensions;
  info->InternalFormat = true;
  info->ReadFunction = std::move(codec.Read);
  info->WriteFunction = std::move(codec.Write);
  info->TryFunction = std::move(codec.Probe);
  info->CountFunction = std::move(codec.Count);
  info->WriteFormats = codec.WriteFormats;
  info->WriteAs24Or1 = codec.WriteAs24Or1;
  info->ComposeFunction = std::move(codec.Compose);
  info->InsertFunction = std::move(codec.Insert);
  info->StreamsRowsFunction = std::move(codec.StreamsRows);

  // Registering a type again replaces its built-in record in place, so the order is kept. The old
  // record is destroyed, and pointers to it from earlier lookups must not be used any more. An
  // outside record of the same type is left alone.
  for (auto& existing : fFormats) {
    if (existing->InternalFormat && existing->FileType == type) {
      existing = std::move(info);
      return true;
    }
  }
  Insert(std::move(info));
  return true;
}

void TSWFileFormatRegistry::Insert(std::unique_ptr<TSWFileFormatInfo> info) {
  // Built-in records keep catalogue order ahead of the formats added from outside.
  const int rank = CatalogueRank(info->FileType);
  // Stops at the first outside record or the first built-in one of higher rank. With TIFF (0) and
  // TGA (12) present, PNG (8) goes between them, whichever codec registered first.
  auto pos = std::find_if(fFormats.begin(), fFormats.end(), [&](const auto& r) {
    return !r->InternalFormat || CatalogueRank(r->FileType) > rank;
  });
  fFormats.insert(pos, std::move(info));
}

// The flag is forced to false whatever the caller set, since Insert and SniffFileFormat rely on
// it. Being appended, the record loses to an earlier one that has the same type or extension.
void TSWFileFormatRegistry::AddFileFormat(TSWFileFormatInfo info) {
  info.InternalFormat = false;
  fFormats.push_back(std::make_unique<TSWFileFormatInfo>(std::move(info)));
}

// Drops built-in and outside records of the type alike, and ends the life of any pointer to them
// that a lookup returned.
void TSWFileFormatRegistry::RemoveFileFormat(TIOFileType type) {
  std::erase_if(fFormats, [&](const auto& r) { return r->FileType == type; });
}

void TSWFileFormatRegistry::Clear() {
  fFormats.clear();
}

// The result points into the registry and lasts until its record is replaced, removed or cleared.
// ioUnknown is refused first, so a record that carries it cannot be found by type.
const TSWFileFormatInfo* TSWFileFormatRegistry::FormatOfType(TIOFileType type) const {
  if (type == ioUnknown) return nullptr;
  for (const auto& r : fFormats) {
    if (r->FileType == type) return r.get();
  }
  return nullptr;
}

const TSWFileFormatInfo* TSWFileFormatRegistry::FormatOfExtension(std::string_view ext) const {
  // Accepts "png" as well as ".png"; the records store extensions without the dot.
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  // Needed because a format without extensions, such as ioBMPRAW, yields an empty token that would
  // match an empty request.
  if (ext.empty()) return nullptr;
  // No record of type 99 exists here, so the other platform's extension list is not consulted.
  for (const auto& r : fFormats) {
    if (AnyToken(r->Extensions,
                 [&](std::string_view e) { return EqualsIgnoreCaseAscii(e, ext); })) {
      return r.get();
    }
  }
  return nullptr;
}

// Judges by name alone and does not open the file. For a video extension the answer is
// includeVideo, even if a record for that extension exists.
bool TSWFileFormatRegistry::IsReadableFileName(std::string_view fileName, bool includeVideo) const {
  const std::string ext = ExtractFileExt(fileName);
  if (ext.empty()) return false;
  if (ExtensionInMaskList(fileName, kVideoMasks)) return includeVideo;
  const TSWFileFormatInfo* info = FormatOfExtension(ext);
  return info != nullptr && info->CanRead();
}

// Combines the type found in the content with the record of the extension; mode says how they are
// weighed. For JPEG content in a file named "a.png", snContentConfirmedByExt gives ioUnknown,
// while snContentElseExt gives ioJPEG.
TIOFileType TSWFileFormatRegistry::SniffFileFormat(const std::string& fileName, int mode) const {
  if (fileName.empty()) return ioUnknown;
  TIOFileType content = ioUnknown;
  // Any exception while opening or probing ends in ioUnknown, so the extension is not consulted
  // for a file that cannot be read.
  try {
    TFileStream stream(fileName, fmOpenRead);
    content = SniffStreamFormat(stream);
  } catch (...) {
    return ioUnknown;
  }
  const std::string ext = ExtractFileExt(fileName);
  const TSWFileFormatInfo* byExt = FormatOfExtension(ext);

  // Many camera raw files are TIFF containers, so content alone would report them as ioTIFF; the
  // raw extension settles it in every mode.
  if (byExt != nullptr && byExt->FileType == ioRAW) {
    if (content == ioTIFF) return ioRAW;
    if (content == ioOTHER_WIC && mode != snContentOnly) return ioRAW;
  }
  // For an extension that belongs to an outside record, that record's type wins over the content,
  // whatever the mode.
  if (byExt != nullptr && !byExt->InternalFormat) return byExt->FileType;

  if (mode == snContentConfirmedByExt && content != ioUnknown) {
    if (byExt == nullptr)
      return (content == ioAVI && EqualsIgnoreCaseAscii(ext, ".avi")) ? content : 0;
    const bool iconKind = content == ioICO || content == ioCUR;
    const bool iconRecord = byExt->FileType == ioICO || byExt->FileType == ioCUR;
    // Icons and cursors share one container, so either name confirms either content.
    if (iconKind && iconRecord) return byExt->FileType;
    return content == byExt->FileType ? content : ioUnknown;
  }
  // The extension is a fallback here: it counts only when the content was not recognised.
  if (mode == snContentElseExt && content == ioUnknown && byExt != nullptr) {
    return byExt->FileType;
  }
  // Reached with the plain content type, which may be ioUnknown, when no rule above applied.
  return content;
}

// Created on the first call, so code that registers codecs during static initialisation can
// already use it.
TSWFileFormatRegistry& FileFormats() {
  static TSWFileFormatRegistry registry;
  return registry;
}

const TSWFileFormatInfo* FormatOfType(TIOFileType type) {
  return FileFormats().FormatOfType(type);
}

const TSWFileFormatInfo* FormatOfExtension(std::string_view ext) {
  return FileFormats().FormatOfExtension(ext);
}

// Gives an empty string for a type that has no record at the moment, just as for a format without
// extensions.
std::string GetSuitableExtension(TIOFileType type) {
  const TSWFileFormatInfo* info = FormatOfType(type);
  return info != nullptr ? info->SuitableExtension() : std::string();
}

std::string GetFileExtension(TIOFileType type, int index) {
  const TSWFileFormatInfo* info = FormatOfType(type);
  return info != nullptr ? info->Extension(index) : std::string();
}

int GetFileExtensionCount(TIOFileType type) {
  const TSWFileFormatInfo* info = FormatOfType(type);
  return info != nullptr ? info->ExtensionCount() : 0;
}

bool IsReadableFileName(std::string_view fileName, bool includeVideo) {
  return FileFormats().IsReadableFileName(fileName, includeVideo);
}

TIOFileType SniffStreamFormat(TStream& stream) {
  return FileFormats().SniffStreamFormat(stream);
}

TIOFileType SniffFileFormat(const std::string& fileName, int mode) {
  return FileFormats().SniffFileFormat(fileName, mode);
}

}  // namespace sw
