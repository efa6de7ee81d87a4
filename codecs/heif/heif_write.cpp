/*
 * Encodes a bitmap as HEIF with HEVC or AV1 through libheif. WriteImage sets up the encoder, has
 * MakeImage copy the pixels into a libheif image, attaches the colour profile, encodes, and then
 * adds EXIF and XMP to the encoded result. The file is assembled inside the context, and only the
 * final heif_context_write sends bytes to the stream, by way of WriteToStream. An abort or failure
 * before that point therefore writes nothing.
 */
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/heif/heif_codec.h"
#include "imageio/exif.h"

namespace sw {

namespace {

struct TContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct TEncoderDeleter {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct TImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct THandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// Passed to WriteToStream as its user data; it only borrows both pointers, which must stay valid
// while heif_context_write runs.
struct TWriteTarget {
  TStream* stream;
  TProgressRec* progress;
};

// Called by libheif with finished file data. A failed write is turned into a libheif error, which
// heif_context_write hands back to WriteImage.
heif_error WriteToStream(heif_context*, const void* data, size_t size, void* userdata) {
  auto* target = static_cast<TWriteTarget*>(userdata);
  if (CheckedWrite(*target->stream, *target->progress, data, static_cast<std::int64_t>(size)))
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  return heif_error{heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
                    "write failed"};
}

// Answers true when there was an error, so callers can return at once. The status is chosen by the
// caller according to the step that failed.
bool Failed(TProgressRec& progress, const heif_error& e, TSWIOStatus status) {
  if (e.code == heif_error_Ok) return false;
  FailWith(progress, status, std::string("HEIF: ") + (e.message ? e.message : "error"));
  return true;
}

// The picture as interleaved red, green, blue(, alpha) samples.
std::unique_ptr<heif_image, TImageDeleter> MakeImage(TSWBitmap& bitmap, bool alpha,
                                                     TProgressRec& progress) {
  heif_image* raw = nullptr;
  const int width = bitmap.Width(), height = bitmap.Height();
  if (Failed(progress,
             heif_image_create(width, height, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               &raw),
             iosOutOfMemory))
    return nullptr;
  // Owned from here on, so a failure to add the plane releases the image as well.
  std::unique_ptr<heif_image, TImageDeleter> image(raw);
  if (Failed(progress, heif_image_add_plane(raw, heif_channel_interleaved, width, height, 8),
             iosOutOfMemory))
    return nullptr;
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
  TSWBitmap* alphaChannel = alpha ? bitmap.GetAlphaChannel() : nullptr;
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    const std::uint8_t* a = alphaChannel != nullptr ? alphaChannel->ScanLine(y) : nullptr;
    // The stride is the library's choice and may exceed width times step, so output rows are
    // addressed through it and not packed end to end.
    std::uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 3, out += step) {
      // The bitmap holds blue first while libheif expects red first, so the outer two samples
      // change places.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (a != nullptr) out[3] = a[x];
    }
  }
  return image;
}

void WriteImage(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
  if (bitmap.IsEmpty())
    return void(FailWith(progress, iosInvalid, "an empty image cannot be written as HEIF"));
  std::unique_ptr<heif_context, TContextDeleter> ctx(heif_context_alloc());
  const heif_compression_format format =
      params.HEIF_Codec == swhcAV1 ? heif_compression_AV1 : heif_compression_HEVC;
  heif_encoder* rawEncoder = nullptr;
  if (Failed(progress, heif_context_get_encoder_for_format(ctx.get(), format, &rawEncoder),
             iosUnsupported))
    return;
  std::unique_ptr<heif_encoder, TEncoderDeleter> encoder(rawEncoder);
  // ImageQuality is a fraction and libheif takes 0 to 100: 0.8 becomes 80. Values outside the
  // range are clamped before rounding.
  const int quality =
      static_cast<int>(std::lround(std::clamp(params.ImageQuality() * 100.0, 0.0, 100.0)));
  heif_encoder_set_lossy_quality(rawEncoder, quality);
  // Lossless also needs 4:4:4 chroma, because subsampling would discard colour detail before the
  // encoder sees it.
  if (params.Lossless()) {
    heif_encoder_set_lossless(rawEncoder, 1);
    heif_encoder_set_parameter_string(rawEncoder, "chroma", "444");
  }

  const bool alpha = bitmap.HasAlphaChannel(true);
  auto image = MakeImage(bitmap, alpha, progress);
  if (!image) return;
  if (params.Lossless()) {
    // Lossless needs the samples kept as red, green, blue: no conversion to luma and chroma.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (nclx != nullptr) {
      nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
      nclx->full_range_flag = 1;
      // The profile is set on the image before encoding; the local copy is freed right after.
      heif_image_set_nclx_color_profile(image.get(), nclx);
      heif_nclx_color_profile_free(nclx);
    }
  }
  // A profile marked as applied is left out, since it would describe the colours before that
  // conversion.
  if (params.InputICCProfile.IsValid() && !params.InputICCProfile.IsApplied) {
    const TIOByteBlock& icc = params.InputICCProfile.Raw;
    heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size());
  }
  if (!ProgressStep(progress, 10)) return;
  heif_image_handle* rawHandle = nullptr;
  // Encoding comes before the metadata, because EXIF and XMP are attached to the handle it
  // produces.
  if (Failed(progress,
             heif_context_encode_image(ctx.get(), image.get(), rawEncoder, nullptr, &rawHandle),
             iosInvalid))
    return;
  std::unique_ptr<heif_image_handle, THandleDeleter> handle(rawHandle);
  // Has to happen before heif_context_write, which puts the context's contents into the file.
  if (params.EXIF_HasEXIFData) {
    const TIOByteBlock exif = SaveEXIFToTIFF(params);
    if (!exif.empty())
      heif_context_add_exif_metadata(ctx.get(), rawHandle, exif.data(),
                                     static_cast<int>(exif.size()));
  }
  if (!params.XMP_Info.empty())
    heif_context_add_XMP_metadata(ctx.get(), rawHandle, params.XMP_Info.data(),
                                  static_cast<int>(params.XMP_Info.size()));
  if (!ProgressStep(progress, 90)) return;
  TWriteTarget target{&stream, &progress};
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = WriteToStream;
  const heif_error written = heif_context_write(ctx.get(), &writer, &target);
  // A failed stream write has already set the abort flag and its reason, so only errors from
  // libheif itself are reported here and the first message is kept.
  if (!IsAborting(progress)) Failed(progress, written, iosIOError);
}

}  // namespace

void HEIFWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress) {
  try {
    WriteImage(Stream, Bitmap, IOParams, Progress);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes an ordinary failure in the progress record; the libheif
    // objects held by unique_ptr are released as the exception passes.
    FailWith(Progress, iosOutOfMemory, "not enough memory to encode the HEIF image");
  }
}

}  // namespace sw
