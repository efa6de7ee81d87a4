#include "codecs/register_codecs.h"

#include <mutex>

#include "codecs/bmp/bmp_codec.h"
#ifdef SW_HAVE_HEIF
#include "codecs/heif/heif_codec.h"
#endif
#ifdef SW_HAVE_JP2
#include "codecs/jp2/jp2_codec.h"
#endif
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/png/png_codec.h"
#ifdef SW_HAVE_LIBRAW
#include "codecs/raw/raw_codec.h"
#endif
#ifdef SW_HAVE_WEBP
#include "codecs/webp/webp_codec.h"
#endif
#include "imageio/format_registry.h"

namespace sw {

void RegisterCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    TSWFileFormatRegistry& registry = FileFormats();
    RegisterBMPCodec(registry);
    RegisterJPEGCodec(registry);
    RegisterPNGCodec(registry);
#ifdef SW_HAVE_WEBP
    RegisterWebPCodec(registry);
#endif
#ifdef SW_HAVE_HEIF
    RegisterHEIFCodec(registry);
#endif
#ifdef SW_HAVE_JP2
    RegisterJP2Codec(registry);
#endif
#ifdef SW_HAVE_LIBRAW
    RegisterRawCodec(registry);
#endif
  });
}

}  // namespace sw
