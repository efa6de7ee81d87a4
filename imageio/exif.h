#pragma once
// EXIF blocks: reading the TIFF-structured EXIF data of a camera image into the EXIF fields of
// TIOParams, and writing those fields back as a block. JPEG carries the block in an APP1 marker
// after "Exif\0\0", PNG in an eXIf chunk (no prefix), TIFF in its own directories.
//
// Every offset and count of a block is checked against the block before it is used; an entry
// that points outside is skipped, and a sub-directory is read at most once, so a block whose
// pointers form a loop is read in bounded time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "bitmap/io_metadata.h"

namespace sw {

class TIOParams;
class TSWBitmap;
class TSWTIFFIFDReader;

// Decodes the JPEG stream of an embedded thumbnail; null when it cannot be decoded.
using TSWExifThumbnailDecoder =
    std::function<std::unique_ptr<TSWBitmap>(std::span<const std::uint8_t> jpeg)>;
// Encodes a thumbnail as a JPEG stream; empty when it cannot.
using TSWExifThumbnailEncoder = std::function<TIOByteBlock(const TSWBitmap& thumbnail)>;

// The six bytes that open the payload of an EXIF APP1 marker.
inline constexpr std::uint8_t kExifAPP1Prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
// The largest payload of a JPEG marker (its 16-bit length counts itself).
inline constexpr std::size_t kMaxJPEGMarkerPayload = 65533;

// Whether payload starts with "Exif\0\0" followed by a TIFF header.
bool IsEXIFAPP1(std::span<const std::uint8_t> payload);

// Fills the EXIF fields of params (main, EXIF, GPS and interoperability directories, the
// orientation and resolution, and the thumbnail through decoder when one is given) and sets
// EXIF_HasEXIFData. Fields the block does not hold keep their values, so callers reset the
// EXIF group first. Answers false, changing nothing, when the block has no valid TIFF header.
bool LoadEXIFFromTIFF(std::span<const std::uint8_t> block, TIOParams& params,
                      const TSWExifThumbnailDecoder& decoder = {});
// The same for the payload of an APP1 marker ("Exif\0\0" and the block).
bool LoadEXIFFromAPP1(std::span<const std::uint8_t> payload, TIOParams& params,
                      const TSWExifThumbnailDecoder& decoder = {});

// The EXIF fields from the directories of a TIFF file: the page's own directory (its TIFF tags),
// the EXIF, GPS and interoperability directories; any may be null.
void LoadEXIFDirectories(const TSWTIFFIFDReader* main, const TSWTIFFIFDReader* exifDir,
                         const TSWTIFFIFDReader* gps, const TSWTIFFIFDReader* interop,
                         TIOParams& params);
// The offset held by a directory pointer (EXIF 34665, GPS 34853, interoperability 40965) of
// parent: a whole, non-zero value of a LONG, IFD or SHORT entry; empty otherwise.
std::optional<std::uint64_t> EXIFDirectoryPointer(const TSWTIFFIFDReader& parent,
                                                  std::uint16_t tag);

// A little-endian block of every EXIF field that is set (differs from its reset value), with
// EXIF_Bitmap as a JPEG thumbnail when an encoder is given.
TIOByteBlock SaveEXIFToTIFF(const TIOParams& params, const TSWExifThumbnailEncoder& encoder = {});
// An APP1 payload no larger than kMaxJPEGMarkerPayload: the thumbnail, then the maker note are
// left out when the block would not fit; empty when it still does not.
TIOByteBlock SaveEXIFToAPP1(const TIOParams& params, const TSWExifThumbnailEncoder& encoder = {});

}  // namespace sw
