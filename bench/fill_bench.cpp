// Fills a view from a folder of 10,000 empty files (load on demand) and times it beside a plain
// listing of the same folder with one stat per entry, the least that any fill has to do.
//   fill_bench [file count]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "codecs/register_codecs.h"
#include "imagelist/image_mview.h"

namespace {

namespace fs = std::filesystem;
using sw::bench::BestMs;

std::size_t PlainListing(const fs::path& folder) {
  std::size_t n = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  sw::RegisterCodecs();
  std::string pattern = (fs::temp_directory_path() / "sw-fill-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  for (int i = 0; i < count; ++i) {
    std::ofstream(folder / ("IMG_" + std::to_string(100000 + i) + ".jpg"));
  }

  const double reference = BestMs([&] { PlainListing(folder); });
  struct Run {
    const char* name;
    bool allowUnknown, detect;
  };
  std::printf("%d empty files, load on demand (best of 5)\n", count);
  std::printf("  %-42s %8.2f ms\n", "reference: directory_iterator + stat", reference);
  for (const Run& r :
       {Run{"every file (the answer No)", true, false}, Run{"by extension", false, false},
        Run{"by content, then extension (the answer Yes)", false, true}}) {
    int entries = 0;
    const double ms = BestMs([&] {
      sw::TImageMView view;
      view.FillFromDirectory(folder.string(), -1, r.allowUnknown, "", r.detect);
      entries = view.ImageCount();
    });
    std::printf("  %-42s %8.2f ms  %5.1fx reference  (%d entries)\n", r.name, ms, ms / reference,
                entries);
  }
  fs::remove_all(folder);
  return 0;
}
