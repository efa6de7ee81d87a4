#pragma once
// The options of sheetwright-cli print, parsed without Qt: the command itself runs in the program
// that links Qt's print support (print/print_in_process.cpp).

#include <cstdint>
#include <span>
#include <string>

#include "imagelist/mio_composer.h"
#include "platform/types.h"

namespace sw::cli {

constexpr int kDefaultPreviewSide = 1000;

// The job's grid with the margins and spacing of a printed page.
TSheetPrintLayout DefaultPrintLayout();

struct TPrintOptions {
  std::string Folder;
  std::string Pdf;
  std::string Printer;
  std::string Paper = "a4";
  TSheetPrintLayout Layout = DefaultPrintLayout();
  bool AllFiles = false;
  int PreviewPage = -1;  // from 0; -1: print
  std::string PreviewFile;
  TSize PreviewSize{kDefaultPreviewSide, kDefaultPreviewSide};
  bool Quiet = false;
  std::int64_t MaxPixels = -1;
};

// Raises ECliUsage for a mistake of the command line.
TPrintOptions ParsePrintOptions(std::span<const std::string> args);
// Raises ECliFailure when the folder of file does not exist.
void CheckFolderOf(const std::string& file);

}  // namespace sw::cli
