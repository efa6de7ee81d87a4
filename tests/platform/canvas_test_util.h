#pragma once
// Helpers shared by the canvas tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"

namespace sw::test {

inline std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat pf, int w, int h) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf);
  bmp->SetSize(w, h);
  return bmp;
}

inline TColor Pixel(const TBitmap& bmp, int x, int y) {
  return const_cast<TBitmap&>(bmp).Canvas().GetPixel(x, y);
}

using DrawOp = std::function<void(TCanvas&, int dx, int dy)>;

// Drawing on a small bitmap must give exactly the window of the same drawing, shifted, on a
// bitmap large enough to hold it whole: clipping may drop pixels, never move or add them.
inline void ExpectClippedLikeUnclipped(TPixelFormat pf, int w, int h, const DrawOp& draw) {
  constexpr int kMargin = 64;
  auto small = MakeBitmap(pf, w, h);
  auto big = MakeBitmap(pf, w + 2 * kMargin, h + 2 * kMargin);
  draw(small->Canvas(), 0, 0);
  draw(big->Canvas(), kMargin, kMargin);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(Pixel(*small, x, y), Pixel(*big, x + kMargin, y + kMargin)) << x << "," << y;
}

// A bitmap from rows of characters: '.' white, other letters by the legend.
inline std::vector<std::string> Picture(const TBitmap& bmp,
                                        const std::vector<std::pair<TColor, char>>& legend) {
  std::vector<std::string> rows;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bmp.Width(); ++x) {
      char ch = '?';
      const TColor c = Pixel(bmp, x, y);
      if (c == clWhite) ch = '.';
      for (auto [color, letter] : legend)
        if (c == color) ch = letter;
      row += ch;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace sw::test
