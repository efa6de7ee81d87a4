/*
 * Ties the WebP reader and writer to file type ioWEBP, with sw24RGB as the format for writing.
 */
#include "codecs/webp/webp_codec.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterWebPCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = WebPReadStream;
  codec.Write = WebPWriteStream;
  codec.WriteFormats = PixelFormats(sw24RGB);
  registry.RegisterCodec(ioWEBP, std::move(codec));
}

}  // namespace sw
