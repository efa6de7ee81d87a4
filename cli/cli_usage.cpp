/*
 * Holds the help texts that are printed for --help. The main, convert and info texts are plain
 * literals, while the sheet text is put together on first use from a default option record and
 * then kept. The views returned refer to text that lives as long as the program and ends in a null
 * character; the command dispatcher relies on this when it hands data() to fputs. Apart from the
 * spliced defaults the wording is kept by hand, so a change to an option table needs a matching
 * change here.
 */
#include "cli/cli_usage.h"

#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "platform/decode_limits.h"

namespace sw::cli {

// The raw literal is printed exactly as it stands, so line breaks and column alignment are part of
// the output. The list of commands is separate from the dispatcher's table, and a new command has
// to be entered in both.
std::string_view MainUsage() {
  return R"(Usage: sheetwright-cli COMMAND [ARGUMENTS]

Commands:
  sheet FOLDER [-o FILE] [OPTIONS]   contact sheets of the pictures in FOLDER
  convert IN OUT [OPTIONS]           load IN and save it as OUT (format by extension)
  info FILE...                       format, size, depth, resolution and frames of each FILE
  print FOLDER [OPTIONS]             contact sheets of FOLDER on a printer or into a PDF

Options:
  -h, --help                         this text; 'sheetwright-cli COMMAND --help' for a command

Exit status: 0 success, 1 failure, 2 wrong usage.
)";
}

namespace {

// Writes a colour the way ParseColorValue reads it. Red sits in the low byte of a TColor and is
// printed first: 0x000080FF becomes "FF8000".
std::string Hex(TColor c) {
  char text[8];
  // Each mask leaves at most two hex digits, so the six characters and the terminator fit into the
  // 8 bytes.
  std::snprintf(text, sizeof text, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return text;
}

// Shortens equal values to one number, matching the H[,V] form of the options: 20 and 20 give
// "20", 20 and 10 give "20,10". The char is joined to a std::string, so this is concatenation and
// not arithmetic on character codes.
std::string Pair(int a, int b, char between) {
  return std::to_string(a) + (a == b ? std::string() : between + std::to_string(b));
}

// The defaults shown are those of the job record, so the help cannot drift from them.
std::string MakeSheetUsage() {
  // Taken from TSheetOptions and not from a bare TContactSheetJob, because the options record sets
  // its own page size of 1920 by 1080. The job is copied, since the temporary record is gone after
  // this statement.
  const TContactSheetJob j = TSheetOptions().Job;
  // The raw literal is closed before each default and reopened after it, with the brackets around
  // the value split between the two pieces. The first value joined, j.FileName, is a string
  // object, which makes the whole chain string concatenation; a bare number or a second literal in
  // its place would not work. Numbers go through std::to_string for the same reason.
  return R"(Usage: sheetwright-cli sheet FOLDER [-o FILE] [OPTIONS]

Lays the pictures of FOLDER out on pages of equal cells, each picture fitted into its cell with a
soft shadow and its file name under it, and saves every page: FILE for the first page, then FILE
with _2, _3, ... before the extension. The format follows the extension (.jpg, .png, .bmp, ...).
Prints the path of every page written, one per line.

Options (defaults in brackets):
  -o, --output FILE         first page's file [)" +
         j.FileName + R"(]
  --size WxH                page size in pixels [)" +
         std::to_string(j.PageWidth) + "x" + std::to_string(j.PageHeight) + R"(]
  --grid CxR                columns and rows of cells [)" +
         std::to_string(j.Columns) + "x" + std::to_string(j.Rows) + R"(]
  --spacing H[,V]           gap between columns and between rows, in pixels [)" +
         Pair(j.HorzSpace, j.VertSpace, ',') + R"(]
  --margins H[,V]           left/right and top/bottom page margins, in pixels [)" +
         Pair(j.HorzMargin, j.VertMargin, ',') + R"(]
  --quality N               JPEG quality, 1 to 100 [)" +
         std::to_string(j.JpegQuality) + R"(]
  --page N                  write only page N (1 = the first) to FILE itself [all pages]
  --all-files               take every file of FOLDER, not only pictures of a known format
  --heading TEXT            heading over each page; ### in it becomes the page number
  --heading-height PCT      heading font size as a percentage of the page height [)" +
         std::to_string(j.HeadingHeight) + R"(]
  --no-shadow               no drop shadow
  --no-text                 no file names under the pictures
  --cell-border             frame every cell
  --image-border            frame every picture
  --background RRGGBB       page colour [)" +
         Hex(j.Background.Value) + R"(]
  --border-color RRGGBB     colour of the frames [)" +
         Hex(j.Border.Value) + R"(]
  -j, --jobs N              pictures decoded at once [one per processor core]
  --fast                    decode JPEG pictures at a reduced scale that still covers twice the
                            cell size; faster, but not byte-identical to the default (the shadow
                            is drawn at the decoded size)
  --max-pixels N            largest picture decoded, in pixels (0 = no limit) [)" +
         std::to_string(kDefaultMaxPixels) + R"(]
  --auto-rotate             turn photos upright by their EXIF orientation
  --color-manage            convert pictures with a colour profile (ICC, or EXIF's Adobe RGB
                            index) to sRGB; a profile that cannot be used is warned about
  --strict                  fail (status 1) when a picture could not be read whole
  -q, --quiet               print nothing but errors and warnings
  -h, --help                this text

A progress bar is shown on standard error when it is a terminal. Ctrl-C stops after the page
being drawn, which is still saved. A picture that could not be read, or only in part, gets one
warning line on standard error (also with --quiet); it is drawn with the rows that were read,
or as a file without a picture.
)";
}

}  // namespace

std::string_view SheetUsage() {
  // The static string is built once, on the first call, and C++ makes that safe between threads.
  // It has to be static because the function returns only a view, which would dangle if the string
  // died with the call.
  static const std::string text = MakeSheetUsage();
  return text;
}

// Unlike the sheet text, this one splices in no values: the defaults in brackets and the
// compression names are typed in and have to be kept in step with ParseConvertOptions and
// ParseTIFFCompression by hand.
std::string_view ConvertUsage() {
  return R"(Usage: sheetwright-cli convert IN OUT [OPTIONS]

Loads IN (its format recognised by content, else by extension) and saves it as OUT, in the
format that the extension of OUT names (without a known extension, in the format of IN).
Without --native the pixels are written as they were decoded, to 8 bits a sample, whenever
OUT's format can hold them: a PNG becomes gray, gray with alpha, RGB or RGBA, 1-bit when IN
is black and white; a BMP 24-bit, or 32-bit with alpha. Other formats are written with the
settings IN was read with.

Options:
  --quality N      JPEG quality of OUT, 1 to 100 [80]
  --native         load IN in its own pixel format (16-bit, gray, palette, CMYK) and write it
                   with the depth and colour settings IN was read with, where the writer can
  --index N        image N (0 = the first) of a multi-image IN
  --partial        write a picture that was cut short with the rows that were read (without
                   it, such a picture fails with the reason)
  --compression C  compression of a TIFF OUT: none, lzw, packbits, deflate (zip), jpeg, g3,
                   g3-2d, g4 (the fax codes make the picture bilevel) [as IN, else none]
  --auto-rotate    turn a photo upright by its EXIF orientation
  --color-manage   convert a picture with a colour profile (ICC, or EXIF's Adobe RGB index)
                   to sRGB; a profile that cannot be used is warned about, the pixels kept
  --max-pixels N   largest picture decoded, in pixels (0 = no limit)
  -h, --help       this text
)";
}

// The -h line has no counterpart in ParseInfoOptions or the other option tables: the dispatcher
// looks for help words before it runs a command, so the parsers do not meet them ahead of a "--".
std::string_view InfoUsage() {
  return R"(Usage: sheetwright-cli info FILE...

Prints one line per FILE: its format, size, colour depth, resolution and number of frames.
Files that cannot be read are reported on standard error; the exit status is then 1.

Options:
  --max-pixels N   largest picture decoded, in pixels (0 = no limit)
  -h, --help       this text
)";
}

}  // namespace sw::cli
