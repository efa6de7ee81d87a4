#include "codecs/jpeg/jpeg_codec.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterJPEGCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = JPEGReadImage;
  codec.Write = JPEGWriteImage;
  codec.WriteAs24Or1 = true;  // every other pixel format is written from sw24RGB
  registry.RegisterCodec(ioJPEG, std::move(codec));
}

}  // namespace sw
