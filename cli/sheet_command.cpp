#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "bitmap/io_params.h"
#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "cli/sheet_job.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/sheet_layout.h"

namespace sw::cli {

namespace {

// The window's "Fill": Yes takes the files whose content or extension names a format that can
// be read; No (--all-files) takes every file that is not hidden.
void FillLikeTheWindow(TImageMView& view, const TSheetOptions& o) {
  const bool allFiles = o.AllFiles;
  view.FillFromDirectory(o.Folder, -1, /*AllowUnknownFormats=*/allFiles, "",
                         /*DetectFileFormat=*/!allFiles, "", /*IncludeVideoFiles=*/false,
                         /*LoadOnDemand=*/true, swdtNone, swdtNone, swdtFilename,
                         /*bShowHiddenFiles=*/false, /*bShowFolders=*/false, "");
}

// JPEGs decoded at the largest DCT scale whose result still covers twice the cell.
void DecodeJpegsReduced(TImageMView& view, const TSheetOptions& o) {
  const TSize cell = SheetCellSize(o);
  view.OnCreateParams = [target = cell](TObject*, int, TIOParams& params) {
    params.JPEG_Scale = ioJPEG_AUTOCALC;
    params.LoadToWidth = 2 * target.cx;
    params.LoadToHeight = 2 * target.cy;
  };
}

// Nothing to draw, or a page beyond the last, is a failure here: a script asking for pages
// wants to know that it got none.
int CheckedPageCount(const TSheetOptions& o, int count) {
  if (count == 0) {
    throw ECliFailure(o.Folder + (o.AllFiles ? ": no files" : ": no pictures of a known format"));
  }
  const int cells = o.Columns * o.Rows;
  const int pages = (count + cells - 1) / cells;
  if (o.Page > pages) {
    throw ECliFailure("--page " + std::to_string(o.Page) + ": " + o.Folder + " makes " +
                      std::to_string(pages) + (pages == 1 ? " page" : " pages"));
  }
  return pages;
}

void PrintPagesWritten(const TSheetOptions& o, int firstPage, int count) {
  if (o.Quiet) return;
  for (int p = 0; p < count; ++p) {
    // A single page is written to the name itself.
    std::string name = o.Page > 0 ? o.Output : PageFileName(o.Output, firstPage + p);
    std::printf("%s\n", name.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int RunSheet(std::span<const std::string> args) {
  const TSheetOptions o = ParseSheetOptions(args);
  TImageMView view;
  view.SetStoreType(swtNormal);
  // Each picture is drawn once: pictures kept in memory after their cell only cost memory.
  view.SetImageCacheSize(1);
  FillLikeTheWindow(view, o);

  const int count = view.ImageCount();
  const int cells = o.Columns * o.Rows;
  const int pages = CheckedPageCount(o, count);
  if (o.Fast) DecodeJpegsReduced(view, o);

  const int firstPage = o.Page > 0 ? o.Page - 1 : 0;
  const int toDraw = o.Page > 0 ? std::min(cells, count - firstPage * cells) : count;
  TImageMIO& mio = view.MIO();
  mio.SetComposer(&ContactSheetComposer());
  mio.SetJobs(o.Jobs);
  TProgressBar bar(stderr, !o.Quiet && TProgressBar::IsTerminal(stderr), toDraw, pages);
  TSheetTracker tracker(mio, bar, firstPage, cells, toDraw);
  view.SetOnProgress([&](TObject*, int per) { tracker.OnProgress(per); });
  mio.OnPrintPage = [&](TObject*, int index, bool, int, int, double, double, std::string&, TFont&) {
    tracker.OnPrintPage(index);
  };

  TInterruptGuard interrupt;
  try {
    mio.PrintImagesToFile(o.Output, o.Quality, o.PageWidth, o.PageHeight, o.Columns, o.Rows,
                          o.HorzSpace, o.VertSpace, /*bPrintSelectedOnly=*/false, o.HorzMargin,
                          o.VertMargin, o.CellBorder, o.ShowText, o.DropShadow, o.BackgroundColor,
                          o.BorderColor, o.Heading, o.HeadingHeight,
                          /*HeadingColor=*/clBlack, o.Page - 1, o.ImageBorder);
  } catch (const std::exception&) {
    bar.Clear();
    PrintPagesWritten(o, firstPage, tracker.PagesWritten(false));
    throw;
  }
  bar.Clear();
  const int written = tracker.PagesWritten(true);
  PrintPagesWritten(o, firstPage, written);
  if (tracker.Interrupted() && o.Page == 0 && written < pages) {
    throw ECliFailure("interrupted: " + std::to_string(written) + " of " + std::to_string(pages) +
                      " pages written");
  }
  return kExitSuccess;
}

}  // namespace sw::cli
