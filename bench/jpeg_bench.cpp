// JPEG decoding of a folder through JPEGReadStream (file stream, 64 KB reads, rows straight
// into a TSWBitmap), timed beside djpeg decoding the same files to the same size (its output
// thrown away), and beside a plain libjpeg loop in this process (djpeg without its process
// start and output writing). Full size and 1/8; the best of several runs per file.
//   jpeg_bench FOLDER [repeats]      (make a folder with bench/jpeg_make_images.sh)

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/jpeg/jpeg_codec.h"

namespace {

using namespace sw;
using sw::bench::BestMs;

bool DecodeOurs(const std::string& file, int scale, int& width) {
  TFileStream stream(file, fmOpenRead);
  TSWBitmap bitmap;
  TIOParams params;
  params.JPEG_Scale = scale == 8 ? ioJPEG_EIGHTH : ioJPEG_FULLSIZE;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  JPEGReadStream(stream, bitmap, params, progress);
  width = bitmap.Width();
  return !aborting.load();
}

// What djpeg does for a PPM, without writing it: stdio source, default settings, RGB rows.
bool DecodePlain(const std::string& file, int scale, int& width) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale);
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(in);
  return true;
}

bool DecodeDjpeg(const std::string& file, int scale) {
  const std::string command =
      "djpeg -scale 1/" + std::to_string(scale) + " -outfile /dev/null '" + file + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jpeg_bench FOLDER [repeats]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no .jpg files in %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu files, best of %d runs each\n", files.size(), repeats);
  std::printf("%-6s %12s %12s %12s %10s %10s\n", "scale", "ours ms", "djpeg ms", "libjpeg ms",
              "ours/djpeg", "ours/lib");
  for (int scale : {1, 8}) {
    double ours = 0, djpeg = 0, plain = 0;
    for (const std::string& file : files) {
      int oursWidth = 0, plainWidth = 0;
      bool ok = true;
      ours += BestMs([&] { ok = DecodeOurs(file, scale, oursWidth) && ok; }, repeats);
      plain += BestMs([&] { DecodePlain(file, scale, plainWidth); }, repeats);
      djpeg += BestMs([&] { ok = DecodeDjpeg(file, scale) && ok; }, repeats);
      if (!ok || oursWidth != plainWidth) {
        std::fprintf(stderr, "%s: decoding failed or sizes differ\n", file.c_str());
        return 1;
      }
    }
    std::printf("1/%-4d %12.1f %12.1f %12.1f %10.3f %10.3f\n", scale, ours, djpeg, plain,
                ours / djpeg, ours / plain);
  }
  return 0;
}
