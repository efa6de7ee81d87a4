// The targa codec's place in the format registry.

#include "codecs/tga/tga_codec.h"
#include "imageio/file_types.h"

namespace sw {

void RegisterTGACodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = [](TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                  bool paramsOnly) { TGAReadStream(stream, bitmap, params, paramsOnly, progress); };
  codec.Write = TGAWriteStream;
  codec.WriteAs24Or1 = true;
  registry.RegisterCodec(ioTGA, std::move(codec));
}

}  // namespace sw
