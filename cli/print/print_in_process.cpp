// sheetwright-cli print: the contact sheets of a folder on a printer or into one PDF, through the
// composer's PrintImages, or one printer page as a PNG through PreviewPrintImages, on Qt's print
// support (the offscreen platform). Linked into sheetwright-print only, which sheetwright-cli
// hands the command to (cli/print_by_helper.cpp), so that its other commands start without Qt.

#include <cstdio>
#include <memory>
#include <string>

#include "app/print/qt_printer.h"
#include "bitmap/sw_bitmap.h"
#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/print/print_in_process.h"
#include "cli/print_options.h"
#include "cli/progress_bar.h"
#include "cli/sheet_job.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/sheet_layout.h"

namespace sw::cli {

namespace {

void CheckCellsFit(const TPrintOptions& o, const TPrinter& printer) {
  const TSheetPrintLayout& l = o.Layout;
  const double width = double(printer.PageWidth()) / printer.DpiX();
  const double height = double(printer.PageHeight()) / printer.DpiY();
  const double cellW =
      (width - l.MarginLeft - l.MarginRight - (l.Columns - 1) * l.HorizSpace) / l.Columns;
  const double cellH =
      (height - l.MarginTop - l.MarginBottom - (l.Rows - 1) * l.VertSpace) / l.Rows;
  if (cellW * printer.DpiX() < 1 || cellH * printer.DpiY() < 1)
    throw ECliUsage("a " + std::to_string(l.Columns) + "x" + std::to_string(l.Rows) +
                    " grid does not fit on the paper with these margins and spacing");
}

void SavePreview(TImageMIO& mio, const TPrintOptions& o, const TPrinter& printer, int pages) {
  if (o.PreviewPage >= pages)
    throw ECliFailure("--preview " + std::to_string(o.PreviewPage + 1) + ": " + o.Folder +
                      " makes " + std::to_string(pages) + (pages == 1 ? " page" : " pages"));
  const TSheetPrintLayout& l = o.Layout;
  TBitmap preview;
  mio.PreviewPrintImages(preview, o.PreviewSize.cx, o.PreviewSize.cy, &printer, l.Columns, l.Rows,
                         l.HorizSpace, l.VertSpace, false, l.MarginLeft, l.MarginTop, l.MarginRight,
                         l.MarginBottom, l.CellBorder, l.ShowText, l.DropShadow, l.BorderColor,
                         l.Heading, l.HeadingHeight, l.HeadingColor, o.PreviewPage, l.ImageBorder);
  TImageIO io(preview);
  io.SaveToFile(o.PreviewFile);
  if (io.Aborting()) throw ECliFailure(o.PreviewFile + ": " + io.LastError().Message);
  if (!o.Quiet) std::printf("%s\n", o.PreviewFile.c_str());
}

void Print(TImageMIO& mio, const TPrintOptions& o, TPrinter& printer, int count, int pages) {
  const TSheetPrintLayout& l = o.Layout;
  TProgressBar bar(stderr, !o.Quiet && TProgressBar::IsTerminal(stderr), count, pages);
  TSheetTracker tracker(mio, bar, 0, l.Columns * l.Rows, count);
  mio.OnProgress = [&](TObject*, int per) { tracker.OnProgress(per); };
  mio.OnPrintPage = [&](TObject*, int index, bool, int, int, double, double, std::string&, TFont&) {
    tracker.OnPrintPage(index);
  };
  TInterruptGuard interrupt;
  printer.Title = "Contact sheets of " + o.Folder;
  printer.BeginDoc();
  try {
    mio.PrintImages(printer, l.Columns, l.Rows, l.HorizSpace, l.VertSpace, false, l.MarginLeft,
                    l.MarginTop, l.MarginRight, l.MarginBottom, l.CellBorder, l.ShowText,
                    l.DropShadow, l.BorderColor, l.Heading, l.HeadingHeight, l.HeadingColor,
                    l.ImageBorder);
  } catch (...) {
    bar.Clear();
    printer.Abort();
    throw;
  }
  // A stopped job still ends its document: the pages drawn so far, the last one up to the cell
  // being drawn, as the sheet command saves the page being drawn.
  const int printed = printer.PageNumber();
  printer.EndDoc();
  bar.Clear();
  if (!o.Quiet) {
    std::printf(
        "%s\n",
        o.Pdf.empty()
            ? ("printed " + std::to_string(printed) + (printed == 1 ? " page" : " pages")).c_str()
            : o.Pdf.c_str());
    std::fflush(stdout);
  }
  if (tracker.Interrupted() && printed < pages)
    throw ECliFailure("interrupted: " + std::to_string(printed) + " of " + std::to_string(pages) +
                      " pages printed");
}

}  // namespace

int RunPrintInProcess(std::span<const std::string> args) {
  const TPrintOptions o = ParsePrintOptions(args);
  TQtPrintSession session;
  TQtPrinterOptions po;
  po.Paper = o.Paper;
  po.PrinterName = o.Printer;
  // A preview without a named printer takes the page of a PDF on the paper; nothing is written.
  po.Pdf = !o.Pdf.empty() || (o.PreviewPage >= 0 && o.Printer.empty());
  po.PdfFile = o.Pdf;
  std::unique_ptr<TPrinter> printer;
  try {
    printer = MakeQtPrinter(po);
  } catch (const EPrinterError& e) {
    if (std::string(e.what()).starts_with("Unknown paper"))
      throw ECliUsage(std::string("--paper: ") + e.what());
    throw ECliFailure(e.what());
  }
  CheckCellsFit(o, *printer);
  ApplyMaxPixels(o.MaxPixels);
  if (o.PreviewPage >= 0) {
    CheckFolderOf(o.PreviewFile);
  } else if (!o.Pdf.empty()) {
    CheckFolderOf(o.Pdf);
  }

  TImageMView view;
  view.SetStoreType(swtNormal);
  view.SetImageCacheSize(1);
  view.FillFromDirectory(o.Folder, -1, /*AllowUnknownFormats=*/o.AllFiles, "",
                         /*DetectFileFormat=*/!o.AllFiles, "", /*IncludeVideoFiles=*/false,
                         /*LoadOnDemand=*/true, swdtNone, swdtNone, swdtFilename,
                         /*bShowHiddenFiles=*/false, /*bShowFolders=*/false, "");
  const int count = view.ImageCount();
  if (count == 0)
    throw ECliFailure(o.Folder + (o.AllFiles ? ": no files" : ": no pictures of a known format"));
  TImageMIO& mio = view.MIO();
  mio.SetComposer(&ContactSheetComposer());
  const int pages = PageCount(count, o.Layout.Columns, o.Layout.Rows);
  try {
    if (o.PreviewPage >= 0) {
      SavePreview(mio, o, *printer, pages);
    } else {
      Print(mio, o, *printer, count, pages);
    }
  } catch (const EPrinterError& e) {
    throw ECliFailure(e.what());
  }
  return kExitSuccess;
}

}  // namespace sw::cli
