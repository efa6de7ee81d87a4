// Background loading of a folder of photos by the thumbnail view (ThreadPoolSize 10, every cell
// visible), beside a plain pool of 10 std::threads that decode the same files through the JPEG
// codec with the same loading parameters and keep nothing. Store type swtNormal (the main
// window's) keeps every full image in the list's store; swtThumb decodes at a reduced scale and
// keeps a reduced copy. Only loading is timed: making the view beforehand and closing it (with
// its store) afterwards are left out, and closing is reported on its own. The four variants run
// in rounds and the fastest of five rounds counts, so that a busy spell of a shared machine
// weighs on none of them alone. Storing full images touches 1.15 GB of fresh memory per run (page
// cache or the store's own); on a virtual machine that hands freed memory back to its host,
// that first touch costs far more than the copy itself, and the figures scatter accordingly.
//   loader_bench [photo count] [width] [height]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
constexpr int kRepeats = 5;

// User and system time of the whole process so far.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double seconds = 0;  // of the part timed: loading
  double cores = 0;    // CPU time over that time: how many cores were kept busy
  double close = 0;    // seconds of destroying the view with its store afterwards
};

class Stopwatch {
 public:
  Stopwatch() : fWall(Clock::now()), fCpu(CpuSeconds()) {}
  Timing Stop() const {
    Timing t;
    t.seconds = std::chrono::duration<double>(Clock::now() - fWall).count();
    t.cores = (CpuSeconds() - fCpu) / t.seconds;
    return t;
  }

 private:
  Clock::time_point fWall;
  double fCpu;
};

// Destroys the view and notes how long that took.
void Close(std::unique_ptr<sw::TImageMView>& view, Timing& timing) {
  const Clock::time_point start = Clock::now();
  view.reset();
  timing.close = std::chrono::duration<double>(Clock::now() - start).count();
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
// leaves out only the loader's queue, dispatcher and reader threads.
Timing PlainPool(const std::vector<std::string>& files, sw::TSWStoreType storeType, bool store) {
  std::unique_ptr<sw::TImageMView> owner = FilledView(files, storeType, true);
  sw::TImageMView& view = *owner;
  const Stopwatch stopwatch;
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
  Timing timing = stopwatch.Stop();
  Close(owner, timing);
  return timing;
}

// Fills a view as the folder fill does, paints every cell once and waits for the last image to
// be stored.
Timing LoaderRun(const std::vector<std::string>& files, sw::TSWStoreType storeType, bool useDisk) {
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
  const Stopwatch stopwatch;
  view.PaintCells(request);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return loaded == n; });
  }
  Timing timing = stopwatch.Stop();
  Close(owner, timing);
  return timing;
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
  const auto report = [&](const char* what, const Timing& t, const Timing* reference) {
    std::printf("    %-44s %7.1f images/s", what, count / t.seconds);
    if (reference != nullptr) std::printf("  %5.1f %%", 100.0 * reference->seconds / t.seconds);
    std::printf("  %4.1f cores busy, closing %3.0f ms\n", t.cores, 1000.0 * t.close);
  };
  for (sw::TSWStoreType storeType : {sw::swtNormal, sw::swtThumb}) {
    std::printf("  %s\n",
                storeType == sw::swtNormal ? "swtNormal: full images" : "swtThumb: reduced");
    const std::function<Timing()> runs[] = {
        [&] { return PlainPool(files, storeType, false); },
        [&] { return PlainPool(files, storeType, true); },
        [&] { return LoaderRun(files, storeType, true); },
        [&] { return LoaderRun(files, storeType, false); },
    };
    Timing fastest[4];
    for (int r = 0; r < kRepeats; ++r) {
      for (int k = 0; k < 4; ++k) {
        const Timing t = runs[k]();
        if (r == 0 || t.seconds < fastest[k].seconds) fastest[k] = t;
      }
    }
    report("reference: std::thread pool, JPEG codec", fastest[0], nullptr);
    report("the same pool, storing as a load does", fastest[1], &fastest[0]);
    report("loader, store in a temporary file (default)", fastest[2], &fastest[0]);
    report("loader, store in memory", fastest[3], &fastest[0]);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
