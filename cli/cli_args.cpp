/*
 * Splits command-line words into options and positional words by a table, and converts option
 * texts to checked numbers, sizes, pairs and colours. ParseWords looks each option up and calls
 * its Apply at once, in the order typed, so a repeated option is applied again and options before
 * a mistake have already taken effect when ECliUsage is thrown. The integer, size and pair parsers
 * all end in ParseInt64Value and so share its syntax, range check and messages.
 */
#include "cli/cli_args.h"

#include <charconv>
#include <cstdint>

#include "cli/cli_errors.h"

namespace sw::cli {

namespace {

// The answer points into the caller's table and is valid only as long as that table; null means an
// unknown name.
const TOptionDef* FindOption(std::span<const TOptionDef> options, std::string_view name) {
  for (const TOptionDef& option : options) {
    if (option.Name == name || (!option.Alias.empty() && option.Alias == name)) return &option;
  }
  return nullptr;
}

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

}  // namespace

std::vector<std::string> ParseWords(std::span<const std::string> args,
                                    std::span<const TOptionDef> options) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // The length test makes an empty word and a lone "-" positional.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = word;
    std::string_view inlineValue;
    bool hasInlineValue = false;
    // Only long options are split, at the first "=": "--heading=a=b" has the value "a=b", while
    // "-o=x" is looked up whole and is unknown.
    if (word.starts_with("--")) {
      if (std::size_t eq = word.find('='); eq != std::string::npos) {
        name = std::string_view(word).substr(0, eq);
        inlineValue = std::string_view(word).substr(eq + 1);
        // The flag is needed because an inline value may be empty: "--output=" has a value,
        // "--output" takes the next word.
        hasInlineValue = true;
      }
    }
    const TOptionDef* option = FindOption(options, name);
    if (option == nullptr) throw ECliUsage("unknown option " + Quoted(name));
    if (!option->TakesValue) {
      if (hasInlineValue) throw ECliUsage("option " + Quoted(name) + " takes no value");
      option->Apply({});
      continue;
    }
    if (hasInlineValue) {
      option->Apply(inlineValue);
      continue;
    }
    if (i + 1 >= args.size()) throw ECliUsage("option " + Quoted(name) + " needs a value");
    // The next word is taken as it stands, even with a leading "-": "--spacing -5" gets as far as
    // the range check. The increment keeps the loop from reading it again as a word of its own.
    option->Apply(args[++i]);
  }
  return positional;
}

std::int64_t ParseInt64Value(std::string_view option, std::string_view text, std::int64_t min,
                             std::int64_t max) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars reads a leading "-" but not a "+", so the plus is stepped over here.
  if (!text.empty() && text.front() == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // "12px" stops at the p, so end differs from last; "+" alone leaves first equal to last. A
  // number too long for 64 bits is consumed whole and falls through to the range message below.
  if (text.empty() || ec == std::errc::invalid_argument || end != last || first == last) {
    throw ECliUsage(std::string(option) + ": " + Quoted(text) + " is not a whole number");
  }
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    throw ECliUsage(std::string(option) + ": " + Quoted(text) + " is out of range (" +
                    std::to_string(min) + " to " + std::to_string(max) + ")");
  }
  return value;
}

int ParseIntValue(std::string_view option, std::string_view text, int min, int max) {
  // The cast loses nothing, because the value already lies between two ints.
  return static_cast<int>(ParseInt64Value(option, text, min, max));
}

TSize ParseSizeValue(std::string_view option, std::string_view text, int min, int max) {
  // Splits at the first x: "800x600" gives 800 and 600, while in "8x6x4" the rest "6x4" fails as a
  // number.
  std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    throw ECliUsage(std::string(option) + ": " + Quoted(text) + " is not of the form WxH");
  }
  TSize size;
  size.cx = ParseIntValue(option, text.substr(0, x), min, max);
  size.cy = ParseIntValue(option, text.substr(x + 1), min, max);
  return size;
}

std::pair<int, int> ParsePairValue(std::string_view option, std::string_view text, int min,
                                   int max) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    int both = ParseIntValue(option, text, min, max);
    return {both, both};
  }
  return {ParseIntValue(option, text.substr(0, comma), min, max),
          ParseIntValue(option, text.substr(comma + 1), min, max)};
}

TColor ParseColorValue(std::string_view option, std::string_view text) {
  std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
  unsigned rgb = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rgb, 16);
  // The length and end tests together demand exactly six digits; a short "FFF" and a "0x" prefix
  // both fail.
  bool sixHexDigits =
      digits.size() == 6 && ec == std::errc() && end == digits.data() + digits.size();
  if (!sixHexDigits) {
    throw ECliUsage(std::string(option) + ": " + Quoted(text) +
                    " is not a colour of the form RRGGBB (hexadecimal)");
  }
  unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Red moves to the low byte: "FF8000" gives r 255, g 128, b 0 and so 0x000080FF.
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

}  // namespace sw::cli
