// The TIFF codec's place in the format registry, and the front end's reader.

#include <exception>
#include <new>

#include "codecs/tiff/tiff_codec.h"
#include "codecs/tiff/tiff_reader.h"
#include "imageio/file_types.h"

namespace sw {

// Connects TIFF reading and writing to the format registry under ioTIFF. Reading runs through a
// fresh context per call, and standard exceptions become failures in the progress record instead
// of reaching the caller. Writing and inserting share TIFFWriteStream, told apart by its second
// argument.
void TIFFReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool ParamsOnly) {
  try {
    TTIFFReaderContext context(Stream, IOParams, Progress);
    int pages = 0;
    // The result can be dropped, since ReadStream leaves the reason for a failure in Progress.
    context.ReadStream(Bitmap, pages, ParamsOnly);
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "TIFF: not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, std::string("TIFF: ") + e.what());
  }
}

void RegisterTIFFCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  codec.Read = TIFFReadStream;
  codec.Write = [](TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
    TIFFWriteStream(stream, false, bitmap, params, progress);
  };
  codec.Insert = [](TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
    return TIFFWriteStream(stream, true, bitmap, params, progress);
  };
  codec.Count = TIFFCountImages;
  registry.RegisterCodec(ioTIFF, std::move(codec));
}

}  // namespace sw
