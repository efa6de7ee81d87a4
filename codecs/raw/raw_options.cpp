/*
 * Turns a text of dcraw-style switches into changes to LibRaw's development options. The text is
 * cut into words, each switch is looked up in a table, its fixed number of values is parsed and
 * checked, and only then does the row's setter write to the options. Switches run from left to
 * right, so a later one overrides an earlier one that writes the same field. The first word that
 * does not fit ends the run with a message, and what was set before it stays set.
 */
#include "codecs/raw/raw_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace sw {

namespace {

using TValues = std::vector<double>;

// One row of the table. The functions may index the values up to valueCount without looking at the
// vector's size, so the count and the lambdas of a row must be changed together.
struct TSwitch {
  std::string_view name;
  int valueCount;
  // Whether the values are acceptable; the switch is applied only then.
  std::function<bool(const TValues&)> valid;
  std::function<void(const TValues&, libraw_output_params_t&)> apply;
};

bool IsWhole(double v) {
  return std::floor(v) == v;
}
// Both bounds are included. With WholeIn(0, 9), "-H 2" and "-H 2.0" pass, while "-H 2.5" and "-H
// 10" do not.
auto WholeIn(double lo, double hi) {
  return [lo, hi](const TValues& v) {
    for (double x : v)
      if (!IsWhole(x) || x < lo || x > hi) return false;
    return true;
  };
}
auto In(double lo, double hi) {
  return [lo, hi](const TValues& v) {
    for (double x : v)
      if (!(x >= lo && x <= hi)) return false;
    return true;
  };
}
// Looks at the first value only, so it suits switches that take exactly one. The list is copied
// into a vector because the array behind an initializer_list does not live as long as the lambda
// in the table.
auto OneOf(std::initializer_list<int> allowed) {
  std::vector<int> set(allowed);
  return [set](const TValues& v) {
    for (int a : set)
      if (v[0] == a) return true;
    return false;
  };
}
bool Any(const TValues&) {
  return true;
}

// Built at the first call and shared from then on. Setters rely on the check in their row: -C and
// -g divide by a value, and the lower bounds 0.5 and 0.1 keep it from being zero.
const std::vector<TSwitch>& Switches() {
  using O = libraw_output_params_t;
  static const std::vector<TSwitch> table = {
      {"-w", 0, Any, [](const TValues&, O& o) { o.use_camera_wb = 1; }},
      {"-a", 0, Any, [](const TValues&, O& o) { o.use_auto_wb = 1; }},
      {"-A", 4, WholeIn(0, 1 << 20),
       [](const TValues& v, O& o) {
         for (int i = 0; i < 4; ++i) o.greybox[i] = static_cast<unsigned>(v[i]);
       }},
      {"-r", 4, In(0, 1000),
       [](const TValues& v, O& o) {
         for (int i = 0; i < 4; ++i) o.user_mul[i] = static_cast<float>(v[i]);
       }},
      {"-M", 0, Any, [](const TValues&, O& o) { o.use_camera_matrix = 0; }},
      {"+M", 0, Any, [](const TValues&, O& o) { o.use_camera_matrix = 3; }},
      {"-C", 2, In(0.5, 2),
       [](const TValues& v, O& o) { o.aber[0] = 1.0 / v[0], o.aber[2] = 1.0 / v[1]; }},
      {"-k", 1, WholeIn(0, 65535),
       [](const TValues& v, O& o) { o.user_black = static_cast<int>(v[0]); }},
      {"-S", 1, WholeIn(1, 65535),
       [](const TValues& v, O& o) { o.user_sat = static_cast<int>(v[0]); }},
      {"-n", 1, In(0, 100000),
       [](const TValues& v, O& o) { o.threshold = static_cast<float>(v[0]); }},
      {"-H", 1, WholeIn(0, 9),
       [](const TValues& v, O& o) { o.highlight = static_cast<int>(v[0]); }},
      {"-t", 1, OneOf({0, 3, 5, 6}),
       [](const TValues& v, O& o) { o.user_flip = static_cast<int>(v[0]); }},
      {"-o", 1, WholeIn(0, 6),
       [](const TValues& v, O& o) { o.output_color = static_cast<int>(v[0]); }},
      {"-j", 0, Any, [](const TValues&, O& o) { o.use_fuji_rotate = 0; }},
      {"-W", 0, Any, [](const TValues&, O& o) { o.no_auto_bright = 1; }},
      {"-b", 1, In(0.01, 100), [](const TValues& v, O& o) { o.bright = static_cast<float>(v[0]); }},
      {"-q", 1, OneOf({0, 1, 2, 3, 4, 11, 12}),
       [](const TValues& v, O& o) { o.user_qual = static_cast<int>(v[0]); }},
      {"-h", 0, Any, [](const TValues&, O& o) { o.half_size = 1; }},
      {"-f", 0, Any, [](const TValues&, O& o) { o.four_color_rgb = 1; }},
      {"-m", 1, WholeIn(0, 99),
       [](const TValues& v, O& o) { o.med_passes = static_cast<int>(v[0]); }},
      {"-4", 0, Any,
       [](const TValues&, O& o) {
         // Linear 16-bit output without automatic brightening, where -6 changes the depth alone. A
         // later switch can still alter the curve: "-4 -g 2.5 4.5" ends with 16 bits and gamm[0] =
         // 1 / 2.5 = 0.4.
         o.output_bps = 16, o.gamm[0] = o.gamm[1] = 1, o.no_auto_bright = 1;
       }},
      {"-6", 0, Any, [](const TValues&, O& o) { o.output_bps = 16; }},
      {"-g", 2,
       [](const TValues& v) { return v[0] >= 0.1 && v[0] <= 10 && v[1] >= 0 && v[1] <= 100; },
       [](const TValues& v, O& o) { o.gamm[0] = 1.0 / v[0], o.gamm[1] = v[1]; }},
      {"-c", 1, In(0, 1),
       [](const TValues& v, O& o) { o.adjust_maximum_thr = static_cast<float>(v[0]); }},
      {"-G", 0, Any, [](const TValues&, O& o) { o.green_matching = 1; }},
      {"-aexpo", 2,
       [](const TValues& v) { return v[0] >= 0.25 && v[0] <= 8 && v[1] >= 0 && v[1] <= 1; },
       [](const TValues& v, O& o) {
         o.exp_correc = 1, o.exp_shift = static_cast<float>(v[0]),
         o.exp_preser = static_cast<float>(v[1]);
       }},
      {"-fbdd", 1, WholeIn(0, 2),
       [](const TValues& v, O& o) { o.fbdd_noiserd = static_cast<int>(v[0]); }},
      {"-dcbi", 1, WholeIn(0, 10),
       [](const TValues& v, O& o) { o.dcb_iterations = static_cast<int>(v[0]); }},
      {"-dcbe", 0, Any, [](const TValues&, O& o) { o.dcb_enhance_fl = 1; }},
  };
  return table;
}

// The words are views into text, not copies, so they are valid only as long as the caller's
// characters are.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::optional<double> Number(std::string_view word) {
  double v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // The whole word must be used up, so "5x" is refused rather than read as 5. from_chars also
  // accepts "inf" and "nan", which the last test turns away.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace

bool ApplyDevelopmentSwitches(std::string_view text, libraw_output_params_t& options,
                              std::string& error) {
  const auto words = Words(text);
  auto refuse = [&error](std::string reason) {
    error = "RAW_ExtraParams: " + std::move(reason);
    return false;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string name(words[i]);
    const TSwitch* sw = nullptr;
    for (const TSwitch& s : Switches())
      if (s.name == words[i]) sw = &s;
    if (sw == nullptr) {
      if (name == "-P" || name == "-K" || name == "-p")
        return refuse("\"" + name + "\" names a file, which is not taken here");
      return refuse("unknown option \"" + name + "\"");
    }
    TValues values;
    for (int k = 0; k < sw->valueCount; ++k) {
      if (i + 1 >= words.size())
        return refuse("\"" + name + "\" needs " + std::to_string(sw->valueCount) + " value(s)");
      // The next word is taken as a value whatever it looks like. A negative number thus reaches
      // the range check, and in "-n -h" the -h is refused as not being a number instead of running
      // as a switch.
      const auto v = Number(words[++i]);
      if (!v) {
        if (name == "-o") return refuse("\"-o\" takes a colour space number 0 to 6, not a profile");
        return refuse("\"" + name + "\" has a value that is not a number: \"" +
                      std::string(words[i]) + "\"");
      }
      values.push_back(*v);
    }
    if (!sw->valid(values)) return refuse("\"" + name + "\" has a value out of its range");
    sw->apply(values, options);
  }
  return true;
}

}  // namespace sw
