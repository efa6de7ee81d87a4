// The readable descriptions of TIOParams: they name formats through the registry, which the
// bitmap module cannot reach.

#include <string>

#include "bitmap/io_params.h"
#include "imageio/format_registry.h"
#include "platform/ascii.h"

namespace sw {

namespace {

// The compression value is the index into the table, so the names must stay in the order of the
// enumeration. Value 5 gives "LZW"; 11, one past the end, gives an empty text.
std::string TIFFDetail(TIOTIFFCompression compression) {
  static const char* const kNames[] = {
      "Uncompressed", "Huffman", "Group 3 Fax", "Group 3 Fax 2D",
      "Group 4 Fax",  "LZW",     "Jpeg v5",     "Jpeg",
      "PackBits RLE", "ZIP",     "Deflate",
  };
  if (compression < 0 || compression >= static_cast<int>(std::size(kNames))) return {};
  return kNames[compression];
}

// An empty result, here and in the helpers below, means that there is no detail to show;
// FileTypeStr then prints the extension alone.
std::string JPEGDetail(TIOJPEGColorspace space) {
  switch (space) {
    case ioJPEG_GRAYLEV:
      return "Gray Scale";
    case ioJPEG_YCbCr:
      return "YCbCr";
    case ioJPEG_CMYK:
      return "CMYK";
    case ioJPEG_YCbCrK:
      return "YCbCrK";
    default:
      return {};
  }
}

std::string BMPDetail(TIOBMPVersion version) {
  switch (version) {
    case ioBMP_BM:
      return "v1";
    case ioBMP_BM3:
      return "v3";
    case ioBMP_BMOS2V1:
      return "OS/2 v1";
    case ioBMP_BMOS2V2:
      return "OS/2 v2";
    case ioBMP_V4:
      return "v4";
    case ioBMP_V5:
      return "v5";
    default:
      return {};
  }
}

std::string J2000Detail(TIOJ2000ColorSpace space) {
  switch (space) {
    case ioJ2000_GRAYLEV:
      return "Gray Scale";
    case ioJ2000_RGB:
      return "RGB";
    case ioJ2000_YCbCr:
      return "YCbCr";
    default:
      return {};
  }
}

// Trims as the text functions of the system do: every character up to the blank counts.
std::string Trimmed(const std::string& text) {
  // The casts to unsigned char matter where char is signed: bytes from 0x80 up would be negative
  // there, and a UTF-8 letter at either end would be trimmed away.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// A name longer than 15 bytes after trimming is left out entirely, not shortened: 15 bytes are
// shown, 16 give an empty text.
std::string CameraDetail(const std::string& camera) {
  constexpr std::size_t kMaxCameraName = 15;
  std::string name = Trimmed(camera);
  return name.size() <= kMaxCameraName ? name : std::string();
}

// Picks the one parameter worth showing for the file type; formats not listed have no detail.
std::string Detail(const TIOParams& p) {
  switch (p.FileType) {
    case ioTIFF:
      return TIFFDetail(p.TIFF_Compression);
    case ioGIF:
      return p.GIF_Interlaced ? "Interlaced" : "";
    case ioPNG:
      return p.PNG_Interlaced ? "Interlaced" : "";
    case ioJPEG:
      return JPEGDetail(p.JPEG_ColorSpace);
    case ioBMP:
      return BMPDetail(p.BMP_Version);
    case ioJP2:
    case ioJ2K:
      return J2000Detail(p.J2000_ColorSpace);
    case ioRAW:
      return CameraDetail(p.RAW_Camera);
    default:
      return {};
  }
}

}  // namespace

// Uses the global registry; the overload below takes the registry as an argument.
std::string TIOParams::FileTypeStr() const {
  return FileTypeStr(FileFormats());
}

// Gives an empty text for a type that is not registered. For a record named "X" with the extension
// "tif" and compression 5 the result is "X (TIF LZW)"; without a detail it is "X (TIF)".
std::string TIOParams::FileTypeStr(const TSWFileFormatRegistry& registry) const {
  const TSWFileFormatInfo* info = registry.FormatOfType(FileType);
  if (info == nullptr) return {};
  const std::string ext = UpperCaseAscii(info->SuitableExtension());
  const std::string detail = Detail(*this);
  if (detail.empty()) return info->FullName + " (" + ext + ")";
  return info->FullName + " (" + ext + " " + detail + ")";
}

}  // namespace sw
