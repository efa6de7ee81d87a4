/*
 * Runs one registration function per codec against the single registry that FileFormats() returns.
 * The SW_HAVE_ macros choose the optional codecs at compile time and guard both the include and
 * the call, so a build without one of them needs neither its header nor its function.
 */
#include "codecs/register_codecs.h"

#include <mutex>

#include "codecs/bmp/bmp_codec.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/ico/ico_codec.h"
#ifdef SW_HAVE_HEIF
#include "codecs/heif/heif_codec.h"
#endif
#ifdef SW_HAVE_JP2
#include "codecs/jp2/jp2_codec.h"
#endif
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/pcx/pcx_codec.h"
#include "codecs/png/png_codec.h"
#include "codecs/pnm/pnm_codec.h"
#include "codecs/ps/ps_codec.h"
#include "codecs/tga/tga_codec.h"
#include "codecs/tiff/tiff_codec.h"
#include "codecs/wbmp/wbmp_codec.h"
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
  // Concurrent callers wait here until the first has finished. If a registration throws, the flag
  // stays unset and the next call runs the whole list again.
  std::call_once(once, [] {
    TSWFileFormatRegistry& registry = FileFormats();
    RegisterBMPCodec(registry);
    RegisterICOCodec(registry);
    RegisterJPEGCodec(registry);
    RegisterPNGCodec(registry);
    RegisterGIFCodec(registry);
    RegisterPXMCodec(registry);
    RegisterWBMPCodec(registry);
    RegisterPCXCodec(registry);
    RegisterTGACodec(registry);
    RegisterTIFFCodec(registry);
    RegisterPSCodec(registry);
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
