// libFuzzer target: arbitrary bytes through the reader front end, then the decoded picture
// through every writer. The first byte chooses how: bits 0-1 the format (by content, BMP, JPEG,
// PNG), bit 2 JPEG at half size, bit 3 parameters only. How to build and run it: this folder's
// CMakeLists.txt.

#include <cstdint>
#include <span>

#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "platform/stream.h"

namespace {

// Writers run only on pictures of a size a real file of this length could hold, so that the
// run stays fast; decoders bound what they allocate themselves.
constexpr std::int64_t kMaxPixelsToWrite = 4'000'000;

void WriteEveryFormat(sw::TImageIO& io) {
  for (sw::TIOFileType format : {sw::ioBMP, sw::ioPNG, sw::ioJPEG}) {
    sw::TMemoryStream out;
    try {
      io.SaveToStream(out, format);
    } catch (const std::exception&) {
      // a clean failure
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (sw::RegisterCodecs(), true);
  (void)registered;
  if (size < 1) return 0;
  const int mode = data[0];
  const sw::TIOFileType formats[] = {sw::ioUnknown, sw::ioBMP, sw::ioJPEG, sw::ioPNG};
  const sw::TIOFileType format = formats[mode & 3];
  const bool paramsOnly = (mode & 8) != 0;

  sw::TSWBitmap bitmap;
  sw::TImageIO io(bitmap);
  if ((mode & 4) != 0) io.Params().JPEG_Scale = sw::ioJPEG_HALF;
  sw::TSpanStream in(std::span<const std::uint8_t>(data + 1, size - 1));
  bool loaded = false;
  try {
    loaded = paramsOnly ? io.ParamsFromStream(in, format) : io.LoadFromStream(in, format);
  } catch (const std::exception&) {
    return 0;  // a clean failure
  }
  if (!loaded || paramsOnly || bitmap.IsEmpty() ||
      std::int64_t{bitmap.Width()} * bitmap.Height() > kMaxPixelsToWrite)
    return 0;
  WriteEveryFormat(io);
  return 0;
}
