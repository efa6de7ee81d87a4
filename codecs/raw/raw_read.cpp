#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/raw/raw_codec.h"
#include "imageio/exif_orientation.h"

namespace sw {

namespace {

// Detection hands LibRaw at most this much of a file: enough for the headers it identifies by.
constexpr std::int64_t kProbeBytes = 32 << 10;

struct TProcessedDeleter {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using TProcessed = std::unique_ptr<libraw_processed_image_t, TProcessedDeleter>;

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

void SetDevelopmentOptions(const TIOParams& p, bool halfSize, libraw_output_params_t& o) {
  o.half_size = halfSize ? 1 : 0;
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
}

bool StoreProcessed(const libraw_processed_image_t& img, TSWBitmap& bitmap,
                    TProgressRec& progress) {
  const int width = img.width, height = img.height;
  if (img.type != LIBRAW_IMAGE_BITMAP || img.bits != 8 || (img.colors != 3 && img.colors != 1) ||
      img.data_size < static_cast<unsigned>(width) * height * img.colors)
    return FailWith(progress, iosInvalid,
                    "camera raw: the developed picture has an unexpected layout");
  if (!CheckPixelLimit(progress, width, height)) return false;
  if (!bitmap.Allocate(width, height, sw24RGB))
    return ReportAllocationFailure(progress, width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = img.data + static_cast<std::size_t>(y) * width * img.colors;
    std::uint8_t* out = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, out += 3, in += img.colors) {
      out[0] = in[img.colors == 3 ? 2 : 0];
      out[1] = in[img.colors == 3 ? 1 : 0];
      out[2] = in[0];
    }
  }
  return true;
}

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
  bool Develop(bool halfSize);
  bool LoadPreview(TSize atLeast);
  TSize PreviewSize() const {
    const auto& t = fRaw->imgdata.thumbnail;
    return {t.twidth, t.theight};
  }

  std::span<const std::uint8_t> fData;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
  TSize fBox;
  std::unique_ptr<LibRaw> fRaw = std::make_unique<LibRaw>(0);
};

bool TRawReader::LoadPreview(TSize atLeast) {
  const TSize size = PreviewSize();
  if (size.cx < atLeast.cx || size.cy < atLeast.cy || size.cx <= 0 || size.cy <= 0) return false;
  if (fRaw->unpack_thumb() != LIBRAW_SUCCESS) return false;
  const libraw_thumbnail_t& thumb = fRaw->imgdata.thumbnail;
  if (thumb.thumb == nullptr || thumb.tlength == 0) return false;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(thumb.thumb),
                                            thumb.tlength);
  if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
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
    if (aborting.load() || fBitmap.IsEmpty()) return false;
  } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3 &&
             bytes.size() >= static_cast<std::size_t>(thumb.twidth) * thumb.theight * 3) {
    if (!CheckPixelLimit(fProgress, thumb.twidth, thumb.theight)) return false;
    if (!fBitmap.Allocate(thumb.twidth, thumb.theight, sw24RGB))
      return ReportAllocationFailure(fProgress, thumb.twidth, thumb.theight);
    for (int y = 0; y < thumb.theight; ++y) {
      const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(y) * thumb.twidth * 3;
      std::uint8_t* out = fBitmap.ScanLine(y);
      for (int x = 0; x < thumb.twidth; ++x, in += 3, out += 3)
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
  } else {
    return false;
  }
  ApplyEXIFOrientation(fBitmap, OrientationOfFlip(fRaw->imgdata.sizes.flip));
  return true;
}

bool TRawReader::Develop(bool halfSize) {
  const auto& s = fRaw->imgdata.sizes;
  // unpack allocates the sensor data, development the picture: both are bounded first.
  if (!CheckPixelLimit(fProgress, s.raw_width, s.raw_height) ||
      !CheckPixelLimit(fProgress, s.width, s.height))
    return false;
  SetDevelopmentOptions(fParams, halfSize, fRaw->imgdata.params);
  int code = fRaw->unpack();
  if (code != LIBRAW_SUCCESS) return Fail(fProgress, code);
  if (!ProgressStep(fProgress, 30)) return false;
  code = fRaw->dcraw_process();
  if (code != LIBRAW_SUCCESS) return Fail(fProgress, code);
  if (!ProgressStep(fProgress, 80)) return false;
  TProcessed image(fRaw->dcraw_make_mem_image(&code));
  if (!image) return Fail(fProgress, code);
  return StoreProcessed(*image, fBitmap, fProgress);
}

void TRawReader::Run(bool paramsOnly) {
  const int opened = fRaw->open_buffer(const_cast<std::uint8_t*>(fData.data()), fData.size());
  if (opened != LIBRAW_SUCCESS) return void(Fail(fProgress, opened));
  const auto& idata = fRaw->imgdata.idata;
  const auto& sizes = fRaw->imgdata.sizes;
  fParams.RAW_Camera = std::string(idata.make) + " " + idata.model;
  fParams.EXIF_Make = idata.make;
  fParams.EXIF_Model = idata.model;
  const bool turned = OrientationSwapsAxes(OrientationOfFlip(sizes.flip));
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
  if (paramsOnly) return;

  bool done = false;
  if (fParams.RAW_GetEmbeddedJpeg) {
    done = LoadPreview({fParams.RAW_EmbeddedJpegMinWidth, fParams.RAW_EmbeddedJpegMinHeight});
  } else if (fBox.cx > 0) {
    done = LoadPreview(ReducedLoadSize(fBox, width, height));
  }
  if (!done && !IsAborting(fProgress)) {
    const TSize fit = ReducedLoadSize(fBox, width, height);
    const bool half =
        fParams.RAW_HalfSize || (fBox.cx > 0 && width / 2 >= fit.cx && height / 2 >= fit.cy);
    done = Develop(half);
    if (!done && fParams.RAW_FallbackToEmbeddedJpeg && fProgress.Error != nullptr &&
        fProgress.Error->Status != iosOverLimit && fProgress.Error->Status != iosAborted) {
      // The preview replaces a picture that could not be developed; the reason stays recorded
      // only when there is no preview either.
      const TSWIOError reason = *fProgress.Error;
      if (LoadPreview({1, 1})) {
        fProgress.Aborting->store(false);
        *fProgress.Error = TSWIOError{};
        done = true;
      } else {
        *fProgress.Error = reason;
      }
    }
  }
  if (!done) return;
  fParams.SetWidth(fBitmap.Width());
  fParams.SetHeight(fBitmap.Height());
  ProgressStep(fProgress, 100);
}

}  // namespace

void RawReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly) {
  const auto data = ReadRestOfStream(Stream, Progress, "camera raw");
  if (!data) return;
  try {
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
    Stream.SetPosition(start);
    if (got != n) return false;
    auto raw = std::make_unique<LibRaw>(0);
    return raw->open_buffer(head.data(), head.size()) == LIBRAW_SUCCESS &&
           raw->imgdata.idata.raw_count > 0;
  } catch (...) {
    return false;
  }
}

}  // namespace sw
