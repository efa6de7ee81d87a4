// Background loading of a folder of photos by the thumbnail view (ThreadPoolSize 10, every cell
// visible), beside a plain pool of 10 std::threads that decode the same files through the JPEG
// codec with the same loading parameters and keep nothing. Store type swtNormal (the main
// window's) keeps every full image in the list's store; swtThumb decodes at a reduced scale and
// keeps a reduced copy. Only loading is timed: making the view beforehand and closing it (with
// its store) afterwards are left out, and closing is reported on its own.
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

#include "bitmap/sw_bitmap.h"
#include "codecs/register_codecs.h"
#include "imageio/image_io.h"
#include "imagelist/image_mview.h"
#include "imagelist/image_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 10;
constexpr int kRepeats = 3;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of kRepeats runs of run(), which answers the seconds of the part it times.
template <typename F>
double BestTimed(F&& run) {
  double best = run();
  for (int r = 1; r < kRepeats; ++r) best = std::min(best, run());
  return best;
}

std::unique_ptr<sw::TImageMView> FilledView(const std::vector<std::string>& files,
                                            sw::TSWStoreType storeType, bool useDisk) {
  auto view = std::make_unique<sw::TImageMView>();
  view->SetStoreType(storeType);
  view->SetImageCacheUseDisk(useDisk);
  view->SetSelectMode(sw::imsNever);
  for (const std::string& f : files) view->InsertImageEx(view->ImageCount(), f, true);
  return view;
}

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
// leaves out only the loader's queue, dispatcher and reader threads. Answers the pool's seconds.
double PlainPool(const std::vector<std::string>& files, sw::TSWStoreType storeType, bool store) {
  const std::unique_ptr<sw::TImageMView> owner = FilledView(files, storeType, true);
  sw::TImageMView& view = *owner;
  const Clock::time_point start = Clock::now();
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
  return SecondsSince(start);
}

struct LoaderTimes {
  double load = 0;   // from the paint to the last image stored
  double close = 0;  // destroying the view with its store
};

// Fills a view as the folder fill does, paints every cell once and waits for the last image to
// be stored.
LoaderTimes LoaderRun(const std::vector<std::string>& files, sw::TSWStoreType storeType,
                      bool useDisk) {
  std::unique_ptr<sw::TImageMView> owner = FilledView(files, storeType, useDisk);
  sw::TImageMView& view = *owner;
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
  LoaderTimes times;
  const Clock::time_point start = Clock::now();
  view.PaintCells(request);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return loaded == n; });
  }
  times.load = SecondsSince(start);
  const Clock::time_point closing = Clock::now();
  owner.reset();
  times.close = SecondsSince(closing);
  return times;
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
  std::printf("%d JPEG photos of %dx%d, %d threads (best of %d)\n", count, width, height, kThreads,
              kRepeats);
  for (sw::TSWStoreType storeType : {sw::swtNormal, sw::swtThumb}) {
    const double plain = BestTimed([&] { return PlainPool(files, storeType, false); });
    const double stored = BestTimed([&] { return PlainPool(files, storeType, true); });
    std::printf("  %s\n",
                storeType == sw::swtNormal ? "swtNormal: full images" : "swtThumb: reduced");
    std::printf("    %-44s %8.1f images/s\n", "reference: std::thread pool, JPEG codec",
                count / plain);
    std::printf("    %-44s %8.1f images/s  %5.1f %%\n", "the same pool, storing as a load does",
                count / stored, 100.0 * plain / stored);
    for (bool useDisk : {true, false}) {
      double close = 0;
      const double s = BestTimed([&] {
        const LoaderTimes times = LoaderRun(files, storeType, useDisk);
        close = std::max(close, times.close);
        return times.load;
      });
      std::printf("    %-44s %8.1f images/s  %5.1f %%   (closing the view: %.0f ms)\n",
                  useDisk ? "loader, store in a temporary file (default)"
                          : "loader, store in memory",
                  count / s, 100.0 * plain / s, 1000.0 * close);
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
