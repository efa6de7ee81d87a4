/*
 * Lets a test run sheet drawing on pictures held in memory and then check, through public fields,
 * what was asked of the source and host. The basic source logs requests and releases and balances
 * them in Out. The threaded source puts a lock around those same calls so that they can come from
 * several threads, and tracks how many leases are held at a time. The host turns its callbacks
 * into one ordered event list, with hooks through which a test can raise the abort flag or alter a
 * heading in mid-job.
 */
#pragma once
// A source of solid-colour pictures with texts, and a host that records the renderer's events.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "sheet/sheet_source.h"

namespace sw::test {

class FakeSource : public TSheetImageSource {
 public:
  // count pictures of width x height, picture i in Colour(i).
  FakeSource(int count, int width, int height, bool grid = false) : fGrid(grid) {
    for (int i = 0; i < count; ++i) Add(width, height, Colour(i));
  }
  void Add(int width, int height, TColor colour) {
    // Pictures and Texts grow together: CellText checks an index against the picture count alone
    // before it reads Texts.
    Pictures.push_back(std::make_unique<TSWBitmap>(width, height, colour));
    Texts.push_back({"", "", ""});
  }
  // Distinct, easily told apart colours.
  static TColor Colour(int i) {
    // Red stays within 40..239 and green within 20..239; blue alone tells indexes 0 to 200 apart.
    // Colour(2) is (114, 162, 198).
    return RGBColor(40 + (i * 37) % 200, 20 + (i * 71) % 220, 200 - i);
  }

  bool HasGrid() const override { return fGrid; }
  int ImageCount() override { return static_cast<int>(Pictures.size()); }
  int MultiSelectedImagesCount() override { return static_cast<int>(Selection.size()); }
  int MultiSelectedImages(int i) override {
    return i >= 0 && i < static_cast<int>(Selection.size()) ? Selection[i] : -1;
  }
  TSWBitmap* GetTSWBitmap(int idx, bool FullResolution) override {
    // Logged before the check, so refused requests show up here too, while Out rises only when a
    // picture is handed out.
    Requests.push_back(idx);
    LastFullResolution = FullResolution;
    // Only the key counts in Missing: an entry mapped to false still makes the picture
    // unavailable.
    if (idx < 0 || idx >= ImageCount() || Missing.count(idx)) return nullptr;
    ++Out;
    return Pictures[idx].get();
  }
  void ReleaseBitmap(int idx) override {
    Released.push_back(idx);
    // The picture stays in Pictures; Out is back at 0 once each successful request has been
    // matched by a release.
    --Out;
  }
  void ReportUnavailable(int idx) override {
    // ThreadedFakeSource does not override this method, so its lock does not cover the list and
    // the base keeps one of its own.
    std::lock_guard lock(fUnavailableLock);
    Unavailable.push_back(idx);
  }
  std::string CellText(int idx, TSWTextPosition position) override {
    return idx >= 0 && idx < ImageCount() ? Texts[idx][position] : "";
  }
  TFont TextFont(TSWTextPosition position) override { return Fonts[position]; }
  int ThumbWidth() override { return Thumb; }
  int ThumbHeight() override { return Thumb; }
  TSWMTextTruncSide TextTruncSide() override { return TruncSide; }
  void BeginPage(std::span<const int> indexes) override {
    // The span only views the caller's indexes, so they are copied to outlast the call.
    Pages.emplace_back(indexes.begin(), indexes.end());
  }
  void EndPage() override { ++PagesEnded; }

  std::vector<std::unique_ptr<TSWBitmap>> Pictures;
  std::vector<std::array<std::string, 3>> Texts;
  std::vector<int> Selection;
  std::map<int, bool> Missing;
  TFont Fonts[3];
  int Thumb = 100;
  TSWMTextTruncSide TruncSide = swmtsLeft;
  std::vector<int> Requests, Released, Unavailable;
  std::vector<std::vector<int>> Pages;
  int PagesEnded = 0;
  int Out = 0;
  bool LastFullResolution = false;

 private:
  std::mutex fUnavailableLock;
  bool fGrid;
};

// The same pictures prepared ahead by reader threads; counts how many are held at once.
class ThreadedFakeSource : public FakeSource {
 public:
  ThreadedFakeSource(int count, int width, int height, int readers, bool grid = false)
      : FakeSource(count, width, height, grid), Readers(readers) {}

  int ConcurrentReaders() override { return Readers; }
  TSWBitmap* GetTSWBitmap(int idx, bool FullResolution) override {
    std::lock_guard lock(fLock);
    return FakeSource::GetTSWBitmap(idx, FullResolution);
  }
  void ReleaseBitmap(int idx) override {
    std::lock_guard lock(fLock);
    FakeSource::ReleaseBitmap(idx);
  }
  TSheetLease AcquireAhead(int idx, bool FullResolution, TSWBitmap& scratch,
                           TRowSink* rows) override {
    // Runs before fLock is taken: a std::mutex cannot be locked twice by one thread, and
    // GetTSWBitmap and ReleaseBitmap lock it themselves.
    TSheetLease lease = FakeSource::AcquireAhead(idx, FullResolution, scratch, rows);
    std::lock_guard lock(fLock);
    // A lease without a bitmap is not counted, here or in ReleaseAhead, so Held stays balanced.
    // Two acquired, one released and one more acquired leave MaxHeld at 2.
    if (lease.Bitmap != nullptr) MaxHeld = std::max(MaxHeld, ++Held);
    ReaderThreads.push_back(std::this_thread::get_id());
    return lease;
  }
  void ReleaseAhead(int idx, TSheetLease& lease) override {
    {
      // The inner block frees the lock before the base call, and the bitmap is tested before the
      // base gets the lease by reference.
      std::lock_guard lock(fLock);
      if (lease.Bitmap != nullptr) --Held;
    }
    FakeSource::ReleaseAhead(idx, lease);
  }
  // Calling an empty std::function throws, so an unset Bytes answers 0 instead.
  std::int64_t PreparationBytes(int idx, bool) override { return Bytes ? Bytes(idx) : 0; }

  int Readers;
  std::function<std::int64_t(int)> Bytes;
  int Held = 0;
  int MaxHeld = 0;
  std::vector<std::thread::id> ReaderThreads;

 private:
  std::mutex fLock;
};

class FakeHost : public TSheetHost {
 public:
  TObject* Sender() override { return &Component; }
  void Progress(int per) override {
    Events.push_back("progress " + std::to_string(per));
    Percents.push_back(per);
    // Keeps the task in force at this report, so TasksSeen[i] belongs to Percents[i].
    TasksSeen.push_back(Task);
    if (OnProgress) OnProgress(per);
  }
  void FinishWork() override { Events.push_back("finish"); }
  void PrintPage(int index, int, int, double, double, std::string& heading, TFont& font) override {
    // Records the heading as it arrived; the hook may then change it through the reference.
    Events.push_back("page " + std::to_string(index) + " " + heading);
    if (OnPrintPage) OnPrintPage(heading, font);
  }
  bool Aborting() override { return Abort; }
  void SetAborting(bool value) override { Abort = value; }
  void SetProgressTask(TSWTask task) override { Task = task; }
  TResampleFilter PrintingFilterOnSubsampling() override { return Filter; }
  bool PrintingMaintainAR() override { return MaintainAR; }
  void NewPage() override { Events.push_back("new page"); }

  TObject Component;
  std::vector<std::string> Events;
  std::vector<int> Percents;
  std::vector<TSWTask> TasksSeen;
  std::function<void(int)> OnProgress;
  std::function<void(std::string&, TFont&)> OnPrintPage;
  // Atomic, so one thread can raise it while another polls it.
  std::atomic<bool> Abort{false};
  TSWTask Task = swtUnknown;
  TResampleFilter Filter = rfFastLinear;
  bool MaintainAR = true;
};

}  // namespace sw::test
