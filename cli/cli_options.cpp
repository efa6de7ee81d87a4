/*
 * Turns the words of the sheet, convert and info commands into option records, and passes the
 * run-wide settings on to the library. Each parser starts from a record holding the defaults,
 * builds a table of lambdas that write straight into it, lets ParseWords run them, and then checks
 * the positional words. Parsing changes no global setting; that happens only in ApplyMaxPixels and
 * ApplyColorManage. The lambdas refer to the parser's local record, so a table must not outlive
 * the call that built it.
 */
#include "cli/cli_options.h"

#include <utility>

#include "bitmap/io_params_enums.h"
#include "bitmap/sw_globals.h"
#include "cli/cli_args.h"
#include "cli/cli_errors.h"

namespace sw::cli {

namespace {

std::string JoinSize(int a, int b) {
  return std::to_string(a) + "x" + std::to_string(b);
}

// Rejects a layout whose cells would be less than one pixel wide or high, before any page is
// drawn. The message names the grid and page, since no single option need be wrong by itself.
void CheckCellsFit(const TSheetOptions& o) {
  TSize cell = SheetCellSize(o);
  if (cell.cx < 1 || cell.cy < 1) {
    const TContactSheetJob& j = o.Job;
    throw ECliUsage("a " + JoinSize(j.Columns, j.Rows) + " grid does not fit on a " +
                    JoinSize(j.PageWidth, j.PageHeight) + " page with these margins and spacing");
  }
}

// Demands exactly count words. Too few is tested first; with too many, words[count] is the first
// surplus one and is named in the message.
void RequireCount(const std::vector<std::string>& words, std::size_t count,
                  const std::string& what) {
  if (words.size() < count) throw ECliUsage("missing " + what);
  if (words.size() > count) throw ECliUsage("unexpected argument '" + words[count] + "'");
}

// The lambda keeps a reference to target, which must therefore outlive the returned definition;
// the callers pass a field of the record they are filling. The range starts at 0, so the -1 that
// stands for the default cannot be typed.
TOptionDef MaxPixelsOption(std::int64_t& target) {
  return {"--max-pixels", {}, true, [&target](std::string_view v) {
            target = ParseInt64Value("--max-pixels", v, 0, kMaxPixelLimit);
          }};
}

}  // namespace

void ApplyMaxPixels(std::int64_t maxPixels) {
  // 0 is passed on because it means no limit; only a negative value leaves the library's setting
  // alone.
  if (maxPixels >= 0) SWGlobalSettings().SetMaxPixels(maxPixels);
}

void ApplyColorManage(bool colorManage) {
  // Only switches the setting on: without the option, whatever the library already has stays in
  // force.
  if (colorManage) SWGlobalSettings().SetEnableCMS(true);
}

// Takes both margins and the gaps between cells off the page, then divides by the number of cells.
// A page 1000 wide with margins of 10, 4 columns and a spacing of 20 gives (1000 - 20 - 60) / 4 =
// 230. Columns and Rows must be at least 1, which --grid enforces. A layout that is too tight
// gives zero or a negative size, which CheckCellsFit looks for.
TSize SheetCellSize(const TSheetOptions& options) {
  const TContactSheetJob& o = options.Job;
  // 64 bits: the sums of bounded options cannot overflow, their differences may be negative.
  long long w = (static_cast<long long>(o.PageWidth) - 2LL * o.HorzMargin -
                 static_cast<long long>(o.Columns - 1) * o.HorzSpace) /
                o.Columns;
  long long h = (static_cast<long long>(o.PageHeight) - 2LL * o.VertMargin -
                 static_cast<long long>(o.Rows - 1) * o.VertSpace) /
                o.Rows;
  // The option limits keep both results well inside int: 101 times 16384, the largest sum taken
  // off a page, is under two million.
  return {static_cast<int>(w), static_cast<int>(h)};
}

TSheetOptions ParseSheetOptions(std::span<const std::string> args) {
  TSheetOptions options;
  TContactSheetJob& o = options.Job;
  // Stores the horizontal value first, then the vertical one, in the order in which "H,V" is
  // typed.
  auto pair = [](int& a, int& b, std::pair<int, int> v) { a = v.first, b = v.second; };
  // Each lambda repeats its option's name so that the parser's message can show it; change both
  // together. For an option given twice, the last value wins, because each call overwrites the
  // field.
  const TOptionDef definitions[] = {
      {"-o", "--output", true, [&](std::string_view v) { o.FileName = v; }},
      {"--size",
       {},
       true,
       [&](std::string_view v) {
         TSize s = ParseSizeValue("--size", v, 1, kMaxPageSide);
         o.PageWidth = s.cx, o.PageHeight = s.cy;
       }},
      {"--grid",
       {},
       true,
       [&](std::string_view v) {
         TSize s = ParseSizeValue("--grid", v, 1, kMaxGridSide);
         o.Columns = s.cx, o.Rows = s.cy;
       }},
      {"--spacing",
       {},
       true,
       [&](std::string_view v) {
         pair(o.HorzSpace, o.VertSpace, ParsePairValue("--spacing", v, 0, kMaxPageSide));
       }},
      {"--margins",
       {},
       true,
       [&](std::string_view v) {
         pair(o.HorzMargin, o.VertMargin, ParsePairValue("--margins", v, 0, kMaxPageSide));
       }},
      {"--quality",
       {},
       true,
       [&](std::string_view v) { o.JpegQuality = ParseIntValue("--quality", v, 1, 100); }},
      {"--page",
       {},
       true,
       [&](std::string_view v) { o.PageNo = ParseIntValue("--page", v, 1, 1000000) - 1; }},
      {"--all-files", {}, false, [&](std::string_view) { options.AllFiles = true; }},
      {"--heading", {}, true, [&](std::string_view v) { o.Heading = v; }},
      {"--heading-height",
       {},
       true,
       [&](std::string_view v) { o.HeadingHeight = ParseIntValue("--heading-height", v, 1, 100); }},
      {"--no-shadow", {}, false, [&](std::string_view) { o.DropShadow = false; }},
      {"--no-text", {}, false, [&](std::string_view) { o.ShowText = false; }},
      {"--cell-border", {}, false, [&](std::string_view) { o.CellBorder = true; }},
      {"--image-border", {}, false, [&](std::string_view) { o.ImageBorder = true; }},
      {"--background",
       {},
       true,
       [&](std::string_view v) { o.Background = {ParseColorValue("--background", v)}; }},
      {"--border-color",
       {},
       true,
       [&](std::string_view v) { o.Border = {ParseColorValue("--border-color", v)}; }},
      {"--jobs", "-j", true,
       [&](std::string_view v) { options.Jobs = ParseIntValue("--jobs", v, 1, kMaxJobs); }},
      {"--quiet", "-q", false, [&](std::string_view) { options.Quiet = true; }},
      {"--fast", {}, false, [&](std::string_view) { options.Fast = true; }},
      {"--strict", {}, false, [&](std::string_view) { options.Strict = true; }},
      {"--auto-rotate", {}, false, [&](std::string_view) { options.AutoRotate = true; }},
      {"--color-manage", {}, false, [&](std::string_view) { options.ColorManage = true; }},
      MaxPixelsOption(options.MaxPixels),
  };
  // The lambdas fill the record while this runs, so the checks that read it have to come after.
  std::vector<std::string> words = ParseWords(args, definitions);
  RequireCount(words, 1, "FOLDER");
  options.Folder = words[0];
  // Catches "--output=" and an empty word after -o, which ParseWords accepts as values.
  if (o.FileName.empty()) throw ECliUsage("-o: the output name is empty");
  // The cell size depends on --size, --grid, --margins and --spacing, which may come in any order,
  // so it can be judged only once all are read.
  CheckCellsFit(options);
  return options;
}

namespace {

// The names --compression takes, as tiffcp names them where it has a name.
int ParseTIFFCompression(std::string_view v) {
  // Names match exactly, so "LZW" is refused; "deflate" and "zip" are two names for one value.
  static constexpr std::pair<std::string_view, TIOTIFFCompression> kNames[] = {
      {"none", ioTIFF_UNCOMPRESSED}, {"lzw", ioTIFF_LZW},       {"packbits", ioTIFF_PACKBITS},
      {"deflate", ioTIFF_DEFLATE},   {"zip", ioTIFF_DEFLATE},   {"jpeg", ioTIFF_JPEG},
      {"g3", ioTIFF_G3FAX1D},        {"g3-2d", ioTIFF_G3FAX2D}, {"g4", ioTIFF_G4FAX},
  };
  for (const auto& [name, value] : kNames)
    if (v == name) return value;
  // This list is written out by hand; a name added to the table has to be added here and in the
  // text of ConvertUsage too.
  throw ECliUsage("--compression: '" + std::string(v) +
                  "' is not one of none, lzw, packbits, deflate, zip, jpeg, g3, g3-2d, g4");
}

}  // namespace

TConvertOptions ParseConvertOptions(std::span<const std::string> args) {
  TConvertOptions o;
  const TOptionDef definitions[] = {
      {"--quality",
       {},
       true,
       [&](std::string_view v) { o.Quality = ParseIntValue("--quality", v, 1, 100); }},
      {"--native", {}, false, [&](std::string_view) { o.Native = true; }},
      {"--index",
       {},
       true,
       [&](std::string_view v) { o.Index = ParseIntValue("--index", v, 0, 1000000); }},
      {"--partial", {}, false, [&](std::string_view) { o.Partial = true; }},
      {"--compression",
       {},
       true,
       [&](std::string_view v) { o.Compression = ParseTIFFCompression(v); }},
      {"--auto-rotate", {}, false, [&](std::string_view) { o.AutoRotate = true; }},
      {"--color-manage", {}, false, [&](std::string_view) { o.ColorManage = true; }},
      MaxPixelsOption(o.MaxPixels),
  };
  std::vector<std::string> words = ParseWords(args, definitions);
  // With no words at all both names are reported. One word passes this test and RequireCount then
  // reports OUT as missing; a third word is reported as unexpected.
  if (words.empty()) throw ECliUsage("missing IN and OUT");
  RequireCount(words, 2, "OUT");
  o.Input = words[0];
  o.Output = words[1];
  return o;
}

TInfoOptions ParseInfoOptions(std::span<const std::string> args) {
  TInfoOptions o;
  const TOptionDef definitions[] = {MaxPixelsOption(o.MaxPixels)};
  // Each positional word is a file, in the order typed, with no upper limit on their number.
  o.Files = ParseWords(args, definitions);
  if (o.Files.empty()) throw ECliUsage("missing FILE");
  return o;
}

}  // namespace sw::cli
