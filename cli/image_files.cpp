/*
 * Vets an input file before anything decodes it, and turns the state of a TImageIO into text for
 * the user. A name must pass the file-kind check, a trial open and the format lookup, in that
 * order, and a step that fails throws ECliFailure with the file name in front. The two text
 * builders only read the TImageIO, so the caller's load, save or parameter read has to come first.
 */
#include "cli/image_files.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_errors.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"

namespace sw::cli {

namespace {

// Checked without opening the file: opening a pipe for reading waits for a writer.
void RequireRegularFile(const std::string& fileName) {
  struct stat st {};
  // stat follows symbolic links, so a link to a picture passes as the picture itself.
  if (::stat(fileName.c_str(), &st) != 0) throw ECliFailure(fileName + ": " + std::strerror(errno));
  if (S_ISREG(st.st_mode)) return;
  const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                     : S_ISFIFO(st.st_mode)                       ? "a pipe"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                  : "not a file";
  throw ECliFailure(fileName + ": not a regular file (" + what + ")");
}

}  // namespace

TIOFileType ReadableFormatOfFile(const std::string& fileName) {
  RequireRegularFile(fileName);
  // Opening brings out failures that stat does not show, such as missing read permission; the
  // handle is closed at once because later steps take the name.
  if (std::FILE* file = std::fopen(fileName.c_str(), "rb")) {
    std::fclose(file);
  } else {
    throw ECliFailure(fileName + ": " + std::strerror(errno));
  }
  TIOFileType type = SniffFileFormat(fileName, snContentElseExt);
  const TSWFileFormatInfo* info = FormatOfType(type);
  // A format can be known and still have no reader, so finding its entry is not enough.
  if (info == nullptr || !info->CanRead()) {
    throw ECliFailure(fileName + ": not an image of a format that can be read");
  }
  return type;
}

std::string FailureReason(const TImageIO& io) {
  const TSWIOError& error = io.LastError();
  if (!error.Message.empty()) return error.Message;
  return error.Failed() ? IOStatusName(error.Status) : "the file could not be read";
}

std::string DescribeImage(const std::string& fileName, const TImageIO& io) {
  const TIOParams& p = io.Params();
  // Three samples of 8 bits print as "24 bits per pixel (3 x 8)".
  const int bits = p.BitsPerSample * p.SamplesPerPixel;
  // A count of 0 is still reported as one frame.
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
