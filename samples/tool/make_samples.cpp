// sw_make_samples FOLDER: draws the pictures of samples/ with our own library (gradients,
// shapes, text labels, transparent PNGs, portrait, landscape and tiny pictures) and saves each
// through the front end, the format following the extension. The output is deterministic for a
// given font installation, so the committed pictures can be remade at will.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "platform/graphics.h"

namespace {

using sw::TRGB;
using sw::TSWBitmap;

// Draws a fixed set of pictures and saves them into the folder given on the command line. main
// registers the codecs and then walks kSamples; for each entry Save creates a white bitmap, hands
// it to the entry's drawing function and writes the result through TImageIO. The drawing functions
// share a small toolkit: Paint overwrites all pixels, Blend composites one shape given as a signed
// distance, and SetAlpha sets the transparency. Shapes land in call order, so later ones cover
// earlier ones. A picture that needs randomness creates its own TRandom with a literal seed, so no
// picture depends on which others were drawn before it.
constexpr double kPi = std::numbers::pi;

// --- small helpers -------------------------------------------------------------------------

TRGB Rgb(int r, int g, int b) {
  // Clamping before the narrowing cast makes overshoot saturate: 300 becomes 255 instead of
  // wrapping to 44. TRGB stores blue first, hence the reversed order in the initialiser.
  auto c = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  return TRGB{c(b), c(g), c(r)};
}

// Linear blend from a (t = 0) to b (t = 1). Because t is clamped, callers may pass values outside
// 0..1, as Sunrise does with v * 1.3, which reaches the second colour at about v = 0.77 and stays
// there.
TRGB Mix(TRGB a, TRGB b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return Rgb(m(a.r, b.r), m(a.g, b.g), m(a.b, b.b));
}

// Hue in turns (0..1), saturation and value 0..1.
TRGB Hsv(double h, double s, double v) {
  // Subtracting the floor wraps any hue into one turn, negative ones too: -0.25 becomes 0.75, then
  // 4.5, which is sector 4 with f = 0.5. A tiny negative hue can round up to exactly 6 here; the %
  // 6 below brings that back to sector 0.
  h = (h - std::floor(h)) * 6;
  int sector = static_cast<int>(h) % 6;
  double f = h - std::floor(h);
  // Within a sector one channel stays at v, one at the minimum p, and the third moves: q falls and
  // t rises as f goes from 0 to 1. For h = 1/12 with s = v = 1, the sector is 0 and t = 0.5,
  // giving (255, 127, 0).
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return Rgb(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
}

// A fixed-seed generator, so every run draws the same pictures.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : fState(seed) {}
  // Advances the state by a fixed odd step and scrambles a copy of it (the SplitMix64 scheme); the
  // unsigned arithmetic wraps by design. The shift by 11 keeps 53 bits, as many as a double holds
  // exactly, and dividing by 2^53 gives a value from 0 up to but not including 1.
  double Next() {
    std::uint64_t z = (fState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
  }
  // Takes exactly one number from the sequence, so adding, removing or reordering calls changes
  // everything a picture draws afterwards.
  double Range(double lo, double hi) { return lo + (hi - lo) * Next(); }

 private:
  std::uint64_t fState;
};

// Views a scan line as packed 3-byte pixels, so it is valid only for a bitmap that stores its rows
// that way. Transparency is handled apart from this, by SetAlpha.
TRGB* Row(TSWBitmap& bmp, int y) {
  return reinterpret_cast<TRGB*>(bmp.ScanLine(y));
}

// Every pixel from its position in the unit square (u across, v down).
void Paint(TSWBitmap& bmp, const std::function<TRGB(double u, double v)>& colour) {
  for (int y = 0; y < bmp.Height(); ++y) {
    TRGB* row = Row(bmp, y);
    for (int x = 0; x < bmp.Width(); ++x) {
      // Sampling at pixel centres keeps u and v strictly between 0 and 1: for a width of 8, u runs
      // from 0.0625 to 0.9375. Callers rely on this when they turn u * n into an index from 0 to n
      // - 1. The order, row by row and left to right, matters to callbacks that keep state, such
      // as the one in GrayNoise.
      row[x] = colour((x + 0.5) / bmp.Width(), (y + 0.5) / bmp.Height());
    }
  }
}

// Blends colour over the pixels covered by shape, a signed distance in pixels (negative
// inside), with one pixel of anti-aliasing.
void Blend(TSWBitmap& bmp, TRGB colour, double opacity,
           const std::function<double(double x, double y)>& distance) {
  // The whole bitmap is visited for each shape, so the cost is the picture's area times the number
  // of shapes. In return a shape may lie partly or wholly outside the bitmap without any clipping.
  for (int y = 0; y < bmp.Height(); ++y) {
    TRGB* row = Row(bmp, y);
    for (int x = 0; x < bmp.Width(); ++x) {
      // The edge itself (distance 0) gets half coverage; half a pixel inside is full and half a
      // pixel outside is none. A distance of 0.2 gives 0.3, which opacity then scales.
      double cover = std::clamp(0.5 - distance(x + 0.5, y + 0.5), 0.0, 1.0) * opacity;
      if (cover > 0) row[x] = Mix(row[x], colour, cover);
    }
  }
}

void Disc(TSWBitmap& bmp, double cx, double cy, double radius, TRGB colour, double opacity = 1.0) {
  Blend(bmp, colour, opacity,
        [=](double x, double y) { return std::hypot(x - cx, y - cy) - radius; });
}

// The distance is the largest of the four signed edge distances, negative only when the point is
// inside all of them. Edges at whole coordinates come out crisp: with x1 = 2, pixel 2 has its
// centre at 2.5 and is fully covered, while pixel 1 at 1.5 gets nothing.
void Box(TSWBitmap& bmp, double x1, double y1, double x2, double y2, TRGB colour,
         double opacity = 1.0) {
  Blend(bmp, colour, opacity, [=](double x, double y) {
    return std::max(std::max(x1 - x, x - x2), std::max(y1 - y, y - y2));
  });
}

// Everything below the curve y = top(x).
void Below(TSWBitmap& bmp, const std::function<double(double x)>& top, TRGB colour) {
  // This is the vertical distance to the curve, not the shortest one, so the soft edge is one
  // pixel high whatever the slope. y grows downwards, hence points under the curve are negative.
  // top is evaluated again for each pixel, not once per column.
  Blend(bmp, colour, 1.0, [&](double x, double y) { return top(x) - y; });
}

void Label(TSWBitmap& bmp, int x, int y, const std::string& text, int pixels, sw::TColor colour,
           bool bold = true) {
  // These settings stay on the canvas after the call, so each label sets all the ones it uses and
  // does not rely on what an earlier label left.
  sw::TCanvas& canvas = bmp.Canvas();
  canvas.Font.Name = "DejaVu Sans";
  canvas.Font.Height = -pixels;
  canvas.Font.Style = bold ? sw::fsBold : 0;
  canvas.Font.Color = colour;
  canvas.Brush.Style = sw::bsClear;
  canvas.TextOut(x, y, text);
}

void CentredLabel(TSWBitmap& bmp, int y, const std::string& text, int pixels, sw::TColor colour) {
  // The font has to be set before measuring, and with the same name, height and bold style that
  // Label will use, or the width would belong to another font and the text would sit off centre.
  // Text wider than the bitmap gets a negative x and runs over both sides.
  sw::TCanvas& canvas = bmp.Canvas();
  canvas.Font.Name = "DejaVu Sans";
  canvas.Font.Height = -pixels;
  canvas.Font.Style = sw::fsBold;
  int width = canvas.TextWidth(text);
  Label(bmp, (bmp.Width() - width) / 2, y, text, pixels, colour);
}

// Alpha from a function of the position in pixels (0 transparent .. 1 opaque).
void SetAlpha(TSWBitmap& bmp, const std::function<double(double x, double y)>& alpha) {
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      // The clamp lets callers return a signed distance directly: radius + 0.5 - distance is
      // opaque well inside a disc, 0.5 on its rim and transparent outside, which gives a smooth
      // edge one pixel wide.
      double a = std::clamp(alpha(x + 0.5, y + 0.5), 0.0, 1.0);
      bmp.SetAlpha(x, y, static_cast<std::uint8_t>(std::lround(a * 255)));
    }
  }
}

// One-dimensional noise between random knots at the whole numbers. Knots are appended on demand,
// so the same vector must be passed for the whole of one curve, and x must not be negative because
// it becomes an index. For x = 2.5, knots 0 to 3 are made to exist and the result is the mean of
// knots 2 and 3.
double SmoothNoise(TRandom& random, std::vector<double>& knots, double x) {
  int i = static_cast<int>(x);
  while (static_cast<int>(knots.size()) <= i + 1) knots.push_back(random.Next());
  double f = x - i;
  // Smoothstep easing: its slope is zero at 0 and 1, so neighbouring segments join without a kink
  // at the knots.
  f = f * f * (3 - 2 * f);
  return knots[i] + (knots[i + 1] - knots[i]) * f;
}

// --- the pictures ----------------------------------------------------------------------------

void Sunrise(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(40, 60, 140), Rgb(255, 170, 80), v * 1.3); });
  Disc(b, b.Width() * 0.62, b.Height() * 0.7, b.Height() * 0.16, Rgb(255, 240, 170));
  // Drawn after the sun so that it hides the lower part: the disc reaches from 0.54 to 0.86 of the
  // height and the horizon swings between 0.69 and 0.79.
  Below(
      b, [&](double x) { return b.Height() * (0.74 + 0.05 * std::sin(x / 37.0)); },
      Rgb(30, 40, 30));
}

void OceanWaves(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    // The blend weight below swings by 0.35 at the top and half that at the bottom, so it stays
    // within 0..1 and the crests are not cut flat by Mix.
    double wave = std::sin(u * 18 + std::sin(v * 9) * 2 + v * 40);
    return Mix(Rgb(10, 50, 110), Rgb(90, 190, 220), 0.5 + 0.35 * wave * (1 - v * 0.5));
  });
  Box(b, 0, 0, b.Width(), b.Height() * 0.22, Rgb(200, 225, 245), 0.85);
}

void Mountains(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(150, 190, 235), Rgb(240, 230, 220), v); });
  TRandom random(7);
  const TRGB shades[] = {Rgb(120, 130, 160), Rgb(80, 95, 120), Rgb(45, 60, 70)};
  // Layers go from far to near, each lower and darker than the last and covering it.
  for (int layer = 0; layer < 3; ++layer) {
    // Fresh knots give each layer its own ridge. They are filled while Below scans the first row
    // and reused for the rows under it, which keeps the ridge the same for all of them.
    std::vector<double> knots;
    double base = b.Height() * (0.35 + 0.18 * layer);
    Below(
        b,
        [&](double x) {
          // The noise lifts the ridge by up to 60 pixels above its base. At a height of 260, layer
          // 0 has base 91 and so lies between 31 and 91. The knot spacing shrinks from 70 to 55 to
          // 40 pixels.
          return base - 60 * SmoothNoise(random, knots, x / (70.0 - layer * 15)) + 20 * layer;
        },
        shades[layer]);
  }
  Disc(b, b.Width() * 0.2, b.Height() * 0.2, 18, Rgb(255, 250, 230));
}

void NightSky(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(5, 5, 25), Rgb(30, 40, 90), v); });
  TRandom random(11);
  for (int i = 0; i < 120; ++i) {
    double r = random.Range(0.4, 1.4);
    Disc(b, random.Range(0, b.Width()), random.Range(0, b.Height()), r, Rgb(255, 255, 230),
         random.Range(0.5, 1));
  }
  Disc(b, b.Width() * 0.75, b.Height() * 0.28, 34, Rgb(250, 245, 215));
  // A disc in a dark sky tone, shifted right and up, covers part of the moon and leaves a
  // crescent; it must follow the bright disc.
  Disc(b, b.Width() * 0.75 + 14, b.Height() * 0.28 - 8, 30, Rgb(12, 14, 40));
}

void Forest(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(200, 230, 250), Rgb(160, 210, 150), v); });
  TRandom random(3);
  for (int i = 0; i < 14; ++i) {
    double cx = random.Range(0, b.Width()), base = random.Range(b.Height() * 0.55, b.Height());
    double h = random.Range(90, 180), w = h * 0.35;
    TRGB green = Mix(Rgb(20, 80, 30), Rgb(60, 130, 50), random.Next());
    // The trunk is 20 pixels high and the crown, drawn next, ends 15 above the base, so they
    // overlap by 5 and no gap shows.
    Box(b, cx - 4, base - 20, cx + 4, base, Rgb(90, 60, 30));
    Blend(b, green, 1.0, [=](double x, double y) {
      double t = (y - (base - h)) / (h - 15);  // 0 at the top, 1 at the bottom of the crown
      // The crown's half-width grows linearly with t, from 0 at the tip to w at its lower edge;
      // the other two terms cut the shape off at the top and bottom.
      return std::max({std::abs(x - cx) - w * t, (base - h) - y, y - (base - 15)});
    });
  }
}

void CitySkyline(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(250, 120, 80), Rgb(60, 30, 90), 1 - v); });
  TRandom random(5);
  double x = 0;
  // Buildings of random width are laid side by side until the right edge is passed; the last one
  // may run over it, which Blend tolerates.
  while (x < b.Width()) {
    double w = random.Range(25, 60), h = random.Range(60, b.Height() * 0.85);
    double top = b.Height() - h;
    Box(b, x, top, x + w - 3, b.Height(), Rgb(25, 25, 40));
    for (double wy = top + 8; wy < b.Height() - 10; wy += 14) {
      for (double wx = x + 5; wx < x + w - 10; wx += 10) {
        // A number is drawn for each window position, lit or not. The loop bounds keep the 4 by 6
        // windows inside the wall, which ends 3 pixels before the next building starts.
        if (random.Next() < 0.55) Box(b, wx, wy, wx + 4, wy + 6, Rgb(255, 220, 120));
      }
    }
    x += w;
  }
}

void RainbowArc(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(120, 170, 230), Rgb(220, 235, 250), v); });
  double cx = b.Width() / 2.0, cy = b.Height() * 0.95;
  for (int band = 0; band < 7; ++band) {
    double outer = b.Height() * 0.8 - band * 12;
    // Each band is 12 pixels wide and starts where the previous one ends: at a height of 300, band
    // 0 covers radii 228 to 240 and band 1 covers 216 to 228. Dividing by 7.5 ends the hues at
    // 0.8, short of wrapping back to red.
    Blend(b, Hsv(band / 7.5, 0.85, 1), 0.9, [=](double x, double y) {
      double d = std::hypot(x - cx, y - cy);
      return std::max(d - outer, outer - 12 - d);
    });
  }
  Below(
      b, [&](double) { return b.Height() * 0.85; }, Rgb(70, 140, 60));
}

void DesertDunes(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(255, 230, 170), Rgb(250, 180, 100), v); });
  // Dunes run from back to front, each covering the one behind. Adding i inside the sine shifts
  // the crests so that they do not line up.
  for (int i = 0; i < 4; ++i) {
    double base = b.Height() * (0.45 + i * 0.15);
    Below(
        b, [=](double x) { return base - 25 * std::sin(x / (50.0 + 20 * i) + i); },
        Mix(Rgb(230, 170, 90), Rgb(170, 100, 40), i / 3.0));
  }
  Disc(b, b.Width() * 0.8, b.Height() * 0.18, 22, Rgb(255, 255, 235));
}

void Aurora(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    // A bell curve around the line v = 0.35 + 0.12 * sin(9u): 1 on the line itself, and at a
    // distance of 0.1 in v the exponent is -0.49, leaving about 0.61 of the green.
    double curtain = std::exp(-std::pow((v - 0.35 - 0.12 * std::sin(u * 9)) * 7, 2));
    return Mix(Mix(Rgb(5, 10, 30), Rgb(20, 30, 60), v), Rgb(60, 255, 150), curtain);
  });
  Below(
      b, [&](double x) { return b.Height() * 0.85 + 8 * std::sin(x / 15.0); }, Rgb(10, 15, 20));
}

void Lighthouse(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(110, 160, 220), Rgb(230, 240, 250), v); });
  Below(
      b, [&](double x) { return b.Height() * 0.8 + 5 * std::sin(x / 9.0); }, Rgb(30, 80, 140));
  double cx = b.Width() / 2.0, top = b.Height() * 0.22, base = b.Height() * 0.82;
  for (int stripe = 0; stripe < 6; ++stripe) {
    double y1 = top + (base - top) * stripe / 6, y2 = top + (base - top) * (stripe + 1) / 6;
    TRGB c = stripe % 2 ? Rgb(240, 240, 240) : Rgb(200, 30, 30);
    Blend(b, c, 1.0, [=](double x, double y) {
      // The taper is computed from the whole tower, not from the stripe, so the sides run on
      // unbroken across the stripes, from a half-width of 14 at the top to 24 at the base.
      double half = 14 + 10 * (y - top) / (base - top);
      return std::max({std::abs(x - cx) - half, y1 - y, y - y2});
    });
  }
  Box(b, cx - 18, top - 28, cx + 18, top, Rgb(40, 40, 40));
  Disc(b, cx, top - 14, 10, Rgb(255, 240, 120));
}

void ColourWheel(TSWBitmap& b) {
  double c = b.Width() / 2.0, r = c - 4;
  Paint(b, [&](double u, double v) {
    double x = u * b.Width() - c, y = v * b.Height() - c;
    // atan2 covers half a turn either way, so adding 0.5 maps it to 0..1. Saturation is capped at
    // 1 because Paint also fills the corners beyond the radius, which SetAlpha then hides.
    double hue = std::atan2(y, x) / (2 * kPi) + 0.5;
    return Hsv(hue, std::min(std::hypot(x, y) / r, 1.0), 1);
  });
  SetAlpha(b, [&](double x, double y) { return r + 0.5 - std::hypot(x - c, y - c); });
}

void Checkerboard(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    bool dark = (static_cast<int>(u * 8) + static_cast<int>(v * 8)) % 2 == 1;
    return dark ? Rgb(40, 40, 40) : Rgb(235, 225, 200);
  });
}

void ConcentricRings(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    double d = std::hypot(u - 0.5, v - 0.5);
    return Hsv(d * 3, 0.7, 0.5 + 0.5 * std::cos(d * 60));
  });
}

void Plasma(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    // The three sines sum to between -3 and 3, so p / 6 + 0.5 spans exactly one turn of hue.
    double p = std::sin(u * 10) + std::sin(v * 8 + u * 3) + std::sin(std::hypot(u - 0.3, v) * 14);
    return Hsv(p / 6 + 0.5, 0.9, 0.95);
  });
}

void Mandelbrot(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    // Maps the picture to -2.2..0.8 by -1..1, a 3:2 area that matches the 360 by 240 size in
    // kSamples; another aspect ratio would stretch the shape.
    double cr = -2.2 + u * 3.0, ci = -1.0 + v * 2.0, zr = 0, zi = 0;
    int n = 0;
    while (n < 80 && zr * zr + zi * zi < 4) {
      // The new real part waits in t because the next line still needs the old zr. Points that
      // last all 80 rounds are painted black, and those that escape within the first 12 are
      // darkened.
      double t = zr * zr - zi * zi + cr;
      zi = 2 * zr * zi + ci;
      zr = t;
      ++n;
    }
    return n == 80 ? Rgb(0, 0, 0) : Hsv(0.6 + n / 40.0, 0.8, std::min(1.0, n / 12.0));
  });
}

void DiagonalStripes(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    int band = static_cast<int>(std::floor((u + v) * 6));
    return band % 2 ? Rgb(250, 200, 40) : Rgb(30, 30, 30);
  });
}

void PolkaDots(TSWBitmap& b) {
  Paint(b, [](double, double) { return Rgb(250, 90, 120); });
  for (int y = 0; y < b.Height() + 30; y += 30) {
    // Odd rows start 15 pixels further right, which staggers the dots. Both loops run 30 past the
    // edge so that dots cut by the right or bottom border are still drawn.
    for (int x = (y / 30) % 2 * 15; x < b.Width() + 30; x += 30) {
      Disc(b, x, y, 8, Rgb(255, 255, 255));
    }
  }
}

void RgbGradient(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    return Rgb(static_cast<int>(u * 255), static_cast<int>(v * 255),
               static_cast<int>((1 - u) * 255));
  });
}

void GrayRamp(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    // At a width of 256, u * 256 truncates to the column number, so the upper half shows each grey
    // once. The lower half has 16 steps, and 15 * 17 = 255 makes the last one pure white.
    int level = v < 0.5 ? static_cast<int>(u * 256) : static_cast<int>(u * 16) * 17;
    return Rgb(level, level, level);
  });
}

void TrafficLight(TSWBitmap& b) {
  Paint(b, [](double, double) { return Rgb(30, 30, 30); });
  double cx = b.Width() / 2.0, step = b.Height() / 3.4;
  const TRGB lamps[] = {Rgb(230, 30, 30), Rgb(250, 190, 20), Rgb(40, 200, 70)};
  for (int i = 0; i < 3; ++i) Disc(b, cx, step * (i + 0.7), b.Width() * 0.32, lamps[i]);
  SetAlpha(b, [&](double x, double y) {
    // A rounded rectangle: distance is measured from an inner box 12 pixels smaller on each side,
    // and points up to 12 away from it are kept, which rounds the corners with that radius. The
    // extra 0.5 in the return value centres the soft edge.
    double dx = std::max(std::abs(x - cx) - (b.Width() * 0.42 - 12), 0.0);
    double dy = std::max(std::abs(y - b.Height() / 2.0) - (b.Height() * 0.48 - 12), 0.0);
    return 12.5 - std::hypot(dx, dy);
  });
}

void Balloons(TSWBitmap& b) {
  Paint(b, [](double, double) { return Rgb(255, 255, 255); });
  TRandom random(9);
  std::vector<std::pair<double, double>> centres;
  std::vector<double> radii;
  for (int i = 0; i < 6; ++i) {
    double r = random.Range(28, 45);
    // The ranges keep the balloon at least its radius away from the left, right and top edges, so
    // it is not cut off.
    double cx = random.Range(r, b.Width() - r), cy = random.Range(r, b.Height() * 0.6);
    Box(b, cx - 0.5, cy + r, cx + 0.5, b.Height() - 5, Rgb(90, 90, 90));
    Disc(b, cx, cy, r, Hsv(i / 6.0, 0.75, 0.95));
    Disc(b, cx - r * 0.35, cy - r * 0.35, r * 0.18, Rgb(255, 255, 255), 0.6);
    // The centres and radii are kept because the transparency pass below has to rebuild the
    // outline of all balloons and their strings; colour alone could not tell a white highlight
    // from the white background.
    centres.emplace_back(cx, cy);
    radii.push_back(r);
  }
  SetAlpha(b, [&](double x, double y) {
    double a = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
      a = std::max(a, radii[i] + 0.5 - std::hypot(x - centres[i].first, y - centres[i].second));
      if (std::abs(x - centres[i].first) < 1 && y > centres[i].second) a = 1;
    }
    return a;
  });
}

void Starburst(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    double angle = std::atan2(v - 0.5, u - 0.5);
    // The turn is cut into 24 wedges. The even number matters: wedge 23 and wedge 0 meet where
    // atan2 jumps, and they still get different colours.
    bool ray = static_cast<int>(std::floor((angle + kPi) / (2 * kPi) * 24)) % 2 == 0;
    return ray ? Rgb(255, 210, 0) : Rgb(255, 120, 0);
  });
  Disc(b, b.Width() / 2.0, b.Height() / 2.0, b.Width() * 0.18, Rgb(255, 250, 220));
}

void Spiral(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    double x = u - 0.5, y = v - 0.5;
    // The angle jumps by one whole turn where atan2 wraps, but the sine below has a period of one
    // turn, so no seam shows.
    double phase = std::atan2(y, x) / (2 * kPi) + std::hypot(x, y) * 6;
    return Mix(Rgb(20, 20, 80), Rgb(120, 220, 255), 0.5 + 0.5 * std::sin(phase * 2 * kPi));
  });
}

void Mosaic(TSWBitmap& b) {
  TRandom random(13);
  const int tile = 20;
  for (int ty = 0; ty < b.Height(); ty += tile) {
    for (int tx = 0; tx < b.Width(); tx += tile) {
      Box(b, tx, ty, tx + tile, ty + tile, Hsv(random.Next(), 0.6, 0.9));
      Box(b, tx, ty, tx + tile, ty + 1, Rgb(255, 255, 255));
      Box(b, tx, ty, tx + 1, ty + tile, Rgb(255, 255, 255));
    }
  }
}

void SunsetPanorama(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(255, 140, 60), Rgb(90, 40, 110), 1 - v); });
  Disc(b, b.Width() * 0.5, b.Height() * 0.75, b.Height() * 0.3, Rgb(255, 220, 120));
  Below(
      b, [&](double x) { return b.Height() * 0.78 + 6 * std::sin(x / 25.0); }, Rgb(40, 20, 50));
}

void Tower(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(80, 150, 230), Rgb(200, 230, 255), v); });
  double cx = b.Width() / 2.0;
  Blend(b, Rgb(90, 90, 100), 1.0, [=, h = b.Height()](double x, double y) {
    // y is a double, so y / h is not an integer division. The half-width grows with the square of
    // the height fraction, from about 8 at the top to 38 at the ground.
    double half = 8 + 30 * (y / h) * (y / h);
    return std::max({std::abs(x - cx) - half, 30 - y, y - h});
  });
  Box(b, cx - 0.8, 5, cx + 0.8, 30, Rgb(60, 60, 60));
  Disc(b, cx, 5, 3, Rgb(255, 40, 40));
}

void TinyIcon(TSWBitmap& b) {
  Paint(b, [](double u, double v) { return Mix(Rgb(0, 120, 255), Rgb(0, 220, 160), (u + v) / 2); });
  SetAlpha(b, [&](double x, double y) {
    return b.Width() / 2.0 + 0.5 - std::hypot(x - b.Width() / 2.0, y - b.Height() / 2.0);
  });
}

void TinySquare(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    return (static_cast<int>(u * 2) + static_cast<int>(v * 2)) % 2 ? Rgb(220, 0, 0)
                                                                   : Rgb(0, 0, 220);
  });
}

void HelloLabel(TSWBitmap& b) {
  Paint(b, [](double u, double) { return Mix(Rgb(255, 80, 0), Rgb(180, 0, 200), u); });
  // The gradient shows through the letters only.
  TSWBitmap letters(b.Width(), b.Height(), sw::clBlack);
  // White text on black acts as a mask the same size as the picture: the grey of the smoothed
  // letter edges becomes partial opacity. Any one channel would do, and green is read below; the
  // casts there turn a pixel centre such as 7.5 back into index 7.
  CentredLabel(letters, b.Height() / 2 - 30, "Hello!", 56, sw::clWhite);
  SetAlpha(b, [&](double x, double y) {
    return letters.Pixels(static_cast<int>(x), static_cast<int>(y)).g / 255.0;
  });
}

void Numbers(TSWBitmap& b) {
  Paint(b, [](double, double v) { return Mix(Rgb(250, 250, 240), Rgb(220, 220, 200), v); });
  CentredLabel(b, 20, "0123456789", 40, 0x202020);
  // These colours are in TColor order, 0xBBGGRR: 0x803000 is a dark blue (blue 128, green 48) and
  // 0x006030 on the next line a dark green.
  CentredLabel(b, 80, "abcdefghij", 32, 0x803000);
  CentredLabel(b, 130, "ABCDEFGHIJ", 32, 0x006030);
}

void TestCard(TSWBitmap& b) {
  const TRGB bars[] = {Rgb(192, 192, 192), Rgb(192, 192, 0), Rgb(0, 192, 192), Rgb(0, 192, 0),
                       Rgb(192, 0, 192),   Rgb(192, 0, 0),   Rgb(0, 0, 192)};
  Paint(b, [&](double u, double v) {
    if (v > 0.75) return Mix(Rgb(0, 0, 0), Rgb(255, 255, 255), u);
    return bars[std::min(static_cast<int>(u * 7), 6)];
  });
  Box(b, b.Width() * 0.2, b.Height() * 0.3, b.Width() * 0.8, b.Height() * 0.5, Rgb(0, 0, 0), 0.8);
  CentredLabel(b, static_cast<int>(b.Height() * 0.32), "TEST CARD", 26, sw::clWhite);
}

void ColourBars(TSWBitmap& b) {
  Paint(b, [](double u, double) { return Hsv(std::floor(u * 12) / 12, 1, 1); });
}

void GrayNoise(TSWBitmap& b) {
  TRandom random(17);
  std::vector<double> kx, ky;
  Paint(b, [&](double u, double v) {
    // One profile runs across and one down, both kept for the whole picture. The knots and the
    // grain added below share one generator, so the result depends on the order in which Paint
    // visits pixels. n stays below 1, so the level stays below 255 and nothing is clipped.
    double n = 0.6 * SmoothNoise(random, kx, u * 12) + 0.4 * SmoothNoise(random, ky, v * 9);
    int level = static_cast<int>(n * 200 + random.Range(0, 55));
    return Rgb(level, level, level);
  });
}

void RadialGlow(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    return Mix(Rgb(255, 255, 200), Rgb(255, 120, 0), std::hypot(u - 0.5, v - 0.5) * 2);
  });
  double c = b.Width() / 2.0;
  // Opacity falls evenly from the centre to zero at distance c; in the corners the value is
  // negative and is clamped to transparent.
  SetAlpha(b, [&](double x, double y) { return 1 - std::hypot(x - c, y - c) / c; });
}

void VennCircles(TSWBitmap& b) {
  Paint(b, [](double, double) { return Rgb(0, 0, 0); });
  double cx = b.Width() / 2.0, cy = b.Height() / 2.0, r = b.Height() * 0.3;
  struct C {
    double x, y;
  } centres[] = {{cx - r * 0.5, cy - r * 0.3}, {cx + r * 0.5, cy - r * 0.3}, {cx, cy + r * 0.5}};
  // Written pixel by pixel because the circles must add up like light, whereas Blend would let the
  // last one cover the others. Each circle drives one channel, so the first two overlap in yellow
  // and all three in white.
  for (int y = 0; y < b.Height(); ++y) {
    TRGB* row = Row(b, y);
    for (int x = 0; x < b.Width(); ++x) {
      int channel[3] = {0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        double cover =
            std::clamp(r + 0.5 - std::hypot(x - centres[i].x, y - centres[i].y), 0.0, 1.0);
        channel[i] = static_cast<int>(cover * 255);
      }
      row[x] = Rgb(channel[0], channel[1], channel[2]);
    }
  }
  SetAlpha(b, [&](double x, double y) {
    double a = 0;
    for (const C& c : centres) a = std::max(a, r + 0.5 - std::hypot(x - c.x, y - c.y));
    return a;
  });
}

void Honeycomb(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    double x = u * 12, y = v * 9 * 1.1547;
    double row = std::floor(y);
    double col = std::floor(x + (static_cast<int>(row) % 2) * 0.5);
    // Odd rows are shifted by half a cell, both here and in col, so fx and fy are offsets from the
    // cell's centre. The larger one decides between border and filling.
    double fx = x + (static_cast<int>(row) % 2) * 0.5 - col - 0.5, fy = y - row - 0.5;
    double edge = std::max(std::abs(fx), std::abs(fy) * 1.15);
    return edge > 0.45 ? Rgb(120, 70, 0) : Mix(Rgb(255, 200, 40), Rgb(230, 150, 0), edge * 2);
  });
}

void BrickWall(TSWBitmap& b) {
  TRandom random(19);
  Paint(b, [](double, double) { return Rgb(200, 195, 185); });
  const int h = 20, w = 44;
  for (int row = 0; row * h < b.Height(); ++row) {
    // Odd rows start at -22, half a brick to the left of the picture, so the joints are staggered
    // and the left edge is still covered. The 2-pixel inset on each side of a brick leaves 4
    // pixels of mortar between neighbours.
    for (int x = -(row % 2) * w / 2; x < b.Width(); x += w) {
      TRGB brick = Mix(Rgb(160, 60, 40), Rgb(200, 90, 60), random.Next());
      Box(b, x + 2, row * h + 2, x + w - 2, row * h + h - 2, brick);
    }
  }
}

void Maze(TSWBitmap& b) {
  TRandom random(23);
  Paint(b, [](double, double) { return Rgb(250, 250, 250); });
  const int cell = 16;
  for (int y = 0; y < b.Height(); y += cell) {
    for (int x = 0; x < b.Width(); x += cell) {
      if (random.Next() < 0.5) {
        Blend(b, Rgb(20, 20, 120), 1.0, [=](double px, double py) {
          // Distance to the cell's falling diagonal, where dividing by the square root of 2 makes
          // it perpendicular and 1.5 is half the line's width. Adding 100 outside the cell pushes
          // the distance far beyond the edge, so the stroke ends at the cell's border. The other
          // branch does the same for the rising diagonal.
          return std::abs((px - x) - (py - y)) / 1.4142 - 1.5 +
                 (px < x || px > x + cell || py < y || py > y + cell ? 100 : 0);
        });
      } else {
        Blend(b, Rgb(20, 20, 120), 1.0, [=](double px, double py) {
          return std::abs((px - x) + (py - y) - cell) / 1.4142 - 1.5 +
                 (px < x || px > x + cell || py < y || py > y + cell ? 100 : 0);
        });
      }
    }
  }
}

void ClockFace(TSWBitmap& b) {
  double c = b.Width() / 2.0, r = c - 6;
  Paint(b, [](double, double) { return Rgb(250, 250, 245); });
  Blend(b, Rgb(40, 40, 40), 1.0,
        [=](double x, double y) { return std::abs(std::hypot(x - c, y - c) - r + 3) - 3; });
  for (int hour = 0; hour < 12; ++hour) {
    double a = hour * kPi / 6;
    // Sine for x and minus cosine for y put hour 0 at the top and run clockwise, since y grows
    // downwards. Hours divisible by 3 get the larger dot.
    Disc(b, c + std::sin(a) * (r - 16), c - std::cos(a) * (r - 16), hour % 3 ? 3 : 6,
         Rgb(40, 40, 40));
  }
  auto hand = [&](double angle, double length, double width, TRGB colour) {
    double dx = std::sin(angle), dy = -std::cos(angle);
    Blend(b, colour, 1.0, [=](double x, double y) {
      // Rotates the point into the hand's own axes. The hand reaches from 8 pixels behind the
      // centre to length in front of it, and width is half its thickness.
      double along = (x - c) * dx + (y - c) * dy, across = (x - c) * dy - (y - c) * dx;
      return std::max(std::abs(across) - width, std::max(-along - 8, along - length));
    });
  };
  hand(10.2 * kPi / 6, r * 0.5, 4, Rgb(30, 30, 30));
  hand(2 * kPi * 0.16, r * 0.8, 2.5, Rgb(30, 30, 30));
  hand(2 * kPi * 0.55, r * 0.85, 1, Rgb(200, 20, 20));
  SetAlpha(b, [&](double x, double y) { return r + 0.5 - std::hypot(x - c, y - c); });
}

void LongName(TSWBitmap& b) {
  Paint(b,
        [](double u, double v) { return Mix(Rgb(60, 180, 120), Rgb(20, 60, 120), u * v + 0.2); });
  CentredLabel(b, b.Height() / 2 - 20, "a long name", 30, sw::clWhite);
}

void Ripple(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    double d = std::hypot(u - 0.3, v - 0.4) * 40;
    return Mix(Rgb(0, 60, 90), Rgb(160, 230, 255), 0.5 + 0.5 * std::cos(d) / (1 + d * 0.08));
  });
}

void Flag(TSWBitmap& b) {
  Paint(b, [](double u, double v) {
    double wave = v + 0.05 * std::sin(u * 9);
    // The sine shifts the stripe borders by up to 0.05 of the height, 6 pixels in a picture 120
    // high.
    return wave < 0.33 ? Rgb(0, 90, 170) : wave < 0.66 ? Rgb(255, 255, 255) : Rgb(210, 30, 40);
  });
}

void PhotoNamedDat(TSWBitmap& b) {
  Paint(b, [](double u, double v) { return Hsv(0.08 + u * 0.1, 0.5 + v * 0.4, 0.95 - v * 0.3); });
  CentredLabel(b, b.Height() / 2 - 14, "JPEG in a .dat", 22, 0x202020);
}

// --- the list ----------------------------------------------------------------------------

struct TSample {
  // The extension also picks the file format when Save writes the picture, except for .dat.
  const char* Name;
  int Width;
  int Height;
  // Must be true for a picture whose Draw calls SetAlpha, because Save then sets up the alpha
  // channel beforehand.
  bool Alpha;
  void (*Draw)(TSWBitmap&);
};

// The order is free, as the pictures share no state, but some sizes are not: ColourWheel,
// ClockFace and RadialGlow use half the width as the centre in both directions and need a square.
const TSample kSamples[] = {
    {"aurora.jpg", 400, 300, false, Aurora},
    {"balloons.png", 300, 300, true, Balloons},
    {"brick_wall.jpg", 360, 240, false, BrickWall},
    {"checkerboard.png", 240, 240, false, Checkerboard},
    {"city_skyline.jpg", 480, 240, false, CitySkyline},
    {"clock_face.png", 240, 240, true, ClockFace},
    {"colour_bars.bmp", 192, 96, false, ColourBars},
    {"colour_wheel.png", 256, 256, true, ColourWheel},
    {"concentric_rings.jpg", 300, 300, false, ConcentricRings},
    {"desert_dunes.jpg", 400, 250, false, DesertDunes},
    {"diagonal_stripes.bmp", 160, 120, false, DiagonalStripes},
    {"flag.bmp", 180, 120, false, Flag},
    {"forest.jpg", 300, 400, false, Forest},
    {"gray_noise.png", 200, 150, false, GrayNoise},
    {"gray_ramp.bmp", 256, 64, false, GrayRamp},
    {"hello_label.png", 300, 120, true, HelloLabel},
    {"honeycomb.jpg", 320, 240, false, Honeycomb},
    {"lighthouse.jpg", 240, 360, false, Lighthouse},
    {"mandelbrot.jpg", 360, 240, false, Mandelbrot},
    {"maze.png", 256, 192, false, Maze},
    {"mosaic.bmp", 160, 160, false, Mosaic},
    {"mountains.jpg", 400, 260, false, Mountains},
    {"night_sky.jpg", 400, 300, false, NightSky},
    {"numbers.jpg", 320, 180, false, Numbers},
    {"ocean_waves.jpg", 400, 300, false, OceanWaves},
    {"photo_with_wrong_extension.dat", 240, 180, false, PhotoNamedDat},
    {"plasma.jpg", 320, 240, false, Plasma},
    {"polka_dots.png", 300, 200, false, PolkaDots},
    {"radial_glow.png", 200, 200, true, RadialGlow},
    {"rainbow_arc.jpg", 400, 300, false, RainbowArc},
    {"rgb_gradient.bmp", 192, 128, false, RgbGradient},
    {"ripple.jpg", 320, 240, false, Ripple},
    {"spiral.jpg", 300, 300, false, Spiral},
    {"starburst.jpg", 300, 300, false, Starburst},
    {"sunrise.jpg", 400, 300, false, Sunrise},
    {"sunset_panorama.jpg", 640, 160, false, SunsetPanorama},
    {"test_card.jpg", 320, 240, false, TestCard},
    {"tiny_icon.png", 16, 16, true, TinyIcon},
    {"tiny_square.bmp", 8, 8, false, TinySquare},
    {"tower.jpg", 120, 400, false, Tower},
    {"traffic_light.png", 120, 300, true, TrafficLight},
    {"venn_circles.png", 300, 240, true, VennCircles},
    {"very_long_file_name_that_does_not_fit_under_its_picture.jpg", 320, 200, false, LongName},
};

constexpr const char* kNotes =
    "The pictures of this folder were drawn by sw_make_samples (samples/tool).\n"
    "This text file is not a picture: 'sheetwright-cli sheet samples' leaves it out,\n"
    "'sheetwright-cli sheet samples --all-files' shows it as a placeholder cell.\n";

void Save(const TSample& sample, const std::filesystem::path& folder) {
  TSWBitmap bitmap(sample.Width, sample.Height, sw::clWhite);
  // Called for its effect only, and before Draw, which writes into the channel.
  if (sample.Alpha) bitmap.AlphaChannel();
  sample.Draw(bitmap);
  sw::TImageIO io(bitmap);
  io.Params().JPEG_Quality = 85;
  std::string path = (folder / sample.Name).string();
  // The .dat picture is a JPEG whose extension does not say so.
  io.SaveToFile(path, std::string_view(sample.Name).ends_with(".dat") ? sw::ioJPEG : -1);
  // A failed save is read from this flag after the call. Turning it into an exception makes main
  // stop at the first picture that cannot be written; those saved earlier stay in the folder.
  if (io.Aborting()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sw_make_samples FOLDER\n");
    return 2;
  }
  try {
    // Has to come before the first Save, which needs the codecs to write its file.
    sw::RegisterCodecs();
    std::filesystem::path folder = argv[1];
    // Creates missing parent folders as well and accepts a folder that already exists, so the tool
    // can be run again over its own output.
    std::filesystem::create_directories(folder);
    for (const TSample& sample : kSamples) Save(sample, folder);
    std::ofstream(folder / "notes.txt") << kNotes;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sw_make_samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
