// The pixels of a page: its strips or tiles (or the planes of planar strips) read from the
// file, bounded by it, decompressed row by row with the predictor undone, and each stored row
// converted into its bitmap rows; JPEG strips and tiles and old-style JPEG pages through the
// JPEG adapter.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_chunk_coder.h"
#include "codecs/tiff/tiff_jpeg.h"
#include "codecs/tiff/tiff_reader.h"
#include "codecs/tiff/tiff_samples.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// Below this many bytes of pixels any page is allocated, so that a small page cut short
// still shows its rows; above it the file must hold data that could expand to them.
constexpr std::int64_t kAllocFloor = std::int64_t{1} << 20;

// How many bytes of pixels one stored byte can give at most, by compression; 0 where one
// byte can give a whole run of rows (fax, JPEG), which the pixel limit alone bounds.
std::int64_t MaxExpansion(int compression) {
  switch (compression) {
    case 1:
      return 1;
    case 32773:
      return 64;  // two bytes repeat one 128 times
    case 8:
    case 32946:
      return 1032;  // the most deflate can gain
    case 5:
      return 2731;  // a 12-bit code gives at most 4096 bytes
    default:
      return 0;
  }
}

bool IsOldJPEG(const TTIFFReaderContext& c) {
  return c.Compression == 6 || (c.JPEGInterchangeFormat != 0 && c.Compression != 5 &&
                                c.Compression != 7 && c.JPEGProc < 2);
}

TTIFFSampleLayout LayoutOf(const TTIFFReaderContext& c) {
  TTIFFSampleLayout l;
  l.Photometric = c.PhotometricInterpretation;
  l.BitsPerSample = c.BitsPerSample;
  l.SamplesPerPixel = c.SamplesPerPixel;
  l.SampleFormat = c.SampleFormat;
  l.Planar = c.PlanarConfiguration == 2 && c.SamplesPerPixel > 1 ? 2 : 1;
  l.BigEndian = !c.LittleEndian;
  l.ExtraSamples = c.ExtraSamplesCount;
  l.ExtraSampleKind = c.ExtraSamples;
  l.AlphaWanted = !c.IgnoreAlpha;
  l.Native = c.Params().NativePixelFormat;
  l.Normalize32f = c.Params().TIFF_Normalize32fImages;
  l.YCbCrSubH = c.YCbCrSubSampling[0];
  l.YCbCrSubV = c.YCbCrSubSampling[1];
  l.FromFax = c.Compression >= 2 && c.Compression <= 4;
  l.LookAtMolli = c.Software.rfind("Look@Molli v1.1", 0) == 0;
  l.ColorMap = c.ColorMap;
  l.YCbCrCoefficients = c.YCbCrCoefficients;
  l.ReferenceBlackWhite = c.ReferenceBlackWhite;
  return l;
}

// The bytes of one chunk as read, in a buffer kept from chunk to chunk: only its growth is
// allocated, and nothing is zeroed that the read overwrites.
class TChunkBytes {
 public:
  std::uint8_t* Reserve(std::size_t n) {
    if (n > fCapacity) {
      fBytes.reset();
      fCapacity = 0;
      fBytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
      fCapacity = n;
    }
    fSize = 0;
    return fBytes.get();
  }
  void SetSize(std::size_t n) { fSize = n; }
  void Clear() { fSize = 0; }
  bool Empty() const { return fSize == 0; }
  std::span<const std::uint8_t> Span() const { return {fBytes.get(), fSize}; }

 private:
  std::unique_ptr<std::uint8_t[]> fBytes;
  std::size_t fCapacity = 0, fSize = 0;
};

// Where chunk i lies in the image.
struct TChunkPlace {
  int X = 0, Y = 0;  // image position of its first pixel
  int Plane = 0;
};

class TPageReader {
 public:
  TPageReader(TTIFFReaderContext& c, TSWBitmap& bitmap)
      : c(c), fBitmap(bitmap), fProgress(c.Progress()), fLayout(LayoutOf(c)) {}

  bool Run() {
    if (!Geometry()) return false;
    if (IsOldJPEG(c)) return ReadOldJPEG();
    if (fOffsets->empty()) return Fail(iosInvalid, "the page has no strip offsets");
    if (fCounts != nullptr && !fCounts->empty() && fCounts->size() != fOffsets->size())
      return Fail(iosInvalid, std::to_string(fOffsets->size()) + (fTiled ? " tile" : " strip") +
                                  " offsets but " + std::to_string(fCounts->size()) +
                                  " byte counts");
    if (c.Compression == 7) return ReadJPEG();
    return ReadCoded();
  }

 private:
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, "TIFF: " + message);
  }

  // Strips or tiles, their size and how many there are; the bitmap's size.
  bool Geometry() {
    fTiled = c.Tiled();
    fWidth = static_cast<int>(c.ImageWidth);
    fHeight = static_cast<int>(c.ImageHeight);
    if (fTiled) {
      if (c.TileWidth > 65536 || c.TileLength > 65536)
        return Fail(iosInvalid, "tiles of " + std::to_string(c.TileWidth) + " x " +
                                    std::to_string(c.TileLength) + " pixels");
      // A tiled page without tile offsets keeps them in the strip tags.
      const bool own = !c.TileOffsets.empty();
      fOffsets = own ? &c.TileOffsets : &c.StripOffsets;
      fCounts = own ? &c.TileByteCounts : &c.StripByteCounts;
      fChunkWidth = static_cast<int>(c.TileWidth);
      fChunkHeight = static_cast<int>(c.TileLength);
      fAcross = static_cast<int>((c.ImageWidth + c.TileWidth - 1) / c.TileWidth);
      fDown = static_cast<int>((c.ImageHeight + c.TileLength - 1) / c.TileLength);
      if (c.PlanarConfiguration == 2 && c.SamplesPerPixel > 1)
        return Fail(iosUnsupported, "tiles of separate planes are not read");
    } else {
      fOffsets = &c.StripOffsets;
      fCounts = &c.StripByteCounts;
      fChunkWidth = fWidth;
      fChunkHeight = static_cast<int>(c.RowsPerStrip);
      fAcross = 1;
      fDown = static_cast<int>((c.ImageHeight + c.RowsPerStrip - 1) / c.RowsPerStrip);
    }
    fPlanes = TIFFIsPlanarLayout(fLayout) ? TIFFPlaneCount(fLayout) : 1;
    const int tile = c.Params().TIFF_GetTile;
    if (fTiled && tile >= 0) {
      if (static_cast<std::int64_t>(tile) >= std::int64_t{fAcross} * fDown)
        return Fail(iosInvalid, "no tile " + std::to_string(tile) + ": the page has " +
                                    std::to_string(std::int64_t{fAcross} * fDown) + " tiles");
      fOnlyTile = tile;
      fWidth = fChunkWidth;
      fHeight = fChunkHeight;
      c.Params().SetWidth(fWidth);
      c.Params().SetHeight(fHeight);
    }
    return true;
  }

  // Image position of chunk i (strips: per plane in turn, as the file stores them).
  TChunkPlace Place(std::int64_t i) const {
    const std::int64_t perPlane = std::int64_t{fAcross} * fDown;
    TChunkPlace p;
    p.Plane = static_cast<int>(i / perPlane);
    const std::int64_t k = i % perPlane;
    p.X = static_cast<int>(k % fAcross) * fChunkWidth;
    p.Y = static_cast<int>(k / fAcross) * fChunkHeight;
    if (fOnlyTile >= 0) p.X = p.Y = 0;
    return p;
  }

  std::int64_t FileBytes() const { return c.Stream().Size() - c.StreamBase(); }

  // The bytes of chunk i that the file holds (all of them when it has no byte counts), at
  // most limit.
  bool ReadChunk(std::size_t i, std::uint64_t limit, TChunkBytes& out) {
    out.Clear();
    if (i >= fOffsets->size()) return false;
    const std::int64_t size = FileBytes();
    const std::uint64_t offset = (*fOffsets)[i];
    if (offset >= static_cast<std::uint64_t>(size)) return false;
    std::uint64_t count = static_cast<std::uint64_t>(size) - offset;
    if (fCounts != nullptr && !fCounts->empty()) count = std::min(count, (*fCounts)[i]);
    count = std::min(count, limit);
    std::uint8_t* bytes = out.Reserve(static_cast<std::size_t>(count));
    c.Stream().SetPosition(c.StreamBase() + static_cast<std::int64_t>(offset));
    const std::int64_t got = c.Stream().Read(bytes, static_cast<std::int64_t>(count));
    out.SetSize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return true;
  }

  // Whether the chunks the file holds could give stored bytes of pixels.
  bool FileJustifies(std::int64_t stored) {
    const std::int64_t factor = MaxExpansion(c.Compression);
    if (factor == 0 || stored <= kAllocFloor) return true;
    const std::int64_t size = FileBytes();
    std::int64_t held = 0;
    for (std::size_t s = 0; s < fOffsets->size() && held < size; ++s) {
      const std::uint64_t offset = (*fOffsets)[s];
      if (offset >= static_cast<std::uint64_t>(size)) continue;
      std::uint64_t count = static_cast<std::uint64_t>(size) - offset;
      if (fCounts != nullptr && !fCounts->empty()) count = std::min(count, (*fCounts)[s]);
      held += static_cast<std::int64_t>(count);
    }
    held = std::min(held, size);
    const auto could = CheckedMul(held, factor);
    if (!could || *could >= stored) return true;
    return Fail(iosInvalid, "the file holds " + std::to_string(held) +
                                " bytes of pixel data, too few for " + std::to_string(fWidth) +
                                " x " + std::to_string(fHeight) + " pixels");
  }

  // With prefilled, the bitmap starts white; without, every pixel is written by the decode or
  // made white by Whiten after a failure, and a bitmap of the same size is reused as it is.
  bool Allocate(TSWPixelFormat format, bool alpha, bool prefilled) {
    if (!CheckPixelLimit(fProgress, fWidth, fHeight)) return false;
    try {
      const int fill = !prefilled ? -1 : format == sw32f ? 0 : 255;
      if (!fBitmap.Allocate(fWidth, fHeight, format, fill))
        return ReportAllocationFailure(fProgress, fWidth, fHeight);
      fBitmap.RemoveAlphaChannel(false);
      if (alpha) fAlpha = fBitmap.AlphaChannel();
    } catch (const std::bad_alloc&) {
      return ReportAllocationFailure(fProgress, fWidth, fHeight);
    }
    return true;
  }

  // After a failure: white (and opaque) where nothing was decoded, from row fRowsDone of the
  // strips, or from row fTileRowsDone of tile fChunk and in every tile after it.
  void Whiten() {
    const std::size_t bytesPerPixel8 = static_cast<std::size_t>(fBitmap.BitCount());
    const std::uint8_t white = fBitmap.PixelFormat() == sw32f ? 0 : 0xFF;
    auto fill = [&](int x, int y0, int y1, int w) {
      const std::size_t bytes = (static_cast<std::size_t>(w) * bytesPerPixel8 + 7) / 8;
      for (int y = y0; y < y1; ++y) {
        std::memset(Pixel(x, y), white, bytes);
        if (fAlpha != nullptr)
          std::memset(fAlpha->ScanLine(y) + x, 0xFF, static_cast<std::size_t>(w));
      }
    };
    if (!fTiled) {
      fill(0, static_cast<int>(std::min<std::int64_t>(fRowsDone, fHeight)), fHeight, fWidth);
      return;
    }
    const std::int64_t chunks = std::int64_t{fAcross} * fDown;
    for (std::int64_t k = fChunk; k < chunks; ++k) {
      const TChunkPlace place = Place(k);
      const int top = place.Y + (k == fChunk ? fTileRowsDone : 0);
      fill(place.X, std::min(top, fHeight), std::min(place.Y + fChunkHeight, fHeight),
           std::min(fChunkWidth, fWidth - place.X));
    }
  }

  bool Step(std::int64_t done, std::int64_t total) {
    return ProgressStep(fProgress, static_cast<int>(done * 100 / std::max<std::int64_t>(total, 1)));
  }

  std::uint8_t* Pixel(int x, int y) {
    return fBitmap.ScanLine(y) + static_cast<std::int64_t>(x) * fBitmap.BitCount() / 8;
  }

  // --- strips and tiles through the chunk decoders --------------------------------------
  bool ReadCoded() {
    std::string why;
    const TSWPixelFormat format = TIFFTargetFormat(fLayout, &why);
    if (format == swNull) return Fail(iosUnsupported, why);
    const TTIFFRowConverter converter(fLayout);
    const auto rowBytes = TIFFStoredRowBytes(fLayout, fChunkWidth);
    if (!rowBytes) return Fail(iosInvalid, "the row size overflows");
    fRowBytes = *rowBytes;
    fRowsPerStored = std::max(1, TIFFImageRowsPerStoredRow(fLayout));
    if (fTiled && format == sw1g && fChunkWidth % 8 != 0)
      return Fail(iosUnsupported, "bilevel tiles " + std::to_string(fChunkWidth) +
                                      " pixels wide (not a multiple of 8)");
    const auto stored = CheckedProduct({static_cast<std::int64_t>(fRowBytes), fHeight, fPlanes});
    if (!stored) return Fail(iosInvalid, "the page size overflows");
    if (!FileJustifies(*stored / fRowsPerStored)) return false;
    // One tile alone may reach below the page: its rows there are never decoded.
    if (!Allocate(format, converter.HasAlpha(), fOnlyTile >= 0)) return false;
    if (format == sw8p) {
      const std::vector<TRGB>& palette = converter.Palette();
      const int n = std::min<int>(static_cast<int>(palette.size()), fBitmap.GetPaletteLen());
      for (int i = 0; i < n; ++i) fBitmap.SetPalette(i, palette[static_cast<std::size_t>(i)]);
      fBitmap.SetPaletteUsed(n);
    }
    const bool ok = fPlanes > 1 ? ReadPlanarStrips(converter) : ReadChunky(converter);
    if (!ok && fOnlyTile < 0) Whiten();
    if (fBitmap.PixelFormat() == sw32f && TIFFFinalFormat(fLayout) != sw32f) {
      if (c.Params().TIFF_Normalize32fImages) fBitmap.Normalize();
      fBitmap.SetPixelFormat(TIFFFinalFormat(fLayout));
    } else if (fBitmap.PixelFormat() == sw32f && c.Params().TIFF_Normalize32fImages) {
      fBitmap.Normalize();
    }
    return ok;
  }

  TTIFFChunkCoding Coding(int samples, int storedRows) const {
    TTIFFChunkCoding coding;
    coding.Compression = c.Compression;
    coding.FillOrder = c.FillOrder;
    coding.T4Options = c.T4Options;
    coding.T6Options = c.T6Options;
    coding.Predictor = c.Predictor;
    coding.BitsPerSample = c.BitsPerSample;
    coding.SamplesPerPixel = samples;
    coding.SampleFormat = c.SampleFormat;
    coding.BigEndian = !c.LittleEndian;
    coding.Width = fChunkWidth;
    coding.RowBytes = fRowBytes;
    coding.Rows = storedRows;
    // The codes' black runs are the set bits as stored, whatever the photometric says of them
    // (libtiff codes a black-is-zero page the same way).
    coding.FaxBlackIsSet = true;
    return coding;
  }

  int StoredRowsOf(int chunkY) const {
    const int rows = std::min(fChunkHeight, std::max(0, static_cast<int>(c.ImageHeight) - chunkY));
    return (rows + fRowsPerStored - 1) / fRowsPerStored;
  }

  std::unique_ptr<TTIFFChunkDecoder> Decoder(std::size_t chunk, int samples, int storedRows,
                                             TChunkBytes& data) {
    // Uncompressed data need no more than their rows.
    const std::uint64_t limit =
        c.Compression == 1 ? fRowBytes * static_cast<std::uint64_t>(storedRows) : ~std::uint64_t{0};
    if (!ReadChunk(chunk, limit, data)) return nullptr;
    return MakeTIFFChunkDecoder(Coding(samples, storedRows), data.Span());
  }

  // The reason a decoder stopped, as the page's failure; rows decoded so far stay.
  bool DecoderFailed(const TTIFFChunkDecoder& decoder, std::size_t chunk, std::int64_t rowsDone) {
    const TSWIOError& e = decoder.Error();
    if (e.Status == iosTruncated || e.Status == iosOk) {
      if (!fTiled) return ReportTruncated(fProgress, rowsDone, c.ImageHeight);
      return Fail(iosTruncated, "tile " + std::to_string(chunk) + " is cut short");
    }
    return Fail(e.Status, std::string(fTiled ? "tile " : "strip ") + std::to_string(chunk) + ": " +
                              (e.Message.empty() ? IOStatusName(e.Status) : e.Message));
  }

  bool MissingChunk(std::size_t chunk, std::int64_t rowsDone) {
    if (!fTiled) return ReportTruncated(fProgress, rowsDone, c.ImageHeight);
    return Fail(iosTruncated, "tile " + std::to_string(chunk) + " is missing or outside the file");
  }

  bool ReadChunky(const TTIFFRowConverter& converter) {
    TChunkBytes data;
    std::vector<std::uint8_t> row(fRowBytes);
    std::vector<std::uint8_t*> dst(static_cast<std::size_t>(fRowsPerStored));
    std::vector<std::uint8_t*> alpha(static_cast<std::size_t>(fRowsPerStored));
    const std::int64_t chunks = fOnlyTile >= 0 ? 1 : std::int64_t{fAcross} * fDown;
    std::int64_t rowsDone = 0;
    for (std::int64_t n = 0; n < chunks; ++n) {
      const std::size_t chunk = static_cast<std::size_t>(fOnlyTile >= 0 ? fOnlyTile : n);
      const TChunkPlace place = Place(static_cast<std::int64_t>(chunk));
      fChunk = n;
      fTileRowsDone = 0;
      const int imageY =
          fOnlyTile >= 0
              ? static_cast<int>(chunk / static_cast<std::size_t>(fAcross)) * fChunkHeight
              : place.Y;
      const int storedRows = StoredRowsOf(imageY);
      const auto decoder = Decoder(chunk, fLayout.SamplesPerPixel, storedRows, data);
      if (!decoder) {
        if (chunk < fOffsets->size() &&
            (*fOffsets)[chunk] < static_cast<std::uint64_t>(FileBytes()))
          return Fail(iosUnsupported,
                      "compression " + std::to_string(c.Compression) + " is not read");
        return MissingChunk(chunk, rowsDone);
      }
      const int width = std::min(fChunkWidth, fWidth - place.X);
      // Rows that fill their bitmap rows whole are decoded there and converted in place.
      const bool inPlace = converter.ConvertsInPlace() && width == fChunkWidth;
      for (int r = 0; r < storedRows; ++r) {
        const int y0 = place.Y + r * fRowsPerStored;
        if (y0 >= fHeight) break;
        if (inPlace) {
          std::uint8_t* target = Pixel(place.X, y0);
          if (!decoder->NextRow({target, fRowBytes}))
            return DecoderFailed(*decoder, chunk, rowsDone);
          converter.ConvertInPlace(target, width);
        } else {
          if (!decoder->NextRow(row)) return DecoderFailed(*decoder, chunk, rowsDone);
          for (int i = 0; i < fRowsPerStored; ++i) {
            const int y = y0 + i;
            dst[static_cast<std::size_t>(i)] = y < fHeight ? Pixel(place.X, y) : nullptr;
            alpha[static_cast<std::size_t>(i)] =
                y < fHeight && fAlpha != nullptr ? fAlpha->ScanLine(y) + place.X : nullptr;
          }
          converter.ConvertRow(row, dst, alpha, width);
        }
        fTileRowsDone = (r + 1) * fRowsPerStored;
        if (!fTiled) {
          rowsDone = std::min<std::int64_t>(y0 + fRowsPerStored, fHeight);
          fRowsDone = rowsDone;
          if (!Step(rowsDone, fHeight)) return false;
        }
      }
      if (fTiled && !Step(n + 1, chunks)) return false;
    }
    return true;
  }

  // Planar strips: one decoder per plane for the same rows, the planes converted together.
  bool ReadPlanarStrips(const TTIFFRowConverter& converter) {
    const auto planes = static_cast<std::size_t>(fPlanes);
    std::vector<TChunkBytes> data(planes);
    std::vector<std::vector<std::uint8_t>> rows(planes, std::vector<std::uint8_t>(fRowBytes));
    std::vector<std::span<const std::uint8_t>> spans(planes);
    std::vector<std::unique_ptr<TTIFFChunkDecoder>> decoders(planes);
    const std::size_t perPlane = static_cast<std::size_t>(fDown);
    std::int64_t rowsDone = 0;
    for (std::size_t strip = 0; strip < perPlane; ++strip) {
      const int y0 = static_cast<int>(strip) * fChunkHeight;
      const int storedRows = StoredRowsOf(y0);
      for (std::size_t p = 0; p < planes; ++p) {
        const std::size_t chunk = p * perPlane + strip;
        decoders[p] = Decoder(chunk, 1, storedRows, data[p]);
        if (!decoders[p]) {
          if (chunk < fOffsets->size() &&
              (*fOffsets)[chunk] < static_cast<std::uint64_t>(FileBytes()))
            return Fail(iosUnsupported,
                        "compression " + std::to_string(c.Compression) + " is not read");
          return MissingChunk(chunk, rowsDone);
        }
        spans[p] = rows[p];
      }
      for (int r = 0; r < storedRows; ++r) {
        const int y = y0 + r;
        if (y >= fHeight) break;
        for (std::size_t p = 0; p < planes; ++p)
          if (!decoders[p]->NextRow(rows[p]))
            return DecoderFailed(*decoders[p], p * perPlane + strip, rowsDone);
        converter.ConvertPlanarRow(spans, Pixel(0, y),
                                   fAlpha != nullptr ? fAlpha->ScanLine(y) : nullptr, fWidth);
        rowsDone = y + 1;
        fRowsDone = rowsDone;
        if (!Step(rowsDone, fHeight)) return false;
      }
    }
    return true;
  }

  // --- JPEG -----------------------------------------------------------------------------
  TSWPixelFormat JPEGFormat() const {
    const bool native = c.Params().NativePixelFormat;
    if (c.PhotometricInterpretation <= 1 && c.SamplesPerPixel == 1) return native ? sw8g : sw24RGB;
    if (c.PhotometricInterpretation == 5 && c.SamplesPerPixel == 4)
      return native ? swCMYK : sw24RGB;
    return sw24RGB;
  }

  // Copies a decoded piece to the bitmap at (x, y), clipped to both; *width x *height are
  // the pixels placed.
  bool CopyPiece(TSWBitmap& piece, int x, int y, int maxWidth, int maxHeight, int* width = nullptr,
                 int* height = nullptr) {
    TSWBitmap* source = &piece;
    std::unique_ptr<TSWBitmap> converted;
    if (piece.PixelFormat() != fBitmap.PixelFormat()) {
      converted = ConvertedCopy(piece, fBitmap.PixelFormat());
      if (!converted) return ReportAllocationFailure(fProgress, piece.Width(), piece.Height());
      source = converted.get();
    }
    const int w = std::min({source->Width(), maxWidth, fWidth - x});
    const int h = std::min({source->Height(), maxHeight, fHeight - y});
    const std::size_t bytes =
        static_cast<std::size_t>(w) * static_cast<std::size_t>(fBitmap.BitCount()) / 8;
    for (int r = 0; r < h; ++r) std::memcpy(Pixel(x, y + r), source->ScanLine(r), bytes);
    if (width != nullptr) *width = std::max(w, 0);
    if (height != nullptr) *height = std::max(h, 0);
    return true;
  }

  // White where a chunk at (x, y) left its part of the page unwritten: right of the
  // width x height pixels it gave and below them.
  void WhitenBeside(int x, int y, int width, int height) {
    const int w = std::min(fChunkWidth, fWidth - x), h = std::min(fChunkHeight, fHeight - y);
    const std::size_t pixel = static_cast<std::size_t>(fBitmap.BitCount()) / 8;
    width = std::clamp(width, 0, w);
    height = std::clamp(height, 0, h);
    for (int r = 0; r < h; ++r) {
      const int from = r < height ? width : 0;
      if (from < w)
        std::memset(Pixel(x + from, y + r), 0xFF, static_cast<std::size_t>(w - from) * pixel);
    }
  }

  // The page is not filled first (a reused bitmap is not even touched): each chunk whitens
  // what its stream left out, and a failure whitens the chunks from the one that failed on.
  bool ReadJPEG() {
    if (!Allocate(JPEGFormat(), false, fOnlyTile >= 0)) return false;
    const bool ok = ReadJPEGChunks();
    if (!ok && fOnlyTile < 0) Whiten();
    return ok;
  }

  bool ReadJPEGChunks() {
    TChunkBytes data;
    TTIFFJPEGDecoder decoder(c.JPEGTables, c.PhotometricInterpretation);
    TSWBitmap piece;
    const std::int64_t chunks = fOnlyTile >= 0 ? 1 : std::int64_t{fAcross} * fDown;
    for (std::int64_t n = 0; n < chunks; ++n) {
      const std::size_t chunk = static_cast<std::size_t>(fOnlyTile >= 0 ? fOnlyTile : n);
      const TChunkPlace place = Place(static_cast<std::int64_t>(chunk));
      fChunk = n;
      fTileRowsDone = 0;
      fRowsDone = place.Y;
      if (!ReadChunk(chunk, ~std::uint64_t{0}, data) || data.Empty())
        return MissingChunk(chunk, place.Y);
      TSWIOError err;
      if (!decoder.Decode(data.Span(), fBitmap, place.X, place.Y, fChunkWidth, fChunkHeight, piece,
                          err)) {
        if (!fTiled && err.Status == iosTruncated)
          return ReportTruncated(fProgress, place.Y, c.ImageHeight);
        return Fail(
            err.Failed() ? err.Status : iosInvalid,
            std::string(fTiled ? "tile " : "strip ") + std::to_string(chunk) + ": " + err.Message);
      }
      int width = decoder.PageWidth(), height = decoder.PageHeight();
      if (!piece.IsEmpty() &&
          !CopyPiece(piece, place.X, place.Y, fChunkWidth, fChunkHeight, &width, &height))
        return false;
      if (fOnlyTile < 0) WhitenBeside(place.X, place.Y, width, height);
      fRowsDone = place.Y + fChunkHeight;
      fTileRowsDone = fChunkHeight;
      if (!Step(n + 1, chunks)) return false;
    }
    return true;
  }

  bool ReadOldJPEG() {
    TOldJPEGTags t;
    t.JPEGProc = c.JPEGProc;
    t.InterchangeFormat = c.JPEGInterchangeFormat;
    t.InterchangeFormatLength = c.JPEGInterchangeFormatLength;
    t.StripOffsets = c.StripOffsets;
    t.StripByteCounts = c.StripByteCounts;
    t.TileOffsets = c.TileOffsets;
    t.TileByteCounts = c.TileByteCounts;
    for (std::int64_t v : c.JPEGQTables)
      t.QTables.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)));
    for (std::int64_t v : c.JPEGDCTables)
      t.DCTables.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)));
    for (std::int64_t v : c.JPEGACTables)
      t.ACTables.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)));
    t.Width = static_cast<int>(c.ImageWidth);
    t.Height = static_cast<int>(c.ImageHeight);
    t.RowsPerStrip = static_cast<int>(c.RowsPerStrip);
    const std::int64_t size = FileBytes();
    const TOldJPEGReader read = [&](std::uint64_t offset, std::uint64_t length) {
      std::vector<std::uint8_t> out;
      if (offset >= static_cast<std::uint64_t>(size)) return out;
      length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(size) - offset);
      out.resize(static_cast<std::size_t>(length));
      c.Stream().SetPosition(c.StreamBase() + static_cast<std::int64_t>(offset));
      const std::int64_t got = c.Stream().Read(out.data(), static_cast<std::int64_t>(length));
      out.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
      return out;
    };
    fWidth = static_cast<int>(c.ImageWidth);
    fHeight = static_cast<int>(c.ImageHeight);
    if (!Allocate(sw24RGB, false, true)) return false;
    // Old-style streams carry their own colour space: taken as YCbCr unless the page is RGB.
    const int photometric = c.PhotometricInterpretation == 2 ? 6 : c.PhotometricInterpretation;
    if (OldJPEGPerStrip(t)) {
      TTIFFJPEGDecoder decoder({}, photometric);
      TSWBitmap piece;
      for (std::size_t s = 0; s < t.StripOffsets.size(); ++s) {
        const int y = static_cast<int>(std::min<std::int64_t>(
            std::int64_t{t.RowsPerStrip} * static_cast<std::int64_t>(s), fHeight));
        if (y >= fHeight) break;
        const std::vector<std::uint8_t> stream = OldJPEGStripStream(t, s, read);
        if (stream.empty()) return ReportTruncated(fProgress, y, fHeight);
        TSWIOError err;
        if (!decoder.Decode(stream, fBitmap, 0, y, fWidth, t.RowsPerStrip, piece, err))
          return Fail(err.Failed() ? err.Status : iosInvalid,
                      "old-style JPEG strip " + std::to_string(s) + ": " + err.Message);
        if (!piece.IsEmpty() && !CopyPiece(piece, 0, y, fWidth, t.RowsPerStrip)) return false;
        if (!Step(static_cast<std::int64_t>(s) + 1,
                  static_cast<std::int64_t>(t.StripOffsets.size())))
          return false;
      }
      return true;
    }
    TSWIOError err;
    const std::optional<std::vector<std::uint8_t>> stream = OldJPEGPageStream(t, read, err);
    if (!stream)
      return Fail(err.Failed() ? err.Status : iosInvalid, "old-style JPEG: " + err.Message);
    TSWBitmap piece;
    if (!DecodeTIFFJPEGChunk(*stream, {}, photometric, piece, err))
      return Fail(err.Failed() ? err.Status : iosInvalid, "old-style JPEG: " + err.Message);
    return CopyPiece(piece, 0, 0, fWidth, fHeight);
  }

  TTIFFReaderContext& c;
  TSWBitmap& fBitmap;
  TProgressRec& fProgress;
  TTIFFSampleLayout fLayout;
  TSWBitmap* fAlpha = nullptr;
  bool fTiled = false;
  const std::vector<std::uint64_t>* fOffsets = nullptr;
  const std::vector<std::uint64_t>* fCounts = nullptr;
  int fWidth = 0, fHeight = 0;
  int fChunkWidth = 0, fChunkHeight = 0;
  int fAcross = 1, fDown = 1, fPlanes = 1;
  int fOnlyTile = -1;
  // How far the decode came: rows of the strips, or the tile being read and its rows done.
  std::int64_t fRowsDone = 0;
  std::int64_t fChunk = 0;
  int fTileRowsDone = 0;
  std::size_t fRowBytes = 0;
  int fRowsPerStored = 1;
};

}  // namespace

bool ReadTIFFPixels(TTIFFReaderContext& context, TSWBitmap& bitmap) {
  return TPageReader(context, bitmap).Run();
}

}  // namespace sw
