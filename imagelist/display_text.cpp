/*
 * Turns paths, sizes and date-times into display strings, and maps text kinds to macros and back.
 * The path functions all cut at the position NameStart finds. The macro functions share the table
 * kMacros, except that the image dictionary macro is handled apart because a key follows it.
 * Nothing here keeps state between calls.
 */
#include "imagelist/display_text.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "bitmap/sw_messages.h"
#include "imageio/format_registry.h"
#include "imagelist/list_messages.h"
#include "platform/ascii.h"

namespace sw {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Gives the index just after the last separator, or 0 without one: "a/b.jpg" gives 2. A path that
// ends in a separator gives its size, hence an empty name.
std::size_t NameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i;
  }
  return 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // The size test has to come first, because the unsigned subtraction would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() &&
         UpperCaseAscii(text.substr(text.size() - suffix.size())) == UpperCaseAscii(suffix);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         UpperCaseAscii(text.substr(0, prefix.size())) == UpperCaseAscii(prefix);
}

// value / unit with at most two decimals, trailing zeros and a trailing point removed.
std::string TwoDecimals(std::int64_t value, double unit) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value) / unit);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zeros are removed before the point, which protects those of the whole part: "10.00"
  // becomes "10." and then "10", and "10.50" becomes "10.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

struct MacroName {
  TSWImageMViewDefaultText kind;
  std::string_view macro;
};

// Searched in both directions. The macros have to be in capitals, because KindOfMacro converts
// only the text it is given. A new row also needs a higher array size.
constexpr std::array<MacroName, 14> kMacros{{
    {swdtFilename, "$SWM_FILENAME$"},
    {swdtFilenameNoExt, "$SWM_FILENAMENOEXT$"},
    {swdtFilePath, "$SWM_FILEPATH$"},
    {swdtImageDimensions, "$SWM_IMAGE_DIMENSIONS$"},
    {swdtImageDimAndSize, "$SWM_IMAGE_DIM_AND_SIZE$"},
    {swdtFileSize, "$SWM_FILESIZE$"},
    {swdtFileCreateDate, "$SWM_FILECREATEDATE$"},
    {swdtFileCreateDateTime, "$SWM_FILECREATEDATETIME$"},
    {swdtFileCreateDateAndSize, "$SWM_FILECREATEDATE_AND_SIZE$"},
    {swdtFileEditDate, "$SWM_FILEEDITDATE$"},
    {swdtFileEditDateTime, "$SWM_FILEEDITDATETIME$"},
    {swdtFileEditDateAndSize, "$SWM_FILEEDITDATE_AND_SIZE$"},
    {swdtFileType, "$SWM_FILETYPE$"},
    {swdtFileExt, "$SWM_FILEEXT$"},
}};

constexpr std::string_view kImageDictMacro = "$SWM_IMAGEDICT$";

}  // namespace

std::string ShownFileName(std::string_view path) {
  std::string_view name = path.substr(NameStart(path));
  if (EndsWithNoCase(name, ".lnk")) name.remove_suffix(4);
  // Reached by a path that ends in a separator or whose name is just ".lnk".
  if (name.empty()) return std::string(path);
  return std::string(name);
}

// Works on the shown name, so "photo.jpg.lnk" gives "photo". A name whose only point comes first,
// such as ".profile", gives an empty string.
std::string FileNameNoExt(std::string_view path) {
  std::string name = ShownFileName(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string FilePathPart(std::string_view path) {
  return std::string(path.substr(0, NameStart(path)));
}

std::string FileExtUpper(std::string_view path) {
  // Cutting the folder off first keeps a point in a folder name from being taken for the
  // extension's: "/a.b/file" has none.
  const std::string_view name = path.substr(NameStart(path));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return UpperCaseAscii(name.substr(dot + 1));
}

std::string FileTypeName(std::string_view path) {
  return FormatMessage(msg::FileTypeOfExt, {FileExtUpper(path)});
}

std::string WithThousandsSeparators(std::int64_t value) {
  const bool negative = value < 0;
  const auto raw = static_cast<unsigned long long>(value);
  // Negating in unsigned arithmetic also works for the smallest int64 value, whose positive
  // counterpart does not fit the signed type.
  const std::string digits = std::to_string(negative ? 0ull - raw : raw);
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes in wherever a multiple of three digits remains: for "1234567" before the "2"
    // (six left) and the "5" (three left).
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[static_cast<std::size_t>(i)];
  }
  return negative ? "-" + out : out;
}

std::string FileSizeText(std::int64_t bytes) {
  constexpr std::int64_t KB = 1024, MB = 1048576, GB = 1073741824;
  if (bytes <= 0) return {};
  if (bytes < KB) return WithThousandsSeparators(bytes) + " bytes";
  // Whole KB are cut, not rounded: 2047 bytes show as "1 KB". KB are kept up to 10 MB, so 10485759
  // bytes show as "10,239 KB" and one byte more as "10 MB".
  if (bytes < 10 * MB) return WithThousandsSeparators(bytes / KB) + " KB";
  if (bytes < GB) return TwoDecimals(bytes, static_cast<double>(MB)) + " MB";
  return TwoDecimals(bytes, static_cast<double>(GB)) + " GB";
}

std::string DateTimeText(TDateTime value, bool withTime) {
  if (value == 0) return {};
  const std::tm t = DateTimeToTm(value);
  char buffer[64];
  if (withTime) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday);
  }
  return buffer;
}

std::string_view MacroOfKind(TSWImageMViewDefaultText kind) {
  for (const MacroName& m : kMacros) {
    if (m.kind == kind) return m.macro;
  }
  return {};
}

TSWImageMViewDefaultText KindOfMacro(std::string_view text) {
  // Rejects ordinary texts before the copy in capitals is made.
  if (text.empty() || text.front() != '$') return swdtNone;
  const std::string upper = UpperCaseAscii(text);
  for (const MacroName& m : kMacros) {
    if (upper == m.macro) return m.kind;
  }
  return swdtNone;
}

bool ImageDictKey(std::string_view text, std::string& key) {
  if (!StartsWithNoCase(text, kImageDictMacro)) return false;
  std::string_view rest = text.substr(kImageDictMacro.size());
  // The length test keeps a single quote from serving as both the opening and the closing one. The
  // key keeps its case and may be empty.
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  key = std::string(rest);
  return true;
}

}  // namespace sw
