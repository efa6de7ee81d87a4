/*
 * Fills message patterns in one left-to-right pass, so text inserted from an argument is not
 * itself searched for directives.
 */
#include "bitmap/sw_messages.h"

namespace sw {

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const char d = pattern[i + 1];
      if (d == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Both directives take ready-made text; any other percent sign, or one without an argument,
      // falls through and is copied.
      if ((d == 's' || d == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string FormatMessage(std::string_view pattern, long long number) {
  const std::string text = std::to_string(number);
  return FormatMessage(pattern, {text});
}

}  // namespace sw
