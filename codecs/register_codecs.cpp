#include "codecs/register_codecs.h"

#include <mutex>

#include "codecs/bmp/bmp_codec.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/png/png_codec.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    TSWFileFormatRegistry& registry = FileFormats();
    RegisterBMPCodec(registry);
    RegisterJPEGCodec(registry);
    RegisterPNGCodec(registry);
    RegisterGIFCodec(registry);
  });
}

}  // namespace sw
