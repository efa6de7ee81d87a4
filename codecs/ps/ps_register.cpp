#include "codecs/ps/ps_codec.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterPSCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Write = PSWriteStream;
  // The pages carry 1-bit or 24-bit data; the front end brings other pictures to 24 bits.
  codec.WriteAs24Or1 = true;
  registry.RegisterCodec(ioPS, std::move(codec));
}

}  // namespace sw
