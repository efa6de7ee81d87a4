// Our TIFF strip coders beside libtiff's on the same strips: a 12-megapixel RGB page (4000 x
// 3000, 8 bits) written by libtiff with LZW (with and without predictor 2), Deflate + predictor
// 2, PackBits and JPEG (YCbCr 2x2) in strips, and a 300-dpi A4 page (2480 x 3508) of text-like
// strokes in G4 and G3 2-D. Each decode reads every strip: libtiff with TIFFReadEncodedStrip,
// ours with the chunk decoder (JPEG: the JPEG strip decoder) on the raw bytes of the same strips.
// LZW writing: libtiff's TIFFWriteEncodedStrip into a file against our encoder into memory.
//
// The machine may be busy: after a warm-up run of each side the two sides alternate (each goes
// first every other round) for a number of rounds, and the figures are the medians of the
// times and of the per-round ratios, with the ratios' range and the load average beside them.
//
// Usage: tiff_coders_bench [FOLDER [ROUNDS]]   (scratch files; default the temporary folder, 11)

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/tiff_pages.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/tiff/tiff_chunk_coder.h"
#include "codecs/tiff/tiff_jpeg.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sw::bench::PhotoPage;
using sw::bench::TextPage;
using sw::bench::TPage;

int gRounds = 11;

template <typename F>
double TimeMs(F&& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TTiming {
  double OursMs, TheirsMs, Ratio, RatioLow, RatioHigh;
};

// Interleaved rounds, so that a load that comes and goes falls on both sides alike.
template <typename A, typename B>
TTiming Compare(A&& ours, B&& theirs) {
  ours();
  theirs();
  std::vector<double> o, t, r;
  for (int round = 0; round < gRounds; ++round) {
    double a, b;
    if (round % 2 == 0) {
      a = TimeMs(ours);
      b = TimeMs(theirs);
    } else {
      b = TimeMs(theirs);
      a = TimeMs(ours);
    }
    o.push_back(a);
    t.push_back(b);
    r.push_back(a / b);
  }
  return {Median(o), Median(t), Median(r), *std::min_element(r.begin(), r.end()),
          *std::max_element(r.begin(), r.end())};
}

void PrintTiming(const char* name, const char* what, const TTiming& t, const std::string& note) {
  std::printf("%-22s %s  ours %7.1f ms  libtiff %7.1f ms  ratio %.2f (%.2f-%.2f)  %s\n", name, what,
              t.OursMs, t.TheirsMs, t.Ratio, t.RatioLow, t.RatioHigh, note.c_str());
}

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f (%ld cores)\n", when, load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
  }
}

struct TCase {
  const char* Name;
  int Compression, Predictor, RowsPerStrip;
  const TPage* Page;
  bool LibtiffOnZlib = false;  // libtiff inflates with libdeflate unless told otherwise
};

TIFF* CreateWithTags(const std::string& path, const TCase& c) {
  const TPage& p = *c.Page;
  const bool jpeg = c.Compression == COMPRESSION_JPEG;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.Bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.Samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               jpeg             ? PHOTOMETRIC_YCBCR
               : p.Samples == 3 ? PHOTOMETRIC_RGB
                                : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.Compression);
  if (jpeg) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (c.Predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, c.Predictor);
  if (c.Compression == COMPRESSION_CCITTFAX3) {
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.RowsPerStrip);
  return tif;
}

void WriteWithLibtiff(const std::string& path, const TCase& c) {
  const TPage& p = *c.Page;
  TIFF* tif = CreateWithTags(path, c);
  for (int y = 0, s = 0; y < p.Height; y += c.RowsPerStrip, ++s) {
    const int rows = std::min(c.RowsPerStrip, p.Height - y);
    TIFFWriteEncodedStrip(tif, s, const_cast<std::uint8_t*>(p.Pixels.data() + p.RowBytes() * y),
                          static_cast<tmsize_t>(p.RowBytes() * rows));
  }
  TIFFClose(tif);
}

// Our rows of every strip into `ours`, in the file's sample order.
void DecodeOurs(const TCase& c, const std::vector<Bytes>& raw, Bytes& ours) {
  const TPage& p = *c.Page;
  for (std::size_t s = 0; s < raw.size(); ++s) {
    sw::TTIFFChunkCoding coding;
    coding.Compression = c.Compression;
    coding.Predictor = c.Predictor;
    coding.T4Options = c.Compression == COMPRESSION_CCITTFAX3 ? 1 : 0;
    coding.BitsPerSample = p.Bits;
    coding.SamplesPerPixel = p.Samples;
    coding.Width = p.Width;
    coding.RowBytes = p.RowBytes();
    coding.Rows = std::min(c.RowsPerStrip, p.Height - c.RowsPerStrip * static_cast<int>(s));
    auto decoder = sw::MakeTIFFChunkDecoder(coding, raw[s]);
    std::uint8_t* out = ours.data() + p.RowBytes() * c.RowsPerStrip * s;
    for (int y = 0; y < coding.Rows; ++y) {
      decoder->NextRow(std::span(out + p.RowBytes() * y, p.RowBytes()));
    }
  }
}

// The JPEG strip decoder gives a bitmap per strip (blue first); its rows are copied into the
// page as the reader does. False when a strip does not decode.
bool DecodeOursJPEG(const TCase& c, const std::vector<Bytes>& raw, const Bytes& tables,
                    Bytes& ours) {
  const TPage& p = *c.Page;
  for (std::size_t s = 0; s < raw.size(); ++s) {
    sw::TSWBitmap strip;
    sw::TSWIOError err;
    if (!sw::DecodeTIFFJPEGChunk(raw[s], tables, PHOTOMETRIC_YCBCR, strip, err)) return false;
    const int rows = std::min(strip.Height(), p.Height - c.RowsPerStrip * static_cast<int>(s));
    std::uint8_t* out = ours.data() + p.RowBytes() * c.RowsPerStrip * s;
    const std::size_t n = std::min<std::size_t>(p.RowBytes(), std::size_t{3} * strip.Width());
    for (int y = 0; y < rows; ++y) std::memcpy(out + p.RowBytes() * y, strip.ScanLine(y), n);
  }
  return true;
}

int LargestDifference(const Bytes& bgr, const Bytes& rgb) {
  int most = 0;
  for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
    for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(bgr[i + 2 - k] - rgb[i + k]));
  }
  return most;
}

void Decode(const TCase& c, const std::string& path) {
  const TPage& p = *c.Page;
  const bool jpeg = c.Compression == COMPRESSION_JPEG;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (c.LibtiffOnZlib) TIFFSetField(tif, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
  Bytes tables;
  if (jpeg) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &data) && data) {
      tables.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + count);
    }
  }
  const int strips = static_cast<int>(TIFFNumberOfStrips(tif));
  std::vector<Bytes> raw(strips);
  for (int s = 0; s < strips; ++s) {
    raw[s].resize(TIFFRawStripSize(tif, s));
    TIFFReadRawStrip(tif, s, raw[s].data(), static_cast<tmsize_t>(raw[s].size()));
  }
  Bytes theirs(p.Pixels.size()), ours(p.Pixels.size());
  const TTiming t = Compare(
      [&] {
        if (jpeg) {
          DecodeOursJPEG(c, raw, tables, ours);
        } else {
          DecodeOurs(c, raw, ours);
        }
      },
      [&] {
        for (int s = 0; s < strips; ++s) {
          TIFFReadEncodedStrip(tif, s, theirs.data() + p.RowBytes() * c.RowsPerStrip * s, -1);
        }
      });
  TIFFClose(tif);
  std::size_t compressed = 0;
  for (const Bytes& r : raw) compressed += r.size();
  std::string note;
  if (jpeg) {
    note = "largest difference from libtiff " + std::to_string(LargestDifference(ours, theirs));
  } else {
    note = ours == p.Pixels && theirs == p.Pixels ? "same pixels" : "PIXELS DIFFER";
  }
  note += "  (" + std::to_string(compressed) + " bytes)";
  PrintTiming(c.Name, "decode", t, note);
}

void EncodeLZW(const TCase& c, const std::string& path) {
  const TPage& p = *c.Page;
  std::vector<Bytes> strips((p.Height + c.RowsPerStrip - 1) / c.RowsPerStrip);
  const TTiming t = Compare(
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
      [&] { WriteWithLibtiff(path, c); });
  const std::uintmax_t theirSize = fs::file_size(path);
  // Our strips decoded by libtiff: stored raw in a file of the same tags.
  TIFF* tif = CreateWithTags(path, c);
  for (std::size_t s = 0; s < strips.size(); ++s) {
    TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(s), strips[s].data(),
                      static_cast<tmsize_t>(strips[s].size()));
  }
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  bool same = tif != nullptr;
  Bytes back(p.RowBytes() * c.RowsPerStrip);
  for (std::size_t s = 0; same && s < strips.size(); ++s) {
    const int rows = std::min(c.RowsPerStrip, p.Height - c.RowsPerStrip * static_cast<int>(s));
    const tmsize_t got = TIFFReadEncodedStrip(tif, static_cast<std::uint32_t>(s), back.data(), -1);
    same = got == static_cast<tmsize_t>(p.RowBytes() * rows) &&
           std::memcmp(back.data(), p.Pixels.data() + p.RowBytes() * c.RowsPerStrip * s,
                       p.RowBytes() * rows) == 0;
  }
  if (tif) TIFFClose(tif);
  std::size_t ourSize = 0;
  for (const Bytes& s : strips) ourSize += s.size();
  PrintTiming(c.Name, "encode", t,
              "ours " + std::to_string(ourSize) + " bytes, libtiff file " +
                  std::to_string(theirSize) +
                  (same ? ", libtiff decodes ours to the page" : "  LIBTIFF DECODES OURS WRONG"));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  if (argc > 2) gRounds = std::max(1, std::atoi(argv[2]));
  const std::string only = argc > 3 ? argv[3] : "";
  TIFFSetWarningHandler(nullptr);
  const TPage photo = PhotoPage();
  const TPage text = TextPage();
  const TCase cases[] = {
      {"LZW + predictor 2", COMPRESSION_LZW, 2, 44, &photo},
      {"LZW", COMPRESSION_LZW, 1, 44, &photo},
      {"Deflate + predictor 2", COMPRESSION_ADOBE_DEFLATE, 2, 44, &photo},
      {"  libtiff on zlib", COMPRESSION_ADOBE_DEFLATE, 2, 44, &photo, true},
      {"PackBits", COMPRESSION_PACKBITS, 1, 44, &photo},
      {"JPEG YCbCr q90", COMPRESSION_JPEG, 1, 48, &photo},
      {"G4 A4 300 dpi", COMPRESSION_CCITTFAX4, 1, 3508, &text},
      {"G3 2-D A4 300 dpi", COMPRESSION_CCITTFAX3, 1, 3508, &text},
  };
  const auto wanted = [&](const TCase& c) {
    return only.empty() || std::string(c.Name).find(only) != std::string::npos;
  };
  const std::string path =
      (folder / ("tiff_coders_bench_" + std::to_string(::getpid()) + ".tif")).string();
  std::printf("%d rounds; medians, the per-round ratios' range in brackets\n", gRounds);
  PrintLoad("before");
  for (const TCase& c : cases) {
    if (!wanted(c)) continue;
    WriteWithLibtiff(path, c);
    Decode(c, path);
  }
  for (const TCase& c : {cases[0], cases[1]}) {
    if (wanted(c)) EncodeLZW(c, path);
  }
  PrintLoad("after");
  fs::remove(path);
  return 0;
}
