#pragma once
// The renderer's source and host over a TImageMIO: images, selection and texts through the
// attached view (or the component's own list), events and the abort flag of the component.

#include <mutex>
#include <vector>

#include "sheet/sheet_source.h"

namespace sw {

class TImageIO;
class TImageMIO;
class TSWCustomMView;
struct TContactSheetJob;

class TMIOSheetSource final : public TSheetImageSource {
 public:
  // The selection is read once, here, so that the pages of one call agree with each other
  // while the user goes on selecting.
  explicit TMIOSheetSource(TImageMIO& mio);

  bool HasGrid() const override { return fView != nullptr; }
  int ImageCount() override;
  int MultiSelectedImagesCount() override { return static_cast<int>(fSelection.size()); }
  int MultiSelectedImages(int i) override;
  TSWBitmap* GetTSWBitmap(int idx, bool FullResolution) override;
  void ReleaseBitmap(int idx) override;
  void ReportUnavailable(int idx) override;
  std::string CellText(int idx, TSWTextPosition position) override;
  TFont TextFont(TSWTextPosition position) override;
  int ThumbWidth() override;
  int ThumbHeight() override;
  TSWMTextTruncSide TextTruncSide() override;
  void BeginPage(std::span<const int> indexes) override;
  void EndPage() override;

  // With a view, the component's Jobs reader threads prepare cells ahead.
  int ConcurrentReaders() override;
  // An entry without pixels is decoded here, outside the view's loader lock, with a reader of
  // its own prepared as the view prepares its synchronous loads; the view keeps what such a
  // load keeps except the pixels (the file's parameters and dimensions), since the page would
  // drop them again. Everything else goes through GetTSWBitmap.
  // A picture that CanStreamPicture allows is offered to rows first.
  TSheetLease AcquireAhead(int idx, bool FullResolution, TSWBitmap& scratch,
                           TRowSink* rows) override;
  std::array<std::string, 3> CellTextsAhead(int idx) override;
  std::int64_t PreparationBytes(int idx, bool streamRows) override;

 private:
  enum class TDecoded { No, IntoBitmap, Streamed };
  TDecoded DecodeAhead(int idx, bool fullResolution, TSWBitmap& bitmap, TRowSink* rows);
  bool PrepareLoad(int idx, bool fullResolution, TImageIO& io, std::string& name);

  TImageMIO& fMIO;
  TSWCustomMView* fView;
  std::vector<int> fSelection;
  // The host's text handler is not called from two reader threads at once.
  std::mutex fTextLock;
  // Entries of the page being drawn that held no pixels before it: their pixels are dropped
  // again once the page is done, so a job over many images does not keep them all.
  std::vector<int> fLoadedForPage;
};

class TMIOSheetHost final : public TSheetHost {
 public:
  explicit TMIOSheetHost(TImageMIO& mio) : fMIO(mio) {}

  TObject* Sender() override;
  void Progress(int per) override;
  void FinishWork() override;
  void PrintPage(int index, int dpiX, int dpiY, double printWidth, double printHeight,
                 std::string& heading, TFont& font) override;
  bool Aborting() override;
  void SetAborting(bool value) override;
  void SetProgressTask(TSWTask task) override;
  TResampleFilter PrintingFilterOnSubsampling() override;
  bool PrintingMaintainAR() override;

 private:
  TImageMIO& fMIO;
};

// PrintImagesToFile on mio with the settings of job: the entry of the program's own callers.
void PrintContactSheets(TImageMIO& mio, const TContactSheetJob& job);

// The reader threads that Jobs asks for (0: one per core), at most one per core.
int SheetReaderThreads(int jobs);

}  // namespace sw
