#include "codecs/register_codecs.h"

#include <mutex>

#include "codecs/bmp/bmp_codec.h"
#include "codecs/ico/ico_codec.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/pcx/pcx_codec.h"
#include "codecs/png/png_codec.h"
#include "codecs/pnm/pnm_codec.h"
#include "codecs/wbmp/wbmp_codec.h"
#include "codecs/tga/tga_codec.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    TSWFileFormatRegistry& registry = FileFormats();
    RegisterBMPCodec(registry);
    RegisterICOCodec(registry);
    RegisterJPEGCodec(registry);
    RegisterPNGCodec(registry);
    RegisterPXMCodec(registry);
    RegisterWBMPCodec(registry);
    RegisterPCXCodec(registry);
    RegisterTGACodec(registry);
  });
}

}  // namespace sw
