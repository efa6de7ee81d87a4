// Row conversion of decoded TIFF rows into bitmap rows for a 4000 × 3000 page, per layout: the
// part of a TIFF decode that follows decompression. Prints milliseconds per page.

#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "codecs/tiff/tiff_samples.h"

namespace {

// One layout to time. A nonzero extraKind makes main declare one extra sample, and spp already
// counts it: the RGBA case has spp 4, three colours plus alpha.
struct TCase {
  const char* name;
  int photometric, bits, spp, extraKind, subH, subV;
  bool bigEndian, native;
};

// Answers 0 for sw1g, whose pixels are smaller than a byte, so main must work out that row size
// from the bit count instead.
int BytesPerPixel(sw::TSWPixelFormat f) {
  switch (f) {
    case sw::sw1g:
      return 0;
    case sw::sw8p:
    case sw::sw8g:
      return 1;
    case sw::sw16g:
      return 2;
    case sw::sw24RGB:
      return 3;
    case sw::sw48RGB:
      return 6;
    default:
      return 4;
  }
}

}  // namespace

int main() {
  using namespace sw;
  const int width = 4000, height = 3000;
  const TCase cases[] = {
      {"bilevel white-is-zero", 0, 1, 1, 0, 1, 1, false, false},
      {"gray 8 -> sw8g", 1, 8, 1, 0, 1, 1, false, true},
      {"gray 16 big-endian -> sw24RGB", 1, 16, 1, 0, 1, 1, true, false},
      {"palette 4-bit -> sw24RGB", 3, 4, 1, 0, 1, 1, false, false},
      {"RGB 8", 2, 8, 3, 0, 1, 1, false, false},
      {"RGBA associated", 2, 8, 4, 1, 1, 1, false, false},
      {"RGB 16 -> sw48RGB", 2, 16, 3, 0, 1, 1, false, true},
      {"CMYK -> sw24RGB", 5, 8, 4, 0, 1, 1, false, false},
      {"YCbCr 2x2", 6, 8, 3, 0, 2, 2, false, false},
      {"CIELab", 8, 8, 3, 0, 1, 1, false, false},
  };
  std::mt19937 rng(1);
  for (const TCase& c : cases) {
    TTIFFSampleLayout l;
    l.Photometric = c.photometric;
    l.BitsPerSample = c.bits;
    l.SamplesPerPixel = c.spp;
    l.ExtraSamples = c.extraKind ? 1 : 0;
    l.ExtraSampleKind = c.extraKind;
    l.YCbCrSubH = c.subH;
    l.YCbCrSubV = c.subV;
    l.BigEndian = c.bigEndian;
    l.Native = c.native;
    // A palette holds three channels of 2^bits entries each, so 4 bits give 3 << 4 = 48 values.
    if (c.photometric == 3) l.ColorMap.assign(3 << c.bits, 0x8000);
    const TTIFFRowConverter conv(l);
    const std::size_t stored = *TIFFStoredRowBytes(l, width);
    const int per = TIFFImageRowsPerStoredRow(l);
    // Rounds up so that a last, partly filled group of rows is still converted. With per = 2, 3000
    // rows make 1500 stored rows; 3001 would make 1501.
    const int storedRows = (height + per - 1) / per;
    std::vector<std::uint8_t> in(stored * storedRows);
    // The noise is made before timing starts. The generator runs on from case to case, so
    // reordering the cases changes their input.
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    // One-bit rows are rounded up to whole bytes: 4000 pixels take 500 bytes.
    const std::size_t rowBytes =
        conv.Format() == sw1g ? (width + 7) / 8 : std::size_t(width) * BytesPerPixel(conv.Format());
    std::vector<std::uint8_t> out(rowBytes * height), alpha(std::size_t(width) * height);
    const double ms = bench::BestMs([&] {
      for (int s = 0; s < storedRows; ++s) {
        std::vector<std::uint8_t*> dst, a;
        for (int j = 0; j < per; ++j) {
          const int y = s * per + j;
          // A stored row may cover image rows below the page's last one; those get a null pointer
          // instead of an address past the end of out.
          dst.push_back(y < height ? out.data() + rowBytes * y : nullptr);
          a.push_back(y < height && conv.HasAlpha() ? alpha.data() + std::size_t(width) * y
                                                    : nullptr);
        }
        conv.ConvertRow(std::span(in.data() + stored * s, stored), dst, a, width);
      }
    });
    // Bytes per millisecond divided by 1000 is megabytes per second: 36,000,000 bytes in 10 ms
    // print as 3600 MB/s.
    std::printf("%-32s %8.1f ms  (%.0f MB/s of stored data)\n", c.name, ms,
                double(in.size()) / ms / 1000.0);
  }
}
