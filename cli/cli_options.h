#pragma once
// The options of the three commands, with the contact-sheet job's constants as defaults, and
// their strict parsing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sheet/contact_sheet_job.h"

namespace sw::cli {

inline constexpr int kMaxPageSide = 16384;
inline constexpr int kMaxGridSide = 100;
inline constexpr int kMaxJobs = 256;
inline constexpr std::int64_t kMaxPixelLimit = std::int64_t{1} << 48;

// The page size of a job without a screen.
inline constexpr int kHeadlessPageWidth = 1920;
inline constexpr int kHeadlessPageHeight = 1080;

struct TSheetOptions {
  std::string Folder;
  // -o is Job.FileName; --page N is Job.PageNo N - 1.
  TContactSheetJob Job{.PageWidth = kHeadlessPageWidth, .PageHeight = kHeadlessPageHeight};
  bool AllFiles = false;
  int Jobs = 0;  // 0 = one per core
  bool Quiet = false;
  bool Fast = false;
  bool Strict = false;          // a picture that could not be read fails the command
  std::int64_t MaxPixels = -1;  // -1 = the library's default
  bool AutoRotate = false;      // pictures turned upright by their EXIF orientation
  bool ColorManage = false;     // pictures with a colour profile converted to sRGB
};

struct TConvertOptions {
  std::string Input;
  std::string Output;
  int Quality = 0;  // 0 = the format's default
  bool Native = false;
  int Index = -1;        // -1 = the file's first image
  bool Partial = false;  // a picture cut short is written with the rows it has
  int Compression = -1;  // TIOTIFFCompression of a TIFF OUT; -1 = as IN, else none
  std::int64_t MaxPixels = -1;
  bool AutoRotate = false;
  bool ColorManage = false;
};

struct TInfoOptions {
  std::vector<std::string> Files;
  std::int64_t MaxPixels = -1;
};

TSheetOptions ParseSheetOptions(std::span<const std::string> args);
TConvertOptions ParseConvertOptions(std::span<const std::string> args);
TInfoOptions ParseInfoOptions(std::span<const std::string> args);

// --color-manage: the library setting EnableCMS for the whole run.
void ApplyColorManage(bool colorManage);

// --max-pixels: the library's limit of decoded pixels for the whole run (0 = none); -1 keeps the
// default.
void ApplyMaxPixels(std::int64_t maxPixels);

// The cell of the page grid in pixels, heading left out (what the composer computes, truncated).
TSize SheetCellSize(const TSheetOptions& options);

}  // namespace sw::cli
