// Whole TIFF pages through TImageIO beside libtiff reading every strip of the same file with
// TIFFReadEncodedStrip: a 12-megapixel photograph (4000 x 3000 RGB) in LZW + predictor,
// Deflate + predictor, PackBits and JPEG, written by libtiff in strips of about 512 KiB, and a
// 300-dpi A4 page (2480 x 3508) in G4. Then LZW writing of the photograph: SaveToFile beside
// libtiff's TIFFWriteEncodedStrip.
//
// Ours opens the file, reads the tags, decodes every strip and leaves the page in a bitmap
// (24-bit rows are B, G, R: the RGB samples are swapped on the way; the bilevel page is copied
// as it is). libtiff's side, the figure the ratio is taken against, decodes every strip into
// one reused strip buffer of an open file, which stays in the cache; "libtiff page" is libtiff
// decoding into a page-sized buffer instead, the memory ours fills. For Deflate, libtiff
// inflates with libdeflate where ours inflates with zlib: a second line has libtiff on zlib,
// and "zlib alone" is zlib inflating the same strips into a reused buffer, nothing else.
//
// The machine may be busy: after a warm-up run of each, the sides alternate for a number of
// rounds (each goes first every other round); the figures are each side's best time, and the
// ratio is of the best times, with the range of the per-round ratios beside it.
//
// Usage: tiff_bench [FOLDER [ROUNDS]]   (scratch files; default the temporary folder, 9)
// SW_TIFF_BENCH_ONLY=PackBits (a part of a case name) times that case alone, for a profiler;
// SW_TIFF_BENCH_OURS=1 times our side alone (the ratio is then meaningless).

#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/tiff_pages.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sw::bench::PhotoPage;
using sw::bench::TextPage;
using sw::bench::TPage;

int gRounds = 9;

double TimeMs(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct TTiming {
  std::vector<double> Best;            // per side
  double RatioLow = 0, RatioHigh = 0;  // of side 0 to side 1, per round
};

// Interleaved rounds, so that a load that comes and goes falls on every side alike.
TTiming Compare(const std::vector<std::function<void()>>& sides) {
  for (const auto& side : sides) side();
  TTiming t;
  t.Best.assign(sides.size(), 1e300);
  t.RatioLow = 1e300;
  for (int round = 0; round < gRounds; ++round) {
    std::vector<double> ms(sides.size());
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
      ms[i] = TimeMs(sides[i]);
      t.Best[i] = std::min(t.Best[i], ms[i]);
    }
    if (sides.size() < 2) continue;
    t.RatioLow = std::min(t.RatioLow, ms[0] / ms[1]);
    t.RatioHigh = std::max(t.RatioHigh, ms[0] / ms[1]);
  }
  return t;
}

struct TCase {
  const char* Name;
  int Compression, Predictor;
  const TPage* Page;
  bool LibtiffOnZlib = false;
  const char* OursDoes = "";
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

// An open file decoded strip by strip, into one reused strip buffer or into a whole page.
class TLibtiffReader {
 public:
  TLibtiffReader(const std::string& path, const TCase& c) : fTif(TIFFOpen(path.c_str(), "r")) {
    if (c.Compression == COMPRESSION_JPEG)
      TIFFSetField(fTif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (c.LibtiffOnZlib) TIFFSetField(fTif, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
    fStrips = static_cast<int>(TIFFNumberOfStrips(fTif));
    fStrip.resize(static_cast<std::size_t>(TIFFStripSize(fTif)));
    fPage.resize(fStrip.size() * static_cast<std::size_t>(fStrips));
  }
  ~TLibtiffReader() { TIFFClose(fTif); }
  TLibtiffReader(const TLibtiffReader&) = delete;
  TLibtiffReader& operator=(const TLibtiffReader&) = delete;

  void IntoStripBuffer() {
    for (int s = 0; s < fStrips; ++s) TIFFReadEncodedStrip(fTif, s, fStrip.data(), -1);
  }
  void IntoPage() {
    std::uint8_t* at = fPage.data();
    for (int s = 0; s < fStrips; ++s)
      at += std::max<tmsize_t>(0, TIFFReadEncodedStrip(fTif, s, at, -1));
  }
  std::vector<Bytes> RawStrips() {
    std::vector<Bytes> raw(static_cast<std::size_t>(fStrips));
    for (int s = 0; s < fStrips; ++s) {
      raw[s].resize(static_cast<std::size_t>(TIFFRawStripSize(fTif, s)));
      TIFFReadRawStrip(fTif, s, raw[s].data(), static_cast<tmsize_t>(raw[s].size()));
    }
    return raw;
  }
  std::size_t StripBytes() const { return fStrip.size(); }

 private:
  TIFF* fTif;
  int fStrips = 0;
  Bytes fStrip, fPage;
};

// zlib inflating every strip into one reused buffer, in one call per strip, raw (the zlib
// header skipped and the Adler-32 sum left out) as ours does.
void InflateAlone(const std::vector<Bytes>& raw, Bytes& out) {
  for (const Bytes& strip : raw) {
    if (strip.size() < 2) continue;
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(strip.data() + 2);
    z.avail_in = static_cast<uInt>(strip.size() - 2);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
  }
}

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %s: %.2f %.2f %.2f (%ld cores)\n", when, load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
}

void DecodeCase(const TCase& c, const fs::path& folder) {
  const std::string path = (folder / "sw-tiff-bench.tif").string();
  WriteWithLibtiff(path, c, *c.Page);
  TLibtiffReader libtiff(path, c);
  sw::TImageIO io;
  bool ok = true;
  std::vector<std::function<void()>> sides = {
      [&] { ok = io.LoadFromFile(path, sw::ioTIFF) && ok; },
      [&] { libtiff.IntoStripBuffer(); },
      [&] { libtiff.IntoPage(); },
  };
  std::vector<Bytes> raw;
  Bytes inflated;
  const bool deflate = c.Compression == COMPRESSION_ADOBE_DEFLATE;
  if (deflate) {
    raw = libtiff.RawStrips();
    inflated.resize(libtiff.StripBytes());
    sides.emplace_back([&] { InflateAlone(raw, inflated); });
  }
  if (std::getenv("SW_TIFF_BENCH_OURS") != nullptr) sides.resize(1);
  TTiming t = Compare(sides);
  if (!ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), io.LastError().Message.c_str());
  t.Best.resize(4, 0.0);
  char zlibAlone[32] = "";
  if (deflate) std::snprintf(zlibAlone, sizeof zlibAlone, "%7.1f", t.Best[3]);
  if (sides.size() == 1) {
    std::printf("%-30s %8.1f\n", c.Name, t.Best[0]);
  } else {
    std::printf("%-30s %8.1f %9.1f %6.2f (%.2f-%.2f) %9.1f %8s  %s\n", c.Name, t.Best[0], t.Best[1],
                t.Best[0] / t.Best[1], t.RatioLow, t.RatioHigh, t.Best[2], zlibAlone, c.OursDoes);
  }
  fs::remove(path);
}

void WriteLZW(const TPage& photo, const fs::path& folder) {
  const std::string theirsPath = (folder / "sw-tiff-bench-libtiff.tif").string();
  const std::string oursPath = (folder / "sw-tiff-bench-ours.tif").string();
  const TCase lzw{"LZW", COMPRESSION_LZW, 2, &photo};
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
  const TTiming t = Compare(
      {[&] { io.SaveToFile(oursPath); }, [&] { WriteWithLibtiff(theirsPath, lzw, photo); }});
  std::printf("%-30s %8.1f %9.1f %6.2f (%.2f-%.2f)   %ju vs %ju bytes\n",
              "write LZW + predictor, 12 MP", t.Best[0], t.Best[1], t.Best[0] / t.Best[1],
              t.RatioLow, t.RatioHigh, static_cast<std::uintmax_t>(fs::file_size(oursPath)),
              static_cast<std::uintmax_t>(fs::file_size(theirsPath)));
  fs::remove(theirsPath);
  fs::remove(oursPath);
}

}  // namespace

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  if (argc > 2) gRounds = std::max(1, std::atoi(argv[2]));
  const TPage photo = PhotoPage();
  const TPage text = TextPage();
  constexpr const char* kSwaps = "ours also swaps R and B";
  const TCase cases[] = {
      {"LZW + predictor, 12 MP", COMPRESSION_LZW, 2, &photo, false, kSwaps},
      {"Deflate + predictor, 12 MP", COMPRESSION_ADOBE_DEFLATE, 2, &photo, false,
       "ours also swaps R and B; libtiff on libdeflate, ours on zlib"},
      {"  the same, libtiff on zlib", COMPRESSION_ADOBE_DEFLATE, 2, &photo, true, kSwaps},
      {"PackBits, 12 MP", COMPRESSION_PACKBITS, 1, &photo, false, kSwaps},
      {"JPEG q85, 12 MP", COMPRESSION_JPEG, 1, &photo, false,
       "both YCbCr to RGB; ours also swaps R and B"},
      {"G4, A4 at 300 dpi", COMPRESSION_CCITTFAX4, 1, &text, false, ""},
  };
  const char* only = std::getenv("SW_TIFF_BENCH_ONLY");
  PrintLoad("before");
  std::printf("best of %d interleaved rounds, one thread; ratio = ours / libtiff (strip buffer)\n",
              gRounds);
  std::printf("%-30s %8s %9s %6s %11s %9s %8s  %s\n", "decode (whole page)", "ours ms", "libtiff",
              "ratio", "(range)", "lt. page", "zlib", "note");
  for (const TCase& c : cases) {
    if (only != nullptr && std::string(c.Name).find(only) == std::string::npos) continue;
    DecodeCase(c, folder);
  }
  if (only == nullptr) WriteLZW(photo, folder);
  PrintLoad("after");
  return 0;
}
