// libFuzzer target: arbitrary bytes through the reader front end, then the decoded picture
// through every writer. The first byte chooses how: bits 0-1 the format (by content, BMP, JPEG,
// PNG), bit 2 JPEG at half size, bit 3 parameters only, bit 4 a thumbnail's load, bit 6 the
// rows handed to a row sink (the contact sheet's streamed cells) after the reader's header probe.
// SW_FUZZ_FORMAT=<extension> (bmp, png,
// ...) sends every input through that format's reader instead of bits 0-1, so that a campaign
// spends its time on one codec. How to build and run it: this folder's CMakeLists.txt and
// scripts/fuzz.sh.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"
#include "codecs/register_codecs.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "imageio/row_sink.h"
#include "platform/stream.h"

namespace {

// Writers run only on pictures of a size a real file of this length could hold, so that the
// run stays fast; decoders bound what they allocate themselves.
constexpr std::int64_t kMaxPixelsToWrite = 4'000'000;

// Set once by LLVMFuzzerInitialize, read-only afterwards.
sw::TIOFileType gForcedFormat = sw::ioUnknown;

void WriteEveryFormat(sw::TImageIO& io) {
  const sw::TSWFileFormatRegistry& registry = sw::FileFormats();
  for (int i = 0; i < registry.Count(); ++i) {
    // The HEIF writer is a field library's encoder: seconds per picture, none of it our code.
    if (!registry.Item(i).CanWrite() || registry.Item(i).FileType == sw::ioHEIF) continue;
    sw::TMemoryStream out;
    try {
      io.SaveToStream(out, registry.Item(i).FileType);
    } catch (const std::exception&) {
      // a clean failure
    }
  }
}

// Reads the first and the last byte of every row handed out, so that a row shorter than the
// picture's width shows under the sanitizers.
class TTouchingRowSink final : public sw::TRowSink {
 public:
  bool BeginRows(int width, int /*height*/) override {
    fRowBytes = static_cast<std::size_t>(width) * 3;
    return true;
  }
  void TakeRows(const std::uint8_t* const* rows, int count) override {
    for (int r = 0; r < count; ++r) {
      const volatile std::uint8_t* row = rows[r];
      static_cast<void>(row[0]);
      static_cast<void>(row[fRowBytes - 1]);
    }
  }

 private:
  std::size_t fRowBytes = 0;
};

// The header probe of a reader that streams only some of its files.
void ProbeStreaming(sw::TIOFileType format, const std::uint8_t* data, std::size_t size) {
  const sw::TSWFileFormatInfo* info = sw::FormatOfType(format);
  if (info == nullptr || !info->StreamsRowsFunction) return;
  sw::TSpanStream in(std::span<const std::uint8_t>(data, size));
  sw::TIOParams params;
  try {
    static_cast<void>(info->StreamsRowsFunction(in, params));
  } catch (const std::exception&) {
    // a clean failure
  }
}

sw::TIOFileType FormatOfMode(int mode) {
  if (gForcedFormat != sw::ioUnknown) return gForcedFormat;
  const sw::TIOFileType formats[] = {sw::ioUnknown, sw::ioBMP, sw::ioJPEG, sw::ioPNG};
  return formats[mode & 3];
}

}  // namespace

// A picture at the library's default pixel limit (2^28) may take a gigabyte for its pixels and
// as much again for a composed copy, which is what the limit allows but not what fits the
// fuzzer's memory limit; the limit itself is tested by the codecs' own tests.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 24;

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  sw::RegisterCodecs();
  sw::SWGlobalSettings().SetMaxPixels(kFuzzMaxPixels);
  const char* name = std::getenv("SW_FUZZ_FORMAT");
  if (name == nullptr || *name == '\0') return 0;
  const sw::TSWFileFormatInfo* info = sw::FormatOfExtension(name);
  if (info == nullptr || !info->CanRead()) {
    std::fprintf(stderr, "load_fuzz: SW_FUZZ_FORMAT=%s names no format with a reader\n", name);
    std::exit(2);
  }
  gForcedFormat = info->FileType;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0];
  const sw::TIOFileType format = FormatOfMode(mode);
  const bool paramsOnly = (mode & 8) != 0;

  sw::TSWBitmap bitmap;
  sw::TImageIO io(bitmap);
  if ((mode & 4) != 0) io.Params().JPEG_Scale = sw::ioJPEG_HALF;
  if ((mode & 16) != 0) {  // a thumbnail's load, which camera raw serves from the previews
    io.Params().LoadToWidth = io.Params().LoadToHeight = 160;
    io.Params().RAW_GetExifThumbnail = (mode & 32) != 0;
    io.Params().RAW_EmbeddedJpegLoading = sw::swrlSmallest;
  }
  TTouchingRowSink rows;
  const bool streamRows = (mode & 64) != 0 && !paramsOnly;
  if (streamRows) {
    ProbeStreaming(format, data + 1, size - 1);
    io.SetRowSink(&rows);
  }
  sw::TSpanStream in(std::span<const std::uint8_t>(data + 1, size - 1));
  bool loaded = false;
  try {
    loaded = paramsOnly ? io.ParamsFromStream(in, format) : io.LoadFromStream(in, format);
  } catch (const std::exception&) {
    return 0;  // a clean failure
  }
  if (!loaded || paramsOnly || streamRows || bitmap.IsEmpty() ||
      std::int64_t{bitmap.Width()} * bitmap.Height() > kMaxPixelsToWrite)
    return 0;
  WriteEveryFormat(io);
  return 0;
}
