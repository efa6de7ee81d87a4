#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_globals.h"
#include "bitmap/sw_messages.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_messages.h"
#include "imageio/color_manage.h"
#include "imageio/exif.h"
#include "imageio/exif_orientation.h"
#include "imageio/row_sink.h"

namespace sw {

namespace {

// Every 8 x 8 block of a Huffman-coded image costs at least one bit in some scan, and the
// components together have at least a quarter as many blocks as the image grid (sampling
// factors up to 4), so a file smaller than that cannot hold the image its header claims.
// Arithmetic coding can go below a bit per block; those files are held to it only above
// kUncheckedPixels.
constexpr std::int64_t kUncheckedPixels = std::int64_t{1} << 24;
// Working memory the library may take beyond 8 bytes per pixel (its coefficient buffer of a
// progressive image needs at most 6).
constexpr std::int64_t kLibraryMemoryBase = std::int64_t{64} << 20;
// An embedded thumbnail larger than this is not decoded.
constexpr std::int64_t kMaxThumbnailPixels = std::int64_t{1} << 20;
// Rows handed to the library per call when they can go straight into the bitmap.
constexpr int kRowsPerCall = 16;

// How rows go from the library into the bitmap.
enum TRowMode {
  rmDirect,     // the library's rows are the bitmap's rows (BGR, gray, CMYK, raw YCbCr)
  rmCMYKToRGB,  // CMYK rows converted to blue, green, red
};

struct TReadState {
  int rows = 0;            // rows delivered so far (also after an exception)
  int height = 0;          // of the output, once known
  bool allocated = false;  // the bitmap was allocated by this read
  bool streamed = false;   // the rows went to the progress record's sink instead
};

// A file the library would read but this reader cannot take.
[[noreturn]] void RaiseCorrupted(TSWIOStatus status, const std::string& reason) {
  throw ESWJpegException(FormatMessage(msg::JpegCorrupted, 0), status, reason);
}

int ScaleDenominator(const TIOParams& p, int width, int height) {
  switch (p.JPEG_Scale) {
    case ioJPEG_HALF:
      return 2;
    case ioJPEG_QUARTER:
      return 4;
    case ioJPEG_EIGHTH:
      return 8;
    case ioJPEG_AUTOCALC:
      break;
    default:
      return 1;
  }
  if (p.LoadToWidth <= 0 || p.LoadToHeight <= 0 || width <= 0 || height <= 0) return 1;
  const double factor = std::min(static_cast<double>(p.LoadToHeight) / height,
                                 static_cast<double>(p.LoadToWidth) / width);
  const auto fit = [&](int size, int box) {
    const double scaled = std::round(size * factor);
    return std::max(1, static_cast<int>(std::min<double>(box, scaled)));
  };
  const int targetWidth = fit(width, p.LoadToWidth);
  const int targetHeight = fit(height, p.LoadToHeight);
  for (int d : {8, 4, 2})
    if (width / d >= targetWidth && height / d >= targetHeight) return d;
  return 1;
}

// The first APP13 with IPTC, the first EXIF APP1 and the first XMP APP1.
void ReadMetadata(const TSWMarkerList& list, TIOParams& params) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.MarkerType(i) == jpeg::kAPP13 &&
        jpeg::LoadIPTCFromAPP13(list.MarkerData(i), params.IPTC_Info))
      break;
  }
  const int exif = jpeg::FindMarker(list, jpeg::kAPP1, IsEXIFAPP1);
  if (exif >= 0) {
    LoadEXIFFromAPP1(list.MarkerData(exif), params,
                     [](std::span<const std::uint8_t> data) { return DecodeJPEGThumbnail(data); });
  }
  const int xmp = jpeg::FindMarker(list, jpeg::kAPP1, jpeg::IsXMPAPP1);
  if (xmp >= 0) params.XMP_Info = jpeg::XMPFromAPP1(list.MarkerData(xmp));
}

// EXIF's interoperability index R03 names Adobe RGB for a file that carries no profile.
void AssignInteropProfile(TIOParams& params) {
  const TSWInteropIndexUsage usage = SWGlobalSettings().EXIFInteroperabilityIndexUsage();
  if (usage == swiiIgnore || params.EXIF_InteropIndex != "R03" || !params.InputICCProfile.Empty())
    return;
  params.InputICCProfile.LoadFromBuffer(AdobeRGBProfile());
}

// The pixels will be in sRGB: the profile's APP2 markers would describe them wrongly.
void ForgetAppliedProfileMarkers(TIOParams& params) {
  TSWMarkerList& list = params.JPEG_MarkerList;
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list.MarkerType(i) == jpeg::kAPP2) list.DeleteMarker(i);
  if (SWGlobalSettings().EXIFInteroperabilityIndexUsage() == swiiApplyAndReset) {
    params.EXIF_InteropIndex.clear();
    params.EXIF_InteropVersion.clear();
  }
}

bool IsCMYKProfile(const TIOICCProfile& profile) {
  constexpr std::size_t kColorSpaceAt = 16;
  return profile.Raw.size() >= kColorSpaceAt + 4 &&
         std::memcmp(profile.Raw.data() + kColorSpaceAt, "CMYK", 4) == 0;
}

// JFIF density in dots per inch, or the EXIF resolution when JFIF says 1 x 1.
void SetResolution(const TSWJPEGHeader& h, TIOParams& params) {
  int dpiX = h.XDensity;
  int dpiY = h.YDensity;
  if (h.DensityUnit == 2) {
    dpiX = static_cast<int>(std::trunc(dpiX * 2.54));
    dpiY = static_cast<int>(std::trunc(dpiY * 2.54));
  }
  const double exifX = params.EXIF_XResolution();
  const double exifY = params.EXIF_YResolution();
  if (dpiX == 1 && dpiY == 1 && exifX > 0 && exifY > 0) {
    const double k = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    params.UpdateDpi(std::trunc(exifY * k), std::trunc(exifX * k));
  } else {
    params.UpdateDpi(dpiY, dpiX);  // 1 x 1 (no resolution) becomes the default
  }
}

// Colour space of the file into the parameters; answers the colour space to decode into.
TSWJPEGColorSpace DescribeColorSpace(const TSWJPEGHeader& h, bool raw, TIOParams& params) {
  switch (h.ColorSpace) {
    case jcsGray:
      params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
      params.SamplesPerPixel = 1;
      return jcsGray;
    case jcsRGB:
      params.JPEG_ColorSpace = ioJPEG_RGB;
      params.SamplesPerPixel = 3;
      return jcsRGB;
    case jcsYCbCr:
      params.JPEG_ColorSpace = ioJPEG_YCbCr;
      params.SamplesPerPixel = 3;
      return raw ? jcsYCbCr : jcsRGB;
    case jcsCMYK:
      params.JPEG_ColorSpace = ioJPEG_CMYK;
      params.SamplesPerPixel = 4;
      return jcsCMYK;
    case jcsYCCK:
      params.JPEG_ColorSpace = ioJPEG_YCbCrK;
      params.SamplesPerPixel = 4;
      return jcsCMYK;
    default:
      return jcsUnknown;
  }
}

void CheckDataJustifiesSize(const TSWJPEGHeader& h, std::int64_t bytesAvailable) {
  const std::int64_t pixels = std::int64_t{h.Width} * h.Height;
  if (h.Arithmetic && pixels <= kUncheckedPixels) return;
  const std::int64_t blocks = (std::int64_t{h.Width} + 7) / 8 * ((std::int64_t{h.Height} + 7) / 8);
  if (bytesAvailable * 8 * 4 < blocks) {
    RaiseCorrupted(iosInvalid, std::to_string(bytesAvailable) + " bytes cannot hold a " +
                                   std::to_string(h.Width) + " \u00d7 " + std::to_string(h.Height) +
                                   " image");
  }
}

// Working memory the library may take: enough for the coefficients of a progressive image of
// the largest size the pixel limit admits, so that a reduced decode of a huge progressive file
// is refused instead of taking gigabytes.
std::int64_t LibraryMemoryLimit(const TSWJPEGHeader& h) {
  const std::int64_t pixels = std::int64_t{h.Width} * h.Height;
  const std::int64_t maxPixels = SWGlobalSettings().MaxPixels();
  return kLibraryMemoryBase + 8 * (maxPixels > 0 ? std::min(pixels, maxPixels) : pixels);
}

std::int64_t BytesAfter(TStream& stream, std::int64_t position) {
  try {
    return std::max<std::int64_t>(0, stream.Size() - position);
  } catch (...) {
    return 0;
  }
}

void ConvertCMYKRow(const std::uint8_t* in, std::uint8_t* out, int width, bool invert) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) {
    TCMYK c{in[0], in[1], in[2], in[3]};
    if (invert) {
      c.c = static_cast<std::uint8_t>(255 - c.c);
      c.m = static_cast<std::uint8_t>(255 - c.m);
      c.y = static_cast<std::uint8_t>(255 - c.y);
      c.k = static_cast<std::uint8_t>(255 - c.k);
    }
    const TRGB rgb = CMYKToRGB(c);
    out[0] = rgb.b;
    out[1] = rgb.g;
    out[2] = rgb.r;
  }
}

// Rows from the library into the bitmap, top row first. Past the end of the data the library
// goes on with its filler, which is kept: it is what other decoders show of a cut file.
void ReadRows(TSWGenericJPEG& engine, TSWBitmap& bitmap, TRowMode mode, int limit, bool invertCMYK,
              TProgressRec& progress, TReadState& state) {
  const int width = bitmap.Width();
  const double step = 100.0 / bitmap.Height();
  const bool batch = mode == rmDirect && bitmap.Location() == swMemory;
  std::vector<std::uint8_t> buffer(mode == rmCMYKToRGB ? 4 * static_cast<std::size_t>(width) : 0);
  std::uint8_t* rows[kRowsPerCall];
  while (state.rows < limit) {
    const int wanted = batch ? std::min(kRowsPerCall, limit - state.rows) : 1;
    for (int i = 0; i < wanted; ++i)
      rows[i] = mode == rmDirect ? bitmap.ScanLine(state.rows + i) : buffer.data();
    const int got = engine.Decomp_ReadScanlines(rows, wanted);
    if (got <= 0) break;
    if (mode == rmCMYKToRGB)
      ConvertCMYKRow(buffer.data(), bitmap.ScanLine(state.rows), width, invertCMYK);
    state.rows += got;
    if (!ProgressStep(progress, static_cast<int>(std::trunc(state.rows * step)))) break;
  }
}

// Rows from the library to the sink, a strip at a time.
void StreamRows(TSWGenericJPEG& engine, TRowSink& sink, int width, int height,
                TProgressRec& progress, TReadState& state) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> strip(rowBytes * kRowsPerCall);
  std::uint8_t* rows[kRowsPerCall];
  for (int i = 0; i < kRowsPerCall; ++i) rows[i] = strip.data() + i * rowBytes;
  const double step = 100.0 / height;
  while (state.rows < height) {
    const int got = engine.Decomp_ReadScanlines(rows, std::min(kRowsPerCall, height - state.rows));
    if (got <= 0) break;
    sink.TakeRows(rows, got);
    state.rows += got;
    if (!ProgressStep(progress, static_cast<int>(std::trunc(state.rows * step)))) break;
  }
}

bool OrientationToApply(const TIOParams& params) {
  const int orientation = params.EXIF_Orientation();
  return params.JPEG_EnableAdjustOrientation && orientation >= 2 && orientation <= 8;
}

// The rows go to the sink when they are the final pixels: 24-bit colour, all rows, nothing
// to turn afterwards.
bool OfferRows(TProgressRec& progress, const TIOParams& params, const TJPEGReadOptions& options,
               TSWPixelFormat format, TRowMode mode, int width, int height) {
  return progress.Rows != nullptr && format == sw24RGB && mode == rmDirect && !options.Raw &&
         options.MaxRows < 0 && !OrientationToApply(params) &&
         progress.Rows->BeginRows(width, height);
}

void ClearRowsFrom(TSWBitmap& bitmap, int from) {
  const auto bytes = static_cast<std::size_t>(bitmap.RowLen());
  for (int y = std::max(from, 0); y < bitmap.Height(); ++y)
    std::memset(bitmap.ScanLine(y), 0, bytes);
}

std::unique_ptr<TSWGenericJPEG> TakeEngine(const TJPEGReadOptions& options) {
  if (options.KeepEngine != nullptr && *options.KeepEngine) return std::move(*options.KeepEngine);
  return CreateJPEGEngine(JPEGEngine());
}

// The image at the stream's position, or its header and metadata alone.
int ReadImage(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
              const TJPEGReadOptions& options, TReadState& state,
              std::unique_ptr<TSWGenericJPEG>& engine) {
  params.JPEG_WarningTot = 0;
  params.JPEG_WarningCode = 0;
  if (!jpeg::FindStartOfImage(stream)) {
    return FailWith(
        progress, iosInvalid,
        "no JPEG start of image within " + std::to_string(jpeg::kSOISearchRange) + " bytes");
  }
  const std::int64_t start = stream.Position();

  engine = TakeEngine(options);
  if (!engine) return FailWith(progress, iosUnsupported, "this build has no such JPEG engine");
  const TSWGlobalSettings& settings = SWGlobalSettings();
  engine->CreateErrorManager(progress.Aborting);
  engine->Decomp_CreateDecompress();
  engine->Decomp_SetScanLimit(settings.MaxProgressiveScans());
  engine->Decomp_ReportReadFailures(progress);
  if (options.TableStream != nullptr && options.TableStream != &stream) {
    engine->Decomp_SetupReadStream(*options.TableStream);
    engine->Decomp_ReadHeader(false);
  }
  engine->Decomp_SetupReadStream(stream);
  engine->Decomp_SaveMarkers(settings.MaxMetadataBytes());
  engine->Decomp_ReadHeader(true);
  const TSWJPEGHeader header = engine->Decomp_GetHeader();

  // Markers and metadata.
  params.JPEG_MarkerList.Clear();
  {
    TSWMarkerList saved;
    engine->Decomp_GetMarkerList(saved);
    bool jfifSkipped = false;
    for (int i = 0; i < saved.Count(); ++i) {
      if (saved.MarkerType(i) == jpeg::kAPP0 && !jfifSkipped) {
        jfifSkipped = true;
        continue;
      }
      params.JPEG_MarkerList.AddMarker(saved.MarkerType(i), saved.MarkerData(i));
    }
  }
  // The chunks before the image data are the ones the library keeps among its markers.
  if (options.ReadICC) jpeg::AssembleICCProfile(params.JPEG_MarkerList, params.InputICCProfile);
  params.SetEXIF_XResolution(0);  // tells whether the EXIF block has a resolution
  params.SetEXIF_YResolution(0);
  if (options.ReadMetadata && params.GetMetaData) ReadMetadata(params.JPEG_MarkerList, params);
  SetResolution(header, params);
  if (options.ReadICC) AssignInteropProfile(params);
  // The front end converts the pixels after the read (imageio/color_manage.h); CMYK rows are
  // kept as stored for a CMYK profile, which converts them better than the plain formula.
  const bool managed = options.ApplyCMS && !options.InfoOnly && ColorManagementWanted(params);
  if (managed) ForgetAppliedProfileMarkers(params);
  const bool managedCMYK = managed && IsCMYKProfile(params.InputICCProfile);

  params.SetImageCount(1);
  params.BitsPerSample = 8;
  const TSWJPEGColorSpace out = DescribeColorSpace(header, options.Raw, params);
  engine->Decomp_SetDCTMethod(params.JPEG_DCTMethod);
  params.ColorMap.clear();
  params.JPEG_Progressive = header.Progressive;
  params.SetOriginalWidth(header.Width);
  params.SetOriginalHeight(header.Height);
  const int scale = ScaleDenominator(params, header.Width, header.Height);
  engine->Decomp_SetScale(scale);
  params.JPEG_ScaleUsed = scale;

  if (options.InfoOnly) {
    params.SetWidth(header.Width);
    params.SetHeight(header.Height);
    return 0;
  }
  if (out == jcsUnknown) {
    RaiseCorrupted(iosUnsupported, "JPEG colour space of " + std::to_string(header.Components) +
                                       " components is not supported");
  }

  // The library delivers the bitmap's own byte order where it can.
  const bool native = options.NativePixelFormat;
  TSWPixelFormat format = sw24RGB;
  TRowMode mode = rmDirect;
  int components = 3;
  if (out == jcsGray && native) {
    format = sw8g;
    components = 1;
    engine->Decomp_SetOutColorSpace(jcsGray);
  } else if (out == jcsCMYK) {
    format = native || managedCMYK ? swCMYK : sw24RGB;
    mode = native || managedCMYK ? rmDirect : rmCMYKToRGB;
    components = 4;
    engine->Decomp_SetOutColorSpace(jcsCMYK);
  } else if (out == jcsYCbCr) {
    engine->Decomp_SetOutColorSpace(jcsYCbCr);
  } else {
    engine->Decomp_SetOutColorSpace(jcsBGR);  // RGB, YCbCr and gray as blue, green, red
  }
  // The size is checked before the library allocates anything for the image (a progressive
  // file has all its coefficients decoded by the start already).
  engine->Decomp_CalcOutputDimensions();
  const int width = engine->Decomp_GetOutputWidth();
  const int height = engine->Decomp_GetOutputHeight();
  params.SetWidth(width);
  params.SetHeight(height);
  if (!CheckPixelLimit(progress, width, height)) return 0;
  CheckDataJustifiesSize(header, BytesAfter(stream, start));
  // Counting the scans first refuses a file of thousands of tiny scans before it is decoded;
  // the library's own count (the scan limit above) only stops it after the limit's worth.
  const int maxScans = settings.MaxProgressiveScans();
  if (header.Progressive && maxScans > 0 && jpeg::CountScans(stream, start, maxScans) > maxScans)
    return FailWith(progress, iosOverLimit, "more than " + std::to_string(maxScans) + " scans");
  engine->Decomp_SetMemoryLimit(LibraryMemoryLimit(header));
  engine->Decomp_StartDecompress();
  if (engine->Decomp_GetOutputComponents() != components || width <= 0 || height <= 0 ||
      engine->Decomp_GetOutputWidth() != width || engine->Decomp_GetOutputHeight() != height)
    RaiseCorrupted(iosInvalid, "the decoder's output does not match the JPEG header");
  const int limit = options.MaxRows < 0 ? height : std::min(options.MaxRows, height);
  state.height = height;
  if (OfferRows(progress, params, options, format, mode, width, height)) {
    state.streamed = true;
    StreamRows(*engine, *progress.Rows, width, height, progress, state);
  } else {
    if (!bitmap.Allocate(width, height, format))
      return ReportAllocationFailure(progress, width, height);
    state.allocated = true;
    ReadRows(*engine, bitmap, mode, limit, options.InvertCMYK, progress, state);
  }
  const int delivered = state.rows;
  if (engine->Decomp_DataRanOut()) {
    state.rows = std::min(state.rows, engine->Decomp_RowsBeforeDataRanOut());
    ReportTruncated(progress, state.rows, height);
  } else if (state.rows < limit) {
    FailWith(progress, iosInvalid,
             "the decoder stopped after " + std::to_string(state.rows) + " of " +
                 std::to_string(height) + " rows");
  }
  if (state.streamed) {
    // The bitmap is not this picture's.
  } else if (delivered < height) {
    ClearRowsFrom(bitmap, delivered);
  }
  if (state.allocated && !params.InputICCProfile.Empty() && bitmap.ParamsEnabled())
    bitmap.Params().InputICCProfile = params.InputICCProfile;
  if (!IsAborting(progress)) {
    engine->DisableAbortings();
    if (state.rows == height)
      engine->Decomp_FinishDecompress();
    else
      engine->Decomp_AbortDecompress();
  }
  return state.rows;
}

void FinishRead(TSWGenericJPEG* engine, TSWBitmap& bitmap, TIOParams& params,
                const TJPEGReadOptions& options, const TReadState& state) {
  if (engine != nullptr && engine->GetNumWarnings() > 0) {
    params.JPEG_WarningTot = engine->GetNumWarnings();
    params.JPEG_WarningCode = engine->GetErrMsgCode();
  }
  if (options.InfoOnly || state.streamed || !params.JPEG_EnableAdjustOrientation) return;
  const int orientation = params.EXIF_Orientation();
  if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return;
  if (!ApplyEXIFOrientation(bitmap, orientation)) return;
  params.SetEXIF_Orientation(1);
  if (OrientationSwapsAxes(orientation)) {
    params.SetWidth(bitmap.Width());
    params.SetHeight(bitmap.Height());
  }
}

void ReportCutShort(const TSWGenericJPEG& engine, TProgressRec& progress, TReadState& state) {
  if (!state.allocated && !state.streamed) {
    FailWith(progress, iosTruncated, "the JPEG file ends before its image data");
    return;
  }
  state.rows = std::min(state.rows, engine.Decomp_RowsBeforeDataRanOut());
  ReportTruncated(progress, state.rows, state.height);
}

// An ordinary read behind the error boundary.
int ReadGuarded(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                const TJPEGReadOptions& options) {
  TReadState state;
  std::unique_ptr<TSWGenericJPEG> engine;
  try {
    ReadImage(stream, bitmap, params, progress, options, state, engine);
  } catch (const ESWJpegException& e) {
    if (state.allocated) ClearRowsFrom(bitmap, state.rows);
    // A file cut inside a marker segment fails on the filler the source supplied.
    if (e.Status() == iosInvalid && engine && engine->Decomp_StreamEnded())
      ReportCutShort(*engine, progress, state);
    else
      FailWith(progress, e.Status(), e.Reason());
  } catch (const std::bad_alloc&) {
    FailWith(progress, iosOutOfMemory, "not enough memory to decode the JPEG image");
    if (state.allocated) ClearRowsFrom(bitmap, state.rows);
  } catch (...) {
    SetAborting(progress);
    if (state.allocated) ClearRowsFrom(bitmap, state.rows);
  }
  try {
    FinishRead(engine.get(), bitmap, params, options, state);
  } catch (...) {
    SetAborting(progress);
  }
  if (options.KeepEngine != nullptr && engine) {
    // Back to the start state; tables read so far stay for the next image.
    engine->Decomp_AbortDecompress();
    *options.KeepEngine = std::move(engine);
  }
  return state.rows;
}

// The EXIF thumbnail, else a reduced decode that covers 300 x 300: the cheap way to a preview.
int ReadExifThumbnail(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      const TJPEGReadOptions& options) {
  params.SetEXIF_Bitmap(nullptr);
  params.JPEG_GetExifThumbnail = false;
  const int width = params.Width(), height = params.Height();
  const int originalWidth = params.OriginalWidth(), originalHeight = params.OriginalHeight();
  const std::int64_t start = stream.Position();
  TJPEGReadOptions info = options;
  info.InfoOnly = true;
  info.ReadMetadata = true;
  ReadGuarded(stream, bitmap, params, progress, info);
  stream.SetPosition(start);
  params.JPEG_GetExifThumbnail = true;
  if (const TSWBitmap* thumbnail = params.EXIF_Bitmap();
      thumbnail != nullptr && !thumbnail->IsEmpty()) {
    bitmap.AssignImage(thumbnail);
    return bitmap.Height();
  }
  if (params.JPEG_Scale == ioJPEG_FULLSIZE) {
    const int infoWidth = params.Width(), infoHeight = params.Height();
    params.LoadToWidth = 300;
    params.LoadToHeight = 300;
    params.JPEG_Scale = ioJPEG_AUTOCALC;
    const int rows = ReadGuarded(stream, bitmap, params, progress, options);
    params.JPEG_Scale = ioJPEG_FULLSIZE;
    params.SetWidth(infoWidth);
    params.SetHeight(infoHeight);
    return rows;
  }
  params.SetWidth(width);
  params.SetHeight(height);
  params.SetOriginalWidth(originalWidth);
  params.SetOriginalHeight(originalHeight);
  return ReadGuarded(stream, bitmap, params, progress, options);
}

}  // namespace

std::unique_ptr<TSWBitmap> DecodeJPEGThumbnail(std::span<const std::uint8_t> data) {
  TSpanStream stream(data);
  TIOParams params;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  auto bitmap = std::make_unique<TSWBitmap>();
  TJPEGReadOptions options;
  options.ReadMetadata = false;
  options.ReadICC = false;
  options.InfoOnly = true;
  ReadGuarded(stream, *bitmap, params, progress, options);
  const std::int64_t pixels = std::int64_t{params.Width()} * params.Height();
  if (aborting.load() || pixels <= 0 || pixels > kMaxThumbnailPixels) return nullptr;
  stream.SetPosition(0);
  options.InfoOnly = false;
  ReadGuarded(stream, *bitmap, params, progress, options);
  if (aborting.load() || bitmap->IsEmpty()) return nullptr;
  return bitmap;
}

int JPEGReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   const TJPEGReadOptions& Options) {
  try {
    if (IOParams.JPEG_GetExifThumbnail)
      return ReadExifThumbnail(Stream, Bitmap, IOParams, Progress, Options);
    return ReadGuarded(Stream, Bitmap, IOParams, Progress, Options);
  } catch (...) {
    SetAborting(Progress);
    return 0;
  }
}

void JPEGReadImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly) {
  TJPEGReadOptions options;
  options.NativePixelFormat = IOParams.NativePixelFormat;
  options.ApplyCMS = true;
  options.InfoOnly = ParamsOnly;
  JPEGReadStream(Stream, Bitmap, IOParams, Progress, options);
}

}  // namespace sw
