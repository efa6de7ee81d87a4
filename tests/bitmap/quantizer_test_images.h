#pragma once
// Test images for the colour quantizers: photo-like pictures made of smooth gradients, noise and
// hard edges, plus PPM input/output and the PSNR between two pictures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"

namespace sw::quanttest {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<TRGB> pixels;  // top-down, row-major
  TRGB& At(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline std::uint8_t Clamp8(double v) {
  return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// A picture of `theme` 0, 1 or 2: a sky-like vertical gradient or colour wash, a lit sphere or
// waves, some flat shapes with hard edges, and Gaussian noise of the given deviation.
inline Picture MakePhotoLike(int theme, int width = 256, int height = 256, double noise = 6.0) {
  Picture pic{width, height, std::vector<TRGB>(std::size_t(width) * std::size_t(height))};
  std::mt19937 rng(1234u + unsigned(theme));
  std::normal_distribution<double> jitter(0.0, noise);
  const double pi = 3.14159265358979;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      const double v = double(y) / height;
      double r = 0, g = 0, b = 0;
      if (theme == 0) {  // sky over a field, with a sun
        if (v < 0.6) {
          r = 80 + 120 * v;
          g = 130 + 90 * v;
          b = 230 - 40 * v;
        } else {
          r = 60 + 60 * std::sin(u * 9);
          g = 120 + 50 * (v - 0.6) * 4;
          b = 40;
        }
        const double d = std::hypot(u - 0.75, v - 0.2);
        if (d < 0.1) {
          r = 255;
          g = 230 - 300 * d;
          b = 120;
        }
      } else if (theme == 1) {  // a lit sphere on a two-tone wall
        r = u < 0.5 ? 180 : 90;
        g = u < 0.5 ? 160 : 100;
        b = u < 0.5 ? 140 : 150;
        const double dx = u - 0.5, dy = v - 0.55, d2 = dx * dx + dy * dy;
        if (d2 < 0.09) {
          const double z = std::sqrt(0.09 - d2) / 0.3;
          const double light = std::max(0.0, 0.3 + 0.7 * (z * 0.8 - dx * 0.6 - dy * 0.4));
          r = 220 * light + 20;
          g = 60 * light + 10;
          b = 40 * light + 10;
        }
      } else {  // colour waves with a few flat stripes
        r = 128 + 100 * std::sin(2 * pi * (u * 1.5 + v * 0.3));
        g = 128 + 100 * std::sin(2 * pi * (v * 1.2) + 1.0);
        b = 128 + 100 * std::cos(2 * pi * (u * 0.7 - v * 0.9));
        if ((x / 32) % 3 == 0 && y > height / 2) {
          r = 30;
          g = 200;
          b = 90;
        }
      }
      pic.At(x, y) =
          TRGB{Clamp8(b + jitter(rng)), Clamp8(g + jitter(rng)), Clamp8(r + jitter(rng))};
    }
  }
  return pic;
}

inline void WritePPM(const std::string& path, const Picture& pic) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << pic.width << ' ' << pic.height << "\n255\n";
  for (const TRGB& c : pic.pixels) {
    const char rgb[3] = {char(c.r), char(c.g), char(c.b)};
    out.write(rgb, 3);
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Reads a binary PPM with maxval 255 as Pillow writes it.
inline Picture ReadPPM(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Picture pic;
  in >> magic >> pic.width >> pic.height >> maxval;
  in.get();
  if (!in || magic != "P6" || maxval != 255) throw std::runtime_error("bad PPM " + path);
  pic.pixels.resize(std::size_t(pic.width) * std::size_t(pic.height));
  for (TRGB& c : pic.pixels) {
    char rgb[3];
    in.read(rgb, 3);
    c = TRGB{std::uint8_t(rgb[2]), std::uint8_t(rgb[1]), std::uint8_t(rgb[0])};
  }
  if (!in) throw std::runtime_error("short PPM " + path);
  return pic;
}

inline double PSNR(std::span<const TRGB> a, std::span<const TRGB> b) {
  if (a.size() != b.size() || a.empty()) throw std::invalid_argument("pictures differ in size");
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double dr = a[i].r - b[i].r, dg = a[i].g - b[i].g, db = a[i].b - b[i].b;
    sum += dr * dr + dg * dg + db * db;
  }
  const double mse = sum / (3.0 * double(a.size()));
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace sw::quanttest
