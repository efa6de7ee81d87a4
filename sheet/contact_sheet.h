#pragma once
// The contact-sheet renderer: lays out and draws pages of equal cells, each holding one image
// scaled to fit with its texts, optionally under a heading, on any canvas.

#include <string>

#include "platform/graphics.h"
#include "sheet/contact_sheet_job.h"
#include "sheet/sheet_source.h"

namespace sw {

class TJobReaders;

// The arguments of one render, in page units (see sheet_layout.h).
struct TContactSheetArgs {
  int DpiX = 1;
  int DpiY = 1;
  double PrintWidth = 0;
  double PrintHeight = 0;
  // True: only page iPageNo. False: every image from page iPageNo on, a new page whenever one is
  // full and images remain.
  bool SinglePage = true;
  int Columns = 1;
  int Rows = 1;
  double HorizSpace = 0;
  double VertSpace = 0;
  bool PrintSelected = false;
  double MarginLeft = 0;
  double MarginTop = 0;
  double MarginRight = 0;
  double MarginBottom = 0;
  bool CellBorder = false;
  bool ShowText = true;
  bool DropShadow = true;
  TBorderColor BorderColor;
  TBackgroundColor BackgroundColor;
  std::string Heading;    // "###" stands for the page number
  int HeadingHeight = 5;  // percent of the page height
  THeadingColor HeadingColor;
  int iPageNo = 0;
  bool ImageBorder = false;
  bool StreamRows = true;  // TCellLayout::StreamRows
  // With SinglePage, the reader threads of a job whose pages are rendered one after the other
  // (null: this render's own).
  TJobReaders* Readers = nullptr;
};

// Draws on canvas, which the caller has cleared. Raises the host's progress after each cell and
// stops after a cell when the host is aborting; the finish (progress 100, finish event, task
// back to swtUnknown) is raised also when drawing fails. An image that cannot be had leaves its
// cell without a picture (the source is told through ReportUnavailable); Columns or Rows of 0
// raise ESWException before anything is drawn.
void RenderContactSheet(TSheetImageSource& source, TSheetHost& host, TCanvas& canvas,
                        const TContactSheetArgs& args);

}  // namespace sw
