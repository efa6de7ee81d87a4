/*
 * Prints a summary line for each file on the command line, followed by indented lines for the
 * formats that have more to tell. One TImageIO per file supplies the parameters, and the file type
 * found in them decides which of the extra describers print; those for icons and TIFF pages open
 * the file again themselves. An exception ends the description of its own file only and is
 * remembered in the exit status.
 */
#include <cstdio>
#include <exception>

#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/cli_usage.h"
#include "cli/commands.h"
#include "cli/image_files.h"
#include "codecs/ico/ico_codec.h"
#include "codecs/tiff/tiff_codec.h"
#include "imageio/image_io.h"

namespace sw::cli {

namespace {

// One line per image of an icon or cursor, numbered as convert --index takes them.
void DescribeIconImages(const std::string& fileName, TIOFileType type) {
  if (type != ioICO && type != ioCUR) return;
  TFileStream stream(fileName, fmOpenRead);
  const std::vector<TICOEntryInfo> images = ICOListEntries(stream);
  // Numbering starts at 0, so the first image is "image 0".
  for (std::size_t i = 0; i < images.size(); ++i) {
    const TICOEntryInfo& e = images[i];
    std::printf("  image %zu: %d x %d, %d bits, %s", i, e.Width, e.Height, e.BitCount,
                e.PNG ? "PNG" : "DIB");
    if (type == ioCUR) std::printf(", hot spot %d, %d", e.HotSpotX, e.HotSpotY);
    std::printf("\n");
  }
}

// One line per page of a TIFF, numbered as convert --index takes them.
void DescribeTIFFPages(const std::string& fileName, TIOFileType type) {
  if (type != ioTIFF) return;
  TFileStream stream(fileName, fmOpenRead);
  const std::vector<TTIFFPageInfo> pages = TIFFListPages(stream);
  // The lines are gathered first and written in one call, so an exception on a later page leaves
  // no partial list behind.
  std::string lines;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TTIFFPageInfo& p = pages[i];
    lines += "  page " + std::to_string(i) + ": " + std::to_string(p.Width) + " x " +
             std::to_string(p.Height) + ", " + std::to_string(p.SamplesPerPixel) + " x " +
             std::to_string(p.BitsPerSample) + " bits, " + TIFFCompressionName(p.Compression) +
             ", " + TIFFPhotometricName(p.Photometric) + (p.Tiled ? ", tiled" : "") + "\n";
  }
  std::fputs(lines.c_str(), stdout);
}

// The header fields of formats whose common parameters say little; empty for the others.
std::string FormatDetails(const TIOParams& p) {
  if (p.FileType == ioPCX || p.FileType == ioDCX) {
    return "PCX version " + std::to_string(p.PCX_Version) + ", " +
           (p.PCX_Compression == ioPCX_RLE ? "run-length encoded" : "uncompressed");
  }
  if (p.FileType != ioTGA) return {};
  // The first operand is made a std::string so that the + signs join text instead of working on
  // pointers. Gray is tested before the colour map, so a gray picture that also carries a map is
  // shown as gray.
  std::string line = std::string(p.TGA_Compressed ? "run-length encoded" : "uncompressed") +
                     (p.TGA_GrayLevel       ? ", gray"
                      : !p.ColorMap.empty() ? ", colour-mapped"
                                            : "") +
                     ", origin " + std::to_string(p.TGA_XPos) + ", " + std::to_string(p.TGA_YPos);
  if (!p.TGA_Descriptor.empty()) line += ", ID \"" + p.TGA_Descriptor + "\"";
  if (!p.TGA_Author.empty()) line += ", author \"" + p.TGA_Author + "\"";
  if (!p.TGA_ImageName.empty()) line += ", job \"" + p.TGA_ImageName + "\"";
  return line;
}

// An animation's logical screen and how often it repeats.
std::string DescribeAnimation(const TIOParams& p) {
  // The text is appended to the summary line, hence the leading comma below and the empty answer
  // for other formats.
  if (p.FileType != ioGIF) return {};
  // A negative count stands for a file without one, which is kept apart from 0: -1 gives "no loop
  // count", 0 "loops for ever" and 3 "loop count 3".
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
  // From here on output has begun: if a describer below throws, this line stays printed and the
  // error follows it.
  std::printf("%s%s\n", DescribeImage(fileName, io).c_str(),
              DescribeAnimation(io.Params()).c_str());
  const std::string details = FormatDetails(io.Params());
  if (!details.empty()) std::printf("  %s\n", details.c_str());
  DescribeIconImages(fileName, io.Params().FileType);
  DescribeTIFFPages(fileName, io.Params().FileType);
}

}  // namespace

// Mistakes in the options are raised outside the loop, so they end the command before any file is
// described.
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
      // Standard output is flushed just before this, so the error appears after the lines already
      // printed when both streams share a terminal.
      std::fprintf(stderr, "%s: %s\n", kProgramName.data(), e.what());
      // Nothing sets the status back: with three files of which the second is bad, the first and
      // third are described and the answer is still kExitFailure.
      status = kExitFailure;
    }
  }
  return status;
}

}  // namespace sw::cli
