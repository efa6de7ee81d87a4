#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/image_files.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"

namespace sw::cli {

namespace {

// The format SaveToFile will choose for output, checked before anything is written so that a
// name the library cannot write fails with a reason.
void CheckWritable(const TImageIO& io, const std::string& output) {
  TIOFileType type = TImageIO::SaveFormatOfFileName(output);
  if (type == ioUnknown) type = io.Params().FileType;
  if (type == ioUnknown) type = ioJPEG;
  const TSWFileFormatInfo* info = FormatOfType(type);
  if (info == nullptr || !info->CanWrite()) {
    std::string name = info != nullptr ? info->FullName : "this format";
    throw ECliFailure(output + ": " + name + " cannot be written");
  }
}

}  // namespace

int RunConvert(std::span<const std::string> args) {
  TConvertOptions options = ParseConvertOptions(args);
  TIOFileType type = ReadableFormatOfFile(options.Input);

  TImageIO io;
  io.Params().NativePixelFormat = options.Native;
  std::string source = options.Input;
  if (options.Index >= 0) source += "::" + std::to_string(options.Index);
  if (!io.LoadFromFile(source, type)) {
    std::string what =
        options.Index >= 0 ? "image " + std::to_string(options.Index) + " of " : std::string();
    throw ECliFailure(options.Input + ": cannot read " + what + "the file");
  }
  if (options.Quality > 0) io.Params().JPEG_Quality = options.Quality;
  CheckWritable(io, options.Output);
  io.SaveToFile(options.Output);
  if (io.Aborting()) throw ECliFailure(options.Output + ": the image could not be written");
  return kExitSuccess;
}

}  // namespace sw::cli
