// The PCX and multi-page PCX codecs' place in the format registry.

#include "codecs/pcx/pcx_codec.h"
#include "imageio/file_types.h"

namespace sw {

namespace {

// The front end's save of a multi-page file starts a new file of one page.
void DCXWriteNewFile(TStream& stream, TSWBitmap& bitmap, TIOParams& params,
                     TProgressRec& progress) {
  const int index = params.ImageIndex();
  params.SetImageIndex(0);
  stream.SetSize(0);
  DCXInsertPage(stream, bitmap, params, progress);
  params.SetImageIndex(index);
}

}  // namespace

void RegisterPCXCodec(TSWFileFormatRegistry& registry) {
  TSWCodec pcx;
  pcx.Read = [](TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                bool paramsOnly) { PCXReadStream(stream, bitmap, params, paramsOnly, progress); };
  pcx.Write = PCXWriteStream;
  pcx.WriteAs24Or1 = true;
  registry.RegisterCodec(ioPCX, std::move(pcx));

  TSWCodec dcx;
  dcx.Read = [](TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                bool paramsOnly) { DCXReadStream(stream, bitmap, params, paramsOnly, progress); };
  dcx.Write = DCXWriteNewFile;
  dcx.Count = DCXCountPages;
  dcx.WriteAs24Or1 = true;
  registry.RegisterCodec(ioDCX, std::move(dcx));
}

}  // namespace sw
