#include <cstdio>
#include <exception>

#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/cli_usage.h"
#include "cli/commands.h"
#include "cli/image_files.h"
#include "imageio/image_io.h"

namespace sw::cli {

namespace {

// An animation's logical screen and how often it repeats.
std::string DescribeAnimation(const TIOParams& p) {
  if (p.FileType != ioGIF) return {};
  const std::string loop = p.GIF_LoopCount < 0    ? "no loop count"
                           : p.GIF_LoopCount == 0 ? "loops for ever"
                                                  : "loop count " + std::to_string(p.GIF_LoopCount);
  return ", screen " + std::to_string(p.GIF_WinWidth) + " x " + std::to_string(p.GIF_WinHeight) +
         ", " + loop;
}

void DescribeOne(const std::string& fileName) {
  TIOFileType type = ReadableFormatOfFile(fileName);
  TImageIO io;
  if (!io.ParamsFromFile(fileName, type)) {
    throw ECliFailure(fileName + ": " + FailureReason(io));
  }
  std::printf("%s%s\n", DescribeImage(fileName, io).c_str(),
              DescribeAnimation(io.Params()).c_str());
}

}  // namespace

int RunInfo(std::span<const std::string> args) {
  TInfoOptions options = ParseInfoOptions(args);
  ApplyMaxPixels(options.MaxPixels);
  int status = kExitSuccess;
  for (const std::string& file : options.Files) {
    try {
      DescribeOne(file);
    } catch (const std::exception& e) {
      // The other files are still described.
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s\n", kProgramName.data(), e.what());
      status = kExitFailure;
    }
  }
  return status;
}

}  // namespace sw::cli
