/*
 * Encodes a bitmap as JPEG 2000, as a JP2 file or a bare code stream. JP2WriteStream guards
 * WriteImage against running out of memory; WriteImage has MakeImage copy the pixels into planes,
 * sets up the encoder and lets it run into a memory block. The block goes to the output in a
 * single write at the end, so a failed encode puts nothing there. Failures are recorded in the
 * progress record through FailWith.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "codecs/jp2/jp2_codec.h"
#include "codecs/jp2/jp2_stream.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using namespace jp2;

// The resolution levels a picture of this size can have (each halves it, at least one pixel).
int LevelsFor(int width, int height) {
  // Stops when the next halving would leave the shorter side without a pixel, and at 6 in any
  // case. A shorter side of 20 gives 5 (20, 10, 5, 2, 1); a side of 1 gives 1.
  int levels = 1;
  while (levels < 6 && (std::min(width, height) >> levels) > 0) ++levels;
  return levels;
}

TImagePtr MakeImage(TSWBitmap& bitmap) {
  const int width = bitmap.Width(), height = bitmap.Height();
  const bool gray = bitmap.PixelFormat() == sw8g;
  const bool alpha = bitmap.HasAlphaChannel(true);
  const int count = (gray ? 1 : 3) + (alpha ? 1 : 0);
  opj_image_cmptparm_t parms[4] = {};
  for (int c = 0; c < count; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = static_cast<OPJ_UINT32>(width);
    parms[c].h = static_cast<OPJ_UINT32>(height);
    parms[c].prec = 8;
    parms[c].sgnd = 0;
  }
  TImagePtr image(opj_image_create(static_cast<OPJ_UINT32>(count), parms,
                                   gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return image;
  // opj_image_create sizes the components but leaves the image's own extent at zero, so it is set
  // here.
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  if (alpha) image->comps[count - 1].alpha = 1;
  TSWBitmap* alphaChannel = alpha ? bitmap.GetAlphaChannel() : nullptr;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    const std::uint8_t* a = alphaChannel != nullptr ? alphaChannel->ScanLine(y) : nullptr;
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (gray) {
        image->comps[0].data[row + x] = in[x];
      } else {
        // The bitmap stores blue first, while component 0 has to be red.
        const std::uint8_t* bgr = in + std::ptrdiff_t{3} * x;
        image->comps[0].data[row + x] = bgr[2];
        image->comps[1].data[row + x] = bgr[1];
        image->comps[2].data[row + x] = bgr[0];
      }
      if (a != nullptr) image->comps[count - 1].data[row + x] = a[x];
    }
  }
  return image;
}

void WriteImage(TStream& out, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                bool codeStreamOnly) {
  if (bitmap.IsEmpty())
    return void(FailWith(progress, iosInvalid, "an empty image cannot be written as JPEG 2000"));
  TImagePtr image = MakeImage(bitmap);
  if (!image)
    return void(
        FailWith(progress, iosOutOfMemory, "not enough memory to encode the JPEG 2000 image"));
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  const double rate = params.J2000_Rate;
  // The setting is a fraction of the original size, the library's rate a compression ratio, so 0.1
  // becomes 10. A value not strictly between 0 and 1 selects lossless, which takes the reversible
  // transform together with a rate of 0.
  const bool lossless = params.Lossless() || rate >= 1.0 || rate <= 0.0;
  parameters.irreversible = lossless ? 0 : 1;
  parameters.tcp_rates[0] = lossless ? 0.0f : static_cast<float>(1.0 / rate);
  // The colour transform works on the first three components, so gray with alpha, which has two,
  // goes without it.
  parameters.tcp_mct = image->numcomps >= 3 ? 1 : 0;
  parameters.numresolution = LevelsFor(bitmap.Width(), bitmap.Height());

  TCodecPtr codec(opj_create_compress(codeStreamOnly ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  TMessages messages;
  if (codec) CollectMessages(codec.get(), messages);
  if (!codec || !opj_setup_encoder(codec.get(), &parameters, image.get()))
    return void(FailWith(progress, iosInvalid, "JPEG 2000: " + messages.error));
  // Declared before the stream so that it is destroyed after it; its bytes are complete only once
  // the stream has been reset.
  TMemoryBlock block;
  TStreamPtr stream = WriterInto(block);
  if (!stream)
    return void(
        FailWith(progress, iosOutOfMemory, "not enough memory to encode the JPEG 2000 image"));
  ProgressStep(progress, 10);
  const bool ok = opj_start_compress(codec.get(), image.get(), stream.get()) &&
                  opj_encode(codec.get(), stream.get()) &&
                  opj_end_compress(codec.get(), stream.get());
  if (!ok) return void(FailWith(progress, iosInvalid, "JPEG 2000: " + messages.error));
  stream.reset();  // flushes what the library still holds
  ProgressStep(progress, 90);
  CheckedWrite(out, progress, block.bytes.data(), static_cast<std::int64_t>(block.bytes.size()));
}

}  // namespace

void JP2WriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool codeStreamOnly) {
  try {
    WriteImage(Stream, Bitmap, IOParams, Progress, codeStreamOnly);
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory to encode the JPEG 2000 image");
  }
}

}  // namespace sw
