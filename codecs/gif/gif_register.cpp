// The GIF codec's place in the format registry.

#include "codecs/gif/gif_codec.h"
#include "imageio/file_types.h"

namespace sw {

void RegisterGIFCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = GIFReadImage;
  codec.Write = GIFWriteStream;
  codec.Count = GIFCountImages;
  codec.Compose = GIFComposeImage;
  registry.RegisterCodec(ioGIF, std::move(codec));
}

}  // namespace sw
