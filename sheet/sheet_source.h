#pragma once
// What the contact-sheet renderer needs from the component it runs on: the images and their
// texts (from the thumbnail grid the component is attached to, or from its own image list), and
// the component's events, abort flag and drawing settings.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_types.h"
#include "imageio/progress.h"
#include "imageio/row_sink.h"
#include "imagelist/image_list_types.h"
#include "imagelist/image_mio.h"
#include "platform/graphics.h"
#include "platform/object.h"

namespace sw {

// An image held for drawing a cell ahead of its turn.
struct TSheetLease {
  TSWBitmap* Bitmap = nullptr;
  bool FromSource = false;  // a working copy of GetTSWBitmap, given back on release
  // The picture went to the row sink of AcquireAhead as it was decoded (Bitmap is null).
  bool Streamed = false;
};

class TSheetImageSource {
 public:
  virtual ~TSheetImageSource() = default;

  // Whether a thumbnail grid supplies the images; without one there is no selection, the texts
  // are the stored ones, and the canvas font is left as it is.
  virtual bool HasGrid() const = 0;
  virtual int ImageCount() = 0;
  virtual int MultiSelectedImagesCount() = 0;
  // The i-th selected index in ascending order, -1 outside the selection.
  virtual int MultiSelectedImages(int i) = 0;
  // A working copy of image idx (null when it cannot be had), given back with ReleaseBitmap.
  virtual TSWBitmap* GetTSWBitmap(int idx, bool FullResolution) = 0;
  virtual void ReleaseBitmap(int idx) = 0;
  // Told that image idx could not be had (its cell is drawn without a picture), so that the
  // source can keep the reason with the entry. May come from a reader thread.
  virtual void ReportUnavailable(int idx) { (void)idx; }
  // The text of image idx at a position: the grid's display text, or the stored text.
  virtual std::string CellText(int idx, TSWTextPosition position) = 0;
  // The grid's fonts and thumbnail size (used only with a grid).
  virtual TFont TextFont(TSWTextPosition position) = 0;
  virtual int ThumbWidth() = 0;
  virtual int ThumbHeight() = 0;
  virtual TSWMTextTruncSide TextTruncSide() = 0;

  // Told which images a page is about to draw, in drawing order, so that a source may load them
  // ahead; and when that page is done with them.
  virtual void BeginPage(std::span<const int> indexes) { (void)indexes; }
  virtual void EndPage() {}

  // --- drawing cells ahead on reader threads ---------------------------------------------
  // Threads that may prepare cells at once; 0 (the default) draws every cell in its turn on
  // the calling thread. The calls below then come from those threads.
  virtual int ConcurrentReaders() { return 0; }
  // The image of idx for drawing, pixel for pixel what GetTSWBitmap would answer (Bitmap null
  // when it cannot be had): a working copy, or the image decoded into scratch, a bitmap of the
  // calling thread kept from cell to cell so that its memory is reused. Each lease is given back
  // with ReleaseAhead on the same thread. A source that decodes the file itself may offer its
  // rows to rows (when not null) and answer a lease marked Streamed when rows took them.
  virtual TSheetLease AcquireAhead(int idx, bool FullResolution, TSWBitmap& scratch,
                                   TRowSink* rows = nullptr) {
    (void)scratch;
    (void)rows;
    TSheetLease lease;
    lease.Bitmap = GetTSWBitmap(idx, FullResolution);
    lease.FromSource = lease.Bitmap != nullptr;
    return lease;
  }
  virtual void ReleaseAhead(int idx, TSheetLease& lease) {
    if (lease.FromSource) ReleaseBitmap(idx);
    lease = TSheetLease();
  }
  // The three texts of idx (top, bottom, info).
  virtual std::array<std::string, 3> CellTextsAhead(int idx) {
    return {CellText(idx, swtpTop), CellText(idx, swtpBottom), CellText(idx, swtpInfo)};
  }
  // Bytes that getting and preparing image idx is expected to take at its peak (0: unknown),
  // with its rows offered to a row sink when streamRows.
  virtual std::int64_t PreparationBytes(int idx, bool streamRows) {
    (void)idx;
    (void)streamRows;
    return 0;
  }
};

class TSheetHost {
 public:
  virtual ~TSheetHost() = default;

  virtual TObject* Sender() = 0;
  // Each raises the event only when it is assigned.
  virtual void Progress(int per) = 0;
  virtual void FinishWork() = 0;
  virtual void PrintPage(int index, int dpiX, int dpiY, double printWidth, double printHeight,
                         std::string& heading, TFont& font) = 0;
  virtual bool Aborting() = 0;
  virtual void SetAborting(bool value) = 0;
  // On the component and on its grid.
  virtual void SetProgressTask(TSWTask task) = 0;
  virtual TResampleFilter PrintingFilterOnSubsampling() = 0;
  virtual bool PrintingMaintainAR() = 0;
  // Starts a new printer page in multi-page rendering.
  virtual void NewPage() {}
};

}  // namespace sw
