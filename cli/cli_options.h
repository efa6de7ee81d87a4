#pragma once
// The options of the three commands, with the contact-sheet job's constants as defaults, and
// their strict parsing.

#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace sw::cli {

inline constexpr int kMaxPageSide = 16384;
inline constexpr int kMaxGridSide = 100;
inline constexpr int kMaxJobs = 256;

struct TSheetOptions {
  std::string Folder;
  std::string Output = "ContactSheet.jpg";
  int PageWidth = 1920;  // the screen of a headless job
  int PageHeight = 1080;
  int Columns = 6;
  int Rows = 6;
  int HorzSpace = 6;
  int VertSpace = 6;
  int HorzMargin = 12;
  int VertMargin = 12;
  int Quality = 80;
  int Page = 0;  // 1 = the first page; 0 = all pages
  bool AllFiles = false;
  std::string Heading;
  int HeadingHeight = 5;
  bool DropShadow = true;
  bool ShowText = true;
  bool CellBorder = false;
  bool ImageBorder = false;
  TColor BackgroundColor = clWhite;
  TColor BorderColor = clBlack;
  int Jobs = 0;  // 0 = one per core
  bool Quiet = false;
  bool Fast = false;
};

struct TConvertOptions {
  std::string Input;
  std::string Output;
  int Quality = 0;  // 0 = the format's default
  bool Native = false;
  int Index = -1;  // -1 = the file's first image
};

struct TInfoOptions {
  std::vector<std::string> Files;
};

TSheetOptions ParseSheetOptions(std::span<const std::string> args);
TConvertOptions ParseConvertOptions(std::span<const std::string> args);
TInfoOptions ParseInfoOptions(std::span<const std::string> args);

// The cell of the page grid in pixels, heading left out (what the composer computes, truncated).
TSize SheetCellSize(const TSheetOptions& options);

}  // namespace sw::cli
