// TTIFFReaderContext: the header, the choice of the page and its sub-directories, the tags of
// the page decoded and handed to the parameters, then the pixels.

#include <algorithm>
#include <cmath>
#include <limits>

#include "codecs/tiff/tiff_reader.h"
#include "imageio/exif.h"
#include "imageio/exif_orientation.h"
#include "platform/checked_size.h"

namespace sw {

using namespace tiff;

namespace {

// Reads one page of a TIFF in a fixed order. ReadStream takes the header, SelectDirectory settles
// which directory MainIFD holds, DecodeTags turns its tags into the context's fields, FillParams
// hands those to the parameters, and ReadTIFFPixels works from the same context. Each step relies
// on what the one before left in the context, so the order cannot change. Many out-of-range tag
// values are clamped or replaced by a default; the failures found here are reported through Fail.
constexpr int kMaxExtraSamples = 10;
// Old-style JPEG tables hold one entry per component.
constexpr std::size_t kMaxJPEGTableEntries = 7;

// Code 3 covers two fax codings, told apart by bit 0 of T4Options: set means two-dimensional. An
// unlisted code is not a failure here, and the context keeps the raw number beside this
// translation.
TIOTIFFCompression CompressionOf(int code, std::uint32_t t4Options) {
  switch (code) {
    case 1:
      return ioTIFF_UNCOMPRESSED;
    case 2:
      return ioTIFF_CCITT1D;
    case 3:
      return (t4Options & 1) != 0 ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4:
      return ioTIFF_G4FAX;
    case 5:
      return ioTIFF_LZW;
    case 6:
      return ioTIFF_OLDJPEG;
    case 7:
      return ioTIFF_JPEG;
    case 8:
      return ioTIFF_DEFLATE;
    case 32773:
      return ioTIFF_PACKBITS;
    case 32946:
      return ioTIFF_ZIP;
    default:
      return ioTIFF_UNKNOWN;
  }
}

// Code 0 and every unlisted code, 7 for instance, come out as white-is-zero. A missing tag does
// not end up there by itself, since DecodeTags gives it the default 2.
TIOTIFFPhotometInterpret PhotometricOf(int code) {
  switch (code) {
    case 1:
      return ioTIFF_BLACKISZERO;
    case 2:
      return ioTIFF_RGB;
    case 3:
      return ioTIFF_RGBPALETTE;
    case 4:
      return ioTIFF_TRANSPMASK;
    case 5:
      return ioTIFF_CMYK;
    case 6:
      return ioTIFF_YCBCR;
    case 8:
      return ioTIFF_CIELAB;
    default:
      return ioTIFF_WHITEISZERO;
  }
}

// The clamp is done in 64 bits before narrowing, so 0x100000001 with an upper limit of 0xFFFF
// gives 0xFFFF and not 1.
int ClampedInt(std::int64_t v, int lo, int hi) {
  return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

// A missing tag gives an empty list. A negative entry becomes 0 instead of wrapping to a huge
// offset, and keeps its place, so entry i still belongs to strip or tile i.
std::vector<std::uint64_t> Unsigned(const std::optional<std::vector<std::int64_t>>& values) {
  std::vector<std::uint64_t> out;
  if (!values) return out;
  out.reserve(values->size());
  for (std::int64_t v : *values)
    out.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)));
  return out;
}

// Values saturate instead of wrapping: 70000 becomes 65535, not 4464.
std::vector<std::uint16_t> Words(const std::optional<std::vector<std::int64_t>>& values) {
  std::vector<std::uint16_t> out;
  if (!values) return out;
  out.reserve(values->size());
  for (std::int64_t v : *values)
    out.push_back(static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF)));
  return out;
}

std::vector<std::int64_t> FirstEntries(const std::optional<std::vector<std::int64_t>>& values) {
  if (!values) return {};
  return std::vector<std::int64_t>(
      values->begin(), values->begin() + static_cast<std::ptrdiff_t>(
                                             std::min(values->size(), kMaxJPEGTableEntries)));
}

// The palette as 8-bit colours: values all below 256 are taken as 8-bit, else their high byte.
std::vector<TRGB> PaletteOf(const std::vector<std::uint16_t>& map) {
  // DecodeTags has already cut the map to three times the number of colours, so the division
  // leaves no remainder for a map that comes from there.
  const std::size_t n = map.size() / 3;
  // Decided once for the whole map: a single value of 256 or more makes every entry a 16-bit one.
  // So 255 stays 255 in an 8-bit map but becomes 0 in a 16-bit one, where 0xFF00 gives 255.
  const bool eightBit =
      std::all_of(map.begin(), map.end(), [](std::uint16_t v) { return v < 256; });
  std::vector<TRGB> palette(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto level = [&](std::size_t at) {
      return static_cast<std::uint8_t>(eightBit ? map[at] : map[at] >> 8);
    };
    // The map holds all reds, then all greens, then all blues, while TRGB is filled blue first.
    // With n = 4, colour 1 takes entries 9, 5 and 1.
    palette[i] = TRGB{level(2 * n + i), level(n + i), level(i)};
  }
  return palette;
}

}  // namespace

TTIFFReaderContext::TTIFFReaderContext(TStream& stream, TIOParams& params, TProgressRec& progress)
    : fStream(stream), fParams(params), fProgress(progress) {}

bool TTIFFReaderContext::Fail(TSWIOStatus status, const std::string& message) {
  return FailWith(fProgress, status, "TIFF: " + message);
}

bool TTIFFReaderContext::SelectDirectory(int& numi, bool isEXIFData) {
  std::string why;
  MainIFD.emplace(fStream, fBase, fHeader);
  const bool found = MainIFD->ReadIFD(fParams.TIFF_ImageIndex(), numi, why);
  // Done before the result is checked, so the count in numi reaches the parameters even when the
  // wanted page could not be read.
  fParams.SetImageCount(numi);
  if (!found) return Fail(iosInvalid, why);
  const std::uint64_t pageOffset = MainIFD->Offset();
  // A negative TIFF_SubIndex asks for the page itself.
  if (fParams.TIFF_SubIndex >= 0) {
    const int sub = MainIFD->FindTAG(tgSubIFDs);
    if (sub >= 0) {
      const std::optional<std::int64_t> offset =
          MainIFD->GetInteger(sub, static_cast<std::uint64_t>(fParams.TIFF_SubIndex));
      // An offset that is missing, not positive or equal to the page's own leaves the page
      // selected without an error; only a sub-directory that fails to load ends the read.
      if (offset && *offset > 0 && static_cast<std::uint64_t>(*offset) != pageOffset) {
        // This loads into MainIFD itself, so from here on all tags come from the sub-directory and
        // not from the page.
        if (!MainIFD->LoadIFDAt(static_cast<std::uint64_t>(*offset), why))
          return Fail(iosInvalid,
                      "sub-directory " + std::to_string(fParams.TIFF_SubIndex) + ": " + why);
      }
    }
  }
  // Must come after the choice above, because the pointers are looked up in whichever directory
  // MainIFD now holds.
  ReadSubDirectories(isEXIFData);
  return true;
}

// The EXIF, GPS and interoperability directories, each read once; one that cannot be read is
// left out without failing the page.
void TTIFFReaderContext::ReadSubDirectories(bool isEXIFData) {
  std::vector<std::uint64_t> seen{MainIFD->Offset()};
  auto load = [&](const TSWTIFFIFDReader& parent, std::uint16_t tag,
                  std::optional<TSWTIFFIFDReader>& into) {
    const std::optional<std::uint64_t> offset = EXIFDirectoryPointer(parent, tag);
    if (!offset || std::find(seen.begin(), seen.end(), *offset) != seen.end()) return;
    // Noted before loading, so an offset that failed once is not tried again through another tag.
    seen.push_back(*offset);
    TSWTIFFIFDReader dir(fStream, fBase, fHeader);
    std::string why;
    // The target is filled only after a successful load, so an optional with a value means a
    // directory that was read.
    if (dir.LoadIFDAt(*offset, why)) into.emplace(std::move(dir));
  };
  if (isEXIFData) {
    // Here the main directory itself stands in for the EXIF one, and its EXIF pointer is not
    // followed.
    ExifIFD.emplace(*MainIFD);
  } else {
    load(*MainIFD, tgExifIFD, ExifIFD);
  }
  load(*MainIFD, tgGPSIFD, GpsIFD);
  // The interoperability pointer is looked up in the EXIF directory, so this has to follow the
  // filling of ExifIFD.
  if (ExifIFD) load(*ExifIFD, tgInteropIFD, InteropIFD);
}

// Needs MainIFD to be set. Only an image size out of range or samples of different sizes make it
// fail; other odd values are adjusted or passed on.
bool TTIFFReaderContext::DecodeTags() {
  const TSWTIFFIFDReader& d = *MainIFD;
  LittleEndian = d.LittleEndian();
  TileWidth = d.ReadInteger(tgTileWidth, -1);
  TileLength = d.ReadInteger(tgTileLength, -1);
  ImageWidth = d.ReadInteger(tgImageWidth, 0);
  ImageHeight = d.ReadInteger(tgImageLength, 0);
  // FillParams narrows both sizes to int, which this check makes possible without loss. Zero
  // passes here and is refused later by ReadStream.
  if (ImageWidth < 0 || ImageHeight < 0 || ImageWidth > std::numeric_limits<int>::max() ||
      ImageHeight > std::numeric_limits<int>::max())
    return Fail(iosInvalid, "image size " + std::to_string(ImageWidth) + " x " +
                                std::to_string(ImageHeight) + " is out of range");
  SamplesPerPixel = ClampedInt(d.ReadInteger(tgSamplesPerPixel, 1), 0, 0xFFFF);
  if (const int bits = d.FindTAG(tgBitsPerSample); bits >= 0) {
    // The count comes from the file, so the cap bounds the loop below. An entry that cannot be
    // read counts as equal to the first: 8, 8, 8 gives 8, while 5, 6, 5 fails.
    const std::uint64_t n = std::min<std::uint64_t>(d.GetDataNum(bits), 0xFFFF);
    const std::int64_t first = d.GetInteger(bits, 0).value_or(1);
    for (std::uint64_t i = 1; i < n; ++i) {
      if (d.GetInteger(bits, i).value_or(first) != first)
        return Fail(iosUnsupported, "samples of different sizes (BitsPerSample " +
                                        std::to_string(first) + " and " +
                                        std::to_string(d.GetInteger(bits, i).value_or(0)) + ")");
    }
    BitsPerSample = ClampedInt(first, 0, 0xFFFF);
  } else {
    BitsPerSample = 1;
  }
  RowsPerStrip = d.ReadInteger(tgRowsPerStrip, ImageHeight);
  // Anything unusable means one strip for the whole image: 0xFFFFFFFF with 100 rows becomes 100.
  if (RowsPerStrip <= 0 || RowsPerStrip > ImageHeight) RowsPerStrip = ImageHeight;
  SampleFormat = ClampedInt(d.ReadInteger(tgSampleFormat, 1), 0, 0xFFFF);
  PhotometricInterpretation = ClampedInt(d.ReadInteger(tgPhotometric, 2), 0, 0xFFFF);
  PlanarConfiguration = ClampedInt(d.ReadInteger(tgPlanarConfiguration, 1), 0, 0xFFFF);
  Orientation = ClampedInt(d.ReadInteger(tgOrientation, 1), 0, 0xFFFF);
  Compression = ClampedInt(d.ReadInteger(tgCompression, 1), 0, 0xFFFF);
  Predictor = ClampedInt(d.ReadInteger(tgPredictor, 1), 0, 0xFFFF);
  // Not ClampedInt, because the upper limit of an unsigned 32-bit value does not fit its int.
  T4Options = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(d.ReadInteger(tgT4Options, 0), 0, 0xFFFFFFFF));
  T6Options = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(d.ReadInteger(tgT6Options, 0), 0, 0xFFFFFFFF));
  FillOrder = ClampedInt(d.ReadInteger(tgFillOrder, 1), 0, 0xFFFF);
  if (FillOrder != 1 && FillOrder != 2) FillOrder = 1;
  Software = d.ReadString(tgSoftware);
  JPEGProc = ClampedInt(d.ReadInteger(tgJPEGProc, 0), 0, 0xFFFF);
  JPEGInterchangeFormat = static_cast<std::uint64_t>(
      std::max<std::int64_t>(d.ReadInteger(tgJPEGInterchangeFormat, 0), 0));
  JPEGInterchangeFormatLength = static_cast<std::uint64_t>(
      std::max<std::int64_t>(d.ReadInteger(tgJPEGInterchangeFormatLength, 0), 0));
  JPEGRestartInterval = ClampedInt(d.ReadInteger(tgJPEGRestartInterval, 0), 0, 0xFFFF);
  JPEGLosslessPredictors = FirstEntries(d.ReadArrayIntegers(tgJPEGLosslessPredictors));
  JPEGPointTransforms = FirstEntries(d.ReadArrayIntegers(tgJPEGPointTransforms));
  JPEGQTables = FirstEntries(d.ReadArrayIntegers(tgJPEGQTables));
  JPEGDCTables = FirstEntries(d.ReadArrayIntegers(tgJPEGDCTables));
  JPEGACTables = FirstEntries(d.ReadArrayIntegers(tgJPEGACTables));
  if (const int extra = d.FindTAG(tgExtraSamples); extra >= 0) {
    // The count is kept as the file states it, while at most ten values are stored: with 12
    // entries ExtraSamplesCount is 12 and ExtraSamplesVal holds 10.
    ExtraSamplesCount = ClampedInt(
        static_cast<std::int64_t>(std::min<std::uint64_t>(d.GetDataNum(extra), 0xFFFF)), 0, 0xFFFF);
    ExtraSamples = ClampedInt(d.GetInteger(extra, 0).value_or(0), 0, 0xFFFF);
    for (int i = 0; i < std::min(ExtraSamplesCount, kMaxExtraSamples); ++i)
      ExtraSamplesVal.push_back(
          ClampedInt(d.GetInteger(extra, static_cast<std::uint64_t>(i)).value_or(0), 0, 0xFFFF));
  }
  for (int i = 0; i < 2; ++i) {
    YCbCrSubSampling[i] =
        ClampedInt(d.ReadInteger(tgYCbCrSubSampling, 2, static_cast<std::uint64_t>(i)), 0, 0xFFFF);
    // A stored zero is treated like a missing value, so neither factor is 0 after this loop.
    if (YCbCrSubSampling[i] == 0) YCbCrSubSampling[i] = 2;
  }
  // A list that is too short is ignored whole, leaving the defaults instead of a mixture of both.
  if (auto coefficients = d.ReadArrayReals(tgYCbCrCoefficients);
      coefficients && coefficients->size() >= 3)
    std::copy_n(coefficients->begin(), 3, YCbCrCoefficients.begin());
  if (auto reference = d.ReadArrayReals(tgReferenceBlackWhite); reference && reference->size() >= 6)
    std::copy_n(reference->begin(), 6, ReferenceBlackWhite.begin());
  StripOffsets = Unsigned(d.ReadArrayIntegers(tgStripOffsets));
  StripByteCounts = Unsigned(d.ReadArrayIntegers(tgStripByteCounts));
  TileOffsets = Unsigned(d.ReadArrayIntegers(tgTileOffsets));
  TileByteCounts = Unsigned(d.ReadArrayIntegers(tgTileByteCounts));
  // The range also bounds the shift below, to at most 65536 colours.
  if (BitsPerSample >= 1 && BitsPerSample <= 16) {
    std::vector<std::uint16_t> map = Words(d.ReadArrayIntegers(tgColorMap));
    const std::size_t entries = std::size_t{1} << BitsPerSample;
    // At 4 bits this needs 48 values. A longer map is trimmed, and a shorter one is dropped, which
    // leaves ColorMap empty and the palette unset in FillParams.
    if (map.size() >= 3 * entries) {
      map.resize(3 * entries);
      ColorMap = std::move(map);
    }
  }
  TransferFunction = Words(d.ReadArrayIntegers(tgTransferFunction));
  if (auto tables = d.ReadRawData(tgJPEGTables)) JPEGTables = std::move(*tables);
  // Fax data are bilevel: a one-sample page that claims RGB means white is zero.
  if (BitsPerSample == 1 && SamplesPerPixel == 1 && Compression >= 2 && Compression <= 4 &&
      PhotometricInterpretation == 2)
    PhotometricInterpretation = 0;
  return true;
}

// Needs the fields from DecodeTags. It runs before ReadStream refuses a page without a size, so
// the parameters are filled for such a page too.
void TTIFFReaderContext::FillParams() {
  TIOParams& p = fParams;
  const TSWTIFFIFDReader& d = *MainIFD;
  // The TIFF tags the EXIF fields share (description, make, model, ...) and the EXIF
  // directories; resolution and orientation are set by the TIFF rules below.
  LoadEXIFDirectories(&d, ExifIFD ? &*ExifIFD : nullptr, GpsIFD ? &*GpsIFD : nullptr,
                      InteropIFD ? &*InteropIFD : nullptr, p);
  p.EXIF_HasEXIFData = ExifIFD.has_value();

  p.BitsPerSample = BitsPerSample;
  p.SamplesPerPixel = SamplesPerPixel;
  p.SetWidth(static_cast<int>(ImageWidth));
  p.SetHeight(static_cast<int>(ImageHeight));
  p.SetOriginalWidth(static_cast<int>(ImageWidth));
  p.SetOriginalHeight(static_cast<int>(ImageHeight));
  p.TIFF_BigTIFF = fHeader.BigTIFF;
  p.TIFF_ByteOrder = fHeader.LittleEndian ? ioLittleEndian : ioBigEndian;
  // A value outside 1 to 8 counts as upright. ReadStream turns the bitmap by this parameter, not
  // by the raw field.
  p.SetTIFF_Orientation(Orientation >= 1 && Orientation <= 8 ? Orientation : 1);
  p.TIFF_Compression = CompressionOf(Compression, T4Options);
  p.TIFF_PhotometInterpret = PhotometricOf(PhotometricInterpretation);
  p.TIFF_PlanarConf = PlanarConfiguration;
  p.TIFF_DocumentName = d.ReadString(tgDocumentName);
  p.TIFF_ImageDescription = d.ReadString(tgImageDescription);
  p.TIFF_PageName = d.ReadString(tgPageName);
  // The tag holds two values: the page number at index 0 and the number of pages at index 1.
  if (d.HasTag(tgPageNumber)) {
    p.TIFF_PageNumber = ClampedInt(d.ReadInteger(tgPageNumber, -1, 0), -1, 0xFFFF);
    p.TIFF_PageCount = ClampedInt(d.ReadInteger(tgPageNumber, -1, 1), -1, 0xFFFF);
  }
  p.TIFF_FillOrder = FillOrder;
  p.TIFF_NewSubfileType =
      ClampedInt(d.ReadInteger(tgNewSubfileType, 0), 0, std::numeric_limits<int>::max());

  if (p.GetMetaData) {
    if (auto iptc = d.ReadRawData(tgIPTC)) {
      // IPTC blocks are often typed LONG; the bytes are the same in either byte order only
      // for BYTE and UNDEFINED, so a LONG block of a big-endian file is taken as stored.
      p.IPTC_Info.LoadFromBuffer(*iptc);
    }
    const int xmp = d.FindTAG(tgXMP);
    if (xmp >= 0 && (d.GetDataType(xmp) == dtByte || d.GetDataType(xmp) == dtUndefined)) {
      if (auto bytes = d.ReadRawDataAt(xmp)) p.XMP_Info.assign(bytes->begin(), bytes->end());
    }
  }
  if (auto resources = d.ReadRawData(tgPhotoshop))
    p.TIFF_PhotoshopImageResources = std::move(*resources);
  if (auto source = d.ReadRawData(tgPhotoshopSourceData))
    p.TIFF_PhotoshopImageSourceData = std::move(*source);
  if (auto annotations = d.ReadRawData(tgImagingAnnotations))
    p.ImagingAnnot = std::move(*annotations);
  if (auto icc = d.ReadRawData(tgICCProfile)) p.InputICCProfile.LoadFromBuffer(*icc);

  // The resolution in dots per inch, whatever unit the file gives it in.
  const double xRes = d.ReadRational(tgXResolution, 0, 0);
  const double yRes = d.ReadRational(tgYResolution, 0, 0);
  const int unit = ClampedInt(d.ReadInteger(tgResolutionUnit, 2), 0, 0xFFFF);
  p.EXIF_ResolutionUnit = unit;
  // Unit 3 is dots per centimetre, so 100 becomes 254 dpi. Every other unit is taken as inches.
  const double k = unit == 3 ? 2.54 : 1.0;
  const double dpiX = xRes > 0 ? xRes * k : 0;
  const double dpiY = yRes > 0 ? yRes * k : 0;
  // The vertical value goes first. Zero stands for a resolution that is missing, not positive or
  // too large for an int.
  p.UpdateDpi(dpiY > 0 && dpiY < std::numeric_limits<int>::max() ? dpiY : 0,
              dpiX > 0 && dpiX < std::numeric_limits<int>::max() ? dpiX : 0);
  p.TIFF_XPos = SaturateToInt(std::trunc(d.ReadRational(tgXPosition, 0, 0) * k));
  p.TIFF_YPos = SaturateToInt(std::trunc(d.ReadRational(tgYPosition, 0, 0) * k));
  if (!ColorMap.empty()) p.ColorMap = PaletteOf(ColorMap);
}

bool TTIFFReaderContext::ReadStream(TSWBitmap& bitmap, int& numi, bool paramsOnly, bool ignoreAlpha,
                                    bool isEXIFData) {
  // Cleared first, so a failure in the header leaves a page count of 0.
  numi = 0;
  IgnoreAlpha = ignoreAlpha;
  // The TIFF may start partway into the stream, so its starting position is kept for the header
  // and directory readers.
  fBase = fStream.Position();
  std::string why;
  if (!ReadTIFFHeader(fStream, fBase, fHeader, why)) return Fail(iosInvalid, why);
  if (!SelectDirectory(numi, isEXIFData)) return false;
  if (!DecodeTags()) return false;
  FillParams();
  // This applies to paramsOnly as well.
  if (ImageWidth == 0 || ImageHeight == 0)
    return Fail(iosInvalid, "the page has no size (" + std::to_string(ImageWidth) + " x " +
                                std::to_string(ImageHeight) + ")");
  if (paramsOnly) return true;
  // The result is held back, because rows decoded before a failure stay in the bitmap and are
  // still turned upright below.
  const bool ok = ReadTIFFPixels(*this, bitmap);
  if (!bitmap.IsEmpty() && fParams.TIFF_EnableAdjustOrientation) {
    const int orientation = fParams.TIFF_Orientation();
    if (orientation >= 2 && orientation <= 8 && ApplyEXIFOrientation(bitmap, orientation)) {
      // The bitmap is upright now, so keeping the old value would invite a second turn. The size
      // is read back because a quarter turn swaps it: 300 x 200 becomes 200 x 300.
      fParams.SetTIFF_Orientation(1);
      fParams.SetWidth(bitmap.Width());
      fParams.SetHeight(bitmap.Height());
    }
  }
  // An abort makes the read fail even when the pixels were decoded.
  return ok && !IsAborting(fProgress);
}

}  // namespace sw
