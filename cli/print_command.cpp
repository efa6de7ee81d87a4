// sheetwright-cli print: its options and its help. The command runs where Qt's print support is
// (print/print_in_process.cpp).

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

// The error text in ParseInches spells this limit out as 100, so the two have to change together.
constexpr double kMaxInches = 100;

}  // namespace

// Replaces only the gaps and margins, in inches; the other fields keep the values
// TSheetPrintLayout gives them. PrintUsage quotes 0.1 and 0.5 as the defaults and has to follow a
// change here.
TSheetPrintLayout DefaultPrintLayout() {
  TSheetPrintLayout l;
  l.HorizSpace = l.VertSpace = 0.1;
  l.MarginLeft = l.MarginTop = l.MarginRight = l.MarginBottom = 0.5;
  return l;
}

namespace {

// Accepts the whole text or nothing: for "0.5in" the parse stops at the "i", short of the end, and
// the value is refused. Empty text fails in from_chars itself.
double ParseInches(std::string_view option, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "nan" and "inf". A NaN is neither below 0 nor above the limit, so
  // without the isfinite test it would pass into the layout.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0 || value > kMaxInches)
    throw ECliUsage(std::string(option) + ": '" + std::string(text) +
                    "' is not a length from 0 to 100 inches");
  return value;
}

// "H" or "H,V" in inches.
std::pair<double, double> ParseInchPair(std::string_view option, std::string_view text) {
  // Only the first comma splits. "0.1,0.2,0.3" leaves "0.2,0.3" for the second length and "0.5,"
  // leaves empty text; ParseInches refuses both.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    const double v = ParseInches(option, text);
    return {v, v};
  }
  return {ParseInches(option, text.substr(0, comma)), ParseInches(option, text.substr(comma + 1))};
}

}  // namespace

// Works in two passes: ParseWords runs the callbacks, which store the values in o, and hands back
// the words that are not options; the checks across options follow, so they hold in whatever order
// the options were typed. print runs this twice, in RunPrint only for its errors before the
// process is replaced, and in RunPrintInProcess for the result, so it should do nothing beyond
// filling o.
TPrintOptions ParsePrintOptions(std::span<const std::string> args) {
  TPrintOptions o;
  TSheetPrintLayout& l = o.Layout;
  // The callbacks hold references to o and l, locals of this function, so the table must not
  // outlive the call. The flag after the two names tells whether the option takes a value.
  const TOptionDef definitions[] = {
      {"--pdf", {}, true, [&](std::string_view v) { o.Pdf = v; }},
      {"--printer", {}, true, [&](std::string_view v) { o.Printer = v; }},
      {"--paper", {}, true, [&](std::string_view v) { o.Paper = v; }},
      {"--grid",
       {},
       true,
       [&](std::string_view v) {
         // Width is columns and height is rows: "4x5" gives 4 columns and 5 rows. The lower bound
         // of 1 matters later, as CheckCellsFit divides by both.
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
         // The horizontal length comes first: "1,0.5" sets left and right to 1 inch, top and
         // bottom to 0.5. A single "1" sets all four sides.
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
  // An unquoted folder name with a space ends up here: My Photos arrives as two words and "Photos"
  // is reported.
  if (words.size() > 1) throw ECliUsage("unexpected argument '" + words[1] + "'");
  o.Folder = words[0];
  // Leaving both empty is allowed and means the default printer.
  if (!o.Pdf.empty() && !o.Printer.empty())
    throw ECliUsage("--pdf and --printer: print to one of them");
  // The page is stored counting from 0, so "--preview 1" becomes 0, and a negative value means
  // that no preview was asked for. That is why the test is >= 0 and not > 0.
  if (o.PreviewPage >= 0 && o.PreviewFile.empty()) throw ECliUsage("--preview needs -o FILE.png");
  // Without this check the file name would be ignored and the pages would be printed.
  if (o.PreviewPage < 0 && !o.PreviewFile.empty()) throw ECliUsage("-o is the file of --preview");
  return o;
}

// Called before the folder of pictures is read, so a mistyped output path fails early. Only the
// folder is tested, not whether the file can be written.
void CheckFolderOf(const std::string& file) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // A bare "sheets.pdf" has no parent path and means the current folder, while "out/sheets.pdf"
  // gives "out".
  if (folder.empty()) folder = ".";
  std::error_code error;
  // With the error code, is_directory answers false instead of throwing, so a path that cannot be
  // examined gets the same message as a missing one.
  if (!std::filesystem::is_directory(folder, error))
    throw ECliFailure(folder.string() + ": the output folder does not exist");
}

// The defaults and limits in this text are typed by hand, so a change to an option, its range or
// DefaultPrintLayout needs the same change here. The view points at a literal and stays valid for
// the whole run.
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
