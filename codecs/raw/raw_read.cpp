/*
 * Loads a camera raw picture through LibRaw, either by developing the sensor data or from a
 * preview inside the file. RawReadStream brings the stream into memory and gives it to a
 * TRawReader, whose Run opens it, fills in the parameters and then tries the possible sources in
 * turn until one has filled the bitmap. LibRaw must have opened the data before sizes, flip or
 * previews are used, and the parameters get the loaded picture's size only at the end. RawProbe
 * stands apart and looks only at the head of a stream.
 */
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/raw/raw_codec.h"
#include "codecs/raw/raw_options.h"
#include "codecs/raw/raw_previews.h"
#include "imageio/exif_orientation.h"

namespace sw {

namespace {

// Detection hands LibRaw at most this much of a file: enough for the headers it identifies by.
constexpr std::int64_t kProbeBytes = 32 << 10;

// Pictures from dcraw_make_mem_image belong to the caller and must go back through LibRaw's own
// release function, not delete.
struct TProcessedDeleter {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using TProcessed = std::unique_ptr<libraw_processed_image_t, TProcessedDeleter>;

// Sorts LibRaw's codes into the library's statuses; a code without a case counts as invalid data.
// The choice has an effect later, as Run does not fall back to a preview after iosAborted or
// iosOverLimit.
TSWIOStatus StatusOf(int code) {
  switch (code) {
    case LIBRAW_FILE_UNSUPPORTED:
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE:
    case LIBRAW_NO_THUMBNAIL:
    case LIBRAW_UNSUPPORTED_THUMBNAIL:
      return iosUnsupported;
    case LIBRAW_UNSUFFICIENT_MEMORY:
      return iosOutOfMemory;
    case LIBRAW_IO_ERROR:
    case LIBRAW_DATA_ERROR:
      return iosTruncated;
    case LIBRAW_CANCELLED_BY_CALLBACK:
      return iosAborted;
    default:
      return iosInvalid;
  }
}

bool Fail(TProgressRec& progress, int code) {
  return FailWith(progress, StatusOf(code), std::string("camera raw: ") + libraw_strerror(code));
}

// LibRaw's turn of the picture as an EXIF orientation.
int OrientationOfFlip(int flip) {
  // LibRaw's 3 is a half turn, 5 a quarter turn counter-clockwise and 6 a quarter turn clockwise,
  // which EXIF numbers 3, 8 and 6. Other values leave the picture as it is.
  switch (flip) {
    case 3:
      return 3;
    case 5:
      return 8;
    case 6:
      return 6;
    default:
      return 1;
  }
}

// Writes the RAW_ fields over LibRaw's defaults. It must run before ApplyDevelopmentSwitches, or
// it would undo switches such as -h or -4, whose fields it sets itself.
void SetDevelopmentOptions(const TIOParams& p, bool halfSize, libraw_output_params_t& o) {
  o.half_size = halfSize ? 1 : 0;
  // LibRaw wants the inverse of the gamma: 2.5 becomes 0.4. Zero or a negative value keeps
  // LibRaw's own setting and avoids the division.
  o.gamm[0] = p.RAW_Gamma > 0 ? 1.0 / p.RAW_Gamma : o.gamm[0];
  o.gamm[1] = p.RAW_GammaToeSlope;
  o.bright = static_cast<float>(p.RAW_Bright);
  o.no_auto_bright = p.RAW_AutoBright ? 0 : 1;
  o.highlight = p.RAW_Highlight == swRAWHighlightUnclip  ? 1
                : p.RAW_Highlight == swRAWHighlightBlend ? 2
                                                         : 0;
  if (p.RAW_RedScale > 0) o.aber[0] = 1.0 / p.RAW_RedScale;
  if (p.RAW_BlueScale > 0) o.aber[2] = 1.0 / p.RAW_BlueScale;
  o.user_qual = p.RAW_QuickInterpolate ? 0 : static_cast<int>(p.RAW_Interpolation);
  o.use_auto_wb = p.RAW_UseAutoWB ? 1 : 0;
  o.use_camera_wb = p.RAW_UseCameraWB ? 1 : 0;
  o.four_color_rgb = p.RAW_FourColorRGB ? 1 : 0;
  o.output_color = static_cast<int>(p.RAW_OutputColorSpace);
  o.output_bps = 8;
  // Comes last because it overrides the white balance and brightness settings made above.
  if (p.RAW_AutoAdjustColors) o.use_auto_wb = 1, o.no_auto_bright = 0;
}

// 16-bit developments (-4, -6) stay 16-bit with NativePixelFormat, else are rounded to 8 bits.
bool StoreProcessed(const libraw_processed_image_t& img, bool native, TSWBitmap& bitmap,
                    TProgressRec& progress) {
  const int width = img.width, height = img.height, colors = img.colors;
  const int sampleBytes = img.bits / 8;
  // The size test guards the loops below, which read the rows without further checks. A 16-bit
  // picture of 6000 x 4000 pixels with 3 colours needs 144,000,000 bytes.
  if (img.type != LIBRAW_IMAGE_BITMAP || (img.bits != 8 && img.bits != 16) ||
      (colors != 3 && colors != 1) ||
      img.data_size < std::size_t{img.width} * img.height * colors * sampleBytes)
    return FailWith(progress, iosInvalid,
                    "camera raw: the developed picture has an unexpected layout");
  if (!CheckPixelLimit(progress, width, height)) return false;
  const bool wide = img.bits == 16 && native;
  if (!bitmap.Allocate(width, height, wide ? sw48RGB : sw24RGB))
    return ReportAllocationFailure(progress, width, height);
  constexpr int r = 0;
  // For a grey picture all three indices are 0, so the one sample goes into red, green and blue.
  const int g = colors == 3 ? 1 : 0, b = colors == 3 ? 2 : 0;
  const std::size_t rowSamples = static_cast<std::size_t>(width) * colors;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = bitmap.ScanLine(y);
    if (img.bits == 8) {
      const std::uint8_t* in = img.data + y * rowSamples;
      for (int x = 0; x < width; ++x, out += 3, in += colors)
        out[0] = in[b], out[1] = in[g], out[2] = in[r];
      continue;
    }
    // The cast comes before the addition, so the row offset counts 16-bit samples and not bytes.
    const auto* in = reinterpret_cast<const std::uint16_t*>(img.data) + y * rowSamples;
    if (wide) {
      auto* rgb = reinterpret_cast<TRGB48*>(out);
      for (int x = 0; x < width; ++x, in += colors) rgb[x] = TRGB48{in[r], in[g], in[b]};
    } else {
      // Scales with rounding to the nearest value: 128 gives 0, 129 gives 1 and 65535 gives 255.
      // The largest sum, 16,744,192, fits easily into 32 bits.
      auto eight = [](std::uint16_t v) { return std::uint8_t((v * 255u + 32767u) / 65535u); };
      for (int x = 0; x < width; ++x, out += 3, in += colors)
        out[0] = eight(in[b]), out[1] = eight(in[g]), out[2] = eight(in[r]);
    }
  }
  return true;
}

// A preview a load may give: LibRaw's own choice (stored empty) or one found in the file's
// directories.
struct TPreviewCandidate {
  TSize size;
  std::optional<TRawPreview> stored;
  bool exifThumbnail = false;
  std::int64_t Area() const { return std::int64_t{size.cx} * size.cy; }
};

// Serves one load. It keeps references to the caller's bitmap, parameters and progress record and
// a view of the file's bytes, so all of these must outlive it.
class TRawReader {
 public:
  TRawReader(std::span<const std::uint8_t> data, TSWBitmap& bitmap, TIOParams& params,
             TProgressRec& progress)
      : fData(data),
        fBitmap(bitmap),
        fParams(params),
        fProgress(progress),
        fBox(RequestedBox(params)) {}

  void Run(bool paramsOnly);

 private:
  bool SwitchesAreValid();
  bool Develop(bool halfSize);
  std::vector<TPreviewCandidate> Candidates() const;
  bool LoadPreview(TSize atLeast, TSWRAWEmbeddedJpegLoading choice);
  bool LoadExifThumbnail();
  bool LoadCandidate(const TPreviewCandidate& candidate);
  bool LoadLibRawPreview();
  bool LoadJpeg(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> fData;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
  TSize fBox;
  std::unique_ptr<LibRaw> fRaw = std::make_unique<LibRaw>(0);
};

// LibRaw's preview comes first when it states a size, which lets it win ties in the stable sorts
// of LoadPreview. The same picture may appear twice, once from LibRaw and once from the
// directories.
std::vector<TPreviewCandidate> TRawReader::Candidates() const {
  std::vector<TPreviewCandidate> list;
  const auto& t = fRaw->imgdata.thumbnail;
  if (t.twidth > 0 && t.theight > 0) list.push_back({{t.twidth, t.theight}, std::nullopt, false});
  for (const TRawPreview& p : FindJpegPreviews(fData))
    list.push_back({{p.width, p.height}, p, p.exifThumbnail});
  return list;
}

bool TRawReader::LoadPreview(TSize atLeast, TSWRAWEmbeddedJpegLoading choice) {
  auto list = Candidates();
  // A preview must reach the minimum in both directions: 1620 x 1080 is dropped for a minimum of
  // 1600 x 1200. With swrlDefault only LibRaw's own preview can remain.
  std::erase_if(list, [&](const TPreviewCandidate& c) {
    return c.size.cx < atLeast.cx || c.size.cy < atLeast.cy ||
           (choice == swrlDefault && c.stored.has_value());
  });
  if (choice == swrlLargest)
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.Area() > b.Area(); });
  else if (choice == swrlSmallest)
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.Area() < b.Area(); });
  // A candidate that cannot be decoded is passed over for the next one in the chosen order.
  for (const TPreviewCandidate& c : list)
    if (LoadCandidate(c)) return true;
  return false;
}

bool TRawReader::LoadExifThumbnail() {
  for (const TPreviewCandidate& c : Candidates())
    if (c.exifThumbnail && LoadCandidate(c)) return true;
  return LoadPreview({1, 1}, swrlSmallest);
}

// Previews are turned here by the flip of the raw file, since Run has already declared the
// orientation to be 1. After an abort no further candidate is tried.
bool TRawReader::LoadCandidate(const TPreviewCandidate& candidate) {
  if (IsAborting(fProgress)) return false;
  const bool loaded =
      candidate.stored ? LoadJpeg(fData.subspan(candidate.stored->offset, candidate.stored->length))
                       : LoadLibRawPreview();
  if (!loaded) return false;
  ApplyEXIFOrientation(fBitmap, OrientationOfFlip(fRaw->imgdata.sizes.flip));
  return true;
}

// Decodes with a progress record of its own, so a broken preview neither raises the caller's abort
// flag nor leaves an error there, and the next candidate can still be tried. With a box requested,
// the JPEG reader picks the reduction itself.
bool TRawReader::LoadJpeg(std::span<const std::uint8_t> bytes) {
  TSpanStream stream(bytes);
  TIOParams jpegParams;
  jpegParams.LoadToWidth = fBox.cx;
  jpegParams.LoadToHeight = fBox.cy;
  jpegParams.JPEG_Scale = fBox.cx > 0 ? ioJPEG_AUTOCALC : ioJPEG_FULLSIZE;
  std::atomic<bool> aborting{false};
  TSWIOError error;
  TProgressRec quiet;
  quiet.Aborting = &aborting;
  quiet.Error = &error;
  JPEGReadStream(stream, fBitmap, jpegParams, quiet);
  return !aborting.load() && !fBitmap.IsEmpty();
}

bool TRawReader::LoadLibRawPreview() {
  if (fRaw->unpack_thumb() != LIBRAW_SUCCESS) return false;
  const libraw_thumbnail_t& thumb = fRaw->imgdata.thumbnail;
  if (thumb.thumb == nullptr || thumb.tlength == 0) return false;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(thumb.thumb),
                                            thumb.tlength);
  if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) return LoadJpeg(bytes);
  // An uncompressed preview is taken only as three 8-bit samples per pixel, and only when the data
  // holds all rows, because the copy below does not check again.
  if (thumb.tformat != LIBRAW_THUMBNAIL_BITMAP || thumb.tcolors != 3 ||
      bytes.size() < static_cast<std::size_t>(thumb.twidth) * thumb.theight * 3)
    return false;
  if (!CheckPixelLimit(fProgress, thumb.twidth, thumb.theight)) return false;
  if (!fBitmap.Allocate(thumb.twidth, thumb.theight, sw24RGB))
    return ReportAllocationFailure(fProgress, thumb.twidth, thumb.theight);
  for (int y = 0; y < thumb.theight; ++y) {
    const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(y) * thumb.twidth * 3;
    std::uint8_t* out = fBitmap.ScanLine(y);
    // LibRaw delivers red first, while the 24-bit bitmap stores blue first.
    for (int x = 0; x < thumb.twidth; ++x, in += 3, out += 3)
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }
  return true;
}

bool TRawReader::SwitchesAreValid() {
  // The switches are tried on a copy, so a refusal halfway through the text leaves LibRaw's real
  // options untouched.
  libraw_output_params_t scratch = fRaw->imgdata.params;
  std::string why;
  if (ApplyDevelopmentSwitches(fParams.RAW_ExtraParams, scratch, why)) return true;
  return FailWith(fProgress, iosInvalid, "camera raw: " + why);
}

// LibRaw needs this order: options, unpack, dcraw_process, then the picture in memory. The
// progress steps between them are the points where an abort can end the work.
bool TRawReader::Develop(bool halfSize) {
  const auto& s = fRaw->imgdata.sizes;
  // unpack allocates the sensor data, development the picture: both are bounded first.
  if (!CheckPixelLimit(fProgress, s.raw_width, s.raw_height) ||
      !CheckPixelLimit(fProgress, s.width, s.height))
    return false;
  SetDevelopmentOptions(fParams, halfSize, fRaw->imgdata.params);
  std::string unused;
  // The result can be ignored, as Run has already passed the same text through SwitchesAreValid
  // and the checks do not depend on the options.
  ApplyDevelopmentSwitches(fParams.RAW_ExtraParams, fRaw->imgdata.params, unused);
  int code = fRaw->unpack();
  if (code != LIBRAW_SUCCESS) return Fail(fProgress, code);
  if (!ProgressStep(fProgress, 30)) return false;
  code = fRaw->dcraw_process();
  if (code != LIBRAW_SUCCESS) return Fail(fProgress, code);
  if (!ProgressStep(fProgress, 80)) return false;
  // On failure the pointer is null and code holds the reason.
  TProcessed image(fRaw->dcraw_make_mem_image(&code));
  if (!image) return Fail(fProgress, code);
  return StoreProcessed(*image, fParams.NativePixelFormat, fBitmap, fProgress);
}

void TRawReader::Run(bool paramsOnly) {
  // LibRaw reads from this buffer without taking a copy, so the bytes must stay in place for as
  // long as fRaw is in use.
  const int opened = fRaw->open_buffer(const_cast<std::uint8_t*>(fData.data()), fData.size());
  if (opened != LIBRAW_SUCCESS) return void(Fail(fProgress, opened));
  const auto& idata = fRaw->imgdata.idata;
  const auto& sizes = fRaw->imgdata.sizes;
  fParams.RAW_Camera = std::string(idata.make) + " " + idata.model;
  fParams.EXIF_Make = idata.make;
  fParams.EXIF_Model = idata.model;
  const bool turned = OrientationSwapsAxes(OrientationOfFlip(sizes.flip));
  // The sizes are given as the upright picture will have them: 6000 x 4000 with a quarter turn is
  // reported as 4000 x 6000.
  const int width = turned ? sizes.height : sizes.width,
            height = turned ? sizes.width : sizes.height;
  fParams.SetOriginalWidth(width);
  fParams.SetOriginalHeight(height);
  fParams.SetWidth(width);
  fParams.SetHeight(height);
  fParams.BitsPerSample = 8;
  fParams.SamplesPerPixel = 3;
  fParams.SetImageCount(1);
  fParams.ColorMap.clear();
  fParams.SetEXIF_Orientation(1);
  // The switches are checked before a source is chosen, so a bad RAW_ExtraParams fails even a load
  // that a preview would have served. A call for the parameters alone does not look at them.
  if (paramsOnly || !SwitchesAreValid()) return;

  const auto choice = fParams.RAW_EmbeddedJpegLoading;
  bool done = fParams.RAW_GetExifThumbnail && LoadExifThumbnail();
  if (!done && fParams.RAW_GetEmbeddedJpeg) {
    done =
        LoadPreview({fParams.RAW_EmbeddedJpegMinWidth, fParams.RAW_EmbeddedJpegMinHeight}, choice);
  } else if (!done && fBox.cx > 0) {
    // Reached only when RAW_GetEmbeddedJpeg is off; with it on, a missing preview leads straight
    // to development. The minimum is the size the reduced picture will have, so a preview is never
    // enlarged to fill it.
    done = LoadPreview(ReducedLoadSize(fBox, width, height), choice);
  }
  if (!done && !IsAborting(fProgress)) {
    const TSize fit = ReducedLoadSize(fBox, width, height);
    // Half size is enough when it still covers the target: 6000 x 4000 halves to 3000 x 2000,
    // which serves a fit of 1500 x 1000 but not one of 3200 x 2133.
    const bool half =
        fParams.RAW_HalfSize || (fBox.cx > 0 && width / 2 >= fit.cx && height / 2 >= fit.cy);
    done = Develop(half);
    if (!done && fParams.RAW_FallbackToEmbeddedJpeg && fProgress.Error != nullptr &&
        fProgress.Error->Status != iosOverLimit && fProgress.Error->Status != iosAborted) {
      // The preview replaces a picture that could not be developed; the reason stays recorded
      // only when there is no preview either.
      const TSWIOError reason = *fProgress.Error;
      // Must be cleared first, as LoadCandidate gives up at once while the progress record is
      // aborting.
      fProgress.Aborting->store(false);
      if (LoadPreview({1, 1}, choice)) {
        *fProgress.Error = TSWIOError{};
        done = true;
      } else {
        *fProgress.Error = reason;
        fProgress.Aborting->store(true);
      }
    }
  }
  if (!done) return;
  // Replaces the full size set earlier with that of the picture actually loaded, which a preview
  // or a half-size development makes smaller. The original width and height keep the full size.
  fParams.SetWidth(fBitmap.Width());
  fParams.SetHeight(fBitmap.Height());
  if (fBitmap.PixelFormat() == sw48RGB) fParams.BitsPerSample = 16;
  ProgressStep(fProgress, 100);
}

}  // namespace

void RawReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly) {
  const auto data = ReadRestOfStream(Stream, Progress, "camera raw");
  if (!data) return;
  try {
    // The reader is a temporary that ends with this statement, before data does, so LibRaw never
    // outlives the bytes it reads from.
    TRawReader(*data, Bitmap, IOParams, Progress).Run(ParamsOnly);
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory to develop the camera raw image");
  } catch (const std::exception& e) {
    FailWith(Progress, iosInvalid, e.what());
  }
}

bool RawProbe(TStream& Stream) {
  try {
    const std::int64_t start = Stream.Position();
    const std::int64_t n = std::min(Stream.Size() - start, kProbeBytes);
    if (n < 16) return false;
    std::vector<std::uint8_t> head(static_cast<std::size_t>(n));
    const std::int64_t got = Stream.Read(head.data(), n);
    // Done before the result of the read is judged, so a short read also leaves the stream where
    // it was.
    Stream.SetPosition(start);
    if (got != n) return false;
    auto raw = std::make_unique<LibRaw>(0);
    // Opening identifies the file without unpacking the sensor data, so the head can be enough. A
    // file that opens but holds no raw picture is turned down by the count.
    return raw->open_buffer(head.data(), head.size()) == LIBRAW_SUCCESS &&
           raw->imgdata.idata.raw_count > 0;
  } catch (...) {
    // An exception here counts as "not a raw file", so a failed probe does not stop the caller.
    return false;
  }
}

}  // namespace sw
