// Background loading of a folder of photos by the thumbnail view (ThreadPoolSize 10, every cell
// visible), beside a plain pool of 10 std::threads that decode the same files through the JPEG
// codec with the same loading parameters and keep nothing. Store type swtNormal (the main
// window's) keeps every full image in the list's store; swtThumb decodes at a reduced scale and
// keeps a reduced copy.
//   loader_bench [photo count] [width] [height]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "imagelist/image_mview.h"
#include "imagelist/image_store.h"

namespace {

namespace fs = std::filesystem;
using sw::bench::BestSeconds;

constexpr int kThreads = 10;

// Smooth gradients with a little noise and some edges, so that the files compress like photos.
void WritePhoto(const std::string& path, int w, int h, unsigned seed) {
  sw::TSWBitmap b(w, h, sw::sw24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 15) - 8;
      const int band = ((x / 37 + y / 29) & 1) * 30;
      const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
      b.SetPixels(x, y,
                  sw::TRGB{clamp(x * 255 / w + noise), clamp(y * 255 / h + band + noise),
                           clamp((x + y) * 128 / (w + h) + 60 + noise)});
    }
  }
  sw::TImageIO writer(b);
  writer.Params().JPEG_Quality = 90;
  writer.SaveToFile(path);
}

// The loading parameters come from a view of that store type, as the loader prepares them. With
// store, each image is then kept the way a finished background load keeps it (reduced copy
// made and pixels copied into the store outside the loader lock, bookkeeping under it), which
// leaves out only the loader's queue, dispatcher and reader threads.
void PlainPool(const std::vector<std::string>& files, sw::TSWStoreType storeType, bool store) {
  sw::TImageMView view;
  view.SetStoreType(storeType);
  for (const std::string& f : files) view.InsertImageEx(view.ImageCount(), f, true);
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&] {
      for (int i = next++; i < static_cast<int>(files.size()); i = next++) {
        sw::TSWBitmap bitmap;
        sw::TImageIO reader(bitmap);
        view.PrepareLoadingParams(reader.Params(), i, false, false);
        reader.LoadFromFile(files[i], sw::ioJPEG);
        if (!store) continue;
        std::unique_ptr<sw::TSWBitmap> reduced;
        if (storeType == sw::swtThumb) reduced = view.MakeReducedCopy(bitmap);
        const sw::TSWBitmap& result = reduced ? *reduced : bitmap;
        sw::TSWCustomMView::TSWStoreTicket ticket;
        sw::TSWVirtualImage* added = view.BeginStoreAdd(i, ticket).AddSWBitmapConcurrently(result);
        view.EndStoreAdd();
        view.StoreAddedImage(i, ticket, added, result, true, &reader.Params());
      }
    });
  }
  for (std::thread& t : pool) t.join();
}

// Fills a view as the folder fill does, paints every cell once and waits for the last image to
// be stored.
void LoaderRun(const std::vector<std::string>& files, sw::TSWStoreType storeType, bool useDisk) {
  sw::TImageMView view;
  view.SetStoreType(storeType);
  view.SetImageCacheUseDisk(useDisk);
  view.SetSelectMode(sw::imsNever);
  for (const std::string& f : files) view.InsertImageEx(view.ImageCount(), f, true);
  std::mutex m;
  std::condition_variable cv;
  int loaded = 0;
  view.OnImageLoaded = [&](sw::TObject*, int) {
    {
      std::lock_guard lock(m);
      ++loaded;
    }
    cv.notify_all();
  };
  sw::TSWPaintRequest request;
  const int n = static_cast<int>(files.size());
  request.ClientRect = sw::Rect(0, 0, 100, 100 * n);
  request.PaintRect = request.ClientRect;
  request.CellsInClient = n;
  for (int i = 0; i < n; ++i)
    request.VisibleCells.push_back({i, sw::Rect(0, 100 * i, 100, 100 * i + 100)});
  view.PaintCells(request);
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return loaded == n; });
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1600;
  const int height = argc > 3 ? std::atoi(argv[3]) : 1200;
  sw::RegisterCodecs();
  std::string pattern = (fs::temp_directory_path() / "sw-loader-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back((folder / ("IMG_" + std::to_string(1000 + i) + ".jpg")).string());
    WritePhoto(files.back(), width, height, 7u + static_cast<unsigned>(i));
  }
  PlainPool(files, sw::swtNormal, false);  // warms the page cache
  std::printf("%d JPEG photos of %dx%d, %d threads (best of 3)\n", count, width, height, kThreads);
  for (sw::TSWStoreType storeType : {sw::swtNormal, sw::swtThumb}) {
    const double plain = BestSeconds(3, [&] { PlainPool(files, storeType, false); });
    const double stored = BestSeconds(3, [&] { PlainPool(files, storeType, true); });
    std::printf("  %s\n",
                storeType == sw::swtNormal ? "swtNormal: full images" : "swtThumb: reduced");
    std::printf("    %-44s %8.1f images/s\n", "reference: std::thread pool, JPEG codec",
                count / plain);
    std::printf("    %-44s %8.1f images/s  %5.1f %%\n", "the same pool, storing as a load does",
                count / stored, 100.0 * plain / stored);
    for (bool useDisk : {true, false}) {
      const double s = BestSeconds(3, [&] { LoaderRun(files, storeType, useDisk); });
      std::printf(
          "    %-44s %8.1f images/s  %5.1f %%\n",
          useDisk ? "loader, store in a temporary file (default)" : "loader, store in memory",
          count / s, 100.0 * plain / s);
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
