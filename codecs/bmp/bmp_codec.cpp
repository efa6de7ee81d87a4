// The bitmap codec's place in the format registry and in the front end.

#include "codecs/bmp/bmp_codec.h"

#include "bitmap/sw_globals.h"
#include "codecs/bmp/bmp_format.h"
#include "imageio/file_types.h"

namespace sw {

void BMPReadImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                  bool ParamsOnly) {
  std::unique_ptr<TSWMask> mask;
  // Cleared first because BMPReadStream sets it itself for a native 32-bit picture with real
  // alpha; below it is set when a separate mask came back.
  IOParams.BMP_HandleTransparency = false;
  BMPReadStream(Stream, Bitmap, 0, mask, IOParams.IsResource, ParamsOnly, Progress, IOParams);
  // A failed read does not return here: rows kept from a cut file keep their alpha as well.
  if (!mask || ParamsOnly) return;
  auto alpha = std::make_unique<TSWBitmap>();
  alpha->CopyFromTSWMask(*mask);
  Bitmap.ReplaceAlphaChannel(std::move(alpha));
  IOParams.BMP_HandleTransparency = true;
}

void BMPWriteImage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                   TProgressRec& Progress) {
  // With automatic depth a sw1g bitmap is written as one sample of 1 bit and other formats as
  // three of 8; otherwise the caller's values stand.
  if (SWGlobalSettings().AutoSetBitDepth()) {
    const bool bilevel = Bitmap.PixelFormat() == sw1g;
    IOParams.BitsPerSample = bilevel ? 1 : 8;
    IOParams.SamplesPerPixel = bilevel ? 1 : 3;
  }
  BMPWriteStream(Stream, Bitmap, IOParams, IOParams.BMP_HandleTransparency, Progress);
}

int BMPCountImages(TStream& Stream) {
  try {
    const std::int64_t pos = Stream.Position();
    std::uint8_t magic[2] = {};
    const std::int64_t n = Stream.Read(magic, 2);
    Stream.SetPosition(pos);
    // Fewer than two bytes, or a stream that raises, count as no image.
    return n == 2 && sw::GetU16(magic) == bmp::kSignature ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void RegisterBMPCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = BMPReadImage;
  codec.Write = BMPWriteImage;
  codec.Count = BMPCountImages;
  codec.StreamsRows = BMPStreamsRows;
  registry.RegisterCodec(ioBMP, std::move(codec));
}

}  // namespace sw
