/*
 * Moves JPEG data between TIFF strips or tiles and bitmaps by way of the JPEG codec, and assembles
 * streams for old-style JPEG pages. TTIFFJPEGDecoder keeps one engine across chunks and lets
 * decoded rows go straight into a 24-bit page through TPageRows, or else into a separate piece.
 * EncodeTIFFJPEGChunk takes its colour space from TIFFJPEGLayoutFor, so that tags and stream
 * agree. For old-style pages, OldJPEGPerStrip tells whether to ask OldJPEGStripStream for each
 * strip or OldJPEGPageStream for a single stream; both fetch bytes only through the caller's
 * reader. Each codec call gets its own abort flag, which is turned into a return value and err.
 */
#include "codecs/tiff/tiff_jpeg.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "imageio/progress.h"
#include "imageio/row_sink.h"
#include "platform/stream.h"

namespace sw {

namespace {

// What one old-style stream may take: the pieces come from tag values, which a hostile file
// sets at will; the reader's short answers bound the rest.
constexpr std::uint64_t kMaxOldJPEGPiece = std::uint64_t{1} << 30;
// The end-of-image scan fetches the file in steps of this size, as it does not know the stream's
// length beforehand.
constexpr std::size_t kScanBlock = 65536;

void SwapRedBlue(TSWBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 3) std::swap(p[0], p[2]);
  }
}

// Expects four bytes per pixel, so it may be called on swCMYK bitmaps only; an ink value of 0
// becomes 255 and back.
void InvertAll(TSWBitmap& bmp) {
  const auto bytes = static_cast<std::size_t>(bmp.Width()) * 4;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
  }
}

void Append(std::vector<std::uint8_t>& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}

void AppendMarker(std::vector<std::uint8_t>& out, int marker, std::span<const std::uint8_t> body) {
  // A segment's length field counts its own two bytes but not the marker: the 65-byte quantisation
  // body below is announced as 67, 00 43. The field has 16 bits, so a body may hold at most 65533
  // bytes.
  const std::size_t length = body.size() + 2;
  Append(out, {0xFF, marker, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)});
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> ReadPiece(const TOldJPEGReader& read, std::uint64_t offset,
                                    std::uint64_t length) {
  return read(offset, std::min(length, kMaxOldJPEGPiece));
}

// The baseline stream made of the JPEGQTables, JPEGDCTables and JPEGACTables pieces and the
// first tile's entropy-coded data.
std::optional<std::vector<std::uint8_t>> BuildFromTables(const TOldJPEGTags& t,
                                                         const TOldJPEGReader& read,
                                                         TSWIOError& err) {
  std::vector<std::uint8_t> s;
  Append(s, {0xFF, 0xD8});
  const std::uint8_t jfif[] = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};
  AppendMarker(s, 0xE0, jfif);
  int components = 0;
  // The number of components is the number of usable quantisation tables: the loop stops at the
  // first zero offset and after four. Component i then uses quantisation table i and Huffman
  // tables i throughout the stream.
  for (std::size_t i = 0; i < t.QTables.size() && i < 4 && t.QTables[i] > 0; ++i) {
    const std::vector<std::uint8_t> q = ReadPiece(read, t.QTables[i], 64);
    if (q.size() < 64) {
      err = {iosTruncated, "the JPEG quantisation table lies past the end of the file"};
      return std::nullopt;
    }
    // The byte before the 64 table values has the precision in its high half, 0 for 8-bit values,
    // and the table number in its low half.
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(i)};
    body.insert(body.end(), q.begin(), q.end());
    AppendMarker(s, 0xDB, body);
    ++components;
  }
  // The frame header stores both sizes in 16 bits, so a larger one would be cut to its low bits
  // without this check.
  if (t.Width <= 0 || t.Height <= 0 || t.Width > 65535 || t.Height > 65535) {
    err = {iosInvalid, "the image size does not fit a JPEG frame"};
    return std::nullopt;
  }
  std::vector<std::uint8_t> sof{8,
                                static_cast<std::uint8_t>(t.Height >> 8),
                                static_cast<std::uint8_t>(t.Height),
                                static_cast<std::uint8_t>(t.Width >> 8),
                                static_cast<std::uint8_t>(t.Width),
                                static_cast<std::uint8_t>(components)};
  // Component numbers start at 1, while table numbers start at 0. 0x11 means a sampling factor of
  // 1 in both directions, so no component is subsampled.
  for (int i = 0; i < components; ++i) Append(sof, {i + 1, 0x11, i});
  AppendMarker(s, 0xC0, sof);
  for (int i = 0; i < components; ++i) {
    for (int cls = 0; cls < 2; ++cls) {
      const std::vector<std::uint64_t>& offsets = cls == 0 ? t.DCTables : t.ACTables;
      if (static_cast<std::size_t>(i) >= offsets.size()) {
        err = {iosInvalid, "a JPEG Huffman table is missing"};
        return std::nullopt;
      }
      std::vector<std::uint8_t> counts = ReadPiece(read, offsets[i], 16);
      if (counts.size() < 16) {
        err = {iosTruncated, "the JPEG Huffman table lies past the end of the file"};
        return std::nullopt;
      }
      // The 16 bytes give the number of codes of each length from 1 to 16 bits. Their sum is the
      // number of symbol bytes that follow directly, so the second read starts at the offset plus
      // 16.
      int total = 0;
      for (std::uint8_t c : counts) total += c;
      const std::vector<std::uint8_t> values =
          ReadPiece(read, offsets[i] + 16, static_cast<std::uint64_t>(total));
      if (values.size() < static_cast<std::size_t>(total) || total > 256) {
        err = {iosInvalid, "a JPEG Huffman table is cut short"};
        return std::nullopt;
      }
      // Class in the high half, table number in the low half: the AC table of the second component
      // gets 0x11.
      std::vector<std::uint8_t> body{static_cast<std::uint8_t>(cls << 4 | i)};
      body.insert(body.end(), counts.begin(), counts.end());
      body.insert(body.end(), values.begin(), values.end());
      AppendMarker(s, 0xC4, body);
    }
  }
  std::vector<std::uint8_t> sos{static_cast<std::uint8_t>(components)};
  for (int i = 0; i < components; ++i) Append(sos, {i + 1, i << 4 | i});
  // The scan covers all coefficients, 0 to 63, without successive approximation, as a baseline
  // scan must.
  Append(sos, {0, 63, 0});
  AppendMarker(s, 0xDA, sos);
  const std::uint64_t count = t.TileByteCounts.empty() ? 0 : t.TileByteCounts[0];
  // TileOffsets must not be empty here; OldJPEGPageStream checks that before it calls. A missing
  // byte count is taken as 0, which leaves the scan without data.
  const std::vector<std::uint8_t> data = ReadPiece(read, t.TileOffsets[0], count);
  s.insert(s.end(), data.begin(), data.end());
  Append(s, {0xFF, 0xD9});
  return s;
}

// From start, the bytes up to and including the end-of-image marker, stepping over every
// marker segment by its length.
std::optional<std::vector<std::uint8_t>> ScanToEndOfImage(std::uint64_t start,
                                                          const TOldJPEGReader& read,
                                                          TSWIOError& err) {
  std::vector<std::uint8_t> s;
  std::size_t pos = 0;
  bool ended = false;
  // Grows s block by block until it holds n bytes. It answers false once the reader has nothing
  // more or the size limit is reached, and either ends the scan without an image.
  const auto need = [&](std::size_t n) {
    while (!ended && s.size() < n) {
      if (s.size() >= kMaxOldJPEGPiece) return false;
      const std::vector<std::uint8_t> more = read(start + s.size(), kScanBlock);
      if (more.empty()) ended = true;
      s.insert(s.end(), more.begin(), more.end());
    }
    return s.size() >= n;
  };
  while (need(pos + 2)) {
    if (s[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const int m = s[pos + 1];
    if (m == 0xD9) {
      s.resize(pos + 2);
      return s;
    }
    // These markers carry a length, so the walk jumps over their content, where an FF D9 (in an
    // embedded thumbnail, say) must not count as the end. FF C4 00 1F moves pos on by 2 + 31 = 33
    // bytes. After the scan header, FF DA, the entropy-coded data are walked byte by byte.
    if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
      if (!need(pos + 4)) break;
      pos += 2 + (static_cast<std::size_t>(s[pos + 2]) << 8 | s[pos + 3]);
    } else {
      // Markers without a length, such as restart markers and start of image, and the stuffed FF
      // 00 land here. A single step suffices, and after a fill byte, FF FF, it lets the second FF
      // begin the real marker.
      ++pos;
    }
  }
  err = {iosTruncated, "the old-style JPEG stream has no end of image"};
  return std::nullopt;
}

}  // namespace

namespace {

// Rows of a 24-bit chunk copied into the page as the decompressor hands them out.
class TPageRows final : public TRowSink {
 public:
  TPageRows(TSWBitmap& page, int x, int y, int maxWidth, int maxHeight)
      : fPage(page), fX(x), fY(y), fMaxWidth(maxWidth), fMaxHeight(maxHeight) {}

  bool BeginRows(int width, int height) override {
    // The narrowest of chunk, caller's limit and room on the page wins: a 64-pixel tile at x = 64
    // on a page 100 wide gives 36 pixels, 108 bytes a row. A chunk wholly outside the page gives 0
    // instead of a negative size.
    fBytes =
        3 * static_cast<std::size_t>(std::max(0, std::min({width, fMaxWidth, fPage.Width() - fX})));
    fRows = std::max(0, std::min({height, fMaxHeight, fPage.Height() - fY}));
    fTaken = true;
    return true;
  }

  void TakeRows(const std::uint8_t* const* rows, int count) override {
    // fDone carries on from call to call, so rows have to arrive from top to bottom. Those past
    // the clipped height are dropped.
    for (int i = 0; i < count && fDone < fRows; ++i, ++fDone)
      std::memcpy(Target(fDone), rows[i], fBytes);
  }

  bool Taken() const { return fTaken; }
  int Width() const { return static_cast<int>(fBytes / 3); }
  int Done() const { return fDone; }

  // Only rows already copied are reset, and only across the clipped width, so neighbouring tiles
  // keep their pixels.
  void Whiten() {
    for (int r = 0; r < fDone; ++r) std::memset(Target(r), 0xFF, fBytes);
  }

 private:
  std::uint8_t* Target(int row) {
    return fPage.ScanLine(fY + row) + static_cast<std::size_t>(fX) * 3;
  }

  TSWBitmap& fPage;
  int fX, fY, fMaxWidth, fMaxHeight;
  std::size_t fBytes = 0;
  int fRows = 0, fDone = 0;
  bool fTaken = false;
};

}  // namespace

// The tables are held as a view, not copied: the caller's bytes must outlive the decoder.
TTIFFJPEGDecoder::TTIFFJPEGDecoder(std::span<const std::uint8_t> tables, int photometric)
    : fTables(tables), fPhotometric(photometric) {}

// Defined here because the header only forward-declares TSWGenericJPEG, and unique_ptr needs the
// complete type to delete it.
TTIFFJPEGDecoder::~TTIFFJPEGDecoder() = default;

bool TTIFFJPEGDecoder::Decode(std::span<const std::uint8_t> chunk, TSWBitmap& page, int x, int y,
                              int maxWidth, int maxHeight, TSWBitmap& piece, TSWIOError& err) {
  TSpanStream stream(chunk);
  TSpanStream tableStream(fTables);
  TJPEGReadOptions options;
  options.TableStream = fTables.empty() ? nullptr : &tableStream;
  options.KeepEngine = &fEngine;
  options.NativePixelFormat = true;
  options.ReadICC = false;
  options.ApplyCMS = false;
  options.ReadMetadata = false;
  // RGB data kept as stored: the library's guess for three unmarked components is YCbCr.
  options.Raw = fPhotometric == 2;
  TIOParams params;
  std::atomic<bool> aborting{false};
  // Cleared before decoding, so that a failure or a chunk delivered in piece does not leave the
  // previous chunk's size behind.
  fPageWidth = fPageHeight = 0;
  TPageRows rows(page, x, y, maxWidth, maxHeight);
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &err;
  // Direct delivery needs a page with the same three-byte pixels as the rows. Without the sink the
  // image arrives in piece.
  if (page.PixelFormat() == sw24RGB && !page.IsEmpty()) progress.Rows = &rows;
  JPEGReadStream(stream, piece, params, progress, options);
  if (aborting.load()) {
    // The rows are copied while decoding is still going on, so a late error can leave part of the
    // chunk on the page.
    if (rows.Taken()) rows.Whiten();
    if (!err.Failed()) err = {iosInvalid, "the JPEG data could not be decoded"};
    return false;
  }
  if (rows.Taken()) {
    piece.Clear();
    fPageWidth = rows.Width();
    fPageHeight = rows.Done();
    return true;
  }
  if (fPhotometric == 2 && piece.PixelFormat() == sw24RGB && params.JPEG_ColorSpace == ioJPEG_YCbCr)
    SwapRedBlue(piece);
  // TIFF keeps ink values; the bitmap keeps them inverted.
  if (piece.PixelFormat() == swCMYK) InvertAll(piece);
  return true;
}

bool DecodeTIFFJPEGChunk(std::span<const std::uint8_t> chunk, std::span<const std::uint8_t> tables,
                         int photometric, TSWBitmap& out, TSWIOError& err) {
  TSWBitmap none;
  // The empty page keeps the row sink out of use, so the image lands in out. The decoder lives for
  // this call only, and its engine is not reused.
  return TTIFFJPEGDecoder(tables, photometric).Decode(chunk, none, 0, 0, 0, 0, out, err);
}

TTIFFJPEGLayout TIFFJPEGLayoutFor(const TSWBitmap& bmp, int jpegColorSpace) {
  // A gray bitmap asked for as YCbCr gets one component, since its colour channels would carry
  // nothing. An explicit RGB or CMYK request is kept even for gray, and values not named here fall
  // to YCbCr with 2×2 sampling.
  const TSWPixelFormat f = bmp.PixelFormat();
  if (jpegColorSpace == ioJPEG_GRAYLEV ||
      ((f == sw8g || f == sw1g || f == sw16g) && jpegColorSpace == ioJPEG_YCbCr))
    return {1, 1, 1, 1};
  if (jpegColorSpace == ioJPEG_RGB) return {2, 3, 1, 1};
  if (jpegColorSpace == ioJPEG_CMYK) return {5, 4, 1, 1};
  return {6, 3, 2, 2};
}

std::vector<std::uint8_t> EncodeTIFFJPEGChunk(const TSWBitmap& bmp, int quality, int jpegColorSpace,
                                              TSWIOError& err) {
  const TTIFFJPEGLayout layout = TIFFJPEGLayoutFor(bmp, jpegColorSpace);
  TIOParams params;
  params.JPEG_Quality = std::clamp(quality, 1, 100);
  // Derived from the layout rather than from the argument: an sw8g bitmap with ioJPEG_YCbCr has
  // photometric 1 and must become a one-component stream, or the tags would contradict it.
  params.JPEG_ColorSpace = layout.Photometric == 1   ? ioJPEG_GRAYLEV
                           : layout.Photometric == 2 ? ioJPEG_RGB
                           : layout.Photometric == 5 ? ioJPEG_CMYK
                                                     : ioJPEG_YCbCr;
  params.JPEG_CromaSubsampling = ioJPEG_HIGH;
  // The writer flattens alpha in place (and restores it): it works on a copy then.
  TSWBitmap copy;
  copy.AssignEx(bmp, /*AssignParams=*/false);
  TMemoryStream stream;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &err;
  JPEGWriteStream(stream, copy, params, progress);
  if (aborting.load()) {
    // An empty answer means failure, and err then always carries a reason, the codec's own when it
    // gave one.
    if (!err.Failed()) err = {iosInvalid, "the JPEG data could not be encoded"};
    return {};
  }
  return stream.TakeBytes();
}

bool OldJPEGPerStrip(const TOldJPEGTags& t) {
  return !t.StripByteCounts.empty() && !t.StripOffsets.empty();
}

std::vector<std::uint8_t> OldJPEGStripStream(const TOldJPEGTags& t, std::size_t strip,
                                             const TOldJPEGReader& read) {
  if (strip >= t.StripOffsets.size()) return {};
  // A strip without a byte count is treated as empty, like one whose count is 0.
  const std::uint64_t count = strip < t.StripByteCounts.size() ? t.StripByteCounts[strip] : 0;
  if (count == 0) return {};
  std::vector<std::uint8_t> s;
  if (t.InterchangeFormat > 0 && t.InterchangeFormatLength > 0)
    s = ReadPiece(read, t.InterchangeFormat, t.InterchangeFormatLength);
  // A header that already holds the first strip's data (its length reaching into the strip)
  // is the whole stream of that strip.
  const std::uint64_t offset = t.StripOffsets[strip];
  // With the header at 8, 600 bytes long, and the strip at 400, the header ends at 608 and holds
  // strip data already; appending would repeat them. With 392 bytes it ends exactly at 400, and
  // the strip is appended as usual.
  if (strip == 0 && t.InterchangeFormat <= offset &&
      t.InterchangeFormat + t.InterchangeFormatLength > offset && !s.empty())
    return s;
  const std::vector<std::uint8_t> data = ReadPiece(read, offset, count);
  s.insert(s.end(), data.begin(), data.end());
  return s;
}

std::optional<std::vector<std::uint8_t>> OldJPEGPageStream(const TOldJPEGTags& t,
                                                           const TOldJPEGReader& read,
                                                           TSWIOError& err) {
  if (t.JPEGProc >= 2) {
    err = {iosUnsupported, "lossless old-style JPEG is not decoded"};
    return std::nullopt;
  }
  // Tables are used only when there is neither an interchange stream nor a strip. An offset of 0
  // counts as absent, and the checks on the first elements give BuildFromTables at least one
  // component and a tile to read.
  if (t.InterchangeFormat == 0 && t.StripOffsets.empty() && !t.TileOffsets.empty() &&
      !t.QTables.empty() && t.QTables[0] > 0 && !t.DCTables.empty() && t.DCTables[0] > 0 &&
      !t.ACTables.empty() && t.ACTables[0] > 0)
    return BuildFromTables(t, read, err);
  // The interchange offset takes precedence; the first strip serves only when that is 0.
  std::uint64_t start = t.InterchangeFormat;
  if (start == 0 && !t.StripOffsets.empty()) start = t.StripOffsets[0];
  if (start == 0) {
    err = {iosInvalid, "the old-style JPEG page has no JPEG stream"};
    return std::nullopt;
  }
  return ScanToEndOfImage(start, read, err);
}

}  // namespace sw
