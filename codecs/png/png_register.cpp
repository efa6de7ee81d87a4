#include "codecs/png/png_codec.h"
#include "imageio/file_types.h"

namespace sw {

void RegisterPNGCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = [](TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                  bool paramsOnly) { PNGReadStream(stream, bitmap, params, paramsOnly, progress); };
  codec.Write = PNGWriteStream;
  codec.StreamsRows = PNGStreamsRows;
  // The writer takes these as they are; anything else is brought to 24 bits first.
  codec.WriteFormats = PixelFormats(sw1g, sw8p, sw8g, sw16g, sw24RGB, sw32RGB, sw48RGB);
  registry.RegisterCodec(ioPNG, std::move(codec));
}

}  // namespace sw
