// TGAReadStream: the footer and extension area, the header and its checks, the colour map, and
// the rows (raw or run-length packets carried over row ends) in the file's origin.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "bitmap/sw_channel_rows.h"
#include "bitmap/sw_palette_rows.h"
#include "codecs/tga/tga_codec.h"
#include "codecs/tga/tga_format.h"
#include "imageio/chunk_reader.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace tga;

// A run packet of n + 1 bytes yields at most 128 pixels, so a byte of run-length data justifies
// 128 bytes of pixels; raw data justify their own size. Below the floor any size is allocated,
// so that a small picture cut short still shows its rows.
constexpr std::int64_t kAllocFloor = std::int64_t{1} << 20;
// The densest case is a run of 4-byte pixels: 5 stored bytes give 512, about 102 for each byte, so
// 128 is an upper bound for every pixel size.
constexpr std::int64_t kRLEExpansion = 128;

constexpr TRGB kWhite{255, 255, 255};

// Ends at the first zero byte or after length bytes, whichever comes first, so a field without a
// terminator is still read within its bounds.
std::string TextField(const std::uint8_t* p, std::size_t length) {
  std::size_t n = 0;
  while (n < length && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// How a stored pixel becomes a colour.
enum TPixelKind { pkBilevel, pkIndex4, pkIndex8, pkRGB15, pkGrayAlpha, pkBGR, pkBGRA };

// Decodes one picture for one call of Run. The header stage settles fKind, the colour tables and
// fDataOffset; Allocate derives the row layout and the buffers from them; Decode then walks the
// stored rows. Each stage relies on the fields set by the one before. The stream, bitmap,
// parameters and progress record are references owned by the caller and must outlive the reader.
class TTGAReader {
 public:
  TTGAReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool paramsOnly,
             TProgressRec& progress, bool ignoreAlpha)
      : fStream(stream),
        fBitmap(bitmap),
        fParams(params),
        fParamsOnly(paramsOnly),
        fProgress(progress),
        fIgnoreAlpha(ignoreAlpha) {}

  // The extension area is read first although it lies near the end of the stream, so its fields
  // are filled even if the header is then refused. The parameters are filled before the
  // fParamsOnly exit, which therefore touches no pixel and allocates no bitmap.
  void Run() {
    fStart = fStream.Position();
    fSize = std::max<std::int64_t>(fStream.Size() - fStart, 0);
    ResetFields();
    ReadExtension();
    fStream.SetPosition(fStart);
    if (!ReadHeader() || !ReadIdAndColorMap()) return;
    FillParams();
    if (fParamsOnly) return;
    if (!Allocate()) return;
    Decode();
  }

 private:
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, "TGA: " + message);
  }

  // Offsets count from fStart, where the picture begins, not from the start of the stream. The
  // range is checked against fSize before seeking, and a short read counts as failure, so a true
  // result means that out is completely filled.
  bool ReadAt(std::int64_t offset, std::uint8_t* out, std::int64_t count) {
    if (!RangeInside(offset, count, fSize)) return false;
    fStream.SetPosition(fStart + offset);
    return fStream.Read(out, count) == count;
  }

  // Clears what an earlier picture may have left in the same parameters. The values set here are
  // also the ones that stay when ReadExtension returns early or rejects a single field.
  void ResetFields() {
    fParams.TGA_Descriptor.clear();
    fParams.TGA_Author.clear();
    fParams.TGA_ImageName.clear();
    fParams.TGA_Date = TIODateTime::Now();
    fParams.TGA_Background = TRGB{};
    fParams.TGA_AspectRatio = 1.0;
    fParams.TGA_Gamma = 2.2;
  }

  // Files without the footer, or with an extension area that does not fit, keep the defaults.
  void ReadExtension() {
    std::array<std::uint8_t, kFooterSize> footer{};
    // The signature follows two 4-byte offsets, hence the 8, and is compared with its zero byte. A
    // stream under 44 bytes cannot hold both header and footer.
    if (fSize < kHeaderSize + kFooterSize ||
        !ReadAt(fSize - kFooterSize, footer.data(), kFooterSize) ||
        std::memcmp(footer.data() + 8, kSignature, sizeof kSignature) != 0)
      return;
    const std::int64_t offset = GetU32(footer.data());
    std::array<std::uint8_t, kExtensionSize> ext{};
    // An offset of 0, or any other that points into the header, counts as no extension area.
    if (offset < kHeaderSize || !ReadAt(offset, ext.data(), kExtensionSize)) return;
    fParams.TGA_Author = TextField(&ext[kExtAuthor], kExtTextLength);
    fParams.TGA_ImageName = TextField(&ext[kExtJobName], kExtTextLength);
    const auto field = [&](int at) {
      return static_cast<int>(GetU16(&ext[static_cast<std::size_t>(at)]));
    };
    // The file stores month, day, year, hour, minute, second as 16-bit values, while the record
    // starts with the year, so the first three are reordered.
    const TIODateTime date{field(kExtDate + 4), field(kExtDate),     field(kExtDate + 2),
                           field(kExtDate + 6), field(kExtDate + 8), field(kExtDate + 10)};
    if (date.Month >= 1 && date.Month <= 12 && date.Day >= 1 && date.Day <= 31 && date.Year >= 1 &&
        date.Year <= 2499 && date.Hour < 24 && date.Minute < 60 && date.Second < 60)
      fParams.TGA_Date = date;
    // The key colour is a little-endian A:R:G:B value.
    const std::uint8_t* key = &ext[kExtKeyColor];
    fParams.TGA_Background = TRGB{key[0], key[1], key[2]};
    // Ratios are stored as numerator and denominator. A zero in either keeps the default, which
    // also rules out a division by zero: 22 and 10 in the gamma field give 2.2, 0 and 0 leave it
    // alone.
    if (field(kExtAspect) != 0 && field(kExtAspect + 2) != 0)
      fParams.TGA_AspectRatio = static_cast<double>(field(kExtAspect)) / field(kExtAspect + 2);
    if (field(kExtGamma) != 0 && field(kExtGamma + 2) != 0)
      fParams.TGA_Gamma = static_cast<double>(field(kExtGamma)) / field(kExtGamma + 2);
  }

  bool ReadHeader() {
    std::array<std::uint8_t, kHeaderSize> h{};
    if (!ReadAt(0, h.data(), kHeaderSize))
      return Fail(iosInvalid, "the file is shorter than its 18-byte header");
    fHeader = THeader::Parse(h.data());
    const THeader& hd = fHeader;
    const int type = hd.imageType;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
      return Fail(iosUnsupported, "image type " + std::to_string(type));
    if (hd.colorMapType > 1)
      return Fail(iosInvalid, "colour map type " + std::to_string(hd.colorMapType));
    if (hd.width == 0 || hd.height == 0) return Fail(iosInvalid, "the picture is empty");
    const int bits = hd.bitsPerPixel;
    const int base = hd.BaseType();
    // Colour-mapped pixels need a map in the file, while the other types may have one that goes
    // unused. The switch below relies on this check: its default branch can then mean nothing but
    // 32 bits.
    const bool ok = (base == 1 && (bits == 8 || bits == 4) && hd.colorMapType == 1) ||
                    (base == 2 && (bits == 15 || bits == 16 || bits == 24 || bits == 32)) ||
                    (base == 3 && (bits == 1 || bits == 4 || bits == 8 || bits == 16));
    if (!ok)
      return Fail(iosUnsupported,
                  std::to_string(bits) + " bits per pixel in image type " + std::to_string(type));
    switch (bits) {
      case 1:
        fKind = pkBilevel;
        break;
      case 4:
        fKind = pkIndex4;
        break;
      case 8:
        fKind = pkIndex8;
        break;
      case 15:
        fKind = pkRGB15;
        break;
      case 16:
        // Two bytes per pixel mean gray plus alpha in the gray types and 5 bits per channel in the
        // true-colour ones.
        fKind = base == 3 ? pkGrayAlpha : pkRGB15;
        break;
      case 24:
        fKind = pkBGR;
        break;
      default:
        fKind = pkBGRA;
        break;
    }
    return true;
  }

  // Entries of 15 or 16 bits hold blue in the low five bits, then green, then red. Each is shifted
  // up by 3, so 31 becomes 248 and not 255. The sixteenth bit is ignored, and alpha stays 255
  // unless the entry has 32 bits.
  static TRGB MapEntry(const std::uint8_t* p, int bits, std::uint8_t& alpha) {
    alpha = 255;
    if (bits <= 16) {
      const std::uint16_t v = GetU16(p);
      return TRGB{std::uint8_t((v & 31) << 3), std::uint8_t(((v >> 5) & 31) << 3),
                  std::uint8_t(((v >> 10) & 31) << 3)};
    }
    if (bits == 32) alpha = p[3];
    return TRGB{p[0], p[1], p[2]};
  }

  bool ReadIdAndColorMap() {
    const THeader& hd = fHeader;
    std::vector<std::uint8_t> id(hd.idLength);
    if (!ReadAt(kHeaderSize, id.data(), hd.idLength))
      return Fail(iosTruncated, "the file ends inside its image ID");
    while (!id.empty() && id.back() == 0) id.pop_back();
    fParams.TGA_Descriptor.assign(id.begin(), id.end());
    fDataOffset = kHeaderSize + hd.idLength;

    // Starts with a gray ramp, so 8-bit gray pixels can take the same path as colour-map indexes.
    // Four-bit gray replaces the first 16 entries with steps of 17, which takes level 15 to 255.
    for (int i = 0; i < 256; ++i) {
      fLut[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
      fLutAlpha[static_cast<std::size_t>(i)] = 255;
    }
    if (fKind == pkIndex4 && hd.BaseType() == 3)
      for (int i = 0; i < 16; ++i)
        fLut[static_cast<std::size_t>(i)] =
            TRGB{std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17)};
    if (fKind == pkBilevel) fLut[1] = kWhite;
    if (hd.colorMapType == 0) return true;

    const int entryBits = hd.mapEntryBits;
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
      return Fail(iosUnsupported, "colour map entries of " + std::to_string(entryBits) + " bits");
    const int entryBytes = (entryBits + 7) / 8;
    const std::int64_t mapBytes = std::int64_t{hd.mapLength} * entryBytes;
    // Checked before the buffer is sized, so a false entry count is refused without allocating for
    // it.
    if (!RangeInside(fDataOffset, mapBytes, fSize))
      return Fail(iosInvalid, "the colour map of " + std::to_string(hd.mapLength) +
                                  " entries is larger than the file");
    std::vector<std::uint8_t> map(static_cast<std::size_t>(mapBytes));
    if (!ReadAt(fDataOffset, map.data(), mapBytes))
      return Fail(iosTruncated, "the file ends inside its colour map");
    // The offset moves past the map even when the map is then ignored, because the pixels start
    // after it in either case.
    fDataOffset += mapBytes;
    if (hd.BaseType() != 1) return true;  // a map beside true-colour pixels is not used

    // Entries start at the first index; indexes below it or past the map read black.
    std::fill(fLut.begin(), fLut.end(), TRGB{});
    // Clips the map to the 256 entries of the table. With a first index of 250 and 20 entries,
    // count is 6 and the other 14 are dropped; a first index of 256 or more gives 0.
    const int count = std::min(hd.mapLength, std::max(256 - hd.mapFirst, 0));
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(hd.mapFirst) + static_cast<std::size_t>(i);
      fLut[at] = MapEntry(&map[static_cast<std::size_t>(i) * static_cast<std::size_t>(entryBytes)],
                          entryBits, fLutAlpha[at]);
    }
    fMapAlpha = entryBits == 32;
    // The list begins at index 0, including the black entries below the first index, so that a
    // position in it equals the pixel value: first index 16 with 16 entries gives 32 colours.
    fParams.ColorMap.assign(fLut.begin(), fLut.begin() + std::min(hd.mapFirst + count, 256));
    return true;
  }

  void FillParams() {
    const THeader& hd = fHeader;
    fParams.SetWidth(hd.width);
    fParams.SetHeight(hd.height);
    fParams.SetOriginalWidth(hd.width);
    fParams.SetOriginalHeight(hd.height);
    fParams.TGA_XPos = hd.xOrigin;
    fParams.TGA_YPos = hd.yOrigin;
    fParams.TGA_Compressed = hd.Compressed();
    fParams.TGA_GrayLevel = hd.BaseType() == 3;
    fParams.SetImageCount(1);
    fParams.UpdateDpi(dpiResetToDefault);
    // Removes a map left over from an earlier picture; for mapped pictures ReadIdAndColorMap has
    // already set the new one.
    if (hd.BaseType() != 1) fParams.ColorMap.clear();
    if (fKind == pkBilevel) fParams.ColorMap = {TRGB{}, kWhite};
    switch (fKind) {
      case pkRGB15:
        fParams.BitsPerSample = 5, fParams.SamplesPerPixel = 3;
        break;
      case pkBGR:
        fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 3;
        break;
      case pkBGRA:
        fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 4;
        break;
      case pkGrayAlpha:
        fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 2;
        break;
      default:
        fParams.BitsPerSample = hd.bitsPerPixel, fParams.SamplesPerPixel = 1;
        break;
    }
  }

  // Works out the row layout, refuses sizes that the remaining data cannot justify, and then
  // allocates. The checks come first so that a tiny file claiming a huge picture costs no memory.
  bool Allocate() {
    const std::int64_t w = fHeader.width;
    const std::int64_t h = fHeader.height;
    const bool packed = fKind == pkBilevel || fKind == pkIndex4;
    // A unit is what a run-length packet repeats: a whole pixel, or one byte of packed pixels at 1
    // and 4 bits. A row of 10 pixels at 4 bits is 5 units of 1 byte; at 24 bits it is 10 units of
    // 3.
    fUnitBytes = packed ? 1 : (fHeader.bitsPerPixel + 7) / 8;
    fUnitsPerRow = packed ? (w * fHeader.bitsPerPixel + 7) / 8 : w;
    const std::int64_t stored = fUnitsPerRow * fUnitBytes * h;
    const std::int64_t left = std::max<std::int64_t>(fSize - fDataOffset, 0);
    if (!CheckPixelLimit(fProgress, w, h)) return false;
    const auto justified = CheckedMul(left, fHeader.Compressed() ? kRLEExpansion : 1);
    // For example, 10,000 bytes of run-length data justify 1,280,000 bytes plus the floor of
    // 1,048,576. When the product overflows, there is no bound to compare with and the test is
    // passed over.
    if (justified && stored > *justified + kAllocFloor)
      return Fail(iosInvalid, "the file holds " + std::to_string(left) +
                                  " bytes of pixel data, too few for " + std::to_string(w) + " × " +
                                  std::to_string(h) + " pixels");
    fWantAlpha = !fIgnoreAlpha &&
                 (fKind == pkBGRA || fKind == pkGrayAlpha || (fKind == pkIndex8 && fMapAlpha));
    try {
      fRow.assign(static_cast<std::size_t>(fUnitsPerRow * fUnitBytes), 0);
      fAlphaRow.assign(static_cast<std::size_t>(w), 255);
      // Gray and colour-mapped pictures also become 24-bit bitmaps; the bilevel kind alone keeps
      // its depth.
      if (!fBitmap.Allocate(static_cast<int>(w), static_cast<int>(h),
                            fKind == pkBilevel ? sw1g : sw24RGB))
        return ReportAllocationFailure(fProgress, w, h);
      if (fWantAlpha) fAlpha = fBitmap.AlphaChannel();
    } catch (const std::bad_alloc&) {
      return ReportAllocationFailure(fProgress, w, h);
    }
    return true;
  }

  // The bitmap row of the r-th stored row: bit 5 of the descriptor alone says that the first
  // stored row is the top one.
  int BitmapRow(int r) const {
    return (fHeader.descriptor & kTopToBottom) ? r : fHeader.height - 1 - r;
  }

  void Decode() {
    // Must follow the last change to fLut, since the index paths below read these words and not
    // the table they were made from.
    fWordLut = PaletteWords(fLut);
    fStream.SetPosition(fStart + fDataOffset);
    // The reader may go on to the end of the stream, extension area and footer included; it is the
    // row count that ends decoding.
    TChunkReader source(fStream, fSize - fDataOffset);
    const int h = fHeader.height;
    const double per = 100.0 / h;
    int done = 0;
    bool complete = true;
    for (; done < h; ++done) {
      // Leaving here is a stop by the caller, so complete stays true and no truncation is
      // reported, unlike the two exits below. In both cases done counts the finished rows.
      if (!ProgressStep(fProgress, static_cast<int>(std::trunc(done * per)))) break;
      const int y = BitmapRow(done);
      if (IndexRowsAsColours()) {
        if (!ReadIndexRowAsColours(source, y)) {
          complete = false;
          break;
        }
        continue;
      }
      // Pixels stored as the bitmap holds them are decoded in place.
      std::uint8_t* row = InPlace() ? fBitmap.ScanLine(y) : fRow.data();
      const bool read =
          fHeader.Compressed() ? ReadPackets(source, row) : source.Take(row, fRow.size());
      if (!read) {
        complete = false;
        break;
      }
      ConvertRow(y);
    }
    if (done == h) {
      FinishAlpha();
      return;
    }
    // Starts with the row that failed, which may be partly written. BitmapRow keeps the white rows
    // at the side of the picture that the file had not reached.
    for (int r = done; r < h; ++r) WhitenRow(BitmapRow(r));
    if (fAlpha != nullptr) fBitmap.SyncAlphaChannel();
    if (!complete) ReportTruncated(fProgress, done, h);
  }

  // Needs stored bytes that equal the bitmap's own layout: blue, green, red, or packed bits. Rows
  // stored right to left go through fRow, because ConvertRow has to reverse them.
  bool InPlace() const {
    return (fKind == pkBGR || fKind == pkBilevel) && !(fHeader.descriptor & kRightToLeft);
  }

  // Rows with alpha are left out because this path does not keep the indexes, which ConvertRow
  // needs to look up each pixel's alpha; mirrored rows because it writes left to right.
  bool IndexRowsAsColours() const {
    return fKind == pkIndex8 && fHeader.Compressed() && fAlpha == nullptr &&
           !(fHeader.descriptor & kRightToLeft) && fHeader.width >= 2;
  }

  // A run-length row of colour-map indexes decoded straight into its colours. Pixels but the
  // last take a 4-byte store each (the next pixel overwrites the fourth byte); the last one is
  // decoded aside.
  bool ReadIndexRowAsColours(TChunkReader& source, int y) {
    const auto w = static_cast<std::size_t>(fHeader.width);
    std::uint8_t* dst = fBitmap.ScanLine(y);
    std::uint8_t last = 0;
    // Both calls share the packet state, so a packet that spans the last two pixels is continued
    // by the second call. Stopping at w - 1 keeps the spare fourth byte of each store inside the
    // row.
    if (!ReadIndexesAsColours(source, dst, w - 1) || !ReadUnits<1>(source, &last, 1)) return false;
    std::memcpy(dst + 3 * (w - 1), &fWordLut[last], sizeof(TRGB));
    return true;
  }

  // Reads a packet header (and a run's value of unit bytes); false when the data ends.
  bool StartPacket(TChunkReader& source, std::size_t unit) {
    if (!source.Refill(1)) return false;
    const std::uint8_t h = *source.Begin();
    source.Consume(source.Begin() + 1);
    // The low seven bits hold the count less one and the top bit marks a run: 0x83 is a run of 4
    // pixels, 0x03 is 4 literal pixels. The literal bytes stay in the source for the caller to
    // take.
    fPacketLeft = static_cast<std::size_t>(h & 0x7F) + 1;
    fPacketIsRun = (h & 0x80) != 0;
    return !fPacketIsRun || source.Take(fRunValue.data(), unit);
  }

  // Tries the fast routine at packet boundaries, and otherwise goes through one packet, or the
  // part of it that fits. Since out receives 4 bytes per pixel, one byte beyond 3 * units must be
  // writable.
  bool ReadIndexesAsColours(TChunkReader& source, std::uint8_t* out, std::size_t units) {
    const TSWPaletteWords& lut = fWordLut;
    std::size_t i = 0;
    while (i < units) {
      if (fPacketLeft == 0 && WholeIndexPacketsAsColours(source, out, i, units)) continue;
      if (fPacketLeft == 0 && !StartPacket(source, 1)) return false;
      // With 10 pixels left in the packet and 4 in the row, this takes 4 and leaves 6 in
      // fPacketLeft for the next row.
      const std::size_t n = std::min(fPacketLeft, units - i);
      if (fPacketIsRun) {
        FillPaletteColour(out + 3 * i, lut[fRunValue[0]], n);
      } else {
        // Large enough, as a packet header cannot announce more than 128 pixels.
        std::array<std::uint8_t, 128> indexes;
        if (!source.Take(indexes.data(), n)) return false;
        for (std::size_t k = 0; k < n; ++k) std::memcpy(out + 3 * (i + k), &lut[indexes[k]], 4);
      }
      fPacketLeft -= n;
      i += n;
    }
    return true;
  }

  // Decodes the packets that lie whole in the reader's block and end at least eight pixels
  // before the end of the row; answers whether it made progress. Pixels are written eight a
  // step, past the packet's end into pixels that the packets after it rewrite.
  bool WholeIndexPacketsAsColours(TChunkReader& source, std::uint8_t* row, std::size_t& i,
                                  std::size_t units) {
    constexpr std::size_t kRoom = 8;
    // Keeping this many bytes ahead of the read pointer covers the longest literal packet, so the
    // loop needs no further test of the input.
    constexpr std::size_t kReach = 1 + 128 + kRoom;
    if constexpr (std::endian::native != std::endian::little) return false;
    if (!source.Refill(kReach)) return false;
    const TSWPaletteWords& lut = fWordLut;
    const std::uint8_t* in = source.Begin();
    const std::uint8_t* const end = source.End() - kReach;
    const std::size_t start = i;
    while (in <= end) {
      const std::uint8_t h = *in;
      const std::size_t n = static_cast<std::size_t>(h & 0x7F) + 1;
      // Rounding n up to a multiple of eight writes at most seven extra pixels, and the room of
      // eight also covers the fourth byte of the last store. With 99 units left, a packet of 91 is
      // taken here and one of 92 goes to the slower path.
      if (n + kRoom > units - i) break;
      std::uint8_t* out = row + i * 3;
      if (h & 0x80) {
        FillPaletteColourOctets(out, lut[in[1]], n);
        in += 2;
      } else {
        std::size_t k = 0;
        // A literal packet of 3 still copies eight colours, but the input moves on by 4 bytes and
        // i by 3, so the next packet overwrites the surplus.
        do {
          for (std::size_t b = 0; b < 8; ++b)
            std::memcpy(out + 3 * (k + b), &lut[in[1 + k + b]], 4);
          k += 8;
        } while (k < n);
        in += 1 + n;
      }
      i += n;
    }
    // Hands the position back to the reader. Without progress the caller must go through
    // StartPacket, or its loop would not end.
    source.Consume(in);
    return i != start;
  }

  template <std::size_t kUnit>
  static void Repeat(std::uint8_t* out, const std::uint8_t* value, std::size_t count) {
    if constexpr (kUnit == 1) {
      std::memset(out, value[0], count);
    } else {
      // A copy the stores cannot alias lets each pixel be one store.
      std::uint8_t pixel[kUnit];
      std::memcpy(pixel, value, kUnit);
      for (std::size_t k = 0; k < count; ++k, out += kUnit) std::memcpy(out, pixel, kUnit);
    }
  }

  // Decodes the packets that lie whole in the reader's block and end inside the row, walking
  // the block with a pointer; answers whether it made progress.
  template <std::size_t kUnit>
  static bool ReadWholePackets(TChunkReader& source, std::uint8_t* row, std::size_t& i,
                               std::size_t units) {
    // One header byte and 128 literal units: 385 bytes for 3-byte pixels. Near the end of the data
    // Refill fails and ReadUnits finishes packet by packet.
    constexpr std::size_t kLongest = 1 + 128 * kUnit;
    if (!source.Refill(kLongest)) return false;
    const std::uint8_t* in = source.Begin();
    const std::uint8_t* const end = source.End() - kLongest;
    const std::size_t start = i;
    while (in <= end) {
      const std::uint8_t h = *in;
      const std::size_t n = static_cast<std::size_t>(h & 0x7F) + 1;
      // A packet that crosses the row end stays unread, header included, so that StartPacket can
      // open it and record what is left over.
      if (n > units - i) break;
      std::uint8_t* out = row + i * kUnit;
      if (h & 0x80) {
        Repeat<kUnit>(out, in + 1, n);
        in += 1 + kUnit;
      } else {
        std::memcpy(out, in + 1, n * kUnit);
        in += 1 + n * kUnit;
      }
      i += n;
    }
    source.Consume(in);
    return i != start;
  }

  // Packets may cross row ends: what is left of one is carried to the next row.
  template <std::size_t kUnit>
  bool ReadPacketsOf(TChunkReader& source, std::uint8_t* row) {
    return ReadUnits<kUnit>(source, row, static_cast<std::size_t>(fUnitsPerRow));
  }

  // Fills exactly units units or returns false when the data ends. The fast path is tried just
  // when no packet is open, because it expects to stand on a packet header.
  template <std::size_t kUnit>
  bool ReadUnits(TChunkReader& source, std::uint8_t* row, std::size_t units) {
    std::size_t i = 0;
    while (i < units) {
      if (fPacketLeft == 0 && ReadWholePackets<kUnit>(source, row, i, units)) continue;
      if (fPacketLeft == 0 && !StartPacket(source, kUnit)) return false;
      const std::size_t n = std::min(fPacketLeft, units - i);
      std::uint8_t* out = row + i * kUnit;
      if (fPacketIsRun) {
        Repeat<kUnit>(out, fRunValue.data(), n);
      } else if (!source.Take(out, n * kUnit)) {
        return false;
      }
      fPacketLeft -= n;
      i += n;
    }
    return true;
  }

  bool ReadPackets(TChunkReader& source, std::uint8_t* row) {
    switch (fUnitBytes) {
      case 1:
        return ReadPacketsOf<1>(source, row);
      case 2:
        return ReadPacketsOf<2>(source, row);
      case 3:
        return ReadPacketsOf<3>(source, row);
      default:
        return ReadPacketsOf<4>(source, row);
    }
  }

  // Turns the stored row in fRow into bitmap row y, adding alpha and undoing right-to-left order.
  // For rows read in place there is nothing left to do.
  void ConvertRow(int y) {
    const std::uint8_t* src = fRow.data();
    const auto w = static_cast<std::size_t>(fHeader.width);
    const bool mirror = (fHeader.descriptor & kRightToLeft) != 0;
    if (InPlace()) return;
    if (fKind == pkBilevel) {
      std::uint8_t* dst = fBitmap.ScanLine(y);
      std::memset(dst, 0, (w + 7) / 8);
      // Reached for mirrored rows alone, and picks the bits from the far end. In a row of 10,
      // pixel 0 comes from bit position 9, which is mask 0x40 of byte 1. The row is cleared first
      // because bits are only set, not reset.
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t from = w - 1 - x;
        if ((src[from >> 3] >> (7 - (from & 7))) & 1)
          dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      }
      return;
    }
    auto* rgb = reinterpret_cast<TRGB*>(fBitmap.ScanLine(y));
    std::uint8_t* alpha = fAlpha != nullptr ? fAlpha->ScanLine(y) : fAlphaRow.data();
    switch (fKind) {
      case pkIndex4:
        // The high half of a byte is the left pixel: 0x3A gives index 3, then 10.
        for (std::size_t x = 0; x < w; ++x) rgb[x] = fLut[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
      case pkIndex8:
        ExpandPaletteIndexes(src, w, fWordLut, fBitmap.ScanLine(y));
        if (fAlpha != nullptr)
          for (std::size_t x = 0; x < w; ++x) alpha[x] = fLutAlpha[src[x]];
        break;
      case pkRGB15:
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint16_t v = GetU16(src + 2 * x);
          rgb[x] = TRGB{std::uint8_t((v & 31) << 3), std::uint8_t(((v >> 5) & 31) << 3),
                        std::uint8_t(((v >> 10) & 31) << 3)};
        }
        break;
      case pkGrayAlpha:
        for (std::size_t x = 0; x < w; ++x) {
          rgb[x] = TRGB{src[2 * x], src[2 * x], src[2 * x]};
          alpha[x] = src[2 * x + 1];
        }
        break;
      case pkBGR:  // mirrored
        std::memcpy(rgb, src, w * 3);
        break;
      default:
        SplitBGRARow(src, fBitmap.ScanLine(y), alpha, static_cast<int>(w));
        break;
    }
    // Colours and alpha turn together so that each pixel keeps its own opacity. Without an alpha
    // channel, alpha is the scratch row and reversing it has no effect on the picture.
    if (mirror) {
      std::reverse(rgb, rgb + w);
      std::reverse(alpha, alpha + w);
    }
    // One non-zero alpha settles the question for the whole picture, so later rows skip the scan.
    if (fAlpha == nullptr || fAnyAlpha) return;
    fAnyAlpha = fAnyAlpha || std::any_of(alpha, alpha + w, [](std::uint8_t a) { return a != 0; });
  }

  // Sets alpha to 255 as well, so missing rows show as opaque white.
  void WhitenRow(int y) {
    std::memset(fBitmap.ScanLine(y), 0xFF, static_cast<std::size_t>(fBitmap.RowLen()));
    if (fAlpha != nullptr)
      std::memset(fAlpha->ScanLine(y), 0xFF, static_cast<std::size_t>(fHeader.width));
  }

  // An alpha that is 0 everywhere was never meant as transparency.
  void FinishAlpha() {
    if (fAlpha == nullptr) return;
    if (!fAnyAlpha) {
      fBitmap.RemoveAlphaChannel(false);
      return;
    }
    // Done once after the last row has been written, as the rows were stored straight into the
    // channel's own memory.
    fBitmap.SyncAlphaChannel();
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  bool fParamsOnly;
  TProgressRec& fProgress;
  bool fIgnoreAlpha;

  std::int64_t fStart = 0;
  std::int64_t fSize = 0;
  // Relative to fStart; grows past the image ID and the colour map until it marks the first pixel
  // byte.
  std::int64_t fDataOffset = 0;
  THeader fHeader;
  TPixelKind fKind = pkBGR;
  std::array<TRGB, 256> fLut{};
  TSWPaletteWords fWordLut{};
  std::array<std::uint8_t, 256> fLutAlpha{};
  bool fMapAlpha = false;
  std::int64_t fUnitBytes = 3;
  std::int64_t fUnitsPerRow = 0;
  std::vector<std::uint8_t> fRow;
  std::vector<std::uint8_t> fAlphaRow;
  // The packet state lives here and not in the row functions because a packet may begin in one row
  // and end in another; 0 means that the next byte is a header.
  std::size_t fPacketLeft = 0;
  bool fPacketIsRun = false;
  // Holds the repeated unit of the open run, at most 4 bytes, for rows still to come.
  std::array<std::uint8_t, 4> fRunValue{};
  bool fWantAlpha = false;
  // Obtained from fBitmap and not released here. Null means that alpha is not stored, and the rows
  // then write it to fAlphaRow.
  TSWBitmap* fAlpha = nullptr;
  bool fAnyAlpha = false;
};

}  // namespace

void TGAReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress, bool IgnoreAlpha) {
  // The bad_alloc handler has to stand first: it derives from std::exception, and the general
  // handler would report a lack of memory as an I/O error.
  try {
    TTGAReader(Stream, Bitmap, IOParams, ParamsOnly, Progress, IgnoreAlpha).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "TGA: not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, std::string("TGA: ") + e.what());
  }
}

}  // namespace sw
