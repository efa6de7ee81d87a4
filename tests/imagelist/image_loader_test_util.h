#pragma once
// Pieces of the background loader tests: a codec whose reads can be held open, a paint driver
// standing in for the thumbnail widget, and waiting helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/bmp/bmp_codec.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/png/png_codec.h"
#include "imageio/format_registry.h"
#include "imagelist/image_mview.h"
#include "imagelist/thumbnail_display.h"
#include "tests/support/temp_dir.h"

namespace sw::test {

using namespace std::chrono_literals;

// Polls pred until it holds; false when it still does not after the limit.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A stand-in codec registered as the Photoshop type (".psd", which nothing else here reads).
// Its files are "GATE", an entry number, width and height (16-bit little-endian); the image is
// filled with ColorOf(number). While the gate is closed a read waits after its header, except
// on the threads given a pass; a waiting read gives up when its abort flag is set, unless
// ignoreAbort is on. Every read is logged by its number.
class TGatedCodec {
 public:
  static constexpr TIOFileType Type = ioPSD;

  TGatedCodec() {
    TSWCodec codec;
    codec.Read = [this](TStream& s, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                        bool paramsOnly) { Read(s, bitmap, params, progress, paramsOnly); };
    FileFormats().RegisterCodec(Type, std::move(codec));
  }
  ~TGatedCodec() { FileFormats().RemoveFileFormat(Type); }
  TGatedCodec(const TGatedCodec&) = delete;
  TGatedCodec& operator=(const TGatedCodec&) = delete;

  static TRGB ColorOf(int number) {
    return TRGB{static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8),
                0x5A};
  }
  static std::string Write(const TTempDir& dir, int number, int width = 40, int height = 30) {
    std::vector<std::uint8_t> bytes = {'G', 'A', 'T', 'E'};
    for (int v : {number, width, height}) {
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    bytes.resize(64, 0);
    return dir.Write("g" + std::to_string(number) + ".psd", bytes);
  }

  void Close() {
    Set([&] { fOpen = false; });
  }
  void Open() {
    Set([&] { fOpen = true; });
  }
  // Lets n waiting (or future) reads pass while the gate stays closed.
  void Release(int n) {
    Set([&] { fTokens += n; });
  }
  // Lets the read of file number pass while the gate stays closed.
  void ReleaseNumber(int number) {
    Set([&] { fReleased.insert(number); });
  }
  void PassThread(std::thread::id id) {
    Set([&] { fPass.insert(id); });
  }
  void SetIgnoreAbort(bool v) {
    Set([&] { fIgnoreAbort = v; });
  }

  // Each waits until the count is reached; false after 20 s.
  bool WaitRunning(int n) {
    return WaitUntil([&] { return fRunning == n; });
  }
  bool WaitStarted(std::size_t n) {
    return WaitUntil([&] { return fStarted.size() >= n; });
  }
  // n reads of numbers first .. last have started.
  bool WaitStartedIn(int first, int last, std::size_t n) {
    return WaitUntil([&] {
      return static_cast<std::size_t>(std::count_if(fStarted.begin(), fStarted.end(), [&](int v) {
               return v >= first && v <= last;
             })) >= n;
    });
  }
  bool WaitAbortSeen(std::size_t n) {
    return WaitUntil([&] { return fAbortSeen.size() >= n; });
  }

  int Running() { return Locked(fRunning); }
  int MaxRunning() { return Locked(fMaxRunning); }
  std::vector<int> Started() { return Locked(fStarted); }
  std::vector<int> Aborted() { return Locked(fAborted); }
  std::vector<int> AbortSeen() { return Locked(fAbortSeen); }
  std::vector<std::thread::id> Threads() { return Locked(fThreads); }

 private:
  bool WaitUntil(const std::function<bool()>& pred) {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, 20s, pred);
  }
  template <class F>
  void Set(F f) {
    {
      std::lock_guard lock(fMutex);
      f();
    }
    fChanged.notify_all();
  }
  template <class T>
  T Locked(const T& field) {
    std::lock_guard lock(fMutex);
    return field;
  }

  void Read(TStream& s, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
            bool paramsOnly) {
    std::uint8_t head[10] = {};
    if (s.Read(head, 10) != 10 || head[0] != 'G' || head[1] != 'A' || head[2] != 'T' ||
        head[3] != 'E') {
      SetAborting(progress);
      return;
    }
    const int number = head[4] | head[5] << 8, w = head[6] | head[7] << 8,
              h = head[8] | head[9] << 8;
    std::unique_lock lock(fMutex);
    fStarted.push_back(number);
    fThreads.push_back(std::this_thread::get_id());
    fMaxRunning = std::max(fMaxRunning, ++fRunning);
    fChanged.notify_all();
    const bool pass = fPass.count(std::this_thread::get_id()) > 0;
    bool noted = false;
    while (!pass && !fOpen && fTokens == 0 && fReleased.count(number) == 0) {
      if (IsAborting(progress)) {
        if (!noted) fAbortSeen.push_back(number), noted = true, fChanged.notify_all();
        if (!fIgnoreAbort) {
          fAborted.push_back(number);
          --fRunning;
          fChanged.notify_all();
          return;
        }
      }
      // Nothing signals an abort flag, so it is looked at now and then.
      fChanged.wait_for(lock, 2ms);
    }
    if (!pass && !fOpen && fReleased.count(number) == 0) --fTokens;
    lock.unlock();
    params.SetWidth(w);
    params.SetHeight(h);
    if (!paramsOnly) {
      const TRGB c = ColorOf(number);
      bitmap.Allocate(w, h, sw24RGB);
      bitmap.Fill(RGBColor(c.r, c.g, c.b));
    }
    lock.lock();
    --fRunning;
    fChanged.notify_all();
  }

  std::mutex fMutex;
  std::condition_variable fChanged;
  bool fOpen = true;
  bool fIgnoreAbort = false;
  int fTokens = 0;
  std::set<int> fReleased;
  std::set<std::thread::id> fPass;
  int fRunning = 0;
  int fMaxRunning = 0;
  std::vector<int> fStarted;
  std::vector<std::thread::id> fThreads;
  std::vector<int> fAborted;
  std::vector<int> fAbortSeen;
};

// Stands in for the thumbnail widget: one column of cells of the view's thumbnail size. A paint
// tells the view which cells it shows, then draws each the way the widget does (through the
// display copy). Repaint requests, which may come from any thread, are recorded; like the
// widget, PaintUntil repaints only for requests that touch the cells it shows.
class TPaintDriver {
 public:
  explicit TPaintDriver(TSWCustomMView& view) : fView(view) {
    view.OnInvalidate = [this](TObject*, int idx) {
      {
        std::lock_guard lock(fMutex);
        fRequests.push_back(idx);
      }
      fInvalidated.notify_all();
    };
  }

  // Paints cells first .. first + count - 1 (those inside the list); answers how many drew an
  // image.
  int Paint(int first, int count) {
    const int h = fView.ThumbHeight();
    TSWPaintRequest request;
    request.ClientRect = Rect(0, first * h, fView.ThumbWidth(), (first + count) * h);
    request.PaintRect = request.ClientRect;
    request.CellsInClient = count;
    const int end = std::min(first + count, fView.ImageCount());
    for (int i = first; i < end; ++i) {
      request.VisibleCells.push_back({i, Rect(0, i * h, fView.ThumbWidth(), (i + 1) * h)});
    }
    fView.PaintCells(request);
    int drawn = 0;
    for (int i = first; i < end; ++i) {
      const TSWCellImage image(fView, i, fView.ThumbnailImageSize());
      drawn += image.Bitmap() != nullptr ? 1 : 0;
    }
    return drawn;
  }

  // Paints again on every repaint request for the cells shown (and on nothing else) until
  // pred holds; false after 20 s.
  bool PaintUntil(int first, int count, const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto touches = [&](std::size_t from) {
      for (std::size_t i = from; i < fRequests.size(); ++i) {
        const int idx = fRequests[i];
        if (idx == -1 || (idx >= first && idx < first + count)) return true;
      }
      return false;
    };
    std::size_t seen = Invalidations();  // requests made while a paint runs call for another
    Paint(first, count);
    while (!pred()) {
      std::unique_lock lock(fMutex);
      if (!fInvalidated.wait_until(lock, deadline, [&] { return touches(seen); })) return false;
      seen = fRequests.size();
      lock.unlock();
      Paint(first, count);
    }
    return true;
  }

  std::size_t Invalidations() {
    std::lock_guard lock(fMutex);
    return fRequests.size();
  }
  std::vector<int> Requests() {
    std::lock_guard lock(fMutex);
    return fRequests;
  }

 private:
  TSWCustomMView& fView;
  std::mutex fMutex;
  std::condition_variable fInvalidated;
  std::vector<int> fRequests;  // the cells asked for, -1 for all
};

// The fixture of the loader tests: the real codecs and the gated one, a temporary folder and a
// view (nothing is selected when it is filled, as after the main window's fill).
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() {
    RegisterBMPCodec(FileFormats());
    RegisterJPEGCodec(FileFormats());
    RegisterPNGCodec(FileFormats());
    view->SetSelectMode(imsNever);
    view->OnImageLoaded = [this](TObject*, int idx) {
      std::lock_guard lock(loadedMutex);
      loaded.push_back({idx, std::this_thread::get_id()});
    };
  }

  // The view goes first: until it is gone its loads may still report to the driver.
  ~LoaderTest() override { view.reset(); }

  // Appends n entries for gated files numbered from the current count.
  void FillGated(int n, int width = 40, int height = 30) {
    for (int i = 0; i < n; ++i) {
      const int number = view->ImageCount();
      view->InsertImageEx(number, TGatedCodec::Write(dir, number, width, height), true);
    }
  }
  bool Drawable(int idx) { return view->HasImage(idx) || view->HasDisplayCopy(idx); }
  bool AllDrawable(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      if (!Drawable(i)) return false;
    }
    return true;
  }
  // The colour of the entry's stored image (all of it); an empty optional when it is not
  // uniform or there is none.
  std::optional<TRGB> StoredColor(int idx) {
    TSWBitmap copy;
    if (!view->HasImage(idx) || !view->CopyToSWBitmap(idx, copy)) return std::nullopt;
    const TRGB c = copy.Pixels(0, 0);
    for (int y = 0; y < copy.Height(); ++y) {
      for (int x = 0; x < copy.Width(); ++x) {
        if (!(copy.Pixels(x, y) == c)) return std::nullopt;
      }
    }
    return c;
  }
  std::vector<std::pair<int, std::thread::id>> Loaded() {
    std::lock_guard lock(loadedMutex);
    return loaded;
  }

  TGatedCodec codec;
  TTempDir dir;
  std::mutex loadedMutex;  // before the view: its loads may report until it is gone
  std::vector<std::pair<int, std::thread::id>> loaded;
  std::unique_ptr<TImageMView> view = std::make_unique<TImageMView>();
  TPaintDriver driver{*view};
};

}  // namespace sw::test
