// GIF decoding of two 2000 x 1500 photographs quantized to 256 colours and a 200-frame
// animation of 480 x 360, made by Pillow (gif_make_images.py): our raw frame decoding beside
// giflib's (every frame's indexes), and the front end's composition of every frame in turn beside
// Pillow's, each on one thread, best of a few runs.
//
// Usage: gif_bench [FOLDER]   (the files are made there when missing; default a temporary one)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"

namespace {

namespace fs = std::filesystem;
using sw::bench::BestSeconds;

constexpr int kRepeats = 5;
const char* const kFiles[] = {"photo1.gif", "photo2.gif", "anim.gif"};

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Our raw decoding of every frame, as palette indexes (native) or 24-bit colour.
double OurRawFrames(const std::vector<std::uint8_t>& bytes, bool native, int& frames) {
  return BestSeconds(kRepeats, [&] {
    int count = 1;
    for (int i = 0; i < count; ++i) {
      sw::TSWBitmap bitmap;
      sw::TIOParams params;
      params.SetGIF_ImageIndex(i);
      params.NativePixelFormat = native;
      std::unique_ptr<sw::TSWMask> mask;
      std::atomic<bool> aborting{false};
      sw::TProgressRec progress;
      progress.Aborting = &aborting;
      sw::TSpanStream stream(bytes);
      sw::GIFReadStream(stream, bitmap, count, false, mask, false, progress, params);
      if (aborting.load()) std::exit(1);
    }
    frames = count;
  });
}

// The front end's load of every frame in turn (the frame cache carries the canvas on).
double OurComposition(const std::string& path, int frames) {
  return BestSeconds(kRepeats,
                     [&] {
                       sw::TImageIO io;
                       for (int i = 0; i < frames; ++i) {
                         if (!io.LoadFromFile(path + "::" + std::to_string(i), sw::ioGIF))
                           std::exit(1);
                       }
                     }) /
         frames;
}

// "key<TAB>seconds..." lines.
std::map<std::string, double> Parse(const std::string& text) {
  std::map<std::string, double> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) values[line.substr(0, tab)] = std::atof(line.c_str() + tab + 1);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "sw-gif-bench";
  fs::create_directories(folder);
  if (!fs::exists(folder / "anim.gif")) {
    Run("/usr/bin/python3 " SW_BENCH_DIR "/gif_make_images.py '" + folder.string() + "'");
  }
  std::string list;
  for (const char* f : kFiles) list += " '" + (folder / f).string() + "'";
  const auto pillow = Parse(Run("cd " SW_BENCH_DIR " && /usr/bin/python3 gif_pillow.py " +
                                std::to_string(kRepeats) + list));
#ifdef SW_GIFLIB_BENCH
  const auto giflib =
      Parse(Run(std::string(SW_GIFLIB_BENCH) + " " + std::to_string(kRepeats) + list));
#else
  const std::map<std::string, double> giflib;
#endif
  std::printf("%-12s %8s | %14s %14s %14s | %14s %14s\n", "file", "frames", "ours raw idx",
              "ours raw 24bit", "giflib raw", "ours composed", "Pillow");
  for (const char* f : kFiles) {
    const std::string path = (folder / f).string();
    const auto bytes = ReadAll(path);
    int frames = 0;
    const double rawIndexes = OurRawFrames(bytes, true, frames);
    const double raw24 = OurRawFrames(bytes, false, frames);
    const auto g = giflib.find(f);
    const bool animated = frames > 1;
    const double composed = animated ? OurComposition(path, frames) : 0;
    const auto p = pillow.find(std::string(animated ? "compose " : "decode ") + f);
    std::printf("%-12s %8d | %11.2f ms %11.2f ms %11.2f ms | %11.2f ms %11.2f ms%s\n", f, frames,
                rawIndexes * 1e3, raw24 * 1e3, g != giflib.end() ? g->second * 1e3 : 0.0,
                composed * 1e3, p != pillow.end() ? p->second * 1e3 : 0.0,
                animated ? "  (composition: per frame)" : "  (Pillow: first frame decoded)");
  }
  return 0;
}
