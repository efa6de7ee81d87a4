// ICOReadStream and CURReadStream: the directory, the choice of an image, PNG images through
// the PNG reader, bitmap images of every depth with their AND mask, and the registry entry.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "codecs/bmp/bmp_codec.h"
#include "codecs/ico/ico_codec.h"
#include "codecs/ico/ico_format.h"
#include "codecs/png/png_codec.h"
#include "imageio/file_types.h"
#include "platform/checked_size.h"

namespace sw {

namespace ico {

// Decodes one image of an icon or cursor into a bitmap with an optional 8-bit opacity mask, and
// lists or counts the images without decoding pixels. ReadDirectory turns the header and entries
// into a TDirectory, from which ICOListEntries describes the images and TICOReader picks one,
// checks where its data lie and either passes it to the PNG reader or decodes it as a bitmap. The
// steps share one stream position, and probes such as IsPngAt leave it moved, so code must seek
// again from the directory's start before reading an image. Errors end up in the TProgressRec, and
// Read converts exceptions to the same form.
bool IsPngAt(TStream& stream, std::int64_t pos) {
  std::uint8_t head[8] = {};
  stream.SetPosition(pos);
  return stream.Read(head, 8) == 8 && std::memcmp(head, kPngSignature, 8) == 0;
}

namespace {

// One Read may return fewer bytes than asked for, so this loops until count is reached. False
// means the stream ended or failed first; the buffer may then be partly filled.
bool ReadExact(TStream& stream, void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const std::int64_t n = stream.Read(p, count);
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

}  // namespace

// The position on entry counts as the start of the file, so an icon embedded in a larger stream
// works: entry offsets are relative to dir.start. On drOk the stream stands just behind the
// directory and dir.entries holds at least one entry.
TDirectoryResult ReadDirectory(TStream& stream, TDirectory& dir, TProgressRec& progress) {
  dir.start = stream.Position();
  dir.fileSize = std::max<std::int64_t>(stream.Size() - dir.start, 0);
  std::uint8_t header[kHeaderSize];
  if (!ReadExact(stream, header, kHeaderSize)) {
    FailWith(progress, iosTruncated, "the file ends in the icon header");
    return drFailed;
  }
  // This test has to come before the type check, which would reject a bitmap because its first two
  // bytes are not zero.
  if (header[0] == 'B' && header[1] == 'M') {
    stream.SetPosition(dir.start);
    return drBitmap;
  }
  dir.type = U16(header + 2);
  if (U16(header) != 0 || (dir.type != kIconType && dir.type != kCursorType)) {
    FailWith(progress, iosInvalid, "not an icon or cursor file");
    return drFailed;
  }
  const int count = U16(header + 4);
  if (count == 0) {
    FailWith(progress, iosInvalid, "the directory lists no images");
    return drFailed;
  }
  // With 3 images the directory ends at 6 + 3 * 16 = 54. Comparing that with the file size first
  // means the entry buffer is allocated only when the stream is long enough to fill it.
  dir.dataStart = kHeaderSize + std::int64_t{kEntrySize} * count;
  if (dir.dataStart > dir.fileSize) {
    FailWith(progress, iosInvalid,
             "the directory of " + std::to_string(count) + " images runs past the end of the " +
                 std::to_string(dir.fileSize) + "-byte file");
    return drFailed;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kEntrySize) * count);
  if (!ReadExact(stream, bytes.data(), static_cast<std::int64_t>(bytes.size()))) {
    FailWith(progress, iosTruncated, "the file ends in the directory");
    return drFailed;
  }
  dir.entries.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + std::size_t{kEntrySize} * i;
    TEntry& e = dir.entries[static_cast<std::size_t>(i)];
    e.widthByte = p[0];
    e.heightByte = p[1];
    e.colors = p[2];
    e.reserved = p[3];
    e.planes = U16(p + 4);
    e.bitCount = U16(p + 6);
    e.size = U32(p + 8);
    e.offset = U32(p + 12);
  }
  return drOk;
}

}  // namespace ico

namespace {

using namespace ico;

// A file shorter than its header claims may still be shown up to where it ends, but the bitmap
// allocated for it is bounded by the bytes there: a floor for small images plus a factor per
// byte (one bit a pixel becomes 24 bits).
constexpr std::int64_t kAllocFloor = std::int64_t{16} << 20;
constexpr std::int64_t kExpansion = 64;
constexpr std::uint32_t kMaxDibHeader = 1024;

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

std::string ImageName(int index) {
  return "image " + std::to_string(index);
}

// The largest image, the deepest first among equals, the first among those.
int LargestEntry(const TDirectory& dir) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(dir.entries.size()); ++i) {
    const TEntry& a = dir.entries[static_cast<std::size_t>(i)];
    const TEntry& b = dir.entries[static_cast<std::size_t>(best)];
    const std::int64_t areaA = std::int64_t{a.Width()} * a.Height();
    const std::int64_t areaB = std::int64_t{b.Width()} * b.Height();
    if (areaA > areaB || (areaA == areaB && dir.ListedBits(a) > dir.ListedBits(b))) best = i;
  }
  return best;
}

// The fields of the bitmap header that the reader uses. Width and height are 64-bit so that the
// stride and size products made from them do not overflow an int.
struct TDib {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // of the picture, without the mask
  int bits = 0;
  std::uint32_t compression = 0;
  std::int32_t ppmX = 0;
  std::int32_t ppmY = 0;
  std::uint32_t colorsUsed = 0;
};

// Reads a single image and is used once: flags such as fInvertBits and fAnyAlpha are set along the
// way and not reset. The order matters, because the bit count decides whether there is a palette,
// the palette decides the pixel format, and the strides set in Allocate are needed by both row
// readers.
class TICOReader {
 public:
  TICOReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool ignoreAlpha,
             std::unique_ptr<TSWMask>& mask, TProgressRec& progress, bool paramsOnly)
      : fStream(stream),
        fBitmap(bitmap),
        fParams(params),
        fIgnoreAlpha(ignoreAlpha),
        fMask(mask),
        fProgress(progress),
        fParamsOnly(paramsOnly) {}

  // cursorCall matters only for a resource, which has no header to tell the two kinds apart. For a
  // file the type in the directory decides, so an icon read through CURReadStream is still treated
  // as an icon.
  void Run(bool cursorCall) {
    fMask.reset();
    if (fParams.IsResource) {
      RunResource(cursorCall);
      return;
    }
    const TDirectoryResult result = ReadDirectory(fStream, fDir, fProgress);
    if (result == drFailed) return;
    // ReadDirectory has put the position back at the start, so the bitmap reader sees the whole
    // file including its "BM".
    if (result == drBitmap) {
      BMPReadStream(fStream, fBitmap, 0, fMask, false, fParamsOnly, fProgress, fParams);
      return;
    }
    fParams.SetImageCount(static_cast<int>(fDir.entries.size()));
    if (!ListSizes()) return;
    if (!ChooseEntry()) return;
    const TEntry& e = Entry();
    // In a cursor these two entry fields hold the hot spot rather than planes and depth, which is
    // also why ListedBits ignores bitCount for cursors.
    if (fDir.Cursor()) {
      fParams.CUR_XHotSpot = e.planes;
      fParams.CUR_YHotSpot = e.bitCount;
    }
    fBackground = fDir.Cursor() ? fParams.CUR_Background : fParams.ICO_Background;
    if (!CheckEntryRange()) return;
    const std::int64_t pos = fDir.start + e.offset;
    if (IsPngAt(fStream, pos)) {
      ReadPng(pos);
      return;
    }
    fParams.ICO_Format = swifICO;
    // IsPngAt has read up to 8 bytes of the image, so the position must return to the start of the
    // data before the header is read.
    fStream.SetPosition(pos);
    ReadDib(e.Width(), e.Height(), fDir.ListedBits(e), e.colors);
  }

 private:
  const TEntry& Entry() const { return fDir.entries[static_cast<std::size_t>(fIndex)]; }
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, message);
  }

  // A single image of a program's resources: the bitmap header right away (after the hot
  // spot for a cursor).
  void RunResource(bool cursorCall) {
    // No directory is read here. The zeros passed to ReadDib make the bitmap header the only
    // source of size and depth, and its height is then always halved.
    fDir.start = fStream.Position();
    fDir.fileSize = std::max<std::int64_t>(fStream.Size() - fDir.start, 0);
    fParams.SetImageIndex(0);
    fParams.SetImageCount(1);
    fBackground = cursorCall ? fParams.CUR_Background : fParams.ICO_Background;
    if (cursorCall) {
      std::uint8_t hot[4];
      if (!ReadExact(hot, 4)) {
        Fail(iosTruncated, "the file ends in the hot spot");
        return;
      }
      fParams.CUR_XHotSpot = U16(hot);
      fParams.CUR_YHotSpot = U16(hot + 2);
    }
    fParams.ICO_Format = swifICO;
    ReadDib(0, 0, 0, 0);
  }

  bool ReadExact(void* buffer, std::int64_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
      const std::int64_t n = fStream.Read(p, count);
      if (n <= 0) return false;
      p += n;
      count -= n;
    }
    return true;
  }
  std::int64_t BytesLeft() {
    return std::max<std::int64_t>(fStream.Size() - fStream.Position(), 0);
  }

  // --- directory -------------------------------------------------------------------------

  bool ListSizes() {
    // Cleared first so that sizes from an earlier read do not remain behind the entries of a
    // shorter directory.
    fParams.ICO_Sizes.fill(TSize{0, 0});
    fParams.ICO_BitCount.fill(0);
    // The parameter arrays hold kIOICOEntries images. Later entries are left out of them but can
    // still be chosen by index, since ChooseEntry checks against the full directory.
    const int listed = std::min<int>(static_cast<int>(fDir.entries.size()), kIOICOEntries);
    for (int i = 0; i < listed; ++i) {
      const TEntry& e = fDir.entries[static_cast<std::size_t>(i)];
      // A reserved byte set in a non-square entry is what a file that is no icon looks like.
      if (e.reserved != 0 && e.widthByte != e.heightByte) {
        return Fail(iosInvalid,
                    ImageName(i) + " has the reserved byte " + std::to_string(e.reserved) + " set");
      }
      fParams.ICO_Sizes[static_cast<std::size_t>(i)] = TSize{e.Width(), e.Height()};
      const int bits = fDir.ListedBits(e);
      // ICO_BitCount never receives 0 for an existing entry: one whose directory fields give no
      // depth is reported as 24.
      fParams.ICO_BitCount[static_cast<std::size_t>(i)] = bits != 0 ? bits : 24;
    }
    return true;
  }

  bool ChooseEntry() {
    const int count = static_cast<int>(fDir.entries.size());
    fIndex = fParams.ImageIndex();
    // Picking the largest applies only while the index is 0, so a caller asking for another image
    // by number still gets that one.
    if (fParams.ICO_PickLargest && fIndex == 0) fIndex = LargestEntry(fDir);
    if (fIndex < 0 || fIndex >= count) {
      return Fail(iosInvalid,
                  "there is no " + ImageName(fIndex) + " in a file of " + std::to_string(count));
    }
    return true;
  }

  // The chosen image's data lie after the directory, inside the file, and apart from the
  // data of the other images (two entries may share the very same data).
  bool CheckEntryRange() {
    // Ranges are half-open: data at 54 with size 100 end at 154, and another image starting at 154
    // does not overlap. Only the start must lie inside the file. An end past it is accepted here,
    // so that a shortened image can still be shown as far as its rows go.
    const TEntry& e = Entry();
    const std::string name = ImageName(fIndex);
    if (e.offset < fDir.dataStart)
      return Fail(iosInvalid, name + "'s data begin inside the directory");
    if (e.offset >= fDir.fileSize)
      return Fail(iosInvalid, name + "'s data (at " + std::to_string(e.offset) +
                                  ") lie past the end of the " + std::to_string(fDir.fileSize) +
                                  "-byte file");
    const std::int64_t end = std::int64_t{e.offset} + e.size;
    for (int j = 0; j < static_cast<int>(fDir.entries.size()); ++j) {
      const TEntry& o = fDir.entries[static_cast<std::size_t>(j)];
      // Skipped are the chosen entry itself, empty entries, which cover no bytes, and entries
      // naming exactly the same data.
      if (j == fIndex || o.size == 0 || (o.offset == e.offset && o.size == e.size)) continue;
      const std::int64_t otherEnd = std::int64_t{o.offset} + o.size;
      if (o.offset < end && e.offset < otherEnd)
        return Fail(iosInvalid, "the data of " + name + " and " + ImageName(j) + " overlap");
    }
    return true;
  }

  // --- PNG -------------------------------------------------------------------------------

  void ReadPng(std::int64_t pos) {
    fStream.SetPosition(pos);
    const int count = fParams.ImageCount();
    // The PNG reader works on the same parameter object, so the values describing the whole icon
    // are saved here and put back afterwards, also when the PNG fails.
    const TIOICOSizes sizes = fParams.ICO_Sizes;
    const TIOICOBitCount bitCounts = fParams.ICO_BitCount;
    TSWIOError pngError;
    // The copy carries its own error record, so that the PNG reader's message can be reported with
    // the image's number in front. LastPer is copied back to keep the progress continuing from
    // where the PNG reader left it.
    TProgressRec sub = fProgress;
    sub.Error = &pngError;
    PNGReadStream(fStream, fBitmap, fParams, fParamsOnly, sub);
    fProgress.LastPer = sub.LastPer;
    if (pngError.Failed()) {
      Fail(pngError.Status, ImageName(fIndex) + " (PNG): " + pngError.Message);
    }
    fParams.SetImageCount(count);
    fParams.ICO_Sizes = sizes;
    fParams.ICO_BitCount = bitCounts;
    fParams.ICO_Format = swifPNG;
    if (fIgnoreAlpha && !fParamsOnly) fBitmap.RemoveAlphaChannel(false);
  }

  // --- bitmap ----------------------------------------------------------------------------

  bool ReadDibHeader(int entryWidth, int entryHeight, TDib& dib) {
    const std::string name = ImageName(fIndex);
    std::uint8_t h[kDibHeaderSize];
    if (!ReadExact(h, kDibHeaderSize)) return Fail(iosTruncated, name + " ends in its header");
    dib.headerSize = U32(h);
    if (dib.headerSize < kDibHeaderSize || dib.headerSize > kMaxDibHeader) {
      return Fail(iosInvalid, name + " is neither a PNG nor a bitmap (header size " +
                                  std::to_string(dib.headerSize) + ")");
    }
    // Longer headers start with the same 40 bytes. The rest is skipped, otherwise it would be
    // taken for palette or pixel data.
    if (dib.headerSize > kDibHeaderSize) fStream.Seek(dib.headerSize - kDibHeaderSize, soCurrent);
    const std::int64_t hw = S32(h + 4);
    const std::int64_t hh = S32(h + 8);
    dib.bits = U16(h + 14);
    dib.compression = U32(h + 16);
    dib.ppmX = S32(h + 24);
    dib.ppmY = S32(h + 28);
    dib.colorsUsed = U32(h + 32);
    if (hw <= 0 || hh <= 0) {
      return Fail(iosInvalid,
                  name + " has the size " + std::to_string(hw) + " x " + std::to_string(hh));
    }
    dib.width = hw;
    // The header's height counts the picture and its mask; a few writers give the picture's
    // alone, and then it equals the directory's size.
    const bool undoubled = entryWidth != 0 && hw == entryWidth && hh == entryHeight;
    dib.height = undoubled ? hh : hh / 2;
    if (dib.height == 0) return Fail(iosInvalid, name + " has a height of 0");
    return true;
  }

  // entryWidth, entryHeight, listedBits, colors: what the directory says (0 for a resource).
  void ReadDib(int entryWidth, int entryHeight, int listedBits, int colors) {
    const std::string name = ImageName(fIndex);
    TDib dib;
    if (!ReadDibHeader(entryWidth, entryHeight, dib)) return;
    // The image's own header wins over the directory. If it says 0 and the entry lists no depth
    // but 16 colours, BitsForColors gives 4.
    fBits = dib.bits != 0 ? dib.bits : listedBits != 0 ? listedBits : BitsForColors(colors);
    if (fBits == 0) {
      Fail(iosInvalid, name + " gives no bit count");
      return;
    }
    if (fBits != 1 && fBits != 4 && fBits != 8 && fBits != 24 && fBits != 32) {
      Fail(iosUnsupported, name + " has " + std::to_string(fBits) + " bits per pixel");
      return;
    }
    if (dib.compression != 0) {
      Fail(iosUnsupported, name + " uses compression " + std::to_string(dib.compression));
      return;
    }
    fWidth = dib.width;
    fHeight = dib.height;
    FillParams(dib);
    // The palette is read even when only parameters are wanted, because it fills ColorMap. It must
    // also come before Allocate, which picks the pixel format from its colours.
    if (fBits <= 8 && !ReadPalette(dib)) return;
    if (fParamsOnly) return;
    if (!Allocate()) return;
    // A short read keeps the rows already decoded and reports the truncation, unless the read
    // stopped because of an abort. The mask lies behind the last pixel row, so it is tried only
    // after all of them were read.
    const int rows = ReadXorRows();
    if (rows < fHeight) {
      if (!IsAborting(fProgress)) ReportTruncated(fProgress, rows, fHeight);
    } else {
      ReadAndMask();
    }
    FinishMask();
  }

  void FillParams(const TDib& dib) {
    // This runs before the pixel limit is checked, so the 64-bit sizes are clamped to what the int
    // parameters can hold.
    const int w = static_cast<int>(std::min<std::int64_t>(fWidth, INT32_MAX));
    const int h = static_cast<int>(std::min<std::int64_t>(fHeight, INT32_MAX));
    fParams.SetWidth(w);
    fParams.SetHeight(h);
    fParams.SetOriginalWidth(w);
    fParams.SetOriginalHeight(h);
    fParams.BitsPerSample = fBits > 8 ? 8 : fBits;
    fParams.SamplesPerPixel = fBits == 32 ? 4 : fBits > 8 ? 3 : 1;
    // Pixels per metre to dots per inch: 3780 / 100 * 2.54 = 96.01, rounded to 96.
    auto dpi = [](std::int32_t ppm) { return std::round(ppm / 100.0 * 2.54); };
    fParams.UpdateDpi(dpi(dib.ppmY), dpi(dib.ppmX));
    fParams.ColorMap.clear();
  }

  // 2^bits entries, or the fewer that the header says are used.
  bool ReadPalette(const TDib& dib) {
    const int full = 1 << fBits;
    // An 8-bit image with 16 colours used stores 16 * 4 = 64 palette bytes, and its pixels follow
    // at once. Reading all 256 entries would eat into them. A count of 0, or one of 256 and more,
    // means the full table.
    const int count = dib.colorsUsed > 0 && dib.colorsUsed < static_cast<std::uint32_t>(full)
                          ? static_cast<int>(dib.colorsUsed)
                          : full;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 4);
    if (!ReadExact(bytes.data(), static_cast<std::int64_t>(bytes.size())))
      return Fail(iosTruncated, ImageName(fIndex) + " ends in its palette");
    // Entries beyond the stored ones are black, so a pixel index past a short palette still finds
    // a defined colour.
    fLut.fill(kBlack);
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* p = bytes.data() + std::ptrdiff_t{4} * i;
      fLut[static_cast<std::size_t>(i)] = TRGB{p[0], p[1], p[2]};
      fParams.ColorMap.push_back(fLut[static_cast<std::size_t>(i)]);
    }
    return true;
  }

  // Needs the palette in place, and sets fInvertBits as a side effect for ReadXorRows to use when
  // white is colour 0.
  TSWPixelFormat ChoosePixelFormat() {
    if (fBits == 1) {
      // Bits map straight onto sw1g only with a black-and-white palette.
      if (fLut[0] == kBlack && fLut[1] == kWhite) return sw1g;
      if (fLut[0] == kWhite && fLut[1] == kBlack) {
        fInvertBits = true;
        return sw1g;
      }
      return fParams.NativePixelFormat ? sw8p : sw24RGB;
    }
    if (fBits <= 8 && fParams.NativePixelFormat) return sw8p;
    return sw24RGB;
  }

  bool Allocate() {
    const std::string name = ImageName(fIndex);
    // Comes first, since the narrowing to int further down relies on sizes that have passed this
    // limit.
    if (!CheckPixelLimit(fProgress, fWidth, fHeight)) return false;
    // Rows are padded to 4 bytes: 17 pixels of 24 bits are 408 bits, (408 + 31) / 32 = 13 words,
    // so 52 bytes. The mask row below is the same sum at 1 bit a pixel.
    fXorStride = (fWidth * fBits + 31) / 32 * 4;
    fAndStride = (fWidth + 31) / 32 * 4;
    const TSWPixelFormat pf = ChoosePixelFormat();
    const std::int64_t xorBytes = CheckedMul(fXorStride, fHeight).value_or(INT64_MAX);
    const std::int64_t left = BytesLeft();
    // The budget applies only when pixel bytes are missing. With 1 MiB left it is 16 + 64 = 80
    // MiB, so a small truncated file cannot claim a huge bitmap, while a small image passes
    // however little of it is there. A product that overflows becomes INT64_MAX and counts as too
    // short.
    if (left < xorBytes) {
      const int bitmapBits = pf == sw1g ? 1 : pf == sw8p ? 8 : 24;
      const auto bitmapBytes = CheckedProduct({(fWidth * bitmapBits + 31) / 32 * 4, fHeight});
      const auto allowed = CheckedAdd(kAllocFloor, CheckedMul(left, kExpansion).value_or(0));
      if (!bitmapBytes || !allowed || *bitmapBytes > *allowed) {
        return Fail(iosTruncated, name + " declares " + std::to_string(fWidth) + " x " +
                                      std::to_string(fHeight) + " pixels, but the file holds " +
                                      std::to_string(left) + " bytes of them");
      }
    }
    const int w = static_cast<int>(fWidth);
    const int h = static_cast<int>(fHeight);
    if (!fBitmap.Allocate(w, h, pf)) return ReportAllocationFailure(fProgress, fWidth, fHeight);
    if (pf == sw8p) {
      // All 256 entries are set, so that an index beyond the used count is still black and not
      // undefined.
      for (int i = 0; i < 256; ++i) fBitmap.SetPalette(i, fLut[static_cast<std::size_t>(i)]);
      fBitmap.SetPaletteUsed(1 << fBits);
    }
    // Rows never read stay white (index 0 of a palette picture).
    for (int y = 0; y < h; ++y) {
      std::memset(fBitmap.ScanLine(y), pf == sw8p ? 0 : 0xFF,
                  static_cast<std::size_t>(fBitmap.RowLen()));
    }
    if (!fIgnoreAlpha) {
      fMask = std::make_unique<TSWMask>();
      if (!fMask->Allocate(w, h, 8)) return ReportAllocationFailure(fProgress, fWidth, fHeight);
      // Opaque to begin with: the mask reader only clears pixels, and rows never read stay
      // visible.
      fMask->Fill(255);
    }
    return true;
  }

  // For depths up to 8 only. The leftmost pixel is in the highest bits: the 4-bit byte 0xA5 gives
  // 10 for x = 0 and 5 for x = 1.
  std::uint8_t Index(const std::uint8_t* src, int x) const {
    switch (fBits) {
      case 1:
        return (src[x >> 3] >> (7 - (x & 7))) & 1;
      case 4:
        return (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
      default:
        return src[x];
    }
  }

  // Rows bottom-up as stored; answers how many were read.
  int ReadXorRows() {
    const int w = static_cast<int>(fWidth);
    const int h = static_cast<int>(fHeight);
    const TSWPixelFormat pf = fBitmap.PixelFormat();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fXorStride));
    for (int r = 0; r < h; ++r) {
      // An abort and a short read both return r, the number of complete rows. The caller tells
      // them apart with IsAborting.
      if (!ProgressStep(fProgress, static_cast<int>(std::int64_t{r} * 100 / h))) return r;
      if (!ReadExact(row.data(), fXorStride)) return r;
      const int y = h - 1 - r;
      std::uint8_t* dst = fBitmap.ScanLine(y);
      auto* rgb = reinterpret_cast<TRGB*>(dst);
      if (pf == sw1g) {
        const std::size_t n = static_cast<std::size_t>((w + 7) / 8);
        for (std::size_t i = 0; i < n; ++i)
          dst[i] = fInvertBits ? static_cast<std::uint8_t>(~row[i]) : row[i];
      } else if (pf == sw8p) {
        for (int x = 0; x < w; ++x) dst[x] = Index(row.data(), x);
      } else if (fBits <= 8) {
        for (int x = 0; x < w; ++x) rgb[x] = fLut[Index(row.data(), x)];
      } else if (fBits == 24) {
        std::memcpy(dst, row.data(), static_cast<std::size_t>(w) * 3);
      } else {
        std::uint8_t* alpha = fMask ? fMask->ScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = row.data() + std::ptrdiff_t{4} * x;
          rgb[x] = TRGB{p[0], p[1], p[2]};
          if (alpha != nullptr) alpha[x] = p[3];
          // Tracked even without a mask, because ReadAndMask uses it to decide whether the fourth
          // byte is real alpha.
          fAnyAlpha = fAnyAlpha || p[3] != 0;
        }
      }
    }
    return h;
  }

  // The AND mask marks transparent pixels. Pictures of up to 8 bits always have one; for 24
  // and 32 bits it may be missing, and a 32-bit picture uses it only when its alpha is unused.
  void ReadAndMask() {
    const int w = static_cast<int>(fWidth);
    const int h = static_cast<int>(fHeight);
    const bool required = fBits <= 8;
    const std::int64_t andBytes = CheckedMul(fAndStride, fHeight).value_or(INT64_MAX);
    const std::int64_t left = BytesLeft();
    if (fBits == 32) {
      // Any alpha value other than 0 makes the alpha channel authoritative, and the AND mask is
      // not even read.
      if (fAnyAlpha) return;
      // Alpha all 0 is alpha not used: opaque unless the AND mask says otherwise.
      if (fMask) fMask->Fill(255);
    }
    if (!required && left < andBytes) return;
    // With palette pictures a shortened mask is applied as far as whole rows go, from the bottom
    // up, and then reported. The pixels above keep their opacity.
    const int rows = static_cast<int>(std::min<std::int64_t>(h, left / fAndStride));
    const bool white = fBackground == kWhite;
    const TSWPixelFormat pf = fBitmap.PixelFormat();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fAndStride));
    for (int r = 0; r < rows; ++r) {
      if (!ReadExact(row.data(), fAndStride)) break;
      const int y = h - 1 - r;
      std::uint8_t* dst = fBitmap.ScanLine(y);
      std::uint8_t* alpha = fMask ? fMask->ScanLine(y) : nullptr;
      for (int x = 0; x < w; ++x) {
        if (((row[static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1) == 0) continue;
        if (alpha != nullptr) alpha[x] = 0;
        // Pictures above 8 bits and sw8p keep their stored colour under transparent pixels, since
        // neither is painted with the background here. Only palette pictures widened to sw24RGB,
        // and sw1g ones, are changed below.
        if (fBits > 8 || pf == sw8p) continue;
        if (pf == sw1g) {
          // XOR bit 1 under a set AND bit inverts the screen: black on a white background.
          if (white) dst[x >> 3] ^= static_cast<std::uint8_t>(0x80 >> (x & 7));
        } else {
          reinterpret_cast<TRGB*>(dst)[x] = fBackground;
        }
      }
    }
    if (rows < h) {
      Fail(iosTruncated, "the transparency mask of " + ImageName(fIndex) + " is cut short: " +
                             std::to_string(rows) + " of " + std::to_string(h) + " rows");
    }
  }

  // A mask that leaves every pixel opaque says nothing.
  void FinishMask() {
    if (!fMask) return;
    for (int y = 0; y < fMask->Height(); ++y) {
      const std::uint8_t* row = fMask->ScanLine(y);
      for (int x = 0; x < fMask->Width(); ++x) {
        if (row[x] != 255) return;
      }
    }
    fMask.reset();
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  bool fIgnoreAlpha;
  // Refers to the caller's pointer, so the mask made here is handed over without a further step.
  // It stays null when alpha is ignored, for parameters only, and for PNG images, whose alpha the
  // bitmap holds itself.
  std::unique_ptr<TSWMask>& fMask;
  TProgressRec& fProgress;
  bool fParamsOnly;

  TDirectory fDir;
  int fIndex = 0;
  // The colour for transparent pixels, taken from the icon or cursor parameters before decoding
  // starts.
  TRGB fBackground = kWhite;
  int fBits = 0;
  std::int64_t fWidth = 0;
  std::int64_t fHeight = 0;
  std::int64_t fXorStride = 0;
  std::int64_t fAndStride = 0;
  // The palette in bitmap colours, filled by ReadPalette and meaningful only for depths up to 8.
  std::array<TRGB, 256> fLut{};
  bool fInvertBits = false;
  bool fAnyAlpha = false;
};

// The single entry for both kinds and both interfaces. Standard exceptions end here as errors in
// progress. bad_alloc must be caught first, because it is itself a std::exception and would
// otherwise be reported as an I/O error.
void Read(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool ignoreAlpha,
          std::unique_ptr<TSWMask>& mask, TProgressRec& progress, bool paramsOnly, bool cursor) {
  try {
    TICOReader(stream, bitmap, params, ignoreAlpha, mask, progress, paramsOnly).Run(cursor);
  } catch (const std::bad_alloc&) {
    FailWith(progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(progress, iosIOError, e.what());
  }
}

// The front end's reader: the mask becomes the bitmap's alpha channel.
void ReadImage(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
               bool paramsOnly, bool cursor) {
  std::unique_ptr<TSWMask> mask;
  Read(stream, bitmap, params, false, mask, progress, paramsOnly, cursor);
  if (!mask || paramsOnly) return;
  auto alpha = std::make_unique<TSWBitmap>();
  alpha->CopyFromTSWMask(*mask);
  bitmap.ReplaceAlphaChannel(std::move(alpha));
}

// Restores the position so that a read can follow from the same place. Anything with a nonzero
// first word, a "BM" bitmap included, counts as 0 images, as does a stream too short for the
// header.
int CountImages(TStream& stream) {
  try {
    const std::int64_t pos = stream.Position();
    std::uint8_t header[kHeaderSize] = {};
    const std::int64_t n = stream.Read(header, kHeaderSize);
    stream.SetPosition(pos);
    if (n != kHeaderSize || U16(header) != 0) return 0;
    return U16(header + 4);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// The list is empty unless a directory was read, and an exception discards what was gathered. The
// stream is put back at its starting position on the normal path. Entries whose data lie past the
// end are still listed, with what the directory says.
std::vector<TICOEntryInfo> ICOListEntries(TStream& Stream) {
  std::vector<TICOEntryInfo> list;
  try {
    const std::int64_t pos = Stream.Position();
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    TDirectory dir;
    if (ReadDirectory(Stream, dir, progress) == drOk) {
      for (const TEntry& e : dir.entries) {
        TICOEntryInfo info{e.Width(), e.Height(), dir.ListedBits(e), false, 0, 0};
        if (dir.Cursor()) {
          info.HotSpotX = e.planes;
          info.HotSpotY = e.bitCount;
        }
        if (e.offset < dir.fileSize) {
          info.PNG = IsPngAt(Stream, dir.start + e.offset);
          // A PNG's depth is in its header: bit depth (byte 24) by colour type (byte 25).
          std::uint8_t ihdr[26];
          // IsPngAt has moved the position, and both branches below count their offsets from the
          // start of the image.
          Stream.SetPosition(dir.start + e.offset);
          if (info.PNG && Stream.Read(ihdr, 26) == 26) {
            static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
            // Colour type 6 has 4 channels, so a bit depth of 8 gives 32, and type 3, a palette,
            // gives the bit depth itself. Types 1 and 5 do not exist and give 0, as does anything
            // above 6.
            info.BitCount = ihdr[25] <= 6 ? ihdr[24] * kChannels[ihdr[25]] : 0;
          } else if (!info.PNG && info.BitCount == 0 && Stream.Read(ihdr, 16) == 16) {
            info.BitCount = U16(ihdr + 14);
          }
        }
        list.push_back(info);
      }
    }
    Stream.SetPosition(pos);
  } catch (const std::exception&) {
    list.clear();
  }
  return list;
}

void ICOReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                   std::unique_ptr<TSWMask>& Mask, TProgressRec& Progress, bool ParamsOnly) {
  Read(Stream, Bitmap, IOParams, IgnoreAlpha, Mask, Progress, ParamsOnly, false);
}

void CURReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool IgnoreAlpha,
                   std::unique_ptr<TSWMask>& Mask, TProgressRec& Progress, bool ParamsOnly) {
  Read(Stream, Bitmap, IOParams, IgnoreAlpha, Mask, Progress, ParamsOnly, true);
}

// Both codecs share the reader and the counter and differ in the cursor flag. Only the icon codec
// gets a Write function, so cursors are registered for reading alone.
void RegisterICOCodec(TSWFileFormatRegistry& registry) {
  TSWCodec icon;
  icon.Read = [](TStream& s, TSWBitmap& b, TIOParams& p, TProgressRec& r, bool paramsOnly) {
    ReadImage(s, b, p, r, paramsOnly, false);
  };
  icon.Write = ICOWriteStream;
  icon.Count = CountImages;
  icon.WriteAs24Or1 = true;
  registry.RegisterCodec(ioICO, std::move(icon));

  TSWCodec cursor;
  cursor.Read = [](TStream& s, TSWBitmap& b, TIOParams& p, TProgressRec& r, bool paramsOnly) {
    ReadImage(s, b, p, r, paramsOnly, true);
  };
  cursor.Count = CountImages;
  registry.RegisterCodec(ioCUR, std::move(cursor));
}

}  // namespace sw
