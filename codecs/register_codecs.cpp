#include "codecs/register_codecs.h"

#include <mutex>

#include "imageio/format_registry.h"

namespace sw {

void RegisterCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    [[maybe_unused]] TSWFileFormatRegistry& registry = FileFormats();
    // One line per codec, e.g. RegisterBMPCodec(registry);
  });
}

}  // namespace sw
