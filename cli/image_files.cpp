#include "cli/image_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/cli_errors.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"

namespace sw::cli {

TIOFileType ReadableFormatOfFile(const std::string& fileName) {
  std::error_code error;
  if (std::filesystem::is_directory(fileName, error)) {
    throw ECliFailure(fileName + ": Is a directory");
  }
  if (std::FILE* file = std::fopen(fileName.c_str(), "rb")) {
    std::fclose(file);
  } else {
    throw ECliFailure(fileName + ": " + std::strerror(errno));
  }
  TIOFileType type = SniffFileFormat(fileName, snContentElseExt);
  const TSWFileFormatInfo* info = FormatOfType(type);
  if (info == nullptr || !info->CanRead()) {
    throw ECliFailure(fileName + ": not an image of a format that can be read");
  }
  return type;
}

std::string DescribeImage(const std::string& fileName, const TImageIO& io) {
  const TIOParams& p = io.Params();
  const int bits = p.BitsPerSample * p.SamplesPerPixel;
  const int frames = std::max(p.ImageCount(), 1);
  std::string format = p.FileTypeStr();
  if (format.empty()) format = "format " + std::to_string(p.FileType);
  return fileName + ": " + format + ", " + std::to_string(p.Width()) + " x " +
         std::to_string(p.Height()) + " pixels, " + std::to_string(bits) + " bits per pixel (" +
         std::to_string(p.SamplesPerPixel) + " x " + std::to_string(p.BitsPerSample) + "), " +
         std::to_string(p.DpiX()) + " x " + std::to_string(p.DpiY()) + " dpi, " +
         std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace sw::cli
