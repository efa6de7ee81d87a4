#pragma once
// Colour quantization by a self-organising (Kohonen) network of n neurons on a line, trained on
// a sample of the image's pixels: the method of Dekker's 1994 paper, with its published
// constants, for any network size from 1 to 256.

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/sw_pixel_source.h"
#include "platform/types.h"

namespace sw {

class TSWNeuQuant {
 public:
  static constexpr int kCycles = 100;
  static constexpr int kInitialAlpha = 1024;   // learning rate 1.0 in units of 1/1024
  static constexpr int kRadiusDecrement = 30;  // the radius shrinks by 1/30 per cycle
  static constexpr double kBeta = 1.0 / 1024;  // frequency learning rate
  static constexpr double kGamma = 1024;       // bias scale
  static constexpr std::array<int, 4> kPrimes = {499, 491, 487, 503};

  // neuronCount 1..256 (std::invalid_argument otherwise).
  explicit TSWNeuQuant(int neuronCount);

  // Trains the network on every samplingFactor-th pixel (1..30) on average and builds the
  // look-up index. May be called once.
  void Learn(const TSWPixelSource& source, int samplingFactor);

  int NeuronCount() const { return int(fNeurons.size()); }
  // Neuron colours after Learn; entry i is neuron i.
  const std::vector<TRGB>& Palette() const { return fPalette; }
  // The neuron nearest to the colour by |Δr| + |Δg| + |Δb|, found through the green index.
  int IndexOf(TRGB color) const;

  // The pixel step of the sampling walk for an image of pixelCount pixels: the first of
  // 499, 491, 487 that does not divide the byte count, else 503.
  static int PixelStep(std::int64_t pixelCount);
  static int AlphaDecrement(int samplingFactor) { return 30 + (samplingFactor - 1) / 3; }
  // The sampling factor (1..30) for a quality of 0..100, or for quality -1 one that grows with
  // the image size.
  static int SamplingFactor(int quality, std::int64_t pixelCount);

 private:
  struct Neuron {
    double b, g, r;
    double freq;  // running estimate of how often this neuron wins
    double bias;  // kGamma × (1/n − freq): favours neurons that win too rarely
  };
  struct IndexEntry {
    std::uint8_t g, b, r;
    std::uint8_t pad;
    int neuron;
  };

  int Contest(double b, double g, double r);
  void MoveNeighbourhood(int winner, int radius, double alpha, double b, double g, double r);
  void BuildIndex();

  std::vector<Neuron> fNeurons;
  std::vector<TRGB> fPalette;
  std::vector<IndexEntry> fByGreen;      // neurons sorted by green
  std::array<int, 256> fGreenStart{};    // first fByGreen position with green >= g
  std::vector<double> fNeighbourFactor;  // per distance, this cycle's alpha share
};

}  // namespace sw
