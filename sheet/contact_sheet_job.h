#pragma once
// One contact-sheet job, filled by field name. The window's job and sheetwright-cli's `sheet`
// both fill this record, and its defaults are the job's settings: they are written here only.

#include <string>

#include "platform/types.h"

namespace sw {

// The colours of a page have types of their own, so that a background handed where a frame
// colour is meant does not compile.
struct TBackgroundColor {
  TColor Value = clWhite;
};
struct TBorderColor {
  TColor Value = clBlack;
};
struct THeadingColor {
  TColor Value = clBlack;
};

// Pixels throughout. Fields in the order of PrintImagesToFile's arguments, so that designated
// initialisers can name any of them: TContactSheetJob{.FileName = name, .PageNo = 0}.
struct TContactSheetJob {
  std::string FileName = "ContactSheet.jpg";
  int JpegQuality = 80;
  int PageWidth = 0;  // the screen's, taken when the job starts
  int PageHeight = 0;
  int Columns = 6;
  int Rows = 6;
  int HorzSpace = 6;
  int VertSpace = 6;
  bool PrintSelectedOnly = false;
  int HorzMargin = 12;
  int VertMargin = 12;
  bool CellBorder = false;
  bool ShowText = true;
  bool DropShadow = true;
  TBackgroundColor Background = {};
  TBorderColor Border = {};
  std::string Heading = {};  // "###" stands for the page number
  int HeadingHeight = 5;     // percent of the page height
  THeadingColor HeadingColor = {};
  int PageNo = -1;  // negative: all pages; else only that page (0 = the first), to FileName
  bool ImageBorder = false;
  // Not an argument of PrintImagesToFile: false draws every picture from the whole decoded
  // picture, also those whose cells can be made from their rows as they are decoded (the
  // pages are the same; tests compare the two ways).
  bool StreamRows = true;
};

}  // namespace sw
