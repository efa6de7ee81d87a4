// Times giflib's decoding of GIF files (every frame's indexes, as DGifSlurp reads them), for the
// GIF benchmark to print beside ours.
//
// Usage: gif_giflib_bench REPEATS FILE...   prints "NAME<TAB>seconds<TAB>frames" per file.

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int repeats = std::atoi(argv[1]);
  for (int i = 2; i < argc; ++i) {
    int frames = 0;
    bool ok = true;
    const double seconds = sw::bench::BestSeconds(repeats, [&] {
      int error = 0;
      GifFileType* gif = DGifOpenFileName(argv[i], &error);
      if (gif == nullptr || DGifSlurp(gif) != GIF_OK) ok = false;
      if (gif != nullptr) {
        frames = gif->ImageCount;
        DGifCloseFile(gif, &error);
      }
    });
    if (!ok) return 1;
    std::printf("%s\t%.6f\t%d\n", std::filesystem::path(argv[i]).filename().c_str(), seconds,
                frames);
  }
  return 0;
}
