/*
 * Carries a picture from a bitmap through a PostScript file and back to pixels that can be
 * compared. The pattern functions make repeatable source bitmaps, RenderPages has Ghostscript turn
 * each page into a PNG, and PixelsOf brings source and rendering into the same TPixels form.
 * FirstDifference then judges lossless pages exactly, and PSNR judges lossy ones by their mean
 * error. RenderPages loads its PNG files through TImageIO, and the PSWriter tests register the
 * codecs before they use it.
 */
#pragma once
// PostScript tests: documents written to memory or files, rendered back by Ghostscript at a
// chosen resolution and page size, and the rendered pages compared with the source pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/ps/ps_codec.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw::pstest {

struct TRGB8 {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRGB8&, const TRGB8&) = default;
};

// Pixels in rows from the top.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<TRGB8> Data;
  TRGB8 At(int x, int y) const { return Data[static_cast<std::size_t>(y) * Width + x]; }
};

// Knows two layouts: sw1g, and 24-bit for everything else. A bitmap in another format, such as
// sw8g, has to be converted to sw24RGB first, or its rows are read as three bytes per pixel.
inline TPixels PixelsOf(const TSWBitmap& bitmap) {
  TPixels p{bitmap.Width(), bitmap.Height(), {}};
  p.Data.reserve(static_cast<std::size_t>(p.Width) * p.Height);
  for (int y = 0; y < p.Height; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < p.Width; ++x) {
      if (bitmap.PixelFormat() == sw1g) {
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5. A
        // set bit is white.
        const std::uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        p.Data.push_back({v, v, v});
      } else {
        // Rows store blue, green, red, so the offsets run backwards to fill R, G, B.
        p.Data.push_back(
            {row[3 * std::size_t(x) + 2], row[3 * std::size_t(x) + 1], row[3 * std::size_t(x)]});
      }
    }
  }
  return p;
}

inline std::string ReadText(const std::string& path) {
  // Binary mode keeps every CR LF as it is in the file, which the tests on line ends and byte
  // counts rely on. A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool HasGhostscript() {
  return std::system("command -v gs >/dev/null 2>&1") == 0;
}

inline int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// Whether Ghostscript reads the whole document without an error.
inline bool GhostscriptAccepts(const std::string& ps) {
  // The nullpage device runs the whole program but draws nothing, so only the exit status matters.
  // The path stands in single quotes and must not contain one itself.
  return Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + ps + "' >/dev/null 2>&1") ==
         0;
}

// Every page of ps rendered at dpi on a page of widthPt x heightPt points, without
// anti-aliasing.
inline std::vector<TPixels> RenderPages(const std::string& ps, int dpi, int widthPt, int heightPt,
                                        const test::TTempDir& dir) {
  // Ghostscript replaces %03d with the page number, counting from 1; the loop below builds the
  // same names.
  const std::string pattern = dir.File("render-%03d.png");
  // -dFIXEDMEDIA holds the page at the given size even when the document asks for another, so
  // pages of different paper come out equally large.
  const std::string command =
      "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r" + std::to_string(dpi) +
      " -dDEVICEWIDTHPOINTS=" + std::to_string(widthPt) +
      " -dDEVICEHEIGHTPOINTS=" + std::to_string(heightPt) +
      " -dFIXEDMEDIA -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -sOutputFile='" + pattern + "' '" +
      ps + "' >/dev/null 2>&1";
  std::vector<TPixels> pages;
  // A failed run gives an empty list, so callers check the number of pages before they index it.
  if (Shell(command) != 0) return pages;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "render-%03d.png", n);
    const std::string path = dir.File(name);
    if (!std::filesystem::exists(path)) break;
    TImageIO io;
    if (!io.LoadFromFile(path, ioPNG)) break;
    pages.push_back(PixelsOf(*io.SWBitmap()));
    // Removed so that a later call with the same directory and fewer pages does not pick up this
    // one's leftovers.
    std::filesystem::remove(path);
  }
  return pages;
}

// The first pixel where a differs from b (the part of b at the top left), or empty.
inline std::string FirstDifference(const TPixels& a, const TPixels& b) {
  // Only a rendering smaller than the source fails here; a larger one is allowed and its surplus
  // is ignored.
  if (b.Width < a.Width || b.Height < a.Height)
    return "rendered " + std::to_string(b.Width) + "x" + std::to_string(b.Height) + " for " +
           std::to_string(a.Width) + "x" + std::to_string(a.Height);
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x)
      if (!(a.At(x, y) == b.At(x, y))) {
        const TRGB8 p = a.At(x, y), q = b.At(x, y);
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.R) +
               "/" + std::to_string(p.G) + "/" + std::to_string(p.B) + " became " +
               std::to_string(q.R) + "/" + std::to_string(q.G) + "/" + std::to_string(q.B);
      }
  return {};
}

// Peak signal-to-noise ratio in decibels over all three channels. The rendering b must be at least
// as large as a, and a must not be empty, since its size is the divisor.
inline double PSNR(const TPixels& a, const TPixels& b) {
  double sum = 0;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x) {
      const TRGB8 p = a.At(x, y), q = b.At(x, y);
      // The subtraction is done in int, so a darker result gives a negative difference and does
      // not wrap.
      for (int d : {p.R - q.R, p.G - q.G, p.B - q.B}) sum += double(d) * d;
    }
  const double mse = sum / (3.0 * a.Width * a.Height);
  // Identical pictures would divide by zero; 99 stands for a perfect match.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A picture with edges, gradients and noise in every channel.
inline TSWBitmap ColourPattern(int w, int h) {
  TSWBitmap b(w, h, sw24RGB);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Every third 8 x 8 block along rows and columns is one flat colour, which gives long runs
      // and hard edges beside the varied blocks.
      const bool flat = (x / 8 + y / 8) % 3 == 0;
      // The noise comes from the high bits of the generator, as its low bits repeat after short
      // periods. The cast wraps modulo 256, so x = 37 gives 259 and starts again at 3, a sharp
      // edge.
      row[3 * std::size_t(x)] = static_cast<std::uint8_t>(flat ? 40 : (x * 7 + (seed >> 24) % 8));
      row[3 * std::size_t(x) + 1] = static_cast<std::uint8_t>(flat ? 200 : (y * 5 + x));
      row[3 * std::size_t(x) + 2] = static_cast<std::uint8_t>(flat ? 90 : (x ^ y) * 3);
    }
  }
  return b;
}

inline TSWBitmap BilevelPattern(int w, int h) {
  TSWBitmap b(w, h, sw1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixels_ie1g(x, y, (x * 3 + y * y) % 7 < 4 || x / 16 == y / 16);
  return b;
}

// A smooth picture, the kind JPEG is for.
inline TSWBitmap PhotoLike(int w, int h) {
  TSWBitmap b(w, h, sw24RGB);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      // The sine stays within 28 to 228, and u and v stay below 1, so no channel wraps and the
      // picture keeps free of sudden edges.
      row[3 * std::size_t(x)] = static_cast<std::uint8_t>(128 + 100 * std::sin(6 * u + 2 * v));
      row[3 * std::size_t(x) + 1] = static_cast<std::uint8_t>(255 * v);
      row[3 * std::size_t(x) + 2] = static_cast<std::uint8_t>(255 * u * (1 - v));
    }
  }
  return b;
}

}  // namespace sw::pstest
