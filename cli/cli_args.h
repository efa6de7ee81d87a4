#pragma once
// Command-line words: options of the forms "--name VALUE", "--name=VALUE" and "-o VALUE",
// flags, positional words and "--"; and strict parsers of the option values. Every mistake
// raises ECliUsage with a message that names the option.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace sw::cli {

struct TOptionDef {
  // "--size", or a short name such as "-o"; Alias may hold a second spelling.
  std::string_view Name;
  std::string_view Alias;
  bool TakesValue = false;
  // Called with the value (empty for a flag).
  std::function<void(std::string_view value)> Apply;
};

// Applies the options in args and answers the positional words in order. A word that begins
// with "-" (but is not "-" alone) is an option until "--" ends the options.
std::vector<std::string> ParseWords(std::span<const std::string> args,
                                    std::span<const TOptionDef> options);

// A decimal integer from min to max, nothing else around it.
std::int64_t ParseInt64Value(std::string_view option, std::string_view text, std::int64_t min,
                             std::int64_t max);
int ParseIntValue(std::string_view option, std::string_view text, int min, int max);
// "WxH" (or "WXH"), both sides from min to max.
TSize ParseSizeValue(std::string_view option, std::string_view text, int min, int max);
// "H" or "H,V"; a single value stands for both.
std::pair<int, int> ParsePairValue(std::string_view option, std::string_view text, int min,
                                   int max);
// "RRGGBB" in hexadecimal, optionally after "#"; answered as a TColor (0x00BBGGRR).
TColor ParseColorValue(std::string_view option, std::string_view text);

}  // namespace sw::cli
