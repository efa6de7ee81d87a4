// The composer's costs on large pictures:
//  1. the soft shadow of an opaque 4000 x 3000 picture as the cell drawing makes it (the band
//     around the picture only) beside the plain computation over the whole canvas (blur, shift,
//     composite and merge of every pixel), with a check that both give the same pixels;
//  2. one page of 36 JPEGs of 3000 x 2000 drawn with the images loaded one at a time beside
//     reader threads preparing the cells ahead, with a check that the pages are the same.
//   sheet_bench [reader threads]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/image_mio_sheet.h"
#include "sheet/soft_shadow.h"

namespace {

namespace fs = std::filesystem;
using namespace sw;

using bench::BestMs;

TSWBitmap Photo(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  TSWBitmap bmp(w, h, sw24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<TRGB*>(bmp.ScanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = TRGB{std::uint8_t((x + rng() % 16) * 255 / w), std::uint8_t(y * 255 / h),
                    std::uint8_t((x ^ y) & 0xFF)};
  }
  return bmp;
}

bool Same(const TSWBitmap& a, const TSWBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3) != 0)
      return false;
  return true;
}

void Shadow() {
  const TSWBitmap photo = Photo(4000, 3000, 1);
  const TSoftShadowParams cell;
  TSWBitmap fast, plain;
  const double fastMs = BestMs([&] { MakeShadowedImage(photo, cell, clWhite, fast); }, 5);
  const double plainMs = BestMs(
      [&] {
        plain.AssignEx(photo, false);
        AddSoftShadow(plain, cell);
        plain.RemoveAlphaChannel(true, clWhite);
      },
      2);
  std::printf("soft shadow of 4000 x 3000: band %.1f ms, whole canvas %.1f ms, ratio %.3f, %s\n",
              fastMs, plainMs, fastMs / plainMs, Same(fast, plain) ? "same pixels" : "DIFFERENT");
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> bytes;
  if (!f) return bytes;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

void Page(int threads) {
  const fs::path folder =
      fs::temp_directory_path() / ("sw-sheet-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<std::string> files;
  for (int i = 0; i < 36; ++i) {
    TSWBitmap photo = Photo(3000, 2000, 100 + i);
    TImageIO io(photo);
    files.push_back((folder / ("photo_" + std::to_string(i) + ".jpg")).string());
    io.SaveToFile(files.back());
  }
  std::vector<std::vector<std::uint8_t>> pages;
  const auto run = [&](int jobs) {
    return BestMs(
        [&] {
          TImageMView view;
          for (const std::string& f : files)
            view.InsertImageEx(view.ImageCount(), f, true, swdtNone, swdtNone, swdtFilename);
          view.MIO().SetComposer(&ContactSheetComposer());
          view.MIO().SetJobs(jobs);
          const std::string out = (folder / ("page_" + std::to_string(jobs) + ".png")).string();
          view.MIO().PrintImagesToFile(out, 80, 1920, 1080, 6, 6, 6, 6, false, 12, 12, false, true,
                                       true, clWhite, clBlack, "", 5, clBlack, 0, false);
          pages.push_back(ReadFile(out));
        },
        3);
  };
  const double one = run(1);
  const double many = run(threads);
  std::printf(
      "page of 36 JPEGs of 3000 x 2000: one at a time %.0f ms, %d reader threads %.0f ms, "
      "ratio %.2f, %s\n",
      one, threads, many, many / one,
      pages.front() == pages.back() ? "same page" : "DIFFERENT PAGES");
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCodecs();
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1]))
                               : std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  Shadow();
  Page(threads);
  return 0;
}
