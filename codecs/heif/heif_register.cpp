/*
 * Puts the HEIF reader, writer and the 24-bit write format into one codec record and registers it
 * under ioHEIF.
 */
#include "codecs/heif/heif_codec.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterHEIFCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = HEIFReadStream;
  codec.Write = HEIFWriteStream;
  codec.WriteFormats = PixelFormats(sw24RGB);
  registry.RegisterCodec(ioHEIF, std::move(codec));
}

}  // namespace sw
