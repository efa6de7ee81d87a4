// Content detection: the probes run in a fixed order, strong signatures first and weak ones
// (Targa, PNM, the JPEG search) late, and the first probe that matches decides. The signature
// probes before the loose JPEG start search answer their format even when no reader is
// registered for it: a TIFF whose first strip is JPEG data must not be taken for a JPEG. The
// JPEG search and the probes after it answer only a type the registry can read.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imageio/format_registry.h"

namespace sw {

namespace {

// The longest fixed-size probe is the SVG search over the first 500 bytes; every other fixed
// probe lies inside this prefix. Directories (TIFF, icon, DCX) and PNM words are read on demand.
constexpr std::int64_t kHeadSize = 500;
constexpr int kJpegSearchOffsets = 150;
constexpr int kMaxDcxPages = 1024;
constexpr int kMaxPnmWords = 501;
// A PNM header is a few words; a file of endless comments must not make detection read it all.
constexpr std::int64_t kMaxPnmHeaderBytes = std::int64_t{64} * 1024;
constexpr std::uint64_t kMaxTiffEntries = 65535;

class TProbeData {
 public:
  TProbeData(TStream& stream, std::int64_t base, std::int64_t size)
      : fStream(stream), fBase(base), fSize(size) {
    fHead.resize(static_cast<std::size_t>(std::min(size, kHeadSize)));
    if (!fHead.empty()) {
      fStream.SetPosition(fBase);
      const std::int64_t got = fStream.Read(fHead.data(), static_cast<std::int64_t>(fHead.size()));
      fHead.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    }
  }

  std::int64_t Size() const { return fSize; }
  TStream& Stream() { return fStream; }
  std::int64_t Base() const { return fBase; }

  std::uint8_t Byte(std::int64_t i) const {
    return (i >= 0 && i < static_cast<std::int64_t>(fHead.size())) ? fHead[i] : 0;
  }
  bool Has(std::int64_t offset, std::int64_t count) const {
    return offset >= 0 && offset + count <= static_cast<std::int64_t>(fHead.size());
  }
  bool Match(std::int64_t offset, const void* bytes, std::size_t count) const {
    return Has(offset, static_cast<std::int64_t>(count)) &&
           std::memcmp(fHead.data() + offset, bytes, count) == 0;
  }
  bool Text(std::int64_t offset, std::string_view text) const {
    return Match(offset, text.data(), text.size());
  }
  std::uint16_t U16(std::int64_t i, bool little) const {
    return little ? static_cast<std::uint16_t>(Byte(i) | Byte(i + 1) << 8)
                  : static_cast<std::uint16_t>(Byte(i) << 8 | Byte(i + 1));
  }
  std::uint32_t U32(std::int64_t i, bool little) const {
    const std::uint32_t a = U16(i, little), b = U16(i + 2, little);
    return little ? (a | b << 16) : (a << 16 | b);
  }
  std::uint64_t U64(std::int64_t i, bool little) const {
    const std::uint64_t a = U32(i, little), b = U32(i + 4, little);
    return little ? (a | b << 32) : (a << 32 | b);
  }
  // Exact read of count bytes at offset (relative to the probe start), within the stream.
  bool ReadAt(std::int64_t offset, std::int64_t count, std::vector<std::uint8_t>& out) {
    if (offset < 0 || count < 0 || offset > fSize || count > fSize - offset) return false;
    out.resize(static_cast<std::size_t>(count));
    fStream.SetPosition(fBase + offset);
    return fStream.Read(out.data(), count) == count;
  }

 private:
  TStream& fStream;
  std::int64_t fBase;
  std::int64_t fSize;
  std::vector<std::uint8_t> fHead;
};

std::uint16_t Get16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t Get32(const std::uint8_t* p, bool little) {
  const std::uint32_t a = Get16(p, little), b = Get16(p + 2, little);
  return little ? (a | b << 16) : (a << 16 | b);
}
std::uint64_t Get64(const std::uint8_t* p, bool little) {
  const std::uint64_t a = Get32(p, little), b = Get32(p + 4, little);
  return little ? (a | b << 32) : (a << 32 | b);
}

struct TIfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  std::array<std::uint8_t, 8> value{};
};

class TIfd {
 public:
  std::vector<TIfdEntry> entries;
  bool little = true;

  const TIfdEntry* Find(std::uint16_t tag) const {
    for (const auto& e : entries) {
      if (e.tag == tag) return &e;
    }
    return nullptr;
  }
  bool Holds(std::uint16_t tag) const { return Find(tag) != nullptr; }
  // The first value of a SHORT, LONG or LONG8 entry stored in the entry itself.
  std::uint64_t Value(const TIfdEntry& e) const {
    switch (e.type) {
      case 3:
        return Get16(e.value.data(), little);
      case 4:
        return Get32(e.value.data(), little);
      case 16:
        return Get64(e.value.data(), little);
      default:
        return 0;
    }
  }
};

// Reads the whole directory at offset; false when it does not lie entirely inside the stream.
bool ReadIfd(TProbeData& p, bool little, bool bigTiff, std::uint64_t offset, TIfd& ifd) {
  const std::int64_t countSize = bigTiff ? 8 : 2;
  const std::int64_t entrySize = bigTiff ? 20 : 12;
  if (offset >= static_cast<std::uint64_t>(p.Size())) return false;
  std::vector<std::uint8_t> buf;
  if (!p.ReadAt(static_cast<std::int64_t>(offset), countSize, buf)) return false;
  const std::uint64_t count = bigTiff ? Get64(buf.data(), little) : Get16(buf.data(), little);
  if (count > kMaxTiffEntries) return false;
  const std::int64_t start = static_cast<std::int64_t>(offset) + countSize;
  if (!p.ReadAt(start, static_cast<std::int64_t>(count) * entrySize, buf)) return false;
  ifd.little = little;
  ifd.entries.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = buf.data() + i * entrySize;
    TIfdEntry& out = ifd.entries[i];
    out.tag = Get16(e, little);
    out.type = Get16(e + 2, little);
    out.count = bigTiff ? Get64(e + 4, little) : Get32(e + 4, little);
    std::copy_n(e + (bigTiff ? 12 : 8), bigTiff ? 8 : 4, out.value.begin());
  }
  return true;
}

bool IsHdPhoto(TProbeData& p) {
  if (p.Size() <= 8 || !p.Text(0, "II")) return false;
  TIfd ifd;
  if (!ReadIfd(p, true, false, p.U32(4, true), ifd)) return false;
  for (std::uint16_t tag : {48256, 48257, 48129, 48320, 48321}) {
    if (!ifd.Holds(tag)) return false;
  }
  return true;
}

// The TIFF structure test; fills the first directory on success.
bool IsTiffStructure(TProbeData& p, TIfd& ifd) {
  if (p.Size() <= 20) return false;
  bool little;
  if (p.Text(0, "II")) {
    little = true;
  } else if (p.Text(0, "MM")) {
    little = false;
  } else {
    return false;
  }
  const bool bigTiff = p.U16(2, little) == 43;
  std::uint64_t offset;
  if (bigTiff) {
    if (p.U16(4, little) != 8 || p.U16(6, little) != 0) return false;
    offset = p.U64(8, little);
  } else {
    offset = p.U32(4, little);
  }
  if (offset == 0) return false;
  if (!ReadIfd(p, little, bigTiff, offset, ifd)) return false;
  return ifd.Holds(256) && ifd.Holds(257);
}

// Raw camera files in a TIFF container: DNG version tag, CFA or linear-raw photometric, or a
// small preview directory with sub-IFDs and EXIF-like private data.
bool IsRawCameraTiff(const TIfd& ifd) {
  if (const TIfdEntry* e = ifd.Find(50706); e != nullptr && e->type == 1 && e->count == 4) {
    return true;
  }
  if (const TIfdEntry* e = ifd.Find(262); e != nullptr && e->type == 3 && e->count == 1) {
    const std::uint64_t v = ifd.Value(*e);
    if (v == 32803 || v == 34892) return true;
  }
  if (ifd.Holds(330) && ifd.Holds(37398)) {
    const TIfdEntry* w = ifd.Find(256);
    const TIfdEntry* h = ifd.Find(257);
    if (w != nullptr && h != nullptr && ifd.Value(*w) < 200 && ifd.Value(*h) < 200) return true;
  }
  return false;
}

bool HasRawCameraSignature(const TProbeData& p) {
  const bool tiffOrder = p.Text(0, "II") || p.Text(0, "MM");
  if (tiffOrder && (p.Text(2, "RO") || p.Text(2, "OR") || p.Text(2, "RS"))) return true;
  if (p.Text(0, "FUJIFILM")) return true;
  if (p.Text(1, "MRM")) return true;
  if (tiffOrder && p.Text(8, "CR")) return true;
  return tiffOrder && p.Text(6, "H") && p.Text(11, "C") && p.Text(12, "D") && p.Text(13, "R");
}

// Icon (type 1) and cursor (type 2) directories.
bool IsIconDirectory(TProbeData& p, std::uint16_t kind) {
  if (p.Size() < 23) return false;
  if (p.U16(0, true) != 0 || p.U16(2, true) != kind) return false;
  const std::int64_t count = p.U16(4, true);
  if (count == 0) return false;
  std::vector<std::uint8_t> dir;
  if (!p.ReadAt(6, count * 16, dir)) return false;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = dir.data() + i * 16;
    const std::int64_t afterEntry = 6 + (i + 1) * 16;
    if (e[3] != 0 || Get32(e + 8, true) == 0 || Get32(e + 12, true) < afterEntry) return false;
  }
  return true;
}

bool IsTarga(const TProbeData& p) {
  if (!p.Has(0, 18)) return false;
  const std::uint8_t mapType = p.Byte(1), imageType = p.Byte(2), bpp = p.Byte(16);
  static constexpr std::uint8_t kTypes[] = {1, 2, 3, 9, 10, 11};
  // 15 bits is the 16-bit layout without its attribute bit; writers store either.
  static constexpr std::uint8_t kDepths[] = {1, 4, 8, 15, 16, 24, 32};
  return mapType <= 1 &&
         std::find(std::begin(kTypes), std::end(kTypes), imageType) != std::end(kTypes) &&
         std::find(std::begin(kDepths), std::end(kDepths), bpp) != std::end(kDepths) &&
         p.U16(12, true) != 0 && p.U16(14, true) != 0;
}

// Words of a PNM header: runs of letters and digits; a "#" comment to the end of its line is
// one word that carries nothing.
class TPnmWords {
 public:
  explicit TPnmWords(TProbeData& p) : fProbe(p) {
    fLimit = std::min(p.Size(), kMaxPnmHeaderBytes);
    fProbe.Stream().SetPosition(fProbe.Base());
  }
  // Next word; false at the end of the data. comment is set for a comment word.
  bool Next(std::string& word, bool& comment) {
    word.clear();
    comment = false;
    int c = fHashAfterWord ? '#' : -1;
    fHashAfterWord = false;
    while (c != '#' && (c = Get()) >= 0 && !IsWordChar(c) && c != '#') {
    }
    if (c < 0) return false;
    if (c == '#') {
      comment = true;
      while ((c = Get()) >= 0 && c != '\n' && c != '\r') {
      }
      return true;
    }
    do {
      if (word.size() < 32) word.push_back(static_cast<char>(c));
    } while ((c = Get()) >= 0 && IsWordChar(c));
    // A comment may follow a word without a blank ("P2#made by ...").
    fHashAfterWord = c == '#';
    return true;
  }

 private:
  static bool IsWordChar(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  int Get() {
    if (fPos == fEnd) {
      if (fRead >= fLimit) return -1;
      const std::int64_t n = std::min<std::int64_t>(sizeof(fBuf), fLimit - fRead);
      const std::int64_t got = fProbe.Stream().Read(fBuf, n);
      if (got <= 0) return -1;
      fRead += got;
      fPos = 0;
      fEnd = got;
    }
    return fBuf[fPos++];
  }

  TProbeData& fProbe;
  std::int64_t fLimit = 0;
  std::int64_t fRead = 0;
  std::uint8_t fBuf[512];
  std::int64_t fPos = 0;
  std::int64_t fEnd = 0;
  bool fHashAfterWord = false;
};

bool IsPositiveNumber(const std::string& word) {
  if (word.empty() ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return std::any_of(word.begin(), word.end(), [](char c) { return c != '0'; });
}

bool IsPortablePixmap(TProbeData& p) {
  if (p.Size() <= 2 || p.Byte(0) != 'P' || p.Byte(1) < '1' || p.Byte(1) > '6') return false;
  TPnmWords words(p);
  std::string word;
  bool comment;
  int seen = 0;  // meaningful words so far: magic, width, height
  for (int n = 0; n < kMaxPnmWords && seen < 3 && words.Next(word, comment); ++n) {
    if (comment) continue;
    if (seen == 0) {
      if (word.size() != 2 || word[0] != 'P' || word[1] < '1' || word[1] > '6') return false;
    } else if (!IsPositiveNumber(word)) {
      return false;
    }
    ++seen;
  }
  return seen == 3;
}

bool IsJpeg2000(const TProbeData& p) {
  return p.Has(0, 12) && p.U32(0, false) == 12 && p.U32(4, false) == 0x6A502020 &&
         p.U32(8, false) == 0x0D0A870A;
}

bool IsMultipagePcx(TProbeData& p) {
  if (!p.Has(0, 4) || p.U32(0, true) != 0x3ADE68B1) return false;
  const std::int64_t tableBytes =
      std::min<std::int64_t>(std::int64_t{kMaxDcxPages} * 4, p.Size() - 4);
  std::vector<std::uint8_t> table;
  if (tableBytes < 4 || !p.ReadAt(4, tableBytes - tableBytes % 4, table)) return false;
  for (std::size_t i = 0; i + 4 <= table.size(); i += 4) {
    const std::uint32_t offset = Get32(table.data() + i, true);
    if (offset == 0) return true;
    if (offset >= static_cast<std::uint64_t>(p.Size())) return false;
  }
  return false;
}

bool IsWindowsMetafile(const TProbeData& p) {
  const std::int64_t h = p.U32(0, true) == 0x9AC6CDD7 ? 22 : 0;
  return p.Has(h, 18) && p.U16(h, true) == 1 && p.U16(h + 2, true) == 9 && p.U16(h + 16, true) == 0;
}

bool IsEnhancedMetafile(const TProbeData& p) {
  return p.Has(0, 44) && p.U32(0, true) == 1 && p.U32(40, true) == 0x464D4520;
}

bool IsPhotoshop(const TProbeData& p) {
  if (!p.Has(0, 26) || !p.Text(0, "8BPS")) return false;
  const unsigned version = p.U16(4, false), channels = p.U16(12, false);
  const unsigned depth = p.U16(22, false), mode = p.U16(24, false);
  return (version == 1 || version == 2) && channels >= 1 && channels <= 24 &&
         ((depth >= 1 && depth <= 16) || depth == 32) && mode < 10;
}

bool HasJpegStart(const TProbeData& p) {
  static constexpr std::uint8_t kSoi[] = {0xFF, 0xD8, 0xFF};
  for (int offset = 0; offset < kJpegSearchOffsets; ++offset) {
    if (p.Match(offset, kSoi, sizeof kSoi)) return true;
  }
  return false;
}

bool HasPdfStart(const TProbeData& p) {
  for (int offset = 0; offset + 5 <= 10; ++offset) {
    if (p.Text(offset, "%PDF-")) return true;
  }
  return false;
}

bool HasSvgTag(const TProbeData& p) {
  for (std::int64_t offset = 0; offset + 4 <= kHeadSize; ++offset) {
    if (p.Text(offset, "<svg")) return true;
  }
  return false;
}

// An ISO base media file whose "ftyp" box names a still-image brand of HEIF or AVIF, as its
// major brand or among the compatible ones.
bool IsHeifImage(const TProbeData& p) {
  if (!p.Text(4, "ftyp")) return false;
  const std::int64_t boxSize = p.U32(0, false);
  if (boxSize < 16 || boxSize > 4096) return false;
  static constexpr std::string_view kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                 "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  auto isImageBrand = [&](std::int64_t at) {
    for (std::string_view brand : kBrands)
      if (p.Text(at, brand)) return true;
    return false;
  };
  if (isImageBrand(8)) return true;
  for (std::int64_t at = 16; at + 4 <= boxSize && p.Has(at, 4); at += 4)
    if (isImageBrand(at)) return true;
  return false;
}

TIOFileType ProbeContent(const TSWFileFormatRegistry& registry, TProbeData& p) {
  auto can = [&](TIOFileType type) {
    const TSWFileFormatInfo* info = registry.FormatOfType(type);
    return info != nullptr && info->CanRead();
  };
  const std::int64_t size = p.Size();
  static constexpr char kJfif[] = "JFIF", kPcx2[] = "PCX2", kPcx[] = "PCX", kTiff[] = "TIFF";

  // The 12-byte headers that the front end writes before an image in a stream.
  if (size > 12 && p.Match(0, kJfif, 5)) return ioJPEG;
  if (size > 13 && p.Text(0, "GIF")) return ioGIF;
  if (size > 12 && p.Match(0, kPcx2, 5)) return ioPCX;
  if (size > 4 && p.Match(0, kPcx, 4)) return ioPCX;
  // PCX manufacturer byte and version.
  if (size > 128 && p.Byte(0) == 10 && p.Byte(1) <= 5) return ioPCX;
  if (size > 12 && p.Match(0, kTiff, 5)) return ioTIFF;
  if (IsHdPhoto(p)) return ioHDP;

  TIfd ifd;
  if (IsTiffStructure(p, ifd) && !IsRawCameraTiff(ifd) && !p.Text(128, "DICM"))
    // A raw file is still a TIFF: without a raw reader the TIFF reader shows its first page.
    return HasRawCameraSignature(p) && (can(ioRAW) || !can(ioTIFF)) ? ioRAW : ioTIFF;
  if (size > 8 && p.Text(0, "\x89PNG")) return ioPNG;
  if (p.Text(128, "DICM")) return ioDICOM;
  if (IsIconDirectory(p, 1)) return ioICO;
  if (IsIconDirectory(p, 2)) return ioCUR;
  if (IsTarga(p)) return ioTGA;
  if (IsPortablePixmap(p)) return ioPXM;
  if (IsJpeg2000(p)) return ioJP2;
  if (p.Text(0, "\xFF\x4F\xFF\x51")) return ioJ2K;
  if (p.Text(0, "RIFF") && p.Text(8, "AVI ")) return ioAVI;
  if (IsMultipagePcx(p)) return ioDCX;
  if (IsWindowsMetafile(p)) return ioWMF;
  if (IsEnhancedMetafile(p)) return ioEMF;
  if (IsPhotoshop(p)) return ioPSD;
  // Raw camera files often embed a JPEG preview near the start.
  if (!HasRawCameraSignature(p) && can(ioJPEG) && HasJpegStart(p)) return ioJPEG;
  if (size > 14 && p.U16(0, true) == 0x4D42 && can(ioBMP)) return ioBMP;

  for (int i = 0; i < registry.Count(); ++i) {
    const TSWFileFormatInfo& info = registry.Item(i);
    if (info.InternalFormat || !info.TryFunction) continue;
    p.Stream().SetPosition(p.Base());
    const bool match = info.TryFunction(p.Stream(), info.FileType);
    p.Stream().SetPosition(p.Base());
    if (match) return info.FileType;
  }

  // Formats recognised by an engine of their own.
  if (const TSWFileFormatInfo* raw = registry.FormatOfType(ioRAW);
      raw != nullptr && raw->InternalFormat && raw->CanRead() && raw->TryFunction) {
    p.Stream().SetPosition(p.Base());
    if (raw->TryFunction(p.Stream(), ioRAW)) return ioRAW;
  }
  if (can(ioPDF) && HasPdfStart(p)) return ioPDF;
  if (can(ioSVG) && HasSvgTag(p)) return ioSVG;
  if (can(ioWEBP) && p.Text(0, "RIFF") && p.Text(8, "WEBP")) return ioWEBP;
  if (can(ioHEIF) && IsHeifImage(p)) return ioHEIF;
  return ioUnknown;
}

}  // namespace

TIOFileType TSWFileFormatRegistry::SniffStreamFormat(TStream& stream) const {
  std::int64_t start = 0;
  try {
    start = stream.Position();
  } catch (...) {
    return ioUnknown;
  }
  TIOFileType result = ioUnknown;
  try {
    const std::int64_t size = stream.Size() - start;
    if (size > 0) {
      TProbeData p(stream, start, size);
      result = ProbeContent(*this, p);
    }
  } catch (...) {
    result = ioUnknown;
  }
  try {
    stream.SetPosition(start);
  } catch (...) {
  }
  return result;
}

}  // namespace sw
