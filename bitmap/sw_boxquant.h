#pragma once
// Colour quantization by splitting boxes of a 32 × 32 × 32 histogram (the top five bits of red,
// green and blue): the box with the largest spread is cut in two until there are enough boxes.

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/sw_pixel_source.h"
#include "platform/types.h"

namespace sw {

class TSWBoxQuant {
 public:
  static constexpr int kSide = 32;
  static constexpr int kBins = kSide * kSide * kSide;
  // Axes of colour space, in the order of a bin's coordinates.
  enum Axis { axRed, axGreen, axBlue };

  // Pixel counts per bin, indexed by BinOf, and the sums of the pixels' own red, green and blue.
  struct Histogram {
    std::vector<std::uint64_t> count = std::vector<std::uint64_t>(kBins, 0);
    std::vector<std::array<std::uint64_t, 3>> colorSum =
        std::vector<std::array<std::uint64_t, 3>>(kBins, {0, 0, 0});
    void Add(TRGB c, std::uint64_t n = 1);
  };

  // Red in bits 10..14, green in 5..9, blue in 0..4.
  static int BinOf(TRGB c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3); }
  static Histogram BuildHistogram(const TSWPixelSource& source);

  // An axis-aligned block of bins, bounds inclusive, with the moments of the pixels in it
  // (coordinates are bin numbers 0..31).
  struct Box {
    std::array<int, 3> lo{0, 0, 0};
    std::array<int, 3> hi{kSide - 1, kSide - 1, kSide - 1};
    double weight = 0;
    std::array<double, 3> sum{0, 0, 0};
    double sumSquares = 0;  // Σ weight × |coordinates|²

    double Mean(int axis) const { return weight > 0 ? sum[std::size_t(axis)] / weight : 0; }
    // Σ weight × |coordinates − mean|²: the box's variance times its pixel count.
    double SquaredError() const;
    bool Contains(int bin) const;
  };

  // Splits until there are maxBoxes (1..256) boxes or no box holds two different bins.
  TSWBoxQuant(const Histogram& histogram, int maxBoxes);
  TSWBoxQuant(const TSWPixelSource& source, int maxBoxes)
      : TSWBoxQuant(BuildHistogram(source), maxBoxes) {}

  const std::vector<Box>& Boxes() const { return fBoxes; }
  // One colour per box: the mean colour of its pixels. (The bins' own values, bin × 8, would
  // darken every colour by 3.5 levels on average and could never give white.)
  const std::vector<TRGB>& Palette() const { return fPalette; }
  // The box holding the colour's bin.
  int IndexOf(TRGB c) const { return fTable[std::size_t(BinOf(c))]; }

 private:
  void FillPalette(const Histogram& histogram);
  void FillTable();

  std::vector<Box> fBoxes;
  std::vector<TRGB> fPalette;
  std::vector<std::uint16_t> fTable;
};

}  // namespace sw
