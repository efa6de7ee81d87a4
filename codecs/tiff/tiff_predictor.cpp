#include "codecs/tiff/tiff_predictor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sw {

namespace {

#if defined(__SSE2__)
// The sums of each sample within one word of 16 bytes (15 for three samples: whole pixels).
template <int Spp>
__m128i PrefixSums(__m128i v) {
  v = _mm_add_epi8(v, _mm_slli_si128(v, Spp));
  v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * Spp));
  if constexpr (Spp < 4) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * Spp));
  if constexpr (Spp == 1) v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
  return v;
}

// The last pixel of a word of prefix sums, repeated over the word.
template <int Spp>
__m128i LastPixelEverywhere(__m128i v) {
  if constexpr (Spp == 4) return _mm_shuffle_epi32(v, 0xFF);
  constexpr int step = Spp == 3 ? 15 : 16;
  __m128i t =
      _mm_and_si128(_mm_srli_si128(v, step - Spp), _mm_srli_si128(_mm_set1_epi32(-1), 16 - Spp));
  t = _mm_or_si128(t, _mm_slli_si128(t, Spp));
  t = _mm_or_si128(t, _mm_slli_si128(t, 2 * Spp));
  if constexpr (Spp == 3) return _mm_or_si128(t, _mm_slli_si128(t, 12));
  return _mm_shuffle_epi32(t, 0);
}

// A word at a time: its own prefix sums plus the running sums of the words before it, which
// grow by the word's last pixel; only that one add waits on the word before. The word after
// the one at hand is loaded before its store, which for three samples writes the byte after
// it wrongly: the next store mends that byte, or it is put back after the last store.
template <int Spp>
std::size_t UndoBytesWide(std::uint8_t* p, std::size_t count) {
  constexpr std::size_t step = Spp == 3 ? 15 : 16;
  if (count < 16) return 0;
  __m128i sums = _mm_setzero_si128();
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  std::size_t i = 0;
  for (;;) {
    const bool more = i + step + 16 <= count;
    const __m128i next = more ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + step)) : v;
    const __m128i prefix = PrefixSums<Spp>(v);
    const std::uint8_t after = step < 16 ? p[i + step] : 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_add_epi8(prefix, sums));
    sums = _mm_add_epi8(sums, LastPixelEverywhere<Spp>(prefix));
    i += step;
    if (!more) {
      if (step < 16) p[i] = after;
      return i;
    }
    v = next;
  }
}
#endif

// What the wide loop left, with the running sums in registers: through memory each sum would
// wait for the store of the one before it.
template <int Spp>
void UndoBytes(std::uint8_t* p, std::size_t count) {
  if (count <= Spp) return;
  std::size_t start = 0;
#if defined(__SSE2__)
  start = UndoBytesWide<Spp>(p, count);
#endif
  std::uint8_t sum[Spp];
  const std::size_t first = start == 0 ? 0 : start - Spp;
  for (int s = 0; s < Spp; ++s) sum[s] = p[first + s];
  std::size_t i = first + Spp;
  for (; i + Spp <= count; i += Spp) {
    for (int s = 0; s < Spp; ++s) {
      sum[s] = static_cast<std::uint8_t>(sum[s] + p[i + s]);
      p[i + s] = sum[s];
    }
  }
  for (; i < count; ++i) p[i] = static_cast<std::uint8_t>(p[i] + p[i - Spp]);
}

void UndoBytes(std::uint8_t* p, std::size_t count, std::size_t stride) {
  for (std::size_t i = stride; i < count; ++i)
    p[i] = static_cast<std::uint8_t>(p[i] + p[i - stride]);
}

template <typename T>
T Load(const std::uint8_t* p, bool bigEndian) {
  T v = 0;
  for (std::size_t b = 0; b < sizeof(T); ++b) {
    const std::size_t shift = 8 * (bigEndian ? sizeof(T) - 1 - b : b);
    v = static_cast<T>(v | static_cast<T>(T{p[b]} << shift));
  }
  return v;
}

template <typename T>
void Store(std::uint8_t* p, T v, bool bigEndian) {
  for (std::size_t b = 0; b < sizeof(T); ++b) {
    const std::size_t shift = 8 * (bigEndian ? sizeof(T) - 1 - b : b);
    p[b] = static_cast<std::uint8_t>(v >> shift);
  }
}

template <typename T>
void UndoWords(std::uint8_t* p, std::size_t count, std::size_t stride, bool bigEndian) {
  constexpr std::size_t n = sizeof(T);
  for (std::size_t i = stride; i < count; ++i) {
    const T v =
        static_cast<T>(Load<T>(p + i * n, bigEndian) + Load<T>(p + (i - stride) * n, bigEndian));
    Store<T>(p + i * n, v, bigEndian);
  }
}

template <typename T>
void ApplyWords(std::uint8_t* p, std::size_t count, std::size_t stride, bool bigEndian) {
  constexpr std::size_t n = sizeof(T);
  for (std::size_t i = count; i-- > stride;) {
    const T v =
        static_cast<T>(Load<T>(p + i * n, bigEndian) - Load<T>(p + (i - stride) * n, bigEndian));
    Store<T>(p + i * n, v, bigEndian);
  }
}

// The samples of the row that fit in it, so that a short row is never read past.
std::size_t SampleCount(std::span<std::uint8_t> row, int width, int spp, std::size_t bytes) {
  if (width <= 0 || spp <= 0) return 0;
  const std::size_t want = static_cast<std::size_t>(width) * static_cast<std::size_t>(spp);
  return std::min(want, row.size() / bytes);
}

}  // namespace

bool HorizontalPredictorSupports(int bits) {
  return bits == 8 || bits == 16 || bits == 32;
}

void UndoHorizontalPredictor(std::span<std::uint8_t> row, int width, int spp, int bits,
                             bool bigEndian) {
  if (!HorizontalPredictorSupports(bits)) return;
  const std::size_t bytes = static_cast<std::size_t>(bits / 8);
  const std::size_t count = SampleCount(row, width, spp, bytes);
  const std::size_t stride = static_cast<std::size_t>(spp);
  std::uint8_t* p = row.data();
  if (bits == 8) {
    switch (spp) {
      case 1:
        UndoBytes<1>(p, count);
        break;
      case 3:
        UndoBytes<3>(p, count);
        break;
      case 4:
        UndoBytes<4>(p, count);
        break;
      default:
        UndoBytes(p, count, stride);
        break;
    }
  } else if (bits == 16) {
    UndoWords<std::uint16_t>(p, count, stride, bigEndian);
  } else {
    UndoWords<std::uint32_t>(p, count, stride, bigEndian);
  }
}

void ApplyHorizontalPredictor(std::span<std::uint8_t> row, int width, int spp, int bits,
                              bool bigEndian) {
  if (!HorizontalPredictorSupports(bits)) return;
  const std::size_t bytes = static_cast<std::size_t>(bits / 8);
  const std::size_t count = SampleCount(row, width, spp, bytes);
  const std::size_t stride = static_cast<std::size_t>(spp);
  std::uint8_t* p = row.data();
  if (bits == 8) {
    for (std::size_t i = count; i-- > stride;)
      p[i] = static_cast<std::uint8_t>(p[i] - p[i - stride]);
  } else if (bits == 16) {
    ApplyWords<std::uint16_t>(p, count, stride, bigEndian);
  } else {
    ApplyWords<std::uint32_t>(p, count, stride, bigEndian);
  }
}

// The stored form: the bytes of each value split into planes, most significant plane first,
// then differenced byte by byte with a stride of the samples per pixel.
void UndoFloatPredictor(std::span<std::uint8_t> row, int width, int spp, int bytesPerSample,
                        bool bigEndian, std::vector<std::uint8_t>* scratch) {
  if (bytesPerSample < 2 || bytesPerSample > 8) return;
  const std::size_t bps = static_cast<std::size_t>(bytesPerSample);
  const std::size_t values = SampleCount(row, width, spp, bps);
  const std::size_t total = values * bps;
  if (values == 0) return;
  std::vector<std::uint8_t> local;
  std::vector<std::uint8_t>& tmp = scratch ? *scratch : local;
  if (tmp.size() < total) tmp.resize(total);
  UndoBytes(row.data(), total, std::min<std::size_t>(static_cast<std::size_t>(spp), total));
  std::memcpy(tmp.data(), row.data(), total);
  for (std::size_t i = 0; i < values; ++i) {
    std::uint8_t* dst = row.data() + i * bps;
    for (std::size_t b = 0; b < bps; ++b) {
      dst[bigEndian ? b : bps - 1 - b] = tmp[b * values + i];
    }
  }
}

void ApplyFloatPredictor(std::span<std::uint8_t> row, int width, int spp, int bytesPerSample,
                         bool bigEndian, std::vector<std::uint8_t>* scratch) {
  if (bytesPerSample < 2 || bytesPerSample > 8) return;
  const std::size_t bps = static_cast<std::size_t>(bytesPerSample);
  const std::size_t values = SampleCount(row, width, spp, bps);
  const std::size_t total = values * bps;
  if (values == 0) return;
  std::vector<std::uint8_t> local;
  std::vector<std::uint8_t>& tmp = scratch ? *scratch : local;
  if (tmp.size() < total) tmp.resize(total);
  for (std::size_t i = 0; i < values; ++i) {
    const std::uint8_t* src = row.data() + i * bps;
    for (std::size_t b = 0; b < bps; ++b) tmp[b * values + i] = src[bigEndian ? b : bps - 1 - b];
  }
  const std::size_t stride = std::min<std::size_t>(static_cast<std::size_t>(spp), total);
  for (std::size_t i = total; i-- > stride;) {
    tmp[i] = static_cast<std::uint8_t>(tmp[i] - tmp[i - stride]);
  }
  std::memcpy(row.data(), tmp.data(), total);
}

}  // namespace sw
