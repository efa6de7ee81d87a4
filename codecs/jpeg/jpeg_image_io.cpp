/*
 * Fixes the file type to ioJPEG and forwards to the matching TImageIO call; the loaders hand back
 * its result, while the savers return nothing to check.
 */
#include "codecs/jpeg/jpeg_image_io.h"

#include "imageio/file_types.h"
#include "imageio/image_io.h"

namespace sw {

bool LoadFromFileJpeg(TImageIO& io, const std::string& FileName) {
  return io.LoadFromFileOfType(FileName, ioJPEG);
}

bool LoadFromStreamJpeg(TImageIO& io, TStream& Stream) {
  return io.LoadFromStreamOfType(Stream, ioJPEG);
}

void SaveToFileJpeg(TImageIO& io, const std::string& FileName) {
  io.SaveToFileOfType(FileName, ioJPEG);
}

void SaveToStreamJpeg(TImageIO& io, TStream& Stream) {
  io.SaveToStreamOfType(Stream, ioJPEG);
}

}  // namespace sw
