/*
 * Decides by text alone which file names a folder fill takes, and works out its percentage.
 * Extensions and extension lists are both put in small letters, names and name filters both in
 * capitals, so plain comparisons ignore ASCII case. CustomMaskToFilterMask produces text that
 * SplitExtensionList then reads.
 */
#include "imagelist/folder_fill_rules.h"

#include <algorithm>
#include <cstdint>

#include "imageio/format_registry.h"
#include "platform/ascii.h"

namespace sw {

namespace {

bool IsBlank(char c) {
  // Where char is signed, the bytes of non-ASCII characters are negative; c > 0 keeps them from
  // counting as blanks.
  return c > 0 && c <= ' ';
}

// A quoted item from text[pos] (the opening quote); pos ends after the closing quote.
std::string QuotedItem(std::string_view text, std::size_t& pos) {
  std::string item;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == '"') {
      // A doubled quote adds one quote and the item goes on; a single one ends it. Without a
      // closing quote the item runs to the end of the text.
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        item += '"';
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    item += text[pos++];
  }
  return item;
}

}  // namespace

std::string FillExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return LowerCaseAscii(name.substr(dot + 1));
}

// For example, jpg, "tar gz","" gives three items: jpg, tar gz and an empty one. A quote is
// special only at the start of an item.
std::vector<std::string> SplitExtensionList(std::string_view text) {
  std::vector<std::string> items;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ',' || IsBlank(c)) {
      ++pos;
      continue;
    }
    if (c == '"') {
      items.push_back(LowerCaseAscii(QuotedItem(text, pos)));
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ',' && !IsBlank(text[pos])) ++pos;
    items.push_back(LowerCaseAscii(text.substr(start, pos - start)));
  }
  return items;
}

std::string CustomMaskToFilterMask(std::string_view mask) {
  std::string out(mask);
  std::replace(out.begin(), out.end(), ';', ',');
  // The search resumes at the same position because erasing moves the following text there. "*.*"
  // shrinks to "*" and so means no mask.
  for (std::size_t at = out.find("*."); at != std::string::npos; at = out.find("*.", at)) {
    out.erase(at, 2);
  }
  return out == "*" ? std::string() : out;
}

TSWFilenameFilter::TSWFilenameFilter(std::string_view filter) {
  const std::string text = UpperCaseAscii(filter);
  const std::size_t n = text.size();
  if (n == 0 || text == "*") return;
  if (n >= 2 && text.front() == '"' && text.back() == '"') {
    fKind = Equals;
    fText = text.substr(1, n - 2);
  } else if (n >= 2 && text.front() == '*' && text.back() == '*') {
    // Tested before the forms with one star, which would otherwise take "*text*" and keep a star
    // in the text. Stars elsewhere are ordinary characters.
    fKind = Contains;
    fText = text.substr(1, n - 2);
  } else if (text.back() == '*') {
    fKind = BeginsWith;
    fText = text.substr(0, n - 1);
  } else if (text.front() == '*') {
    fKind = EndsWith;
    fText = text.substr(1);
  } else {
    fKind = Contains;
    fText = text;
  }
}

bool TSWFilenameFilter::Matches(std::string_view name) const {
  if (fKind == AnyName) return true;
  const std::string upper = UpperCaseAscii(name);
  const std::string_view n = upper;
  switch (fKind) {
    case Equals:
      return n == fText;
    case Contains:
      return n.find(fText) != std::string_view::npos;
    case BeginsWith:
      return n.starts_with(fText);
    case EndsWith:
      return n.ends_with(fText);
    case AnyName:
      break;
  }
  return true;
}

int FillProgressPercent(int n, int total) {
  if (total <= 0 || n <= 0) return 0;
  // Adding half the total rounds to nearest: 2 of 3 is (200 + 1) / 3 = 67. 64 bits keep n * 100
  // from overflowing.
  const std::int64_t per = (static_cast<std::int64_t>(n) * 100 + total / 2) / total;
  return static_cast<int>(std::min<std::int64_t>(per, 100));
}

}  // namespace sw
