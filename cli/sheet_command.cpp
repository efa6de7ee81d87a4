#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "bitmap/io_params.h"
#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/cli_usage.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "cli/sheet_job.h"
#include "imageio/format_registry.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "platform/text_layout.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/mio_sheet_site.h"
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
  const int cells = o.Job.Columns * o.Job.Rows;
  const int pages = (count + cells - 1) / cells;
  if (o.Job.PageNo >= pages) {
    throw ECliFailure("--page " + std::to_string(o.Job.PageNo + 1) + ": " + o.Folder + " makes " +
                      std::to_string(pages) + (pages == 1 ? " page" : " pages"));
  }
  return pages;
}

// Before any picture is decoded: a job whose pages cannot be written fails at once.
void CheckOutputFolder(const std::string& output) {
  std::filesystem::path folder = std::filesystem::path(output).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  const std::string name = folder.string();
  if (!std::filesystem::exists(status)) {
    throw ECliFailure(name + ": the output folder does not exist");
  }
  if (!std::filesystem::is_directory(status)) {
    throw ECliFailure(name + ": the output folder is not a folder");
  }
  if (::access(name.c_str(), W_OK | X_OK) != 0) {
    throw ECliFailure(name + ": the output folder is not writable");
  }
}

// One line on standard error for each picture that was drawn cut short or not at all, even with
// --quiet: a sheet with a missing picture is a problem to know about, not progress chatter.
// With --all-files, files that are no picture of a known format are drawn as files, silently.
int ReportUnreadPictures(const TSheetOptions& o, const TImageMView& view) {
  int unread = 0;
  for (int idx = 0; idx < view.ImageCount(); ++idx) {
    const TSWIOError reason = view.ImageLoadError(idx);
    if (!reason.Failed()) continue;
    const std::string name = view.ImageFileName(idx);
    if (o.AllFiles && SniffFileFormat(name, snContentElseExt) == ioUnknown) continue;
    const std::string text = reason.Message.empty() ? IOStatusName(reason.Status) : reason.Message;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: warning: %s: %s\n", kProgramName.data(), name.c_str(), text.c_str());
    ++unread;
  }
  return unread;
}

void PrintPagesWritten(const TSheetOptions& o, int firstPage, int count) {
  if (o.Quiet) return;
  for (int p = 0; p < count; ++p) {
    // A single page is written to the name itself.
    std::string name =
        o.Job.PageNo >= 0 ? o.Job.FileName : PageFileName(o.Job.FileName, firstPage + p);
    std::printf("%s\n", name.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int RunSheet(std::span<const std::string> args) {
  const TSheetOptions o = ParseSheetOptions(args);
  ApplyMaxPixels(o.MaxPixels);
  ApplyColorManage(o.ColorManage);
  CheckOutputFolder(o.Job.FileName);
  TImageMView view;
  // The fonts load while the folder is read; the first cell's name would hold every reader.
  std::jthread fonts([font = view.BottomTextFont()] { PrepareTextLayout(font); });
  view.SetStoreType(swtNormal);
  view.SetEnableAdjustOrientation(o.AutoRotate);
  // Each picture is drawn once: pictures kept in memory after their cell only cost memory.
  view.SetImageCacheSize(1);
  FillLikeTheWindow(view, o);

  const int count = view.ImageCount();
  const int cells = o.Job.Columns * o.Job.Rows;
  const int pages = CheckedPageCount(o, count);
  if (o.Fast) DecodeJpegsReduced(view, o);

  const bool onePage = o.Job.PageNo >= 0;
  const int firstPage = onePage ? o.Job.PageNo : 0;
  const int toDraw = onePage ? std::min(cells, count - firstPage * cells) : count;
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
    PrintContactSheets(mio, o.Job);
  } catch (const std::exception&) {
    bar.Clear();
    PrintPagesWritten(o, firstPage, tracker.PagesWritten(false));
    ReportUnreadPictures(o, view);
    throw;
  }
  bar.Clear();
  const int written = tracker.PagesWritten(true);
  PrintPagesWritten(o, firstPage, written);
  const int unread = ReportUnreadPictures(o, view);
  if (tracker.Interrupted() && !onePage && written < pages) {
    throw ECliFailure("interrupted: " + std::to_string(written) + " of " + std::to_string(pages) +
                      " pages written");
  }
  if (o.Strict && unread > 0) {
    throw ECliFailure("--strict: " + std::to_string(unread) +
                      (unread == 1 ? " picture was" : " pictures were") + " not read whole");
  }
  return kExitSuccess;
}

}  // namespace sw::cli
