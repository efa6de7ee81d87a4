// TImageIO: construction, attachment, notifications, background operations and drawing.

#include "imageio/image_io.h"

#include <cmath>
#include <exception>

#include "bitmap/sw_exception.h"
#include "imageio/io_messages.h"

namespace sw {

namespace {
// Finish notifications raised on this thread; a background operation uses it to tell whether
// its work ended with one.
thread_local int tFinishNotifications = 0;
}  // namespace

// The object owns its bitmap here. In the next constructor fOwnBitmap stays empty, so the caller's
// bitmap must outlive this object.
TImageIO::TImageIO() : fOwnBitmap(std::make_unique<TSWBitmap>()), fSWBitmap(fOwnBitmap.get()) {
  InitParams();
}

TImageIO::TImageIO(TSWBitmap& bitmap) : fSWBitmap(&bitmap) {
  InitParams();
}

TImageIO::TImageIO(TBitmap& bitmap) : fOwnBitmap(std::make_unique<TSWBitmap>()) {
  fSWBitmap = fOwnBitmap.get();
  InitParams();
  SetAttachedBitmap(&bitmap);
}

// Running operations are waited for, not aborted. The joins are still needed because an operation
// sets done shortly before its thread returns, and destroying a joinable std::thread ends the
// program.
TImageIO::~TImageIO() {
  WaitThreads(false);
  std::lock_guard lock(fAsyncThreadsCS);
  for (TAsyncOp& op : fAsyncThreads) {
    if (op.thread.joinable()) op.thread.join();
  }
}

void TImageIO::InitParams() {
  TIOParamsAttachment attachment;
  attachment.Kind = ioaImageIO;
  attachment.Owner = this;
  // fSWBitmap is read at call time, so the parameters follow later attachments. The captured this
  // ties them to this object's address.
  attachment.ImageSize = [this]() -> std::optional<TSize> {
    if (fSWBitmap == nullptr) return std::nullopt;
    return TSize{fSWBitmap->Width(), fSWBitmap->Height()};
  };
  fParams = std::make_unique<TIOParams>(std::move(attachment));
  fParams->SetDefaultParams();
}

void TImageIO::SetAttachedSWBitmap(TSWBitmap* bitmap) {
  // Without this return, passing the object's own bitmap would let the reset below destroy the
  // bitmap just attached.
  if (bitmap == fSWBitmap) return;
  fBitmap = nullptr;
  fSWBitmap = bitmap;
  fOwnBitmap.reset();
}

// A platform bitmap is always reached through the owned TSWBitmap, which is created again if
// SetAttachedSWBitmap dropped it. Null detaches the platform bitmap and leaves an empty owned
// image.
void TImageIO::SetAttachedBitmap(TBitmap* bitmap) {
  if (!fOwnBitmap) fOwnBitmap = std::make_unique<TSWBitmap>();
  fSWBitmap = fOwnBitmap.get();
  fBitmap = bitmap;
  if (bitmap == nullptr) {
    fOwnBitmap->FreeImage();
    return;
  }
  if (bitmap->PixelFormat() == pfDevice) bitmap->SetPixelFormat(pf24bit);
  fOwnBitmap->EncapsulateTBitmap(*bitmap, true);
}

void TImageIO::CheckBitmap() const {
  if (!HasBitmapToSave()) throw ESWException(msg::BitmapIsNotValid);
}

bool TImageIO::HasBitmapToSave() const {
  return fSWBitmap != nullptr && !fSWBitmap->IsEmpty();
}

// After a load the platform bitmap shows the new pixels, without alpha channel.
void TImageIO::UpdateAttached() {
  if (fBitmap == nullptr || fSWBitmap == nullptr) return;
  // If the bitmap is no longer linked to the platform bitmap, the pixels are copied across first
  // and the link is then set up again.
  if (!fSWBitmap->EncapsulatedFromTBitmap()) {
    fSWBitmap->CopyToTBitmap(*fBitmap);
    fSWBitmap->EncapsulateTBitmap(*fBitmap, true);
  }
  fSWBitmap->RemoveAlphaChannel(false);
}

bool TImageIO::Incomplete() const {
  return fLastError.Status == iosTruncated && fSWBitmap != nullptr && !fSWBitmap->IsEmpty();
}

// The first failure wins: later calls keep its status and message but still raise the abort flag.
void TImageIO::Fail(TSWIOStatus status, std::string message) {
  if (!fLastError.Failed()) {
    fLastError.Status = status;
    fLastError.Message = std::move(message);
  }
  fAborting.store(true);
}

void TImageIO::ExplainFailure(TSWTask task) {
  // Supplies a general message only when work was aborted without a recorded error, so a specific
  // one is never overwritten.
  if (!fAborting.load() || fLastError.Failed()) return;
  fLastError.Status = iosInvalid;
  fLastError.Message =
      task == swtSaving ? "the image could not be written" : "the file could not be decoded";
}

// --- progress and notifications ---------------------------------------------------------------

TProgressRec TImageIO::MakeProgressRec() {
  // The record points into this object (abort flag, last error), so it must not outlive it.
  TProgressRec rec;
  rec.OnProgress = [this](TObject*, int per) { DoProgress(per); };
  rec.Sender = this;
  rec.Aborting = &fAborting;
  rec.Error = &fLastError;
  rec.Rows = fRowSink;
  return rec;
}

void TImageIO::DoProgress(int per) {
  if (OnProgress) OnProgress(this, per);
}

void TImageIO::StartNotification(TSWTask task) {
  fProgressTask.store(task);
}

void TImageIO::FinishNotification() {
  // Counted before the handlers run, so StartAsync does not notify a second time when OnFinishWork
  // itself throws.
  ++tFinishNotifications;
  try {
    DoProgress(100);
  } catch (...) {
    // The progress handler's failure must not hide the finish notification.
  }
  if (OnFinishWork) OnFinishWork(this);
  fProgressTask.store(swtUnknown);
}

// --- background operations --------------------------------------------------------------------

bool TImageIO::ShouldRunAsync() const {
  // Only a caller's TSWBitmap is processed in the background; the owned one, which also wraps a
  // platform bitmap, is handled synchronously. Calls made from inside a background operation run
  // in place instead of starting another thread.
  return fAsyncMode && fSWBitmap != nullptr && fSWBitmap != fOwnBitmap.get() && !IsOwnThread();
}

bool TImageIO::IsOwnThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(fAsyncThreadsCS);
  for (const TAsyncOp& op : fAsyncThreads) {
    if (!op.done && op.id == self) return true;
  }
  return false;
}

int TImageIO::ThreadsCount() const {
  std::lock_guard lock(fAsyncThreadsCS);
  int count = 0;
  for (const TAsyncOp& op : fAsyncThreads) count += op.done ? 0 : 1;
  return count;
}

void TImageIO::WaitThreads(bool AbortAll) {
  std::unique_lock lock(fAsyncThreadsCS);
  for (;;) {
    // Set again after every wake-up, so the request holds even if the flag was cleared during the
    // wait. An operation must not call this on its own thread, since it would wait for itself.
    if (AbortAll) fAborting.store(true);
    int running = 0;
    for (const TAsyncOp& op : fAsyncThreads) running += op.done ? 0 : 1;
    if (running == 0) break;
    fAsyncThreadsFinishEvent.wait(lock);
  }
}

// The caller holds fAsyncThreadsCS. Joining under it cannot deadlock, because done is set in a
// thread's last locked section.
void TImageIO::ReapFinishedOps() {
  for (auto it = fAsyncThreads.begin(); it != fAsyncThreads.end();) {
    if (it->done) {
      if (it->thread.joinable()) it->thread.join();
      it = fAsyncThreads.erase(it);
    } else {
      ++it;
    }
  }
}

void TImageIO::StartAsync(std::function<void()> work) {
  std::lock_guard lock(fAsyncThreadsCS);
  ReapFinishedOps();
  // The thread keeps a reference to this entry, so the container must not move entries when others
  // are added or erased.
  TAsyncOp& op = fAsyncThreads.emplace_back();
  // The new thread waits for this lock before it looks at its own entry.
  op.thread = std::thread([this, &op, work = std::move(work)] {
    { std::lock_guard ready(fAsyncThreadsCS); }
    tFinishNotifications = 0;
    try {
      work();
    } catch (const std::exception& e) {
      Fail(iosIOError, e.what());
      // The outcome must still arrive through OnFinishWork, or a waiting owner never learns it.
      if (tFinishNotifications == 0) {
        try {
          FinishNotification();
        } catch (...) {
        }
      }
    }
    std::lock_guard done(fAsyncThreadsCS);
    op.done = true;
    fAsyncThreadsFinishEvent.notify_all();
  });
  // Stored before the lock is released, so IsOwnThread recognises the thread once work begins.
  op.id = op.thread.get_id();
}

// --- drawing ------------------------------------------------------------------------------------

TPrintPlacement PrintImagePlacement(int imageWidth, int imageHeight, int DpiX, int DpiY, double x,
                                    double y, double Width, double Height, bool MaintainAR,
                                    TResampleFilter FilterOnSubsampling) {
  int left = static_cast<int>(std::trunc(DpiX * x));
  int top = static_cast<int>(std::trunc(DpiY * y));
  int width = static_cast<int>(std::trunc(DpiX * Width));
  int height = static_cast<int>(std::trunc(DpiY * Height));
  const double w = imageWidth, h = imageHeight;
  if (MaintainAR) {
    // The smaller ratio fits the whole image and the spare space is halved. A 400x200 image in a
    // 3x3 inch box at 1,1 and 100 DPI gives scale 0.75, size 300x150 and top 100 + 75 = 175.
    const double scale = std::min(width / w, height / h);
    const int fittedWidth = static_cast<int>(std::nearbyint(w * scale));
    const int fittedHeight = static_cast<int>(std::nearbyint(h * scale));
    left += (width - fittedWidth) / 2;
    top += (height - fittedHeight) / 2;
    width = fittedWidth;
    height = fittedHeight;
  }
  // Only the horizontal scale decides whether the filter applies; at 300 / 400 = 0.75 it does.
  const bool reduced = width / w < 1.0;
  return {TRect{left, top, left + width, top + height},
          reduced && FilterOnSubsampling != rfNone ? FilterOnSubsampling : rfNone};
}

void TImageIO::PrintImagePosEx(TSWBitmap& PrintBMP, TCanvas& PrtCanvas, int DpiX, int DpiY,
                               double x, double y, double Width, double Height,
                               double GammaCorrection, bool MaintainAR) {
  // Also keeps zero dimensions out of the divisions in PrintImagePlacement.
  if (PrintBMP.IsEmpty()) return;
  const TPrintPlacement p =
      PrintImagePlacement(PrintBMP.Width(), PrintBMP.Height(), DpiX, DpiY, x, y, Width, Height,
                          MaintainAR, fPrintingFilterOnSubsampling);
  PrintBMP.RenderToCanvas(PrtCanvas, p.Rect.Left, p.Rect.Top, p.Rect.Width(), p.Rect.Height(),
                          false, clWhite, GammaCorrection, p.Filter);
}

}  // namespace sw
