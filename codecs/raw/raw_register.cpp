/*
 * Fills a codec record with a read routine and a probe, then moves it into the registry under
 * ioRAW.
 */
#include "codecs/raw/raw_codec.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterRawCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = RawReadStream;
  codec.Probe = [](TStream& stream, TIOFileType) { return RawProbe(stream); };
  registry.RegisterCodec(ioRAW, std::move(codec));
}

}  // namespace sw
