#include "bitmap/sw_channel_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define SW_HAVE_SSSE3_PATH 1
#endif

namespace sw {

void SplitBGRARowScalar(const std::uint8_t* src, std::uint8_t* rgb, std::uint8_t* alpha,
                        int width) {
  for (int x = 0; x < width; ++x, src += 4, rgb += 3) {
    rgb[0] = src[0];
    rgb[1] = src[1];
    rgb[2] = src[2];
    alpha[x] = src[3];
  }
}

#ifdef SW_HAVE_SSSE3_PATH
namespace {

// Four pixels per step: one byte shuffle gathers the twelve colour bytes, another the four
// alphas. The 16-byte store runs 4 bytes past the colours of the step, into pixels that the
// next step writes, so it stops while those bytes are still inside the row.
__attribute__((target("ssse3"))) void SplitBGRARowSSSE3(const std::uint8_t* src, std::uint8_t* rgb,
                                                        std::uint8_t* alpha, int width) {
  const __m128i colors = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i alphas =
      _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  std::ptrdiff_t x = 0;
  for (; 3 * x + 16 <= 3 * std::ptrdiff_t{width}; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * x), _mm_shuffle_epi8(p, colors));
    const int a = _mm_cvtsi128_si32(_mm_shuffle_epi8(p, alphas));
    std::memcpy(alpha + x, &a, 4);
  }
  SplitBGRARowScalar(src + 4 * x, rgb + 3 * x, alpha + x, static_cast<int>(width - x));
}

bool HaveSSSE3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

}  // namespace
#endif

void SplitBGRARow(const std::uint8_t* src, std::uint8_t* rgb, std::uint8_t* alpha, int width) {
#ifdef SW_HAVE_SSSE3_PATH
  if (HaveSSSE3()) {
    SplitBGRARowSSSE3(src, rgb, alpha, width);
    return;
  }
#endif
  SplitBGRARowScalar(src, rgb, alpha, width);
}

}  // namespace sw
