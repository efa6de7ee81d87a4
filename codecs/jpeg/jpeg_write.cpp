/*
 * Encodes a bitmap as JPEG and brings the metadata markers in the params up to date before that.
 * JPEGWriteImage runs PrepareJPEGMarkers, which edits the params' marker list, then
 * JPEGWriteStream, which turns exceptions from WriteImage into a status in the progress record.
 * WriteImage drives the engine in a fixed order: settings, start, markers, rows, finish. An EXIF
 * thumbnail takes the same path from JPEGWriteStream on, but with fresh params, so marker
 * preparation is not entered a second time.
 */
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_color_rules.h"
#include "bitmap/sw_globals.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "imageio/exif.h"

namespace sw {

namespace {

// input and components describe the rows handed to the engine and must agree with each other; file
// is the color space stored in the JPEG. Where input and file differ, the library converts.
struct TWriteSpace {
  TSWJPEGColorSpace input;
  int components;
  TSWJPEGColorSpace file;
};

TWriteSpace SpaceOf(TIOJPEGColorspace space) {
  switch (space) {
    case ioJPEG_GRAYLEV:
      return {jcsBGR, 3, jcsGray};
    case ioJPEG_CMYK:
      return {jcsCMYK, 4, jcsCMYK};
    case ioJPEG_YCbCrK:
      return {jcsCMYK, 4, jcsYCCK};
    case ioJPEG_RGB:
      return {jcsBGR, 3, jcsRGB};
    default:
      return {jcsBGR, 3, jcsYCbCr};
  }
}

// A dpi of 0 counts as not set and takes the fallback. The clamp is there because JFIF stores
// densities in 16 bits: 70000 becomes 65535.
int Density(int dpi, int fallback) {
  return std::clamp(dpi == 0 ? fallback : dpi, 0, 0xFFFF);
}

// Factors are relative to the chroma components, which stay at 1x1: luma 2x2 halves chroma both
// ways, 2x1 halves it horizontally, 1x1 keeps it whole. Components 1 and 2 must exist, so the
// caller uses this for YCbCr only.
void SetSampling(TSWGenericJPEG& engine, TIOJPEGCromaSubsampling sampling) {
  switch (sampling) {
    case ioJPEG_MEDIUM:
      engine.Comp_SetSampleFactor(0, 2, 1);
      break;
    case ioJPEG_NONE:
      engine.Comp_SetSampleFactor(0, 1, 1);
      break;
    default:
      engine.Comp_SetSampleFactor(0, 2, 2);
      break;
  }
  engine.Comp_SetSampleFactor(1, 1, 1);
  engine.Comp_SetSampleFactor(2, 1, 1);
}

bool Transparent(const TSWBitmap& bitmap) {
  const TSWBitmap* alpha = bitmap.GetAlphaChannelOpt();
  return alpha != nullptr && !alpha->Full();
}

// The bitmap as the library reads it: itself when it is sw24RGB without transparency, else a
// copy in sw24RGB with the alpha channel flattened over white.
const TSWBitmap& Source(TSWBitmap& bitmap, std::unique_ptr<TSWBitmap>& copy) {
  if (bitmap.PixelFormat() == sw24RGB && !Transparent(bitmap)) return bitmap;
  // The caller's pointer owns the copy, so the returned reference is valid only as long as that
  // pointer lives. The caller's bitmap keeps its format and alpha channel.
  copy = std::make_unique<TSWBitmap>();
  copy->AssignEx(bitmap, /*AssignParams=*/false);
  if (copy->PixelFormat() != sw24RGB) copy->SetPixelFormat(sw24RGB);
  if (Transparent(*copy)) copy->RemoveAlphaChannel(/*Merge=*/true, clWhite);
  return *copy;
}

void WriteMarkers(TSWGenericJPEG& engine, const TIOParams& params) {
  // Works on a copy, so that adding the profile and sorting leave the caller's list as it was.
  TSWMarkerList markers = params.JPEG_MarkerList;
  if (params.InputICCProfile.IsValid() && !params.InputICCProfile.IsApplied)
    jpeg::SetICCProfileMarkers(markers, params.InputICCProfile);
  jpeg::SortMarkersForWriting(markers);
  for (int i = 0; i < markers.Count(); ++i) {
    const auto data = markers.MarkerData(i);
    // The library writes its own Adobe marker where one belongs; a payload of 65534 or 65535
    // bytes does not fit a marker's length field.
    if (markers.MarkerType(i) == jpeg::kAPP14 || data.size() > kMaxJPEGMarkerPayload) continue;
    engine.Comp_WriteMarker(markers.MarkerType(i), data);
  }
}

void ConvertToCMYK(const std::uint8_t* bgr, std::uint8_t* cmyk, int width) {
  for (int x = 0; x < width; ++x, bgr += 3, cmyk += 4) {
    const TCMYK c = RGBToCMYK(TRGB{bgr[0], bgr[1], bgr[2]});
    cmyk[0] = c.c;
    cmyk[1] = c.m;
    cmyk[2] = c.y;
    cmyk[3] = c.k;
  }
}

void WriteImage(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) {
    FailWith(progress, iosInvalid, "an empty image cannot be written as JPEG");
    return;
  }
  std::unique_ptr<TSWGenericJPEG> engine = CreateJPEGEngine(JPEGEngine());
  if (!engine) {
    FailWith(progress, iosUnsupported, "this build has no such JPEG engine");
    return;
  }
  // The library reports errors through the error manager, so it has to exist before the compressor
  // is created.
  engine->CreateErrorManager(progress.Aborting);
  engine->Comp_CreateCompress();
  engine->Comp_SetupWriteStream(stream, progress);

  std::unique_ptr<TSWBitmap> copy;
  const TSWBitmap& source = Source(bitmap, copy);
  const TWriteSpace space = SpaceOf(params.JPEG_ColorSpace);
  const TSWGlobalSettings& settings = SWGlobalSettings();

  engine->Comp_SetImageSize(source.Width(), source.Height());
  engine->Comp_SetInput(space.input, space.components);
  // The defaults depend on the input color space and overwrite other settings, so this comes after
  // Comp_SetInput and before the choices below. Comp_SetColorSpace in turn resets the sampling
  // factors, which is why SetSampling follows it.
  engine->Comp_SetDefaults();
  engine->Comp_SetColorSpace(space.file);
  engine->Comp_SetDensity(1, Density(params.DpiX(), settings.DefaultDpiX()),
                          Density(params.DpiY(), settings.DefaultDpiY()));
  engine->Comp_SetDCTMethod(params.JPEG_DCTMethod);
  engine->Comp_SetOptimizeCoding(params.JPEG_OptimalHuffman);
  engine->Comp_SetSmoothingFactor(std::clamp(params.JPEG_Smooth, 0, 100));
  engine->Comp_SetQuality(params.JPEG_Quality, /*forceBaseline=*/true);
  if (params.JPEG_ColorSpace == ioJPEG_YCbCr) SetSampling(*engine, params.JPEG_CromaSubsampling);
  if (params.JPEG_ColorSpace == ioJPEG_CMYK) engine->Comp_SetWriteJFIFHeader(true);
  // The scan script is built from the component count and file color space, so both must be final
  // here.
  if (params.JPEG_Progressive) engine->Comp_SimpleProgression();
  engine->Comp_StartCompress(/*writeAllTables=*/true);
  // The library accepts extra markers only between the start of compression and the first row.
  WriteMarkers(*engine, params);

  const int width = source.Width();
  const int height = source.Height();
  const double step = 100.0 / height;
  // Being empty doubles as the flag for "no conversion". Width is above 0 here, so the buffer is
  // never empty for CMYK input.
  std::vector<std::uint8_t> cmyk(space.input == jcsCMYK ? 4 * static_cast<std::size_t>(width) : 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = source.ScanLine(y);
    if (!cmyk.empty()) {
      ConvertToCMYK(row, cmyk.data(), width);
      row = cmyk.data();
    }
    engine->Comp_WriteScanlines(&row, 1);
    // Percent done, rounded down: with 8 rows step is 12.5, so the first row reports 12 and the
    // last 100.
    if (!ProgressStep(progress, static_cast<int>(std::trunc((y + 1) * step)))) break;
  }
  // Finishing before all rows are written is an error in the library, so an aborted image is left
  // unfinished.
  if (!IsAborting(progress)) engine->Comp_FinishCompress();
}

TIOByteBlock EncodeThumbnail(const TSWBitmap& thumbnail) {
  TSWBitmap copy;
  copy.AssignEx(thumbnail, /*AssignParams=*/false);
  TIOParams params;
  TMemoryStream stream;
  // The thumbnail gets its own abort flag, so a failure here yields an empty block and does not
  // abort the main image.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  JPEGWriteStream(stream, copy, params, progress);
  if (aborting.load()) return {};
  return stream.TakeBytes();
}

}  // namespace

void JPEGWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress) {
  try {
    WriteImage(Stream, Bitmap, IOParams, Progress);
  } catch (const ESWJpegException& e) {
    FailWith(Progress, e.Status(), e.Reason());
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory to encode the JPEG image");
  } catch (const std::exception& e) {
    FailWith(Progress, iosInvalid, e.what());
  } catch (...) {
    // Nothing is known about such an exception, so only the abort flag is set, without a message.
    SetAborting(Progress);
  }
}

void PrepareJPEGMarkers(TIOParams& params) {
  TSWMarkerList& list = params.JPEG_MarkerList;
  // Without a user change, IPTC data is written only when the list holds no markers at all;
  // otherwise an existing APP13 stays as it is.
  if (params.IPTC_Info.UserChanged || (!params.IPTC_Info.Empty() && list.Empty())) {
    const int at = list.IndexOf(jpeg::kAPP13);
    const TIOByteBlock iim = params.IPTC_Info.SaveToBuffer();
    if (iim.empty()) {
      if (at >= 0) list.DeleteMarker(at);
    } else {
      const auto existing = at >= 0 ? list.MarkerData(at) : std::span<const std::uint8_t>();
      const TIOByteBlock payload = jpeg::IPTCToAPP13(existing, iim);
      if (payload.size() <= kMaxJPEGMarkerPayload) {
        if (at >= 0)
          list.SetMarker(at, jpeg::kAPP13, payload);
        else
          list.AddMarker(jpeg::kAPP13, payload);
      }
    }
  }
  if (params.EXIF_HasEXIFData) {
    // EXIF and XMP share the APP1 type, so the entry is found by its content and not by type
    // alone.
    const int at = jpeg::FindMarker(list, jpeg::kAPP1, IsEXIFAPP1);
    if (at >= 0) list.DeleteMarker(at);
    const TIOByteBlock payload = SaveEXIFToAPP1(params, EncodeThumbnail);
    if (!payload.empty()) list.AddMarker(jpeg::kAPP1, payload);
  }
  // Looked up only now, because the EXIF step above may have shifted the indexes. XMP_Info decides
  // alone: when it is empty, an XMP marker already in the list is removed.
  const int xmp = jpeg::FindMarker(list, jpeg::kAPP1, jpeg::IsXMPAPP1);
  if (xmp >= 0) list.DeleteMarker(xmp);
  if (!params.XMP_Info.empty()) {
    const TIOByteBlock payload = jpeg::XMPToAPP1(params.XMP_Info);
    if (payload.size() <= kMaxJPEGMarkerPayload) list.AddMarker(jpeg::kAPP1, payload);
  }
}

void JPEGWriteImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  try {
    PrepareJPEGMarkers(IOParams);
  } catch (...) {
    // Preparation has not touched the stream, so nothing has been written at this point.
    SetAborting(Progress);
    return;
  }
  JPEGWriteStream(Stream, Bitmap, IOParams, Progress);
}

}  // namespace sw
