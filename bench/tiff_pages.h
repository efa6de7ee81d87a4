#pragma once
// The pages the TIFF benchmarks code: a 12-megapixel photograph-like RGB page and a 300-dpi A4
// page of text-like strokes, made the same way in every run.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace sw::bench {

struct TPage {
  int Width, Height, Samples, Bits;
  std::vector<std::uint8_t> Pixels;
  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(Width) * Samples * Bits + 7) / 8;
  }
};

// Smooth colour fields with sensor-like noise and a few flat areas, as a scan or photograph.
inline TPage PhotoPage() {
  TPage page{4000, 3000, 3, 8, {}};
  page.Pixels.resize(page.RowBytes() * page.Height);
  std::mt19937 rng(1);
  for (int y = 0; y < page.Height; ++y) {
    std::uint8_t* row = page.Pixels.data() + page.RowBytes() * y;
    for (int x = 0; x < page.Width; ++x) {
      const bool flat = (x / 500 + y / 500) % 4 == 0;
      for (int s = 0; s < 3; ++s) {
        const int base = (x * (s + 1) / 23 + y * (3 - s) / 17) & 0xFF;
        row[std::size_t{3} * x + s] =
            static_cast<std::uint8_t>(flat ? 240 : base + static_cast<int>(rng() % 5));
      }
    }
  }
  return page;
}

// Lines of "words" of small strokes, margins and gaps between paragraphs, 1 = black.
inline TPage TextPage() {
  TPage page{2480, 3508, 1, 1, {}};
  page.Pixels.assign(page.RowBytes() * page.Height, 0);
  std::mt19937 rng(2);
  for (int line = 0; line < 90; ++line) {
    const int top = 200 + line * 34;
    if (line % 12 == 11) continue;
    for (int x = 200; x < 2280;) {
      const int word = 40 + static_cast<int>(rng() % 160);
      for (int gx = x; gx < std::min(x + word, 2280); gx += 14) {
        const unsigned glyph = rng();
        for (int gy = 0; gy < 24; ++gy) {
          for (int px = 0; px < 12; ++px) {
            if (((glyph >> ((gy / 4) * 2 + px / 6)) & 1) != 0 && (gy % 8 < 3 || px % 6 < 2)) {
              const int X = gx + px, Y = top + gy;
              page.Pixels[page.RowBytes() * Y + X / 8] |=
                  static_cast<std::uint8_t>(0x80 >> (X % 8));
            }
          }
        }
      }
      x += word + 20;
    }
  }
  return page;
}

}  // namespace sw::bench
