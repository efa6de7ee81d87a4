// The soft shadow of cell images against a plain reference written here from the rule (2-D
// loops over doubles and ints, no shared code), for opaque pictures (the fast path) and for
// pictures with transparency (the general path), and its visible shape on a 100 x 100 picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "sheet/soft_shadow.h"

namespace sw {
namespace {

// --- the reference ------------------------------------------------------------------------------

struct RefImage {
  // Both arrays are row-major: pixel (x, y) is entry y * W + x. Nothing checks the range, so
  // callers clamp or test coordinates first.
  int W = 0, H = 0;
  std::vector<TRGB> Px;
  std::vector<int> A;
  TRGB& P(int x, int y) { return Px[y * W + x]; }
  int& Alpha(int x, int y) { return A[y * W + x]; }
};

// Gives Gaussian weights for distances -100 .. 100, scaled to add up to about 65536; each is
// rounded on its own, so the sum can be a few off. For r = 3 the centre is 8715, distance 13
// rounds to 1 and distance 14 to 0, so k becomes 13.
std::vector<long long> RefWeights(double r, int& k) {
  std::vector<double> raw;
  double total = 0;
  for (int d = -100; d <= 100; ++d) {
    raw.push_back(std::exp(-std::pow(d / r, 2) / 2));
    total += raw.back();
  }
  std::vector<long long> w;
  for (double v : raw) w.push_back(static_cast<long long>(std::nearbyint(v / total * 65536)));
  // Stays 1 when no weight beside the centre survives the rounding, as with a radius of 0.01.
  k = 1;
  for (int d = 100; d >= 1; --d)
    if (w[100 + d] != 0 || w[100 - d] != 0) {
      k = d;
      break;
    }
  return w;  // index d + 100
}

// Returns the picture with the shadow's strength in the alpha values, not yet merged onto a
// background; RefMerge does that step.
RefImage RefShadow(const TSWBitmap& src, const TSoftShadowParams& p) {
  RefImage in;
  in.W = src.Width(), in.H = src.Height();
  for (int y = 0; y < in.H; ++y)
    for (int x = 0; x < in.W; ++x) {
      in.Px.push_back(src.Pixels(x, y));
      in.A.push_back(src.Alpha(x, y));  // 255 without a channel
    }
  RefImage img = in;
  if (p.Growth) {
    // Twice the larger offset plus five radii, cut to an int. Radius 1.5 with offsets -2 and 5
    // gives 2 * 5 + 7 = 17: 8 pixels before the picture and 9 after it, because grow / 2 rounds
    // down.
    const int grow =
        std::max(2 * std::max(std::abs(p.OffsetX), std::abs(p.OffsetY)) + int(5 * p.Radius), 1);
    img.W = in.W + grow, img.H = in.H + grow;
    img.Px.assign(std::size_t(img.W) * std::size_t(img.H), TRGB{});
    img.A.assign(std::size_t(img.W) * std::size_t(img.H), 0);
    for (int y = 0; y < in.H; ++y)
      for (int x = 0; x < in.W; ++x) {
        img.P(x + grow / 2, y + grow / 2) = in.P(x, y);
        img.Alpha(x + grow / 2, y + grow / 2) = in.Alpha(x, y);
      }
  }
  // The threshold acts on this copy only. The blur below still reads img.A, so pixels under the
  // threshold count as outside the picture and yet cast a shadow.
  std::vector<int> t = img.A;
  for (int& v : t)
    if (v < p.AlphaThreshold) v = 0;
  int k = 0;
  const std::vector<long long> w = RefWeights(p.Radius, k);
  // The blur runs along the rows first and then down the columns of that result. Each pass rounds
  // to int, so swapping them could change values by one.
  std::vector<int> rows(img.A.size()), cols(img.A.size());
  for (int y = 0; y < img.H; ++y)
    for (int x = 0; x < img.W; ++x) {
      long long sum = 0;
      for (int d = -k; d <= k; ++d)
        sum += w[d + 100] * img.A[y * img.W + std::clamp(x + d, 0, img.W - 1)];
      // Adding half of 65536 before the shift rounds to nearest. It also absorbs the small error
      // in the weights' sum: a row of 255s still gives 255.
      rows[y * img.W + x] = int((sum + 32768) >> 16);
    }
  for (int y = 0; y < img.H; ++y)
    for (int x = 0; x < img.W; ++x) {
      long long sum = 0;
      for (int d = -k; d <= k; ++d)
        sum += w[d + 100] * rows[std::clamp(y + d, 0, img.H - 1) * img.W + x];
      cols[y * img.W + x] = int((sum + 32768) >> 16);
    }
  const TRGB c = TColor2TRGB(p.Color);
  // The divisor runs from 1 at intensity 100 to 3 at intensity 0. Intensity 40 gives 2.2, so a
  // blurred 200 becomes 90.
  const double e = 3 - 2 * std::clamp(p.Intensity, 0, 100) / 100.0;
  for (int y = 0; y < img.H; ++y)
    for (int x = 0; x < img.W; ++x) {
      // The shadow moves by reading the blurred alpha from the place it came from; a positive
      // offset shifts it right or down, and places outside the image read as 0.
      const int sx = x - p.OffsetX, sy = y - p.OffsetY;
      int a = (sx >= 0 && sx < img.W && sy >= 0 && sy < img.H) ? cols[sy * img.W + sx] : 0;
      const int tv = t[y * img.W + x];
      TRGB& px = img.P(x, y);
      // Outside the picture the pixel takes the shadow colour. Only here does the intensity
      // divisor apply; the partly transparent case below uses the undivided strength.
      if (tv == 0) {
        if (a != 0) {
          px = c;
          if (e != 1) a = int(std::trunc(a / e));
        }
      } else if (tv == 255) {
        a = 255;
      } else {
        // L is the pixel's own alpha and M the shadow's. With tv = 100, a = 50, s = 200 and a
        // black shadow, the inner mix is 160.78, cut to 160, and the outer one 175.69, cut to 175;
        // the new alpha is 130. Both cuts are part of the rule.
        const double L = tv / 255.0, M = a / 255.0;
        auto ch = [&](int s, int cs) {
          return std::uint8_t(std::trunc((1 - L) * std::trunc((1 - M) * s + M * cs) + L * s));
        };
        // The channels are listed blue, green, red. The new value is complete before it is
        // assigned, so each channel is mixed from the old pixel.
        px = {ch(px.b, c.b), ch(px.g, c.g), ch(px.r, c.r)};
        a = int(std::trunc((L + (1 - L) * M) * 255));
      }
      img.Alpha(x, y) = a;
    }
  return img;
}

// The merge onto a background: b + floor((c - b) * a / 256), modulo 256.
TRGB RefMerge(TRGB c, TRGB b, int a) {
  // Floor, not truncation, matters for negative differences: 0 over 255 at a = 128 gives 255 - 128
  // = 127. At a = 255 a channel darker than the background is reached exactly, while a lighter one
  // ends one short: 255 over 0 gives 254.
  auto m = [&](int cs, int bs) {
    return std::uint8_t(int(bs + std::floor((cs - bs) * a / 256.0)) & 0xFF);
  };
  return {m(c.b, b.b), m(c.g, b.g), m(c.r, b.r)};
}

// --- test images ---------------------------------------------------------------------------------

enum AlphaKind { kNoAlpha, kOpaqueAlpha, kRandomAlpha, kDisc };

TSWBitmap MakePicture(int w, int h, AlphaKind alpha, unsigned seed,
                      TSWPixelFormat format = sw24RGB) {
  std::mt19937 rng(seed);
  TSWBitmap bmp(w, h, sw24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixels(x, y, TRGB{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
  if (alpha != kNoAlpha) {
    TSWBitmap& a = *bmp.AlphaChannel();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int v = 255;
        if (alpha == kRandomAlpha) {
          // A quarter of the pixels are forced to 0 and a quarter to 255, so all three branches of
          // RefShadow are reached.
          const int pick = int(rng() % 4);
          v = pick == 0 ? 0 : pick == 1 ? 255 : int(rng() % 256);
        } else if (alpha == kDisc) {
          const double dx = x - w / 2.0, dy = y - h / 2.0;
          // Fully opaque up to a twelfth of the size from the centre, then fading to 0 at half the
          // size.
          v = std::clamp(int(255 * (1.2 - std::hypot(dx / w, dy / h) * 2.4)), 0, 255);
        }
        a.ScanLine(y)[x] = std::uint8_t(v);
      }
    // Also done for kOpaqueAlpha, where the flag is then false although each byte is 255.
    a.SetFull(false);
  }
  if (format != sw24RGB) bmp.SetPixelFormat(format);
  return bmp;
}

// A failed ASSERT leaves only this function, so the calling test goes on with its next picture.
// The sizes are asserted first because the pixel loop relies on them.
void ExpectSameAsReference(const TSWBitmap& picture, const TSoftShadowParams& p, TColor bg,
                           const std::string& what) {
  const RefImage ref = RefShadow(picture, p);
  TSWBitmap out;
  MakeShadowedImage(picture, p, bg, out);
  ASSERT_EQ(out.Width(), ref.W) << what;
  ASSERT_EQ(out.Height(), ref.H) << what;
  ASSERT_EQ(out.PixelFormat(), sw24RGB) << what;
  EXPECT_FALSE(out.HasAlphaChannel()) << what;
  const TRGB b = TColor2TRGB(bg);
  RefImage r = ref;
  for (int y = 0; y < ref.H; ++y)
    for (int x = 0; x < ref.W; ++x)
      ASSERT_EQ(out.Pixels(x, y), RefMerge(r.P(x, y), b, r.Alpha(x, y)))
          << what << " at " << x << "," << y;
}

TEST(SoftShadow, KernelOfRadiusThree) {
  const TShadowKernel k = ShadowKernel(3.0);
  EXPECT_EQ(k.K, 13);
  EXPECT_EQ(k.Weight(0), 8715);
  EXPECT_EQ(k.Weight(13), 1);
  EXPECT_EQ(k.Weight(-13), 1);
  EXPECT_EQ(k.Weight(14), 0);
  int refK = 0;
  const std::vector<long long> ref = RefWeights(3.0, refK);
  long long sum = 0;
  for (int d = -13; d <= 13; ++d) {
    EXPECT_EQ(k.Weight(d), ref[d + 100]) << d;
    EXPECT_EQ(k.Weight(d), k.Weight(-d)) << d;
    sum += k.Weight(d);
  }
  // 27 weights, each rounded by at most a half, can miss the total by about 13.
  EXPECT_NEAR(sum, 65536, 13);
}

TEST(SoftShadow, KernelReachAcrossRadii) {
  // At radius 60 the weights are still far from zero at distance 100, so the reach is the limit
  // itself; at 0.3 only the direct neighbours count.
  for (double r : {0.3, 1.0, 1.5, 3.0, 7.5, 20.0, 60.0}) {
    int refK = 0;
    RefWeights(r, refK);
    EXPECT_EQ(ShadowKernel(r).K, refK) << r;
    EXPECT_LE(ShadowKernel(r).K, 100);
  }
  EXPECT_EQ(ShadowKernel(0.01).K, 1);  // the kernel reaches at least one pixel
}

TEST(SoftShadow, OpaquePictureGrowsWithItsShadowTowardsTheBottomRight) {
  // TColor has red in its low byte, while TRGB lists blue first, hence {0, 0, 255} for the same
  // red below.
  const TSWBitmap picture(100, 100, TColor(0x0000FF));  // red
  TSoftShadowParams p;
  TSWBitmap out;
  MakeShadowedImage(picture, p, clWhite, out);
  ASSERT_EQ(out.Width(), 121);
  ASSERT_EQ(out.Height(), 121);
  const TRGB red{0, 0, 255}, white{255, 255, 255};
  // The picture sits at 10 .. 109 both ways.
  EXPECT_EQ(out.Pixels(10, 10), red);
  EXPECT_EQ(out.Pixels(109, 109), red);
  EXPECT_NE(out.Pixels(110, 60), red);
  EXPECT_EQ(out.Pixels(0, 0), white);
  // Darker below and right of the picture than above and left of it, at equal distances.
  for (int d = 1; d <= 8; ++d) {
    const TRGB right = out.Pixels(109 + d, 60), left = out.Pixels(10 - d, 60);
    const TRGB below = out.Pixels(60, 109 + d), above = out.Pixels(60, 10 - d);
    EXPECT_LT(right.r, left.r) << d;
    EXPECT_LT(below.g, above.g) << d;
    EXPECT_EQ(right.r, right.g);  // a gray shadow
    EXPECT_EQ(right.g, right.b);
  }
  // The shadow fades out: the last column is lighter than the first one beside the picture.
  EXPECT_GT(out.Pixels(120, 60).r, out.Pixels(111, 60).r);
}

TEST(SoftShadow, OpaquePicturesMatchTheReference) {
  struct Case {
    int w, h;
    AlphaKind alpha;
    TSWPixelFormat format;
  };
  const Case pictures[] = {
      {1, 1, kNoAlpha, sw24RGB},      {2, 3, kNoAlpha, sw24RGB},     {37, 23, kNoAlpha, sw24RGB},
      {5, 40, kOpaqueAlpha, sw24RGB}, {100, 100, kNoAlpha, sw24RGB}, {30, 9, kNoAlpha, sw8g},
      {12, 30, kNoAlpha, sw1g},
  };
  TSoftShadowParams cell;
  TSoftShadowParams odd;
  odd.Radius = 1.5, odd.OffsetX = -2, odd.OffsetY = 5, odd.Intensity = 40,
  odd.Color = TColor(0x336699);
  TSoftShadowParams flat;
  flat.Growth = false, flat.Radius = 0.7, flat.OffsetX = 0, flat.OffsetY = 0;
  TSoftShadowParams far;
  // Growth is 2 * 40 + 45 = 125. The offset exceeds the width of each picture but the 100 x 100
  // one, so the shadow's centre lies clear of them.
  far.Radius = 9, far.OffsetX = 40, far.OffsetY = 1;
  const TSoftShadowParams params[] = {cell, odd, flat, far};
  const TColor backgrounds[] = {clWhite, TColor(0x1EC80A), clBlack};
  unsigned seed = 1;
  for (const Case& c : pictures)
    for (const TSoftShadowParams& p : params)
      for (TColor bg : backgrounds) {
        const TSWBitmap picture = MakePicture(c.w, c.h, c.alpha, seed++, c.format);
        ExpectSameAsReference(picture, p, bg,
                              std::to_string(c.w) + "x" + std::to_string(c.h) + " radius " +
                                  std::to_string(p.Radius) + " bg " + std::to_string(bg));
      }
}

TEST(SoftShadow, TransparentPicturesMatchTheReference) {
  TSoftShadowParams cell;
  TSoftShadowParams weak;
  weak.Intensity = 0, weak.AlphaThreshold = 40;
  TSoftShadowParams noThreshold;
  noThreshold.AlphaThreshold = 256;  // everything counts as outside the picture
  unsigned seed = 100;
  for (AlphaKind kind : {kRandomAlpha, kDisc})
    for (const TSoftShadowParams& p : {cell, weak, noThreshold})
      for (TColor bg : {clWhite, TColor(0x808080)}) {
        const TSWBitmap picture = MakePicture(33, 21, kind, seed++);
        ExpectSameAsReference(picture, p, bg, "alpha kind " + std::to_string(kind));
      }
  // An opaque picture with a threshold above 255 has no inside either.
  ExpectSameAsReference(MakePicture(20, 20, kNoAlpha, 7), noThreshold, clWhite, "threshold 256");
}

TEST(SoftShadow, AddSoftShadowKeepsTheShadowInTheAlphaChannel) {
  TSWBitmap picture = MakePicture(17, 11, kDisc, 3);
  const TSoftShadowParams p;
  // Must come before AddSoftShadow, which changes the picture in place.
  const RefImage ref = RefShadow(picture, p);
  AddSoftShadow(picture, p);
  ASSERT_EQ(picture.Width(), ref.W);
  ASSERT_EQ(picture.Height(), ref.H);
  ASSERT_TRUE(picture.HasAlphaChannel());
  RefImage r = ref;
  for (int y = 0; y < ref.H; ++y)
    for (int x = 0; x < ref.W; ++x) {
      ASSERT_EQ(picture.Alpha(x, y), r.Alpha(x, y)) << x << "," << y;
      // Where the alpha is 0 the colour is invisible, so it is left free to differ.
      if (r.Alpha(x, y) != 0) {
        ASSERT_EQ(picture.Pixels(x, y), r.P(x, y)) << x << "," << y;
      }
    }
}

TEST(SoftShadow, SourceIsLeftUnchanged) {
  const TSWBitmap picture = MakePicture(20, 10, kRandomAlpha, 9);
  const TSWBitmap before(picture);
  TSWBitmap out;
  MakeShadowedImage(picture, TSoftShadowParams{}, clWhite, out);
  ASSERT_EQ(picture.Width(), 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(picture.Pixels(x, y), before.Pixels(x, y));
      ASSERT_EQ(picture.Alpha(x, y), before.Alpha(x, y));
    }
}

}  // namespace
}  // namespace sw
