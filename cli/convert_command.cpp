#include <cstdio>

#include "bitmap/sw_quantizer.h"
#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/cli_usage.h"
#include "cli/commands.h"
#include "cli/image_files.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"

namespace sw::cli {

namespace {

// The format SaveToFile will choose for output, checked before anything is written so that a
// name the library cannot write fails with a reason.
TIOFileType CheckWritable(const TImageIO& io, const std::string& output) {
  TIOFileType type = TImageIO::SaveFormatOfFileName(output);
  if (type == ioUnknown) type = io.Params().FileType;
  if (type == ioUnknown) type = ioJPEG;
  const TSWFileFormatInfo* info = FormatOfType(type);
  if (info == nullptr || !info->CanWrite()) {
    std::string name = info != nullptr ? info->FullName : "this format";
    throw ECliFailure(output + ": " + name + " cannot be written");
  }
  return type;
}

// Without --native the decoded pixels are what is written, wherever the format can hold them:
// the parameters of the file read would send them through a palette or a gray ramp.
void KeepDecodedPixels(TImageIO& io, TIOFileType type) {
  if (type != ioPNG && type != ioBMP && type != ioTIFF) return;
  TSWBitmap& bitmap = *io.SWBitmap();
  TIOParams& params = io.Params();
  const TSWPixelFormat pf = bitmap.PixelFormat();
  const bool alpha = bitmap.HasAlphaChannel(true);
  if (pf == sw1g && !alpha) {
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    return;
  }
  if (pf != sw24RGB && pf != sw8g) bitmap.SetPixelFormat(sw24RGB);
  params.BitsPerSample = 8;
  if (type == ioBMP) {
    params.SamplesPerPixel = 3;
    params.BMP_HandleTransparency = alpha;
    return;
  }
  const bool gray = IsGrayBitmap(bitmap);
  if (type == ioTIFF) {
    // Gray, or colour with its alpha: never through the palette of a one-sample request.
    if (gray && !alpha) bitmap.SetPixelFormat(sw8g);
    params.SamplesPerPixel = gray && !alpha ? 1 : 3;
    params.TIFF_PhotometInterpret = gray && !alpha ? ioTIFF_BLACKISZERO : ioTIFF_RGB;
    return;
  }
  if (gray && !alpha) bitmap.SetPixelFormat(sw8g);
  params.SamplesPerPixel = gray ? (alpha ? 2 : 1) : (alpha ? 4 : 3);
}

void WarnAbout(const std::string& file, const std::string& warning) {
  if (warning.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: warning: %s: %s\n", kProgramName.data(), file.c_str(), warning.c_str());
}

}  // namespace

int RunConvert(std::span<const std::string> args) {
  TConvertOptions options = ParseConvertOptions(args);
  ApplyMaxPixels(options.MaxPixels);
  ApplyColorManage(options.ColorManage);
  TIOFileType type = ReadableFormatOfFile(options.Input);

  TImageIO io;
  io.Params().NativePixelFormat = options.Native;
  io.Params().SetEnableAdjustOrientation(options.AutoRotate);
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
  WarnAbout(options.Input, io.LastWarning());
  if (options.Quality > 0) {
    io.Params().JPEG_Quality = options.Quality;
    io.Params().TIFF_JPEGQuality = options.Quality;
  }
  const TIOFileType outputType = CheckWritable(io, options.Output);
  if (!options.Native) KeepDecodedPixels(io, outputType);
  if (options.Compression >= 0) {
    if (outputType != ioTIFF)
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
