#pragma once
// TIFF structures over a stream: the file header (classic and BigTIFF, either byte order) and
// the image file directories with typed access to their entries. The TIFF codec reads files
// through these, and the EXIF parser reads the TIFF-structured blocks of JPEG and PNG files.
//
// Every offset is relative to StreamBase (the header's position, for a TIFF inside a larger
// stream), and every value is checked against the stream's size before it is read: an entry
// whose values lie outside answers its default, and an array is never allocated larger than
// the bytes the stream holds for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/io_metadata.h"
#include "platform/stream.h"

namespace sw {

namespace tiff {

// Field types of an entry.
enum TDataType : std::uint16_t {
  dtByte = 1,
  dtAscii = 2,
  dtShort = 3,
  dtLong = 4,
  dtRational = 5,
  dtSByte = 6,
  dtUndefined = 7,
  dtSShort = 8,
  dtSLong = 9,
  dtSRational = 10,
  dtFloat = 11,
  dtDouble = 12,
  dtIfd = 13,
  dtLong8 = 16,
  dtSLong8 = 17,
  dtIfd8 = 18,
};

// Bytes of one value of the type; 0 for a type without a size.
int TypeSize(std::uint16_t type);

// Tags the codec and the EXIF parser name.
enum TTag : std::uint16_t {
  tgNewSubfileType = 254,
  tgImageWidth = 256,
  tgImageLength = 257,
  tgBitsPerSample = 258,
  tgCompression = 259,
  tgPhotometric = 262,
  tgFillOrder = 266,
  tgDocumentName = 269,
  tgImageDescription = 270,
  tgMake = 271,
  tgModel = 272,
  tgStripOffsets = 273,
  tgOrientation = 274,
  tgSamplesPerPixel = 277,
  tgRowsPerStrip = 278,
  tgStripByteCounts = 279,
  tgXResolution = 282,
  tgYResolution = 283,
  tgPlanarConfiguration = 284,
  tgPageName = 285,
  tgXPosition = 286,
  tgYPosition = 287,
  tgT4Options = 292,
  tgT6Options = 293,
  tgResolutionUnit = 296,
  tgPageNumber = 297,
  tgTransferFunction = 301,
  tgSoftware = 305,
  tgDateTime = 306,
  tgArtist = 315,
  tgPredictor = 317,
  tgColorMap = 320,
  tgTileWidth = 322,
  tgTileLength = 323,
  tgTileOffsets = 324,
  tgTileByteCounts = 325,
  tgCleanFaxData = 327,
  tgSubIFDs = 330,
  tgExtraSamples = 338,
  tgSampleFormat = 339,
  tgJPEGTables = 347,
  tgJPEGProc = 512,
  tgJPEGInterchangeFormat = 513,
  tgJPEGInterchangeFormatLength = 514,
  tgJPEGRestartInterval = 515,
  tgJPEGLosslessPredictors = 517,
  tgJPEGPointTransforms = 518,
  tgJPEGQTables = 519,
  tgJPEGDCTables = 520,
  tgJPEGACTables = 521,
  tgYCbCrCoefficients = 529,
  tgYCbCrSubSampling = 530,
  tgYCbCrPositioning = 531,
  tgReferenceBlackWhite = 532,
  tgXMP = 700,
  tgImagingAnnotations = 32932,
  tgCopyright = 33432,
  tgIPTC = 33723,
  tgPhotoshop = 34377,
  tgExifIFD = 34665,
  tgICCProfile = 34675,
  tgGPSIFD = 34853,
  tgPhotoshopSourceData = 37724,
  tgInteropIFD = 40965,
};

}  // namespace tiff

// The file header: byte order, classic (42) or BigTIFF (43), and the first directory's offset.
struct TTIFFHeader {
  bool LittleEndian = true;
  bool BigTIFF = false;
  std::uint64_t PosIFD = 0;

  int DataPosSize() const { return BigTIFF ? 8 : 4; }
};

// Reads the header at base; false, with the reason in why, for a bad byte order, a BigTIFF
// with another offset size, or a first offset that is 0 or not inside the stream.
bool ReadTIFFHeader(TStream& stream, std::int64_t base, TTIFFHeader& header, std::string& why);

// One entry as stored: TTIFFTAG (12 bytes) or TBigTIFFTAG (20 bytes). Value holds the value
// field as it is in the file, so inline values keep the file's byte order.
struct TTIFFEntry {
  std::uint16_t IdTag = 0;
  std::uint16_t DataType = 0;
  std::uint64_t DataNum = 0;
  std::uint8_t Value[8] = {};
};

// One directory loaded from a stream. The directory readers of a file share the stream; a
// reader is used by one thread.
class TSWTIFFIFDReader {
 public:
  TSWTIFFIFDReader(TStream& stream, std::int64_t streamBase, const TTIFFHeader& header);

  // Walks the chain from the header's first directory and loads directory imageIndex.
  // imageCount receives the number of distinct directories: the chain ends quietly at a next
  // offset seen before, below the header or outside the stream. False, with the reason, when
  // the chain has no such directory or it does not fit in the stream.
  bool ReadIFD(int imageIndex, int& imageCount, std::string& why);
  // Loads the directory at offset (a sub-directory, or the next one of a walk), in the
  // header's layout or, with classic, always with 16-bit counts and 12-byte entries.
  bool LoadIFDAt(std::uint64_t offset, std::string& why, bool classic = false);
  // The same without a reason; the EXIF parser loads what fits: with lenient, a directory whose
  // entries pass the end keeps the entries before it.
  bool LoadIFDAt(std::uint64_t offset, bool classic, bool lenient);

  // The directory loaded last.
  std::uint64_t Offset() const { return fOffset; }
  std::uint64_t NextIFD() const { return fNext; }
  int NumTags() const { return static_cast<int>(fEntries.size()); }
  const TTIFFEntry& Entry(int index) const { return fEntries[static_cast<std::size_t>(index)]; }
  const std::vector<TTIFFEntry>& Entries() const { return fEntries; }

  bool LittleEndian() const { return fHeader.LittleEndian; }
  bool IsBigTIFF() const { return fHeader.BigTIFF; }
  int DataPosSize() const { return fDataPosSize; }
  std::int64_t StreamBase() const { return fBase; }
  TStream& Stream() const { return fStream; }
  const TTIFFHeader& Header() const { return fHeader; }

  // Entry index of tag, or -1.
  int FindTAG(std::uint16_t tag) const;
  bool HasTag(std::uint16_t tag) const { return FindTAG(tag) >= 0; }
  std::uint64_t GetDataNum(int index) const { return Entry(index).DataNum; }
  std::uint16_t GetDataType(int index) const { return Entry(index).DataType; }
  // Count × type size; empty when the product does not fit 64 bits or the type has no size.
  std::optional<std::uint64_t> GetDataLengthInBytes(int index) const;
  // Whether the values are stored in the entry itself.
  bool IsInline(int index) const;
  // The offset of the values (for out-of-line values), converted to the host's order.
  std::uint64_t GetDataPos(int index) const;
  // Whether all values lie inside the stream.
  bool ValuesInside(int index) const;

  // The bytes of value i as stored (TypeSize bytes, at most 8); false outside the count or the
  // stream.
  bool ItemBytes(int index, std::uint64_t item, std::uint8_t (&out)[8]) const;
  // Value i of a numeric entry: integers exact, rationals as their quotient (a zero denominator
  // taken as 1), floats as they are. Empty outside the count or the stream, or for a
  // non-numeric type.
  std::optional<double> GetItem(int index, std::uint64_t item) const;
  // Value i as an integer: rationals and floats truncated (and clamped).
  std::optional<std::int64_t> GetInteger(int index, std::uint64_t item) const;

  std::int64_t ReadInteger(std::uint16_t tag, std::int64_t def, std::uint64_t item = 0) const;
  double ReadRational(std::uint16_t tag, std::uint64_t item, double def) const;
  // All values of a numeric entry; empty when the tag is missing or its values do not fit.
  std::optional<std::vector<std::int64_t>> ReadArrayIntegers(std::uint16_t tag) const;
  std::optional<std::vector<double>> ReadArrayReals(std::uint16_t tag) const;
  // The value bytes as stored (not swapped); empty when missing or outside the stream.
  std::optional<TIOByteBlock> ReadRawData(std::uint16_t tag) const;
  std::optional<TIOByteBlock> ReadRawDataAt(int index) const;
  // An ASCII entry; with truncToEZ cut at the first zero byte, else without trailing zeros.
  std::string ReadString(std::uint16_t tag, bool truncToEZ = true) const;
  // A BYTE entry holding UTF-16 in little-endian order (the Windows XP tags), as UTF-8.
  std::string ReadWideString(std::uint16_t tag) const;

  std::uint16_t U16(const std::uint8_t* p) const;
  std::uint32_t U32(const std::uint8_t* p) const;
  std::uint64_t U64(const std::uint8_t* p) const;

 private:
  bool ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const;
  std::optional<double> Decode(std::uint16_t type, const std::uint8_t* p) const;
  std::optional<std::int64_t> DecodeInteger(std::uint16_t type, const std::uint8_t* p) const;
  // Every value of the tag through decode; nullopt when the tag is missing, text or undecodable.
  template <typename T, typename Decoder>
  std::optional<std::vector<T>> ReadArray(std::uint16_t tag, Decoder decode) const;
  bool Load(std::uint64_t offset, bool classic, bool lenient, std::string* why);

  TStream& fStream;
  // The block of the stream read last: directories and their small values are read through
  // it, so that walking a long chain takes a few reads instead of three per directory.
  mutable std::vector<std::uint8_t> fBlock;
  mutable std::uint64_t fBlockAt = 0;
  std::int64_t fBase = 0;
  std::int64_t fSize = 0;  // bytes from the base to the end of the stream
  TTIFFHeader fHeader;
  int fDataPosSize = 4;
  std::uint64_t fOffset = 0;
  std::uint64_t fNext = 0;
  std::vector<TTIFFEntry> fEntries;
};

}  // namespace sw
