/*
 * Registers two codecs that share one reader, which tells the contents apart itself, and differ in
 * the flag their writer passes on.
 */
#include "codecs/jp2/jp2_codec.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"

namespace sw {

void RegisterJP2Codec(TSWFileFormatRegistry& registry) {
  for (const bool codeStream : {false, true}) {
    TSWCodec codec;
    codec.Read = JP2ReadStream;
    // Captured by value, since the writer outlives the loop variable.
    codec.Write = [codeStream](TStream& stream, TSWBitmap& bitmap, TIOParams& params,
                               TProgressRec& progress) {
      JP2WriteStream(stream, bitmap, params, progress, codeStream);
    };
    codec.WriteFormats = PixelFormats(sw8g, sw24RGB);
    registry.RegisterCodec(codeStream ? ioJ2K : ioJP2, std::move(codec));
  }
}

}  // namespace sw
