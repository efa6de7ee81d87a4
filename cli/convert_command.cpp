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
  ApplyMaxPixels(options.MaxPixels);
  TIOFileType type = ReadableFormatOfFile(options.Input);

  TImageIO io;
  io.Params().NativePixelFormat = options.Native;
  std::string source = options.Input;
  if (options.Index >= 0) source += "::" + std::to_string(options.Index);
  if (!io.LoadFromFile(source, type)) {
    const bool partial = io.Incomplete();
    if (!partial || !options.Partial) {
      std::string what =
          options.Index >= 0 ? "image " + std::to_string(options.Index) + ": " : std::string();
      std::string hint = partial ? " (--partial writes the rows that were read)" : "";
      throw ECliFailure(options.Input + ": " + what + FailureReason(io) + hint);
    }
  }
  if (options.Quality > 0) {
    io.Params().JPEG_Quality = options.Quality;
    io.Params().TIFF_JPEGQuality = options.Quality;
  }
  CheckWritable(io, options.Output);
  if (options.Compression >= 0) {
    if (TImageIO::SaveFormatOfFileName(options.Output) != ioTIFF)
      throw ECliUsage("--compression: " + options.Output + " is not a TIFF file");
    const auto compression = static_cast<TIOTIFFCompression>(options.Compression);
    io.Params().TIFF_Compression = compression;
    // Fax codes bilevel pictures only; asked for, the picture is made bilevel rather than
    // written uncompressed.
    if (compression >= ioTIFF_CCITT1D && compression <= ioTIFF_G4FAX &&
        io.SWBitmap()->PixelFormat() != sw1g)
      io.SWBitmap()->SetPixelFormat(sw1g);
  }
  try {
    io.SaveToFile(options.Output);
  } catch (const EStreamError& e) {
    throw ECliFailure(options.Output + ": " + e.what());
  }
  if (io.Aborting()) throw ECliFailure(options.Output + ": " + FailureReason(io));
  return kExitSuccess;
}

}  // namespace sw::cli
