/*
 * Decodes a JPEG 2000 image held wholly in memory into a bitmap. JP2ReadStream loads the rest of
 * the stream and turns exceptions into progress errors; ReadImage reads the header, fills the
 * params, picks a resolution level and decodes. StorePixels then converts the components, by a
 * fast path for plain 8-bit RGB or through TComponent, which evens out sign, precision and
 * subsampling. The header has to be read before the level is chosen, and the level set before
 * decoding.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/jp2/jp2_codec.h"
#include "codecs/jp2/jp2_stream.h"
#include "imageio/file_types.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace jp2;

// A bare code stream opens with the SOC marker FF 4F followed directly by SIZ, FF 51. Anything
// else, input under four bytes included, goes to the JP2 decoder.
bool IsCodeStream(std::span<const std::uint8_t> data) {
  return data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF &&
         data[3] == 0x51;
}

// Needs a codec whose header has been read, and looks at the first component of the default tile.
// The count is one more than the wavelet decompositions: five give six levels. Without the
// information the answer is 1, which rules out any reduction.
int ResolutionLevels(opj_codec_t* codec) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (info == nullptr) return 1;
  int levels = 1;
  if (info->m_default_tile_info.tccp_info != nullptr)
    levels = static_cast<int>(info->m_default_tile_info.tccp_info[0].numresolutions);
  opj_destroy_cstr_info(&info);
  return std::max(levels, 1);
}

// The number of halvings that still covers the box.
int ReductionFor(TSize box, int width, int height, int levels, int asked) {
  // levels is at least 1, so the clamp bounds stay in order. The level asked for is a floor: the
  // loop below can only raise it.
  int reduce = std::clamp(asked, 0, levels - 1);
  if (box.cx <= 0 || box.cy <= 0) return reduce;
  const TSize fit = ReducedLoadSize(box, width, height);
  // With a width of 1000, a fit of 200 wide and six levels, the widths tried are 500, 250 and 125;
  // 125 is too small, so the result is 2 if the height allows it.
  while (reduce + 1 < levels) {
    const int w = (width + (1 << (reduce + 1)) - 1) >> (reduce + 1);
    const int h = (height + (1 << (reduce + 1)) - 1) >> (reduce + 1);
    if (w < fit.cx || h < fit.cy) break;
    ++reduce;
  }
  return reduce;
}

// One component as 8-bit samples at (x, y) of the first component's grid.
class TComponent {
 public:
  // A signed component is shifted up to start at zero: 8-bit samples from -128 to 127 get an
  // offset of 128 and become 0 to 255. The object keeps a reference to the component, so the image
  // must outlive it.
  TComponent(const opj_image_comp_t& c, int width, int height)
      : fComp(c),
        fWidth(width),
        fHeight(height),
        fOffset(c.sgnd ? (std::int64_t{1} << (Precision(c) - 1)) : 0),
        fMax(c.prec >= 31 ? 0x7FFFFFFF : (std::int64_t{1} << Precision(c)) - 1) {}

  // Has to hold before Raw is called, since Raw reads through data and subtracts 1 from unsigned
  // sizes that would wrap at zero.
  bool Usable() const { return fComp.data != nullptr && fComp.w > 0 && fComp.h > 0; }
  std::uint8_t At(int x, int y) const { return To8(Raw(x, y)); }
  std::int64_t Raw(int x, int y) const {
    // Nearest-sample lookup for subsampled components: with 5 columns over 3 samples, x = 0 to 4
    // reads samples 0, 0, 1, 1, 2.
    const auto cx = static_cast<std::size_t>(
        std::min<std::int64_t>(fComp.w - 1, std::int64_t{x} * fComp.w / fWidth));
    const auto cy = static_cast<std::size_t>(
        std::min<std::int64_t>(fComp.h - 1, std::int64_t{y} * fComp.h / fHeight));
    return std::clamp<std::int64_t>(std::int64_t{fComp.data[cy * fComp.w + cx]} + fOffset, 0, fMax);
  }
  std::uint8_t To8(std::int64_t v) const {
    if (fMax == 255) return static_cast<std::uint8_t>(v);
    // Scales with rounding: at 12 bits fMax is 4095, and 2048 gives (522240 + 2047) / 4095 = 128.
    return static_cast<std::uint8_t>((v * 255 + fMax / 2) / fMax);
  }
  std::uint16_t To16(std::int64_t v) const {
    return static_cast<std::uint16_t>((v * 65535 + fMax / 2) / fMax);
  }

 private:
  static int Precision(const opj_image_comp_t& c) {
    return static_cast<int>(std::clamp<OPJ_UINT32>(c.prec, 1, 31));
  }

  const opj_image_comp_t& fComp;
  int fWidth, fHeight;
  std::int64_t fOffset, fMax;
};

std::uint8_t Clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Every component unsigned 8-bit at full size: the common case, copied without per-sample
// scaling.
bool PlainEightBit(const opj_image_t& image) {
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.prec != 8 || comp.sgnd || comp.w != image.comps[0].w || comp.h != image.comps[0].h)
      return false;
  }
  return true;
}

// Relies on PlainEightBit having passed: rows of all components are indexed by the first one's
// width, and values are not rescaled.
void StoreEightBitRGB(const opj_image_t& image, TSWBitmap& bitmap, int alphaIndex) {
  const std::size_t width = image.comps[0].w;
  TSWBitmap* alphaChannel = alphaIndex >= 0 ? bitmap.GetAlphaChannel() : nullptr;
  // Rows in memory can be written from several threads; rows of a file-backed bitmap cannot.
  const bool inMemory = bitmap.Location() == swMemory &&
                        (alphaChannel == nullptr || alphaChannel->Location() == swMemory);
  const std::int64_t pixels = inMemory ? static_cast<std::int64_t>(width) * bitmap.Height() : 0;
  ForRowBands(bitmap.Height(), pixels, [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * width;
      const OPJ_INT32* r = image.comps[0].data + row;
      const OPJ_INT32* g = image.comps[1].data + row;
      const OPJ_INT32* b = image.comps[2].data + row;
      std::uint8_t* out = bitmap.ScanLine(y);
      for (std::size_t x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<std::uint8_t>(std::clamp(b[x], 0, 255));
        out[1] = static_cast<std::uint8_t>(std::clamp(g[x], 0, 255));
        out[2] = static_cast<std::uint8_t>(std::clamp(r[x], 0, 255));
      }
      if (alphaChannel != nullptr) {
        const OPJ_INT32* a = image.comps[alphaIndex].data + row;
        std::uint8_t* outA = alphaChannel->ScanLine(y);
        for (std::size_t x = 0; x < width; ++x)
          outA[x] = static_cast<std::uint8_t>(std::clamp(a[x], 0, 255));
      }
    }
  });
}

bool StorePixels(const opj_image_t& image, TSWBitmap& bitmap, TIOParams& params,
                 TProgressRec& progress) {
  const int count = static_cast<int>(image.numcomps);
  const int width = static_cast<int>(image.comps[0].w), height = static_cast<int>(image.comps[0].h);
  std::vector<TComponent> comps;
  for (int c = 0; c < std::min(count, 4); ++c) {
    comps.emplace_back(image.comps[c], width, height);
    if (!comps.back().Usable())
      return FailWith(progress, iosInvalid, "a JPEG 2000 component has no data");
  }
  const bool gray = count <= 2;
  const bool alpha = count == 2 || count >= 4;
  const bool ycc = image.color_space == OPJ_CLRSPC_SYCC && count >= 3;
  const bool deep = image.comps[0].prec > 8 && params.NativePixelFormat;
  // Gray with alpha is stored as 24-bit RGB with equal channels plus an alpha channel, so 16-bit
  // gray is chosen only for images without alpha.
  const TSWPixelFormat format = gray && !alpha ? (deep ? sw16g : sw8g) : sw24RGB;
  if (!bitmap.Allocate(width, height, format))
    return ReportAllocationFailure(progress, width, height);
  TSWBitmap* alphaChannel = alpha ? bitmap.GetAlphaChannel() : nullptr;
  if (alphaChannel != nullptr) alphaChannel->SetFull(false);
  // Alpha is the second of two components or the fourth of four or more. With one or three
  // components alphaChannel is null and the index goes unused.
  const int alphaIndex = count == 2 ? 1 : 3;
  if (format == sw24RGB && !ycc && !gray && PlainEightBit(image)) {
    StoreEightBitRGB(image, bitmap, alphaChannel != nullptr ? alphaIndex : -1);
    return true;
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = bitmap.ScanLine(y);
    std::uint8_t* a = alphaChannel != nullptr ? alphaChannel->ScanLine(y) : nullptr;
    for (int x = 0; x < width; ++x) {
      if (format == sw16g) {
        reinterpret_cast<std::uint16_t*>(out)[x] = comps[0].To16(comps[0].Raw(x, y));
      } else if (format == sw8g) {
        out[x] = comps[0].At(x, y);
      } else if (std::uint8_t* bgr = out + std::ptrdiff_t{3} * x; gray) {
        bgr[0] = bgr[1] = bgr[2] = comps[0].At(x, y);
      } else if (ycc) {
        // Samples are brought to 8 bits first, so the chroma midpoint is 128 whatever the
        // precision. Y 100, Cb 128 and Cr 228 give cr = 100 and thus red 240, green 29 and blue
        // 100.
        const double Y = comps[0].At(x, y), cb = comps[1].At(x, y) - 128.0,
                     cr = comps[2].At(x, y) - 128.0;
        bgr[2] = Clamp8(Y + 1.402 * cr);
        bgr[1] = Clamp8(Y - 0.344136 * cb - 0.714136 * cr);
        bgr[0] = Clamp8(Y + 1.772 * cb);
      } else {
        bgr[2] = comps[0].At(x, y);
        bgr[1] = comps[1].At(x, y);
        bgr[0] = comps[2].At(x, y);
      }
      if (a != nullptr) a[x] = comps[alphaIndex].At(x, y);
    }
  }
  return true;
}

// Describes the full-size image, before any reduction. The size is measured from the origin on the
// reference grid: x0 = 100 and x1 = 900 make a width of 800.
void DescribeImage(const opj_image_t& image, TIOParams& params) {
  const int width = static_cast<int>(image.x1 - image.x0),
            height = static_cast<int>(image.y1 - image.y0);
  params.SetOriginalWidth(width);
  params.SetOriginalHeight(height);
  params.SetWidth(width);
  params.SetHeight(height);
  params.BitsPerSample = static_cast<int>(image.comps[0].prec);
  params.SamplesPerPixel = static_cast<int>(image.numcomps);
  params.SetImageCount(1);
  params.ColorMap.clear();
  params.J2000_ColorSpace = image.numcomps <= 2                    ? ioJ2000_GRAYLEV
                            : image.color_space == OPJ_CLRSPC_SYCC ? ioJ2000_YCbCr
                                                                   : ioJ2000_RGB;
}

void ReadImage(std::span<const std::uint8_t> data, TSWBitmap& bitmap, TIOParams& params,
               TProgressRec& progress, bool paramsOnly) {
  // Taken before DescribeImage writes the file's own size into the same params.
  const TSize box = RequestedBox(params);
  // Declared ahead of the stream, which keeps a pointer to it, so that it is destroyed after the
  // stream.
  TMemoryBlock block;
  block.input = data;
  TStreamPtr stream = ReaderOver(block);
  TCodecPtr codec(opj_create_decompress(IsCodeStream(data) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  if (!stream || !codec)
    return void(FailWith(progress, iosOutOfMemory, "not enough memory for the JPEG 2000 decoder"));
  TMessages messages;
  CollectMessages(codec.get(), messages);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters))
    return void(FailWith(progress, iosInvalid, "JPEG 2000: " + messages.error));
  // OpenJPEG takes the thread count between the decoder's setup and the reading of the header.
  opj_codec_set_threads(codec.get(), kJP2DecodingThreads);
  opj_image_t* rawImage = nullptr;
  const bool header = opj_read_header(stream.get(), codec.get(), &rawImage);
  TImagePtr image(rawImage);
  if (!header || !image || image->numcomps == 0 || image->x1 <= image->x0 ||
      image->y1 <= image->y0) {
    const bool cut = block.position >= data.size();
    return void(FailWith(
        progress, cut ? iosTruncated : iosInvalid,
        cut ? "the JPEG 2000 file ends within its header"
            : "JPEG 2000: " + (messages.error.empty() ? "no image header" : messages.error)));
  }
  DescribeImage(*image, params);
  if (paramsOnly) return;
  const std::int64_t width = std::int64_t{image->x1} - image->x0,
                     height = std::int64_t{image->y1} - image->y0;
  const int levels = ResolutionLevels(codec.get());
  const int reduce = ReductionFor(box, static_cast<int>(width), static_cast<int>(height), levels,
                                  params.J2000_Reduce);
  // Rounded up as in ReductionFor: a width of 1001 halved once gives 501. The limits below are
  // checked against the reduced size, not the full one.
  const std::int64_t outWidth = (width + (std::int64_t{1} << reduce) - 1) >> reduce;
  const std::int64_t outHeight = (height + (std::int64_t{1} << reduce) - 1) >> reduce;
  // The library allocates every component at the decoded size.
  if (!CheckPixelLimit(progress, outWidth, outHeight)) return;
  if (!CheckedProduct({outWidth, outHeight, static_cast<std::int64_t>(image->numcomps), 4}))
    return void(FailWith(progress, iosOverLimit, "the JPEG 2000 image is too large"));
  if (reduce > 0 &&
      !opj_set_decoded_resolution_factor(codec.get(), static_cast<OPJ_UINT32>(reduce)))
    return void(FailWith(progress, iosInvalid, "JPEG 2000: " + messages.error));
  ProgressStep(progress, 5);
  // The short circuit skips opj_end_decompress when decoding failed. Either failure clears
  // decoded, yet sample data may already be there.
  const bool decoded = opj_decode(codec.get(), stream.get(), image.get()) &&
                       opj_end_decompress(codec.get(), stream.get());
  if (IsAborting(progress)) return;
  const bool cut = messages.dataMissing || block.position >= data.size();
  // Only a missing first component ends the load here. If it has data, StorePixels checks the
  // others, and the picture is delivered with the error set at the end.
  if (!decoded && (image->comps[0].data == nullptr)) {
    return void(FailWith(
        progress, cut ? iosTruncated : iosInvalid,
        cut ? "the JPEG 2000 file ends before its image data"
            : "JPEG 2000: " + (messages.error.empty() ? "the data are corrupt" : messages.error)));
  }
  if (!StorePixels(*image, bitmap, params, progress)) return;
  // Replaces the full size set by DescribeImage with the size really stored; the original width
  // and height keep the file's.
  params.SetWidth(bitmap.Width());
  params.SetHeight(bitmap.Height());
  if (image->icc_profile_buf != nullptr && image->icc_profile_len > 0 &&
      MetadataFits(image->icc_profile_len))
    params.InputICCProfile.LoadFromBuffer(
        std::span(image->icc_profile_buf, image->icc_profile_len));
  ProgressStep(progress, 100);
  // A code stream may end early and still decode, at a lower quality: the picture stays, with
  // the reason.
  if (!decoded || messages.dataMissing)
    FailWith(progress, iosTruncated,
             "the JPEG 2000 file is cut short: the picture lacks its finest detail");
}

}  // namespace

void JP2ReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool ParamsOnly) {
  const auto data = ReadRestOfStream(Stream, Progress, "JPEG 2000");
  if (!data) return;
  // bad_alloc is itself a std::exception, so its handler has to come first to report lack of
  // memory rather than invalid data.
  try {
    ReadImage(*data, Bitmap, IOParams, Progress, ParamsOnly);
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory to decode the JPEG 2000 image");
  } catch (const std::exception& e) {
    FailWith(Progress, iosInvalid, e.what());
  }
}

}  // namespace sw
