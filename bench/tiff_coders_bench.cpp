// Our TIFF strip coders beside libtiff's on the same strips: a 12-megapixel RGB page (4000 x
// 3000, 8 bits) written by libtiff with LZW + predictor 2, Deflate + predictor 2 and PackBits
// in strips of 44 rows, and a 300-dpi A4 page (2480 x 3508) of text-like strokes in G4. Each
// decode reads every strip: libtiff with TIFFReadEncodedStrip, ours with the chunk decoder on
// the raw bytes of the same strips. LZW writing: libtiff's TIFFWriteEncodedStrip into a file
// against our encoder into memory. Best of a few runs, one thread.
//
// Usage: tiff_coders_bench [FOLDER]   (scratch files; default the system's temporary folder)

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "codecs/tiff/tiff_chunk_coder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sw::bench::BestMs;

constexpr int kRepeats = 5;

struct TPage {
  int Width, Height, Samples, Bits;
  Bytes Pixels;
  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(Width) * Samples * Bits + 7) / 8;
  }
};

// Smooth colour fields with sensor-like noise and a few flat areas, as a scan or photograph.
TPage PhotoPage() {
  TPage page{4000, 3000, 3, 8, {}};
  page.Pixels.resize(page.RowBytes() * page.Height);
  std::mt19937 rng(1);
  for (int y = 0; y < page.Height; ++y) {
    std::uint8_t* row = page.Pixels.data() + page.RowBytes() * y;
    for (int x = 0; x < page.Width; ++x) {
      const bool flat = (x / 500 + y / 500) % 4 == 0;
      for (int s = 0; s < 3; ++s) {
        const int base = (x * (s + 1) / 23 + y * (3 - s) / 17) & 0xFF;
        row[3 * x + s] = static_cast<std::uint8_t>(flat ? 240 : base + static_cast<int>(rng() % 5));
      }
    }
  }
  return page;
}

// Lines of "words" of small strokes, margins and gaps between paragraphs, 1 = black.
TPage TextPage() {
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

struct TCase {
  const char* Name;
  int Compression, Predictor, RowsPerStrip;
  const TPage* Page;
  bool LibtiffOnZlib = false;  // libtiff inflates with libdeflate unless told otherwise
};

void WriteWithLibtiff(const std::string& path, const TCase& c) {
  const TPage& p = *c.Page;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.Bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.Samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.Samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.Compression);
  if (c.Predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, c.Predictor);
  if (c.Compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.RowsPerStrip);
  for (int y = 0, s = 0; y < p.Height; y += c.RowsPerStrip, ++s) {
    const int rows = std::min(c.RowsPerStrip, p.Height - y);
    TIFFWriteEncodedStrip(tif, s, const_cast<std::uint8_t*>(p.Pixels.data() + p.RowBytes() * y),
                          static_cast<tmsize_t>(p.RowBytes() * rows));
  }
  TIFFClose(tif);
}

void Decode(const TCase& c, const std::string& path) {
  const TPage& p = *c.Page;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (c.LibtiffOnZlib) TIFFSetField(tif, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
  const int strips = static_cast<int>(TIFFNumberOfStrips(tif));
  std::vector<Bytes> raw(strips);
  for (int s = 0; s < strips; ++s) {
    raw[s].resize(TIFFRawStripSize(tif, s));
    TIFFReadRawStrip(tif, s, raw[s].data(), static_cast<tmsize_t>(raw[s].size()));
  }
  Bytes theirs(p.Pixels.size()), ours(p.Pixels.size());
  const double libtiffMs = BestMs(
      [&] {
        for (int s = 0; s < strips; ++s) {
          TIFFReadEncodedStrip(tif, s, theirs.data() + p.RowBytes() * c.RowsPerStrip * s, -1);
        }
      },
      kRepeats);
  const double oursMs = BestMs(
      [&] {
        for (int s = 0; s < strips; ++s) {
          sw::TTIFFChunkCoding coding;
          coding.Compression = c.Compression;
          coding.Predictor = c.Predictor;
          coding.T4Options = c.Compression == COMPRESSION_CCITTFAX3 ? 1 : 0;
          coding.BitsPerSample = p.Bits;
          coding.SamplesPerPixel = p.Samples;
          coding.Width = p.Width;
          coding.RowBytes = p.RowBytes();
          coding.Rows = std::min(c.RowsPerStrip, p.Height - c.RowsPerStrip * s);
          auto decoder = sw::MakeTIFFChunkDecoder(coding, raw[s]);
          std::uint8_t* out = ours.data() + p.RowBytes() * c.RowsPerStrip * s;
          for (int y = 0; y < coding.Rows; ++y) {
            decoder->NextRow(std::span(out + p.RowBytes() * y, p.RowBytes()));
          }
        }
      },
      kRepeats);
  TIFFClose(tif);
  std::size_t compressed = 0;
  for (const Bytes& r : raw) compressed += r.size();
  std::printf("%-22s decode  ours %8.1f ms  libtiff %8.1f ms  ratio %.2f  %s  (%zu -> %zu bytes)\n",
              c.Name, oursMs, libtiffMs, oursMs / libtiffMs,
              ours == p.Pixels && theirs == p.Pixels ? "same pixels" : "PIXELS DIFFER", compressed,
              p.Pixels.size());
}

void EncodeLZW(const TCase& c, const std::string& path) {
  const TPage& p = *c.Page;
  const double libtiffMs = BestMs([&] { WriteWithLibtiff(path, c); }, kRepeats);
  std::vector<Bytes> strips((p.Height + c.RowsPerStrip - 1) / c.RowsPerStrip);
  const double oursMs = BestMs(
      [&] {
        for (std::size_t s = 0; s < strips.size(); ++s) {
          sw::TTIFFChunkCoding coding;
          coding.Compression = c.Compression;
          coding.Predictor = c.Predictor;
          coding.BitsPerSample = p.Bits;
          coding.SamplesPerPixel = p.Samples;
          coding.Width = p.Width;
          coding.RowBytes = p.RowBytes();
          coding.Rows = std::min(c.RowsPerStrip, p.Height - c.RowsPerStrip * static_cast<int>(s));
          strips[s].clear();
          auto encoder = sw::MakeTIFFChunkEncoder(coding, strips[s]);
          const std::uint8_t* in = p.Pixels.data() + p.RowBytes() * c.RowsPerStrip * s;
          for (int y = 0; y < coding.Rows; ++y) {
            encoder->AddRow(std::span(in + p.RowBytes() * y, p.RowBytes()));
          }
          encoder->Finish();
        }
      },
      kRepeats);
  std::size_t ourSize = 0;
  for (const Bytes& s : strips) ourSize += s.size();
  std::printf(
      "%-22s encode  ours %8.1f ms  libtiff %8.1f ms  ratio %.2f  (ours %zu bytes, libtiff file "
      "%ju)\n",
      c.Name, oursMs, libtiffMs, oursMs / libtiffMs, ourSize,
      static_cast<std::uintmax_t>(fs::file_size(path)));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  TIFFSetWarningHandler(nullptr);
  const TPage photo = PhotoPage();
  const TPage text = TextPage();
  const TCase cases[] = {
      {"LZW + predictor 2", COMPRESSION_LZW, 2, 44, &photo},
      {"LZW", COMPRESSION_LZW, 1, 44, &photo},
      {"Deflate + predictor 2", COMPRESSION_ADOBE_DEFLATE, 2, 44, &photo},
      {"  libtiff on zlib", COMPRESSION_ADOBE_DEFLATE, 2, 44, &photo, true},
      {"PackBits", COMPRESSION_PACKBITS, 1, 44, &photo},
      {"G4 A4 300 dpi", COMPRESSION_CCITTFAX4, 1, 3508, &text},
      {"G3 2-D A4 300 dpi", COMPRESSION_CCITTFAX3, 1, 3508, &text},
  };
  const std::string path =
      (folder / ("tiff_coders_bench_" + std::to_string(::getpid()) + ".tif")).string();
  for (const TCase& c : cases) {
    WriteWithLibtiff(path, c);
    Decode(c, path);
  }
  EncodeLZW(cases[0], path);
  EncodeLZW(cases[1], path);
  fs::remove(path);
  return 0;
}
