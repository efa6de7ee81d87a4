/*
 * Builds a PostScript document in a stream as one header, any number of pages and a trailer. Begin
 * must come first, because it records where the page count stands (fPagesLine) and where the
 * document ends (fEnd). AddPage prepares the page in memory, appends it at fEnd, then goes back to
 * overwrite the count, so the header is right after each page. End moves fEnd past the trailer, so
 * no page may follow it. PSWriteStream runs the three steps for a single picture.
 */
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/ps/ps_codec.h"
#include "codecs/ps/ps_page.h"

namespace sw {

namespace {

const char kCRLF[] = "\r\n";
constexpr std::size_t kMaxCommentLine = 255;

// English names whatever the locale: the header promises 7-bit clean text.
std::string CreationDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[64];
  // The tables follow the numbering of std::tm, where Sunday and January are 0 and years count
  // from 1900. The remainders keep the indexes inside the tables.
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d", kDays[t.tm_wday % 7],
                kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

// The count is padded to six columns, so the line has 15 characters for 0 as for 999999 and can be
// overwritten in place. It carries no line break; Begin adds that once.
std::string PagesLine(int count) {
  char text[32];
  std::snprintf(text, sizeof text, "%%%%Pages: %-6d", count);
  return text;
}

// The parameter is unsigned so that bytes from 0x80 up do not turn negative and pass for control
// characters.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

// The prefix takes 9 of the 255 characters, which leaves 246 for the text. A single byte from 0x80
// up switches the whole title to the string form.
std::string PSTitleText(std::string_view title) {
  const std::size_t room = kMaxCommentLine - std::string_view("%%Title: ").size();
  const bool plain = std::none_of(title.begin(), title.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  std::string out;
  if (plain) {
    for (char c : title) {
      if (out.size() == room) break;
      out += IsControl(static_cast<unsigned char>(c)) ? ' ' : c;
    }
    return out;
  }
  out = "(";
  for (char ch : title) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The output for one input byte is gathered first, so the check against room takes or refuses
    // it whole. The 1 added there keeps a place for the closing parenthesis.
    std::string piece;
    if (c >= 0x80) {
      char octal[5];
      // Values from 0x80 up always give three octal digits, so a digit that follows in the title
      // is not read as part of the escape. With the backslash and the final zero that fills the
      // five characters.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      piece = octal;
    } else if (IsControl(c)) {
      piece = " ";
    } else if (c == '(' || c == ')' || c == '\\') {
      piece = std::string("\\") + ch;
    } else {
      piece = std::string(1, ch);
    }
    // An escape is never cut in half: the string ends before it.
    if (out.size() + piece.size() + 1 > room) break;
    out += piece;
  }
  return out + ")";
}

bool TPSDocument::Write(std::string_view text) {
  return CheckedWrite(fStream, fProgress, text.data(), static_cast<std::int64_t>(text.size()));
}

bool TPSDocument::Begin(const TIOParams& params) {
  fPages = 0;
  std::string header = "%!PS-Adobe-3.0";
  header += kCRLF;
  header += "%%Creator: Sheetwright";
  header += kCRLF;
  header += "%%Title: " + PSTitleText(params.PS_Title) + kCRLF;
  header += "%%CreationDate: " + CreationDate() + kCRLF;
  header += "%%DocumentData: Clean7Bit";
  header += kCRLF;
  header += "%%LanguageLevel: 2";
  header += kCRLF;
  // This is an offset within the header text. The stream's starting position is added once the
  // write succeeds, so the document need not begin at position 0.
  const std::size_t pagesAt = header.size();
  header += PagesLine(0) + kCRLF;
  header += "%%BoundingBox: 0 0 " + std::to_string(params.PS_PaperWidth - 1) + " " +
            std::to_string(params.PS_PaperHeight - 1) + kCRLF;
  header += "%%EndComments";
  header += kCRLF;
  const std::int64_t start = fStream.Position();
  if (!Write(header)) return false;
  fPagesLine = start + static_cast<std::int64_t>(pagesAt);
  fEnd = fStream.Position();
  return true;
}

// The position goes back to fEnd even when the write fails.
bool TPSDocument::WritePageCount() {
  fStream.SetPosition(fPagesLine);
  const bool written = Write(PagesLine(fPages));
  fStream.SetPosition(fEnd);
  return written;
}

bool TPSDocument::AddPage(TSWBitmap& bitmap, TIOParams& params) {
  if (IsAborting(fProgress)) return false;
  if (bitmap.IsEmpty() || params.PS_PaperWidth < 1 || params.PS_PaperHeight < 1)
    return FailWith(fProgress, iosInvalid,
                    bitmap.IsEmpty() ? "an empty picture" : "a paper size below 1 point");
  std::unique_ptr<TSWBitmap> copy;
  TSWBitmap* source = &bitmap;
  if (bitmap.PixelFormat() != sw1g && bitmap.PixelFormat() != sw24RGB) {
    copy = ConvertedCopy(bitmap, sw24RGB);
    if (copy == nullptr) return ReportAllocationFailure(fProgress, bitmap.Width(), bitmap.Height());
    source = copy.get();
  }
  const bool bilevel = source->PixelFormat() == sw1g;
  params.BitsPerSample = bilevel ? 1 : 8;
  params.SamplesPerPixel = bilevel ? 1 : 3;

  const int W = source->Width(), H = source->Height();
  const ps::TPageData kind = ps::PageDataOf(source->PixelFormat(), params.PS_Compression);
  std::string data = bilevel ? "image" : "colorimage";
  data += kCRLF;
  // The text must be complete before the page is written, because %%BeginData states its size
  // ahead of it. A failure here leaves the stream and fPages as they were after the previous page.
  if (!ps::BuildPageData(kind, *source, params, data, fProgress)) {
    if (!IsAborting(fProgress)) FailWith(fProgress, iosInvalid, "the page data");
    return false;
  }
  // The pixels are in data by now, so a converted copy is released before the output starts.
  // Source may dangle from here on; only W, H and the parameters are used below.
  copy.reset();

  const int page = fPages + 1;
  const ps::TPageFit fit = ps::FitToPaper(W, H, params.PS_PaperWidth, params.PS_PaperHeight);
  const std::string n = std::to_string(page);
  std::string lines = "%%Page: " + n + " " + n + kCRLF;
  // The origin moves to the top left corner of the paper, and the negative height turns the y axis
  // so that the first row lies on top. With a paper height of 842 and a fitted height of 400, the
  // picture runs from y = 842 down to 442.
  lines += "0 " + std::to_string(params.PS_PaperHeight) + " translate" + kCRLF;
  lines += std::to_string(fit.Width) + " -" + std::to_string(fit.Height) + " scale" + kCRLF;
  lines += std::to_string(W) + " " + std::to_string(H) + " " +
           std::to_string(params.BitsPerSample) + kCRLF;
  lines += "[ " + std::to_string(W) + " 0 0 " + std::to_string(H) + " 0 0 ]" + kCRLF;
  lines += ps::DataSourceLines(kind, W, H);
  // The count covers everything from the line after it up to %%EndData, the operator line
  // included, so that a reader skipping the data lands on %%EndData.
  lines += "%%BeginData:      " + std::to_string(data.size()) + " ASCII Bytes" + kCRLF;

  fStream.SetPosition(fEnd);
  if (!Write(lines) || !Write(data)) return false;
  data.clear();
  data.shrink_to_fit();
  if (!Write(std::string("%%EndData") + kCRLF + "showpage" + kCRLF)) return false;
  // fEnd moves only after the whole page is written, and before WritePageCount, which returns the
  // stream to it.
  fEnd = fStream.Position();
  ++fPages;
  return WritePageCount();
}

bool TPSDocument::End() {
  if (IsAborting(fProgress)) return false;
  fStream.SetPosition(fEnd);
  if (!Write(std::string("%%Trailer") + kCRLF + "%%EOF" + kCRLF)) return false;
  fEnd = fStream.Position();
  return true;
}

void PSWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                   TProgressRec& Progress) {
  TPSDocument document(Stream, Progress);
  // The trailer is written only after a complete page. The results are dropped because Progress
  // already holds a failure.
  if (document.Begin(IOParams) && document.AddPage(Bitmap, IOParams)) document.End();
}

}  // namespace sw
