#pragma once
// Size arithmetic on values that come from files or callers: every product or sum that sizes a
// buffer, an offset or a count goes through these, so an overflow becomes a refusal instead of a
// small allocation followed by a large write.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

namespace sw {

// a × b; empty when a factor is negative or the product does not fit 64 bits.
inline std::optional<std::int64_t> CheckedMul(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// a + b; empty when a term is negative or the sum does not fit 64 bits.
inline std::optional<std::int64_t> CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// The product of all factors (a buffer of width × height × channels × bytes); empty on overflow
// or a negative factor.
inline std::optional<std::int64_t> CheckedProduct(std::initializer_list<std::int64_t> factors) {
  std::int64_t result = 1;
  for (std::int64_t f : factors) {
    const auto next = CheckedMul(result, f);
    if (!next) return std::nullopt;
    result = *next;
  }
  return result;
}

// Whether [offset, offset + count) lies inside [0, size).
inline bool RangeInside(std::int64_t offset, std::int64_t count, std::int64_t size) {
  const auto end = CheckedAdd(offset, count);
  return end && *end <= size;
}

// a × b ÷ c rounded towards zero, exact for any 64-bit operands whose quotient fits (c ≠ 0);
// the quotient is clamped to the 64-bit range otherwise.
inline std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
  const __int128 q = static_cast<__int128>(a) * b / c;
  return static_cast<std::int64_t>(std::clamp<__int128>(q, std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max()));
}

// (a × b + c) ÷ d and its remainder, with the intermediate value in 128 bits (d > 0; the
// quotient must fit 64 bits, as it does when it is a coordinate).
struct TQuotRem {
  std::int64_t Quot;
  std::int64_t Rem;
};
inline TQuotRem MulAddDivMod(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  const __int128 num = static_cast<__int128>(a) * b + c;
  return {static_cast<std::int64_t>(num / d), static_cast<std::int64_t>(num % d)};
}

// A 64-bit value clamped into the range of int.
inline int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// A real value truncated into the range of int (values from files, layouts at absurd sizes); NaN
// gives 0.
inline int SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace sw
