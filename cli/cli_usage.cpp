#include "cli/cli_usage.h"

namespace sw::cli {

std::string_view MainUsage() {
  return R"(Usage: sheetwright-cli COMMAND [ARGUMENTS]

Commands:
  sheet FOLDER [-o FILE] [OPTIONS]   contact sheets of the pictures in FOLDER
  convert IN OUT [OPTIONS]           load IN and save it as OUT (format by extension)
  info FILE...                       format, size, depth, resolution and frames of each FILE

Options:
  -h, --help                         this text; 'sheetwright-cli COMMAND --help' for a command

Exit status: 0 success, 1 failure, 2 wrong usage.
)";
}

std::string_view SheetUsage() {
  return R"(Usage: sheetwright-cli sheet FOLDER [-o FILE] [OPTIONS]

Lays the pictures of FOLDER out on pages of equal cells, each picture fitted into its cell with a
soft shadow and its file name under it, and saves every page: FILE for the first page, then FILE
with _2, _3, ... before the extension. The format follows the extension (.jpg, .png, .bmp, ...).
Prints the path of every page written, one per line.

Options (defaults in brackets):
  -o, --output FILE         first page's file [ContactSheet.jpg]
  --size WxH                page size in pixels [1920x1080]
  --grid CxR                columns and rows of cells [6x6]
  --spacing H[,V]           gap between columns and between rows, in pixels [6]
  --margins H[,V]           left/right and top/bottom page margins, in pixels [12]
  --quality N               JPEG quality, 1 to 100 [80]
  --page N                  write only page N (1 = the first) to FILE itself [all pages]
  --all-files               take every file of FOLDER, not only pictures of a known format
  --heading TEXT            heading over each page; ### in it becomes the page number
  --heading-height PCT      heading font size as a percentage of the page height [5]
  --no-shadow               no drop shadow
  --no-text                 no file names under the pictures
  --cell-border             frame every cell
  --image-border            frame every picture
  --background RRGGBB       page colour [FFFFFF]
  --border-color RRGGBB     colour of the frames [000000]
  -j, --jobs N              pictures decoded at once [one per processor core]
  --fast                    decode JPEG pictures at a reduced scale that still covers twice the
                            cell size; faster, but not byte-identical to the default (the shadow
                            is drawn at the decoded size)
  -q, --quiet               print nothing but errors
  -h, --help                this text

A progress bar is shown on standard error when it is a terminal. Ctrl-C stops after the page
being drawn, which is still saved.
)";
}

std::string_view ConvertUsage() {
  return R"(Usage: sheetwright-cli convert IN OUT [OPTIONS]

Loads IN (its format recognised by content, else by extension) and saves it as OUT, in the
format that the extension of OUT names (without a known extension, in the format of IN).

Options:
  --quality N      JPEG quality of OUT, 1 to 100 [80]
  --native         keep the pixel format of IN where the writer allows it (16-bit, gray, ...)
  --index N        image N (0 = the first) of a multi-image IN
  -h, --help       this text
)";
}

std::string_view InfoUsage() {
  return R"(Usage: sheetwright-cli info FILE...

Prints one line per FILE: its format, size, colour depth, resolution and number of frames.
Files that cannot be read are reported on standard error; the exit status is then 1.

Options:
  -h, --help       this text
)";
}

}  // namespace sw::cli
