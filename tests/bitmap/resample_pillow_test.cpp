// The kernel filters against independent resamplers: Pillow's Image.resize for the kernels it
// shares with us (run through /usr/bin/python3 on PPM files), and a plain double-precision
// evaluation of the kernel formula, written here, for those it lacks (Hermite, Mitchell).
//
// Test image: gradients, noise, rectangles and a diagonal, kept within 30..225 so that the
// overshoot of the ringing kernels never reaches the ends of the sample range: Pillow clips its
// 8-bit intermediate rows there and we keep ours in floating point, a difference that is about
// edge handling of the range, not about the filter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bitmap/sw_resample_kernels.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 160, kH = 120;

// Interleaved RGB, top-down, tightly packed (our rows hold B, G, R; files hold R, G, B).
struct Rgb {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;  // R, G, B
  int At(int x, int y, int c) const { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

Rgb PhotoLikeImage() {
  Rgb img{kW, kH, std::vector<std::uint8_t>(std::size_t{kW} * kH * 3)};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> noise(-8, 8);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int r = 40 + x * 150 / kW, g = 40 + y * 150 / kH, b = 120 + ((x * y) % 70) - 35;
      if (x > 30 && x < 70 && y > 20 && y < 90) r = 200, g = 60;  // a rectangle: hard edges
      if (std::abs(x - y - 20) < 2) r = g = b = 210;              // a thin diagonal
      if (y > 100) b = (x / 4) % 2 ? 200 : 50;                    // fine stripes
      const int v[3] = {r, g, b};
      for (int c = 0; c < 3; ++c)
        img.px[(static_cast<std::size_t>(y) * kW + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(v[c] + noise(rng), 30, 225));
    }
  return img;
}

void WritePpm(const fs::path& path, const Rgb& img) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << img.w << " " << img.h << "\n255\n";
  f.write(reinterpret_cast<const char*>(img.px.data()),
          static_cast<std::streamsize>(img.px.size()));
}

Rgb ReadPpm(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Rgb img;
  f >> magic >> img.w >> img.h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0) return {};
  img.px.resize(static_cast<std::size_t>(img.w) * img.h * 3);
  f.read(reinterpret_cast<char*>(img.px.data()), static_cast<std::streamsize>(img.px.size()));
  return f ? img : Rgb{};
}

// Our resampler on the image (through 24-bit rows in blue, green, red order).
Rgb Ours(const Rgb& src, TResampleFilter filter, int dw, int dh, TRowOrder order = roTopDown) {
  std::vector<std::uint8_t> in(src.px.size());
  for (std::size_t p = 0; p < in.size(); p += 3)
    in[p] = src.px[p + 2], in[p + 1] = src.px[p + 1], in[p + 2] = src.px[p];
  std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 3);
  const TKernelInfo k = KernelOf(filter);
  const bool interp = filter == rfBilinear || filter == rfBicubic;
  const auto contributions = [&](int from, int to) {
    return interp ? MakeInterpolationContributions(from, to, k)
                  : MakeFilterContributions(from, to, k);
  };
  ConvolveResample(
      stByte, 3, false, {src.w, src.h},
      [&](int y) -> const std::uint8_t* {
        return in.data() + static_cast<std::size_t>(y) * src.w * 3;
      },
      {dw, dh}, [&](int y) { return out.data() + static_cast<std::size_t>(y) * dw * 3; },
      contributions(src.w, dw), contributions(src.h, dh), {}, order);
  Rgb res{dw, dh, std::vector<std::uint8_t>(out.size())};
  for (std::size_t p = 0; p < out.size(); p += 3)
    res.px[p] = out[p + 2], res.px[p + 1] = out[p + 1], res.px[p + 2] = out[p];
  return res;
}

// The filter written out directly: every output sample is the normalised sum of the kernel,
// widened by the scale when reducing, over the source samples whose centres it reaches.
std::vector<double> FilterLine(const std::vector<double>& line, int outN, TKernelInfo k) {
  const int n = static_cast<int>(line.size());
  const double scale = static_cast<double>(n) / outN, widen = std::max(1.0, scale);
  std::vector<double> out(outN);
  for (int i = 0; i < outN; ++i) {
    const double centre = (i + 0.5) * scale;
    double sum = 0, weights = 0;
    for (int j = 0; j < n; ++j) {
      const double w = k.Kernel((j + 0.5 - centre) / widen);
      sum += w * line[j];
      weights += w;
    }
    out[i] = sum / weights;
  }
  return out;
}

Rgb DoubleReference(const Rgb& src, TResampleFilter filter, int dw, int dh) {
  const TKernelInfo k = KernelOf(filter);
  Rgb res{dw, dh, std::vector<std::uint8_t>(static_cast<std::size_t>(dw) * dh * 3)};
  for (int c = 0; c < 3; ++c) {
    std::vector<std::vector<double>> rows(src.h);
    for (int y = 0; y < src.h; ++y) {
      std::vector<double> line(src.w);
      for (int x = 0; x < src.w; ++x) line[x] = src.At(x, y, c);
      rows[y] = FilterLine(line, dw, k);
    }
    for (int x = 0; x < dw; ++x) {
      std::vector<double> column(src.h);
      for (int y = 0; y < src.h; ++y) column[y] = rows[y][x];
      const std::vector<double> v = FilterLine(column, dh, k);
      for (int y = 0; y < dh; ++y)
        res.px[(static_cast<std::size_t>(y) * dw + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(v[y]), 0L, 255L));
    }
  }
  return res;
}

struct Case {
  const char* name;
  TResampleFilter filter;
  const char* pillowFilter;  // null: compared with the double-precision reference
  int dw, dh;
  int border;  // columns and rows at each edge left out of the comparison
  int maxDiff;
  double maxMeanDiff;
};

// Tolerances. Against Pillow: it rounds its intermediate rows to 8 bits (up to 0.5, spread by
// the vertical weights, whose absolute sum exceeds 1 for Lanczos) and uses fixed-point weights;
// we keep a float intermediate. Hence 1 level for the positive kernels, 2 for Lanczos, and a
// mean below 0.3 (about one sample in four or five differs by one level). Against the double
// reference only the final rounding of float sums differs: 1. rfBilinear and rfBicubic interpolate
// (they are not widened) and repeat edge samples, where Pillow drops out-of-image taps; on
// enlargement they equal Pillow's BILINEAR and BICUBIC (a = -0.5) away from the two outermost
// pixels.
const Case kCases[] = {
    {"Lanczos3Reduce", rfLanczos3, "LANCZOS", 57, 43, 0, 2, 0.3},
    {"Lanczos3Enlarge", rfLanczos3, "LANCZOS", 397, 301, 0, 2, 0.3},
    {"TriangleReduce", rfTriangle, "BILINEAR", 57, 43, 0, 1, 0.3},
    {"TriangleEnlarge", rfTriangle, "BILINEAR", 397, 301, 0, 1, 0.3},
    {"NearestKernelReduce", rfNearest, "BOX", 61, 37, 0, 1, 0.3},
    {"BilinearEnlarge", rfBilinear, "BILINEAR", 397, 301, 2, 1, 0.3},
    {"BicubicEnlarge", rfBicubic, "BICUBIC", 397, 301, 3, 2, 0.3},
    {"HermiteReduce", rfHermite, nullptr, 57, 43, 0, 1, 0.05},
    {"HermiteEnlarge", rfHermite, nullptr, 397, 301, 0, 1, 0.05},
    {"MitchellReduce", rfMitchell, nullptr, 57, 43, 0, 1, 0.05},
    {"MitchellEnlarge", rfMitchell, nullptr, 397, 301, 0, 1, 0.05},
};

class KernelFilters : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    source_ = PhotoLikeImage();
    dir_ = fs::temp_directory_path() / ("sw_resample_pillow_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    WritePpm(dir_ / "in.ppm", source_);
    // One interpreter run resizes for every case that has a Pillow filter.
    std::ostringstream args;
    for (const Case& c : kCases)
      if (c.pillowFilter)
        args << " " << (dir_ / (std::string(c.name) + ".ppm")).string() << " " << c.pillowFilter
             << " " << c.dw << " " << c.dh;
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "a = sys.argv[2:]\n"
        "for i in range(0, len(a), 4):\n"
        "    f = getattr(Image.Resampling, a[i + 1])\n"
        "    im.resize((int(a[i + 2]), int(a[i + 3])), f).save(a[i])\n";
    const std::string cmd =
        "/usr/bin/python3 -c \"" + script + "\" " + (dir_ / "in.ppm").string() + args.str();
    pillowStatus_ = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static Rgb source_;
  static fs::path dir_;
  static int pillowStatus_;
};

Rgb KernelFilters::source_;
fs::path KernelFilters::dir_;
int KernelFilters::pillowStatus_ = -1;

TEST_P(KernelFilters, AgreeWithAnIndependentResampler) {
  const Case c = GetParam();
  Rgb reference;
  if (c.pillowFilter) {
    ASSERT_EQ(pillowStatus_, 0) << "Pillow (/usr/bin/python3 with PIL) did not run";
    reference = ReadPpm(dir_ / (std::string(c.name) + ".ppm"));
  } else {
    reference = DoubleReference(source_, c.filter, c.dw, c.dh);
  }
  ASSERT_EQ(reference.w, c.dw);
  ASSERT_EQ(reference.h, c.dh);
  const Rgb ours = Ours(source_, c.filter, c.dw, c.dh);

  int maxDiff = 0;
  double total = 0;
  long count = 0;
  for (int y = c.border; y < c.dh - c.border; ++y)
    for (int x = c.border; x < c.dw - c.border; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const int d = std::abs(ours.At(x, y, ch) - reference.At(x, y, ch));
        maxDiff = std::max(maxDiff, d);
        total += d;
        ++count;
      }
  EXPECT_LE(maxDiff, c.maxDiff);
  EXPECT_LE(total / count, c.maxMeanDiff);
  // Reading the rows from the bottom changes nothing.
  EXPECT_EQ(Ours(source_, c.filter, c.dw, c.dh, roBottomUp).px, ours.px);
}

INSTANTIATE_TEST_SUITE_P(Images, KernelFilters, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sw
