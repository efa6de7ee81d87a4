// sheetwright-cli print: the contact sheets of a folder on a printer or into one PDF, through the
// composer's PrintImages, or one printer page as a PNG through PreviewPrintImages. The only
// command that uses Qt (its print support, on the offscreen platform).

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bitmap/sw_bitmap.h"
#include "cli/cli_args.h"
#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/cli_usage.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "cli/sheet_job.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/sheet_layout.h"
#ifdef SW_HAVE_QT_PRINT
#include "app/print/qt_printer.h"
#endif

namespace sw::cli {

namespace {

constexpr double kMaxInches = 100;
constexpr int kDefaultPreviewSide = 1000;

// The job's grid with the margins and spacing of a printed page.
TSheetPrintLayout DefaultLayout() {
  TSheetPrintLayout l;
  l.HorizSpace = l.VertSpace = 0.1;
  l.MarginLeft = l.MarginTop = l.MarginRight = l.MarginBottom = 0.5;
  return l;
}

struct TPrintOptions {
  std::string Folder;
  std::string Pdf;
  std::string Printer;
  std::string Paper = "a4";
  TSheetPrintLayout Layout = DefaultLayout();
  bool AllFiles = false;
  int PreviewPage = -1;  // from 0; -1: print
  std::string PreviewFile;
  TSize PreviewSize{kDefaultPreviewSide, kDefaultPreviewSide};
  bool Quiet = false;
  std::int64_t MaxPixels = -1;
};

double ParseInches(std::string_view option, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0 || value > kMaxInches)
    throw ECliUsage(std::string(option) + ": '" + std::string(text) +
                    "' is not a length from 0 to 100 inches");
  return value;
}

// "H" or "H,V" in inches.
std::pair<double, double> ParseInchPair(std::string_view option, std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    const double v = ParseInches(option, text);
    return {v, v};
  }
  return {ParseInches(option, text.substr(0, comma)), ParseInches(option, text.substr(comma + 1))};
}

TPrintOptions ParsePrintOptions(std::span<const std::string> args) {
  TPrintOptions o;
  TSheetPrintLayout& l = o.Layout;
  const TOptionDef definitions[] = {
      {"--pdf", {}, true, [&](std::string_view v) { o.Pdf = v; }},
      {"--printer", {}, true, [&](std::string_view v) { o.Printer = v; }},
      {"--paper", {}, true, [&](std::string_view v) { o.Paper = v; }},
      {"--grid",
       {},
       true,
       [&](std::string_view v) {
         const TSize s = ParseSizeValue("--grid", v, 1, kMaxGridSide);
         l.Columns = s.cx, l.Rows = s.cy;
       }},
      {"--spacing",
       {},
       true,
       [&](std::string_view v) {
         std::tie(l.HorizSpace, l.VertSpace) = ParseInchPair("--spacing", v);
       }},
      {"--margins",
       {},
       true,
       [&](std::string_view v) {
         std::tie(l.MarginLeft, l.MarginTop) = ParseInchPair("--margins", v);
         l.MarginRight = l.MarginLeft;
         l.MarginBottom = l.MarginTop;
       }},
      {"--heading", {}, true, [&](std::string_view v) { l.Heading = v; }},
      {"--heading-height",
       {},
       true,
       [&](std::string_view v) { l.HeadingHeight = ParseIntValue("--heading-height", v, 1, 100); }},
      {"--no-shadow", {}, false, [&](std::string_view) { l.DropShadow = false; }},
      {"--no-text", {}, false, [&](std::string_view) { l.ShowText = false; }},
      {"--cell-border", {}, false, [&](std::string_view) { l.CellBorder = true; }},
      {"--image-border", {}, false, [&](std::string_view) { l.ImageBorder = true; }},
      {"--border-color",
       {},
       true,
       [&](std::string_view v) { l.BorderColor = ParseColorValue("--border-color", v); }},
      {"--all-files", {}, false, [&](std::string_view) { o.AllFiles = true; }},
      {"--preview",
       {},
       true,
       [&](std::string_view v) { o.PreviewPage = ParseIntValue("--preview", v, 1, 1000000) - 1; }},
      {"-o", "--output", true, [&](std::string_view v) { o.PreviewFile = v; }},
      {"--size",
       {},
       true,
       [&](std::string_view v) { o.PreviewSize = ParseSizeValue("--size", v, 6, kMaxPageSide); }},
      {"--quiet", "-q", false, [&](std::string_view) { o.Quiet = true; }},
      {"--max-pixels",
       {},
       true,
       [&](std::string_view v) {
         o.MaxPixels = ParseInt64Value("--max-pixels", v, 0, kMaxPixelLimit);
       }},
  };
  const std::vector<std::string> words = ParseWords(args, definitions);
  if (words.empty()) throw ECliUsage("missing FOLDER");
  if (words.size() > 1) throw ECliUsage("unexpected argument '" + words[1] + "'");
  o.Folder = words[0];
  if (!o.Pdf.empty() && !o.Printer.empty())
    throw ECliUsage("--pdf and --printer: print to one of them");
  if (o.PreviewPage >= 0 && o.PreviewFile.empty()) throw ECliUsage("--preview needs -o FILE.png");
  if (o.PreviewPage < 0 && !o.PreviewFile.empty()) throw ECliUsage("-o is the file of --preview");
  return o;
}

void CheckFolderOf(const std::string& file) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    throw ECliFailure(folder.string() + ": the output folder does not exist");
}

#ifdef SW_HAVE_QT_PRINT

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

#endif

}  // namespace

int RunPrint(std::span<const std::string> args) {
  const TPrintOptions o = ParsePrintOptions(args);
#ifndef SW_HAVE_QT_PRINT
  (void)o;
  throw ECliFailure("print: this sheetwright-cli was built without Qt's print support");
#else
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
#endif
}

std::string_view PrintUsage() {
  return R"(Usage: sheetwright-cli print FOLDER [--pdf FILE | --printer NAME] [OPTIONS]
       sheetwright-cli print FOLDER --preview PAGE -o FILE.png [--size WxH] [OPTIONS]

Prints the contact sheets of the pictures in FOLDER: pages of equal cells, each picture fitted
into its cell with a soft shadow and its file name under it, as many pages as the pictures need,
rendered at 300 dpi. Without --pdf or --printer they go to the system's default printer. With
--preview, page PAGE is drawn reduced into FILE.png instead, as the printer would print it, its
margins outlined by a dotted silver frame. Lengths are in inches.

Options (defaults in brackets):
  --pdf FILE                one multi-page PDF instead of a printer (the whole paper is printed)
  --printer NAME            print on the printer NAME [the default printer]
  --paper NAME              a3, a4, a5, a6, b5, letter, legal, ledger, tabloid, executive [a4]
  --grid CxR                columns and rows of cells [6x6]
  --spacing H[,V]           gap between columns and between rows, in inches [0.1]
  --margins H[,V]           left/right and top/bottom margins, in inches [0.5]
  --heading TEXT            heading over each page; ### in it becomes the page number
  --heading-height PCT      heading font size as a percentage of the page height [5]
  --no-shadow               no drop shadow
  --no-text                 no file names under the pictures
  --cell-border             frame every cell
  --image-border            frame every picture
  --border-color RRGGBB     colour of the frames [000000]
  --all-files               take every file of FOLDER, not only pictures of a known format
  --preview PAGE            draw page PAGE (1 = the first) into the file of -o
  -o, --output FILE         the preview's file; the format follows the extension
  --size WxH                the largest preview, in pixels [1000x1000]
  --max-pixels N            largest picture decoded, in pixels (0 = no limit)
  -q, --quiet               print nothing but errors
  -h, --help                this text

Prints the PDF's path (or the number of pages printed, or the preview's path). Ctrl-C stops
after the cell being drawn; the pages drawn so far are printed. The command runs without a
display (Qt's offscreen platform unless QT_QPA_PLATFORM names another).
)";
}

}  // namespace sw::cli
