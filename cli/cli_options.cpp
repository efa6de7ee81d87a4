#include "cli/cli_options.h"

#include "cli/cli_args.h"
#include "cli/cli_errors.h"

namespace sw::cli {

namespace {

std::string JoinSize(int a, int b) {
  return std::to_string(a) + "x" + std::to_string(b);
}

void CheckCellsFit(const TSheetOptions& o) {
  TSize cell = SheetCellSize(o);
  if (cell.cx < 1 || cell.cy < 1) {
    throw ECliUsage("a " + JoinSize(o.Columns, o.Rows) + " grid does not fit on a " +
                    JoinSize(o.PageWidth, o.PageHeight) + " page with these margins and spacing");
  }
}

void RequireCount(const std::vector<std::string>& words, std::size_t count,
                  const std::string& what) {
  if (words.size() < count) throw ECliUsage("missing " + what);
  if (words.size() > count) throw ECliUsage("unexpected argument '" + words[count] + "'");
}

}  // namespace

TSize SheetCellSize(const TSheetOptions& o) {
  // 64 bits: the sums of bounded options cannot overflow, their differences may be negative.
  long long w = (static_cast<long long>(o.PageWidth) - 2LL * o.HorzMargin -
                 static_cast<long long>(o.Columns - 1) * o.HorzSpace) /
                o.Columns;
  long long h = (static_cast<long long>(o.PageHeight) - 2LL * o.VertMargin -
                 static_cast<long long>(o.Rows - 1) * o.VertSpace) /
                o.Rows;
  return {static_cast<int>(w), static_cast<int>(h)};
}

TSheetOptions ParseSheetOptions(std::span<const std::string> args) {
  TSheetOptions o;
  auto pair = [](int& a, int& b, std::pair<int, int> v) { a = v.first, b = v.second; };
  const TOptionDef definitions[] = {
      {"-o", "--output", true, [&](std::string_view v) { o.Output = v; }},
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
       [&](std::string_view v) { o.Quality = ParseIntValue("--quality", v, 1, 100); }},
      {"--page",
       {},
       true,
       [&](std::string_view v) { o.Page = ParseIntValue("--page", v, 1, 1000000); }},
      {"--all-files", {}, false, [&](std::string_view) { o.AllFiles = true; }},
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
       [&](std::string_view v) { o.BackgroundColor = ParseColorValue("--background", v); }},
      {"--border-color",
       {},
       true,
       [&](std::string_view v) { o.BorderColor = ParseColorValue("--border-color", v); }},
      {"--jobs", "-j", true,
       [&](std::string_view v) { o.Jobs = ParseIntValue("--jobs", v, 1, kMaxJobs); }},
      {"--quiet", "-q", false, [&](std::string_view) { o.Quiet = true; }},
      {"--fast", {}, false, [&](std::string_view) { o.Fast = true; }},
  };
  std::vector<std::string> words = ParseWords(args, definitions);
  RequireCount(words, 1, "FOLDER");
  o.Folder = words[0];
  if (o.Output.empty()) throw ECliUsage("-o: the output name is empty");
  CheckCellsFit(o);
  return o;
}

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
  };
  std::vector<std::string> words = ParseWords(args, definitions);
  if (words.empty()) throw ECliUsage("missing IN and OUT");
  RequireCount(words, 2, "OUT");
  o.Input = words[0];
  o.Output = words[1];
  return o;
}

TInfoOptions ParseInfoOptions(std::span<const std::string> args) {
  TInfoOptions o;
  o.Files = ParseWords(args, {});
  if (o.Files.empty()) throw ECliUsage("missing FILE");
  return o;
}

}  // namespace sw::cli
