/*
 * Encodes a bitmap as WebP in memory and then writes the result to the stream. WebPWriteStream
 * sets up the encoder, imports the pixels and encodes them into a memory writer, with ProgressHook
 * passing progress and stop requests between libwebp and the progress record. AddMetadata then
 * wraps the bitstream in a container if there is a profile, EXIF or XMP to store. The stream is
 * touched only after encoding and assembly have succeeded.
 */
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "codecs/fieldlib/field_codec_util.h"
#include "codecs/webp/webp_codec.h"
#include "imageio/exif.h"

namespace sw {

namespace {

// Create the guard only after WebPPictureInit has succeeded, because WebPPictureFree reads the
// fields that it sets.
struct TPictureGuard {
  WebPPicture* picture;
  ~TPictureGuard() { WebPPictureFree(picture); }
};
// Owns the encoded bytes: writer.mem is valid only until this guard goes out of scope.
struct TWriterGuard {
  WebPMemoryWriter* writer;
  ~TWriterGuard() { WebPMemoryWriterClear(writer); }
};
struct TMuxDeleter {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

std::string EncodeFailure(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "not enough memory to encode the WebP image";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "WebP pictures are at most 16383 pixels wide and high";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the WebP file would be larger than 4 GiB";
    default:
      return "the WebP encoder failed (error " + std::to_string(static_cast<int>(code)) + ")";
  }
}

// The ICC profile, EXIF block and XMP packet of the parameters as chunks around the bitstream;
// the bitstream alone when there are none.
bool AddMetadata(const WebPData& bitstream, TIOParams& params, WebPData& assembled,
                 TProgressRec& progress) {
  // A profile already applied is left out: the pixels have been converted, and a viewer would
  // convert them a second time.
  const bool icc = params.InputICCProfile.IsValid() && !params.InputICCProfile.IsApplied;
  const TIOByteBlock exif = params.EXIF_HasEXIFData ? SaveEXIFToTIFF(params) : TIOByteBlock{};
  const std::string& xmp = params.XMP_Info;
  // False means nothing to add here but a failure further down; WebPWriteStream tells the two
  // apart with IsAborting.
  if (!icc && exif.empty() && xmp.empty()) return false;
  // The copy flag is 0, here and for the chunks, so the mux only refers to the bitstream, profile,
  // EXIF and XMP bytes. They must stay in place until WebPMuxAssemble has run.
  std::unique_ptr<WebPMux, TMuxDeleter> mux(WebPMuxCreate(&bitstream, 0));
  if (!mux) return FailWith(progress, iosOutOfMemory, "not enough memory to encode the WebP image");
  if (icc) {
    const WebPData d{params.InputICCProfile.Raw.data(), params.InputICCProfile.Raw.size()};
    WebPMuxSetChunk(mux.get(), "ICCP", &d, 0);
  }
  if (!exif.empty()) {
    const WebPData d{exif.data(), exif.size()};
    WebPMuxSetChunk(mux.get(), "EXIF", &d, 0);
  }
  if (!xmp.empty()) {
    const WebPData d{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
    WebPMuxSetChunk(mux.get(), "XMP ", &d, 0);
  }
  // The assembled file gets memory of its own, which the caller frees with WebPDataClear.
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
    return FailWith(progress, iosInvalid, "the WebP metadata could not be added");
  return true;
}

// A return of 0 makes WebPEncode stop with VP8_ENC_ERROR_USER_ABORT, which WebPWriteStream reports
// as iosAborted.
int ProgressHook(int percent, const WebPPicture* picture) {
  auto* progress = static_cast<TProgressRec*>(picture->user_data);
  return ProgressStep(*progress, percent) ? 1 : 0;
}

}  // namespace

void WebPWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress) {
  try {
    if (Bitmap.IsEmpty()) {
      FailWith(Progress, iosInvalid, "an empty image cannot be written as WebP");
      return;
    }
    WebPConfig config;
    // Maps 0 to 1 onto libwebp's 0 to 100: 0.8 becomes 80, and 1.5 is held at 100.
    const float quality =
        static_cast<float>(std::clamp(IOParams.ImageQuality() * 100.0, 0.0, 100.0));
    if (!WebPConfigInit(&config)) {
      FailWith(Progress, iosUnsupported, "libwebp version mismatch");
      return;
    }
    config.quality = quality;
    if (IOParams.Lossless()) {
      // Must follow the quality line, since the preset sets a quality of its own, which for
      // lossless data means effort.
      WebPConfigLosslessPreset(&config, 6);
      config.exact = 1;  // colours under transparent pixels stay as they are
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
      FailWith(Progress, iosUnsupported, "libwebp version mismatch");
      return;
    }
    TPictureGuard pictureGuard{&picture};
    picture.width = Bitmap.Width();
    picture.height = Bitmap.Height();
    // Must be set before the import, which converts to YUV when it is 0; that conversion alone
    // would lose colour detail.
    picture.use_argb = IOParams.Lossless() ? 1 : 0;
    const bool alpha = Bitmap.HasAlphaChannel(true);
    // Packed rows of 4 or 3 bytes per pixel, matching the strides below: 100 pixels take 400 bytes
    // with alpha, 300 without.
    const std::vector<std::uint8_t> pixels = TopDownBGR(Bitmap, alpha);
    const int imported = alpha ? WebPPictureImportBGRA(&picture, pixels.data(), picture.width * 4)
                               : WebPPictureImportBGR(&picture, pixels.data(), picture.width * 3);
    if (!imported) {
      FailWith(Progress,
               picture.error_code == VP8_ENC_ERROR_BAD_DIMENSION ? iosUnsupported : iosOutOfMemory,
               EncodeFailure(picture.error_code));
      return;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    TWriterGuard writerGuard{&writer};
    picture.writer = WebPMemoryWrite;
    // custom_ptr serves WebPMemoryWrite and user_data serves ProgressHook; both must be set before
    // WebPEncode.
    picture.custom_ptr = &writer;
    picture.user_data = &Progress;
    picture.progress_hook = ProgressHook;
    if (!WebPEncode(&config, &picture)) {
      if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) {
        FailWith(Progress, iosAborted, "the WebP save was stopped");
        return;
      }
      FailWith(Progress,
               picture.error_code == VP8_ENC_ERROR_BAD_DIMENSION ? iosUnsupported : iosInvalid,
               EncodeFailure(picture.error_code));
      return;
    }
    const WebPData bitstream{writer.mem, writer.size};
    WebPData assembled{};
    if (AddMetadata(bitstream, IOParams, assembled, Progress)) {
      CheckedWrite(Stream, Progress, assembled.bytes, static_cast<std::int64_t>(assembled.size));
      WebPDataClear(&assembled);
    } else if (!IsAborting(Progress)) {
      // Reached without metadata or after a failed assembly; the abort check keeps the latter from
      // writing a file that lacks its metadata.
      CheckedWrite(Stream, Progress, writer.mem, static_cast<std::int64_t>(writer.size));
    }
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory to encode the WebP image");
  }
}

}  // namespace sw
