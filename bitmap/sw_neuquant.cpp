/*
 * Reduces an image to a fixed number of colours by pulling a line of neurons towards sampled
 * pixels. For each sample, Contest picks a winner and MoveNeighbourhood shifts it and its
 * neighbours, while the learning rate and radius shrink from cycle to cycle. Learn then rounds the
 * neurons into the palette and has BuildIndex sort them by green, which IndexOf relies on, so
 * Learn must come before any look-up.
 */
#include "bitmap/sw_neuquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace sw {

namespace {

// Below this many bytes (three per pixel) the sampling walk cannot use the primes: every pixel
// is visited once, in order.
constexpr std::int64_t kMinSampledBytes = std::int64_t{3} * TSWNeuQuant::kPrimes[3];

// The neighbourhood radius in whole neurons; a radius of one or less moves the winner alone.
int WholeRadius(double radius) {
  // Truncates, so a radius of 1.9 already counts as 1 and becomes 0.
  const int rad = int(radius);
  return rad <= 1 ? 0 : rad;
}

std::uint8_t ToByte(double v) {
  return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

TSWNeuQuant::TSWNeuQuant(int neuronCount) {
  if (neuronCount < 1 || neuronCount > 256)
    throw std::invalid_argument("network size must be 1..256");
  fNeurons.resize(std::size_t(neuronCount));
  // The network starts as a gray ramp along its line of neurons, every neuron equally likely.
  for (int i = 0; i < neuronCount; ++i) {
    // Four neurons start at 0, 64, 128 and 192. Frequency 1/n with bias 0 satisfies the relation
    // that Contest maintains.
    const double v = double(i) * 256 / neuronCount;
    fNeurons[std::size_t(i)] = Neuron{v, v, v, 1.0 / neuronCount, 0.0};
  }
  fPalette.resize(fNeurons.size());
}

int TSWNeuQuant::PixelStep(std::int64_t pixelCount) {
  const std::int64_t bytes = pixelCount * 3;
  // A prime that does not divide the pixel count shares no factor with it, so stepping modulo the
  // count reaches every pixel before repeating. For 499 pixels, 1497 bytes are divisible by 499,
  // so the step is 491.
  for (int i = 0; i < 3; ++i)
    if (bytes % kPrimes[std::size_t(i)] != 0) return kPrimes[std::size_t(i)];
  return kPrimes[3];
}

int TSWNeuQuant::SamplingFactor(int quality, std::int64_t pixelCount) {
  std::int64_t factor;
  if (quality == -1) {
    if (pixelCount < 2000) return 1;
    // Rounds half to even, so 76000 pixels (8.5) give 8.
    factor = std::int64_t(std::nearbyint((double(pixelCount) * 13 - 26000) / 148000 + 2));
  } else {
    // Quality 100 gives 1, 50 gives 15 and 0 gives 30; the clamp below also catches values outside
    // that range.
    factor = 1 + std::int64_t(100 - quality) * 29 / 100;
  }
  return int(std::clamp<std::int64_t>(factor, 1, 30));
}

// Finds two neurons in one pass: the nearest, whose frequency rises, and the one with the least
// distance after bias, which is returned to be moved. Ties go to the lower index. Every frequency
// decays by kBeta of itself and its bias rises by kGamma times that loss, which keeps bias equal
// to kGamma × (1/n − freq); change both together or that relation breaks.
int TSWNeuQuant::Contest(double b, double g, double r) {
  double bestDistance = std::numeric_limits<double>::max();
  double bestBiasedDistance = bestDistance;
  std::size_t nearest = 0;
  std::size_t winner = 0;
  for (std::size_t i = 0; i < fNeurons.size(); ++i) {
    Neuron& n = fNeurons[i];
    const double d = std::abs(n.b - b) + std::abs(n.g - g) + std::abs(n.r - r);
    if (d < bestDistance) {
      bestDistance = d;
      nearest = i;
    }
    const double biased = d - n.bias;
    if (biased < bestBiasedDistance) {
      bestBiasedDistance = biased;
      winner = i;
    }
    const double decay = n.freq * kBeta;
    n.freq -= decay;
    n.bias += kGamma * decay;
  }
  fNeurons[nearest].freq += kBeta;
  // kGamma × kBeta is 1, so being nearest costs one unit of distance in later contests.
  fNeurons[nearest].bias -= kGamma * kBeta;
  return int(winner);
}

void TSWNeuQuant::MoveNeighbourhood(int winner, int radius, double alpha, double b, double g,
                                    double r) {
  auto pull = [b, g, r](Neuron& n, double share) {
    n.b += share * (b - n.b);
    n.g += share * (g - n.g);
    n.r += share * (r - n.r);
  };
  // The share is 1.0 in the first cycle, so the winner then takes the sample's colour outright.
  pull(fNeurons[std::size_t(winner)], alpha / kInitialAlpha);
  const int last = int(fNeurons.size()) - 1;
  // Needs fNeighbourFactor filled for this radius. A radius of 0 skips the loop, and neighbours
  // beyond either end of the line are left out.
  for (int m = 1; m < radius; ++m) {
    const double share = fNeighbourFactor[std::size_t(m)];
    if (winner + m <= last) pull(fNeurons[std::size_t(winner) + std::size_t(m)], share);
    if (winner - m >= 0) pull(fNeurons[std::size_t(winner) - std::size_t(m)], share);
  }
}

void TSWNeuQuant::Learn(const TSWPixelSource& source, int samplingFactor) {
  const std::int64_t count = source.PixelCount();
  if (count > 0) {
    int factor = std::clamp(samplingFactor, 1, 30);
    std::int64_t step = PixelStep(count);
    if (count * 3 < kMinSampledBytes) {
      factor = 1;
      step = 1;
    }
    const int alphaDecrement = AlphaDecrement(factor);
    const std::int64_t samples = count / factor;
    // At least 1, because the loop takes the sample number modulo this value and short runs have
    // fewer than kCycles samples.
    const std::int64_t cycleLength = std::max<std::int64_t>(samples / kCycles, 1);

    double alpha = kInitialAlpha;
    // 256 neurons start with radius 32; fewer than 16 give 1 or 0, so only the winner ever moves.
    const int initialRadius = NeuronCount() / 8;  // whole neurons: the algorithm starts at n div 8
    double radius = initialRadius;
    int rad = 0;
    // Recomputes the shares from the current rate and radius, so it must run after both change.
    // The share falls off with the square of the distance: at radius 4, distance 2 gets 12/16 of
    // the winner's share.
    auto startCycle = [&] {
      rad = WholeRadius(radius);
      fNeighbourFactor.assign(std::size_t(std::max(rad, 1)), 0.0);
      for (int m = 0; m < rad; ++m)
        fNeighbourFactor[std::size_t(m)] =
            alpha / kInitialAlpha * double(rad * rad - m * m) / double(rad * rad);
    };
    startCycle();

    std::int64_t position = 0;
    for (std::int64_t i = 1; i <= samples; ++i) {
      const TRGB c = source.Pixel(position);
      const int winner = Contest(c.b, c.g, c.r);
      MoveNeighbourhood(winner, rad, alpha, c.b, c.g, c.r);
      position = (position + step) % count;
      if (i % cycleLength == 0) {
        alpha -= alpha / alphaDecrement;
        radius -= radius / kRadiusDecrement;
        startCycle();
      }
    }
  }
  // Also runs for an image without pixels, whose palette is then the starting gray ramp.
  for (std::size_t i = 0; i < fNeurons.size(); ++i) {
    const Neuron& n = fNeurons[i];
    fPalette[i] = TRGB{ToByte(n.b), ToByte(n.g), ToByte(n.r)};
  }
  BuildIndex();
}

void TSWNeuQuant::BuildIndex() {
  fByGreen.clear();
  for (std::size_t i = 0; i < fPalette.size(); ++i) {
    const TRGB& p = fPalette[i];
    fByGreen.push_back(IndexEntry{p.g, p.b, p.r, 0, int(i)});
  }
  std::stable_sort(fByGreen.begin(), fByGreen.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.g < b.g; });
  std::size_t pos = 0;
  for (int g = 0; g < 256; ++g) {
    while (pos < fByGreen.size() && fByGreen[pos].g < g) ++pos;
    // Greens 10, 10 and 200 give start 0 for 10, 2 for 11 and 3 for 201; a start equal to the size
    // means no neuron is that green.
    fGreenStart[std::size_t(g)] = int(pos);
  }
}

int TSWNeuQuant::IndexOf(TRGB color) const {
  const int size = int(fByGreen.size());
  // Entries from here on have at least the colour's green, and those before it have less, so the
  // green distance only grows in either direction.
  int up = fGreenStart[color.g];
  int down = up - 1;
  int best = std::numeric_limits<int>::max();
  int bestNeuron = 0;
  auto consider = [&](const IndexEntry& e, int greenDistance) {
    const int d = greenDistance + std::abs(e.b - color.b) + std::abs(e.r - color.r);
    if (d < best) {
      best = d;
      bestNeuron = e.neuron;
    }
  };
  // Walk outwards from the colour's green; a direction ends once green alone is too far.
  while (up < size || down >= 0) {
    if (up < size) {
      const IndexEntry& e = fByGreen[std::size_t(up)];
      const int dg = e.g - color.g;
      // The other channels can only add to dg, so nothing further this way can beat the best.
      if (dg >= best) {
        up = size;
      } else {
        consider(e, dg);
        ++up;
      }
    }
    if (down >= 0) {
      const IndexEntry& e = fByGreen[std::size_t(down)];
      const int dg = color.g - e.g;
      if (dg >= best) {
        down = -1;
      } else {
        consider(e, dg);
        --down;
      }
    }
  }
  return bestNeuron;
}

}  // namespace sw
