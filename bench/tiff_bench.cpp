// Whole TIFF pages through TImageIO (the file read, every strip decompressed, the rows
// converted into a 24-bit or bilevel bitmap) beside libtiff reading every strip of the same
// file with TIFFReadEncodedStrip (decompression only): a 12-megapixel photograph (4000 x 3000
// RGB) in LZW + predictor, Deflate + predictor, PackBits and JPEG, written by libtiff in
// strips of about 512 KiB, and a 300-dpi A4 page (2480 x 3508) in G4. Then LZW writing of the
// photograph: SaveToFile beside libtiff's TIFFWriteEncodedStrip. Best of five runs, one
// thread, files in the folder given (default the system's temporary folder).
//
// Usage: tiff_bench [FOLDER]

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/tiff_pages.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sw::bench::BestMs;
using sw::bench::PhotoPage;
using sw::bench::TextPage;
using sw::bench::TPage;

struct TCase {
  const char* Name;
  int Compression, Predictor;
  const TPage* Page;
};

int RowsPerStrip(const TCase& c) {
  // JPEG strips hold whole rows of 16-line blocks.
  return c.Compression == COMPRESSION_CCITTFAX4
             ? c.Page->Height
             : std::max<int>(16, static_cast<int>(524288 / c.Page->RowBytes() / 16 * 16));
}

void WriteWithLibtiff(const std::string& path, const TCase& c, const TPage& p) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.Bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.Samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.Compression);
  if (c.Compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 85);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 p.Samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  }
  if (c.Predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, c.Predictor);
  const int rows = RowsPerStrip(c);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  for (int y = 0, s = 0; y < p.Height; y += rows, ++s) {
    const int n = std::min(rows, p.Height - y);
    TIFFWriteEncodedStrip(tif, s, const_cast<std::uint8_t*>(p.Pixels.data() + p.RowBytes() * y),
                          static_cast<tmsize_t>(p.RowBytes() * n));
  }
  TIFFClose(tif);
}

double LibtiffDecodeMs(const std::string& path, const TCase& c) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (c.Compression == COMPRESSION_JPEG)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  const int strips = static_cast<int>(TIFFNumberOfStrips(tif));
  Bytes out(static_cast<std::size_t>(TIFFStripSize(tif)));
  const double ms = BestMs([&] {
    for (int s = 0; s < strips; ++s) TIFFReadEncodedStrip(tif, s, out.data(), -1);
  });
  TIFFClose(tif);
  return ms;
}

double OurDecodeMs(const std::string& path) {
  sw::TImageIO io;
  bool ok = true;
  const double ms = BestMs([&] { ok = io.LoadFromFile(path, sw::ioTIFF) && ok; });
  if (!ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), io.LastError().Message.c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const TPage photo = PhotoPage();
  const TPage text = TextPage();
  const TCase cases[] = {
      {"LZW + predictor, 12 MP", COMPRESSION_LZW, 2, &photo},
      {"Deflate + predictor, 12 MP", COMPRESSION_ADOBE_DEFLATE, 2, &photo},
      {"PackBits, 12 MP", COMPRESSION_PACKBITS, 1, &photo},
      {"JPEG q85, 12 MP", COMPRESSION_JPEG, 1, &photo},
      {"G4, A4 at 300 dpi", COMPRESSION_CCITTFAX4, 1, &text},
  };
  std::printf("%-30s %10s %10s %7s\n", "decode (whole page)", "ours ms", "libtiff ms", "ratio");
  // SW_TIFF_BENCH_ONLY=PackBits (a part of a case name) times that case alone, for a profiler.
  const char* only = std::getenv("SW_TIFF_BENCH_ONLY");
  for (const TCase& c : cases) {
    if (only != nullptr && std::string(c.Name).find(only) == std::string::npos) continue;
    const std::string path = (folder / "sw-tiff-bench.tif").string();
    WriteWithLibtiff(path, c, *c.Page);
    const double theirs = LibtiffDecodeMs(path, c);
    const double ours = OurDecodeMs(path);
    std::printf("%-30s %10.1f %10.1f %7.2f\n", c.Name, ours, theirs, ours / theirs);
    fs::remove(path);
  }

  if (only != nullptr) return 0;
  // LZW writing of the photograph, both into files.
  const std::string theirsPath = (folder / "sw-tiff-bench-libtiff.tif").string();
  const std::string oursPath = (folder / "sw-tiff-bench-ours.tif").string();
  const TCase lzw{"LZW", COMPRESSION_LZW, 2, &photo};
  const double theirs = BestMs([&] { WriteWithLibtiff(theirsPath, lzw, photo); });
  sw::TSWBitmap bitmap(photo.Width, photo.Height, sw::sw24RGB);
  for (int y = 0; y < photo.Height; ++y) {
    const std::uint8_t* src = photo.Pixels.data() + photo.RowBytes() * y;
    std::uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < photo.Width; ++x, dst += 3, src += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  sw::TImageIO io(bitmap);
  io.Params().TIFF_Compression = sw::ioTIFF_LZW;
  const double ours = BestMs([&] { io.SaveToFile(oursPath); });
  std::printf("%-30s %10.1f %10.1f %7.2f   (%ju vs %ju bytes)\n", "write LZW + predictor, 12 MP",
              ours, theirs, ours / theirs, static_cast<std::uintmax_t>(fs::file_size(oursPath)),
              static_cast<std::uintmax_t>(fs::file_size(theirsPath)));
  fs::remove(theirsPath);
  fs::remove(oursPath);
  return 0;
}
