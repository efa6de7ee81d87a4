#pragma once
// The JPEG previews stored in a TIFF-based raw file (CR2, NEF, ARW, DNG, PEF, ORF, RW2, …): every
// directory of the main chain and their sub-directories is looked at, and a baseline or
// progressive JPEG stream it points to (JPEGInterchangeFormat, or a single compressed strip)
// counts. The stream's own frame header gives the size. The JPEG pointed to from the second
// directory of the main chain is the EXIF thumbnail.

#include <cstdint>
#include <span>
#include <vector>

namespace sw {

struct TRawPreview {
  std::size_t offset = 0;
  std::size_t length = 0;
  int width = 0;
  int height = 0;
  bool exifThumbnail = false;
};

std::vector<TRawPreview> FindJpegPreviews(std::span<const std::uint8_t> file);

}  // namespace sw
