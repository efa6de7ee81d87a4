#include "sheet/mio_sheet_site.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "bitmap/sw_bitmap.h"
#include "imageio/color_manage.h"
#include "imageio/format_registry.h"
#include "imageio/image_io.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "sheet/sheet_output.h"
#include "sheet/streamed_cell.h"

namespace sw {

void PrintContactSheets(TImageMIO& mio, const TContactSheetJob& job) {
  TMIOSheetSource source(mio);
  TMIOSheetHost host(mio);
  PrintSheetsToFile(source, host, job);
}

int SheetReaderThreads(int jobs) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return jobs > 0 ? std::min(jobs, cores) : cores;
}

namespace {

// Tells whether the sink took the picture's rows. A picture whose colours the front end converts
// after the read is not taken: its rows are not yet the final pixels.
class TTakenRows final : public TRowSink {
 public:
  TTakenRows(TRowSink& to, const TIOParams& params) : fTo(to), fParams(params) {}
  bool BeginRows(int width, int height) override {
    return Taken = !ColorManagementWanted(fParams) && fTo.BeginRows(width, height);
  }
  void TakeRows(const std::uint8_t* const* rows, int count) override { fTo.TakeRows(rows, count); }
  bool Taken = false;

 private:
  TRowSink& fTo;
  const TIOParams& fParams;
};

// Whether a load of the file with a row sink hands its rows out: asked of the reader itself,
// since a reader may stream only some of its files (a PNG without transparency or interlace, say).
// The probe reads the header into params again.
bool RowsWillStream(const std::string& name, TIOParams& params) {
  const TSWFileFormatInfo* format = FormatOfType(params.FileType);
  if (format == nullptr || !format->StreamsRowsFunction || ColorManagementWanted(params))
    return false;
  try {
    TFileStream file(name, fmOpenRead);
    return format->StreamsRowsFunction(file, params);
  } catch (const std::exception&) {
    return false;
  }
}

// The decoder's strip and row buffers, the shadowed row and the reduction's rows, for a
// picture decoded w pixels wide.
std::int64_t StreamedBytes(std::int64_t w) {
  return w * 3 * 64;
}

// The decoded picture, its shadowed copy and the resampling rows beside it.
std::int64_t WholePictureBytes(std::int64_t w, std::int64_t h) {
  const std::int64_t picture = w * h * 3;
  const std::int64_t grown = (w + 21) * (h + 21) * 3;
  return picture + grown + grown / 3;
}

}  // namespace

TMIOSheetSource::TMIOSheetSource(TImageMIO& mio) : fMIO(mio), fView(mio.AttachedMView()) {
  if (fView != nullptr) fSelection = mio.MultiSelectedImagesList();
}

int TMIOSheetSource::ImageCount() {
  return fMIO.ImageCount();
}

int TMIOSheetSource::MultiSelectedImages(int i) {
  return i >= 0 && i < static_cast<int>(fSelection.size()) ? fSelection[i] : -1;
}

TSWBitmap* TMIOSheetSource::GetTSWBitmap(int idx, bool FullResolution) {
  return fMIO.GetTSWBitmap(idx, FullResolution);
}

void TMIOSheetSource::ReleaseBitmap(int idx) {
  fMIO.ReleaseBitmap(idx, false);
}

void TMIOSheetSource::ReportUnavailable(int idx) {
  if (fView == nullptr) return;
  std::lock_guard lock(fView->ThreadCS());
  TSWImageInfo* info = fView->GetImageInfo(idx);
  if (info == nullptr || info->LoadError.Failed()) return;
  info->LoadError = {iosOutOfMemory, "the picture could not be kept in memory or on disk"};
}

std::string TMIOSheetSource::CellText(int idx, TSWTextPosition position) {
  return fMIO.ImageText(idx, position);
}

TFont TMIOSheetSource::TextFont(TSWTextPosition position) {
  return fView != nullptr ? fView->TextFont(position) : TFont();
}

int TMIOSheetSource::ThumbWidth() {
  return fView != nullptr ? fView->ThumbWidth() : TSWCustomMView::DefaultThumbSize;
}

int TMIOSheetSource::ThumbHeight() {
  return fView != nullptr ? fView->ThumbHeight() : TSWCustomMView::DefaultThumbSize;
}

TSWMTextTruncSide TMIOSheetSource::TextTruncSide() {
  return fView != nullptr ? fView->TextTruncSide() : swmtsLeft;
}

void TMIOSheetSource::BeginPage(std::span<const int> indexes) {
  if (fView == nullptr) return;
  fLoadedForPage.clear();
  for (int idx : indexes)
    if (!fView->HasImage(idx) && fView->CanReloadImage(idx)) fLoadedForPage.push_back(idx);
}

void TMIOSheetSource::EndPage() {
  if (fView == nullptr) return;
  for (int idx : fLoadedForPage) fView->FreeImagePixels(idx);
  fLoadedForPage.clear();
}

int TMIOSheetSource::ConcurrentReaders() {
  return fView != nullptr ? SheetReaderThreads(fMIO.Jobs()) : 0;
}

TSheetLease TMIOSheetSource::AcquireAhead(int idx, bool FullResolution, TSWBitmap& scratch,
                                          TRowSink* rows) {
  TSheetLease lease;
  switch (DecodeAhead(idx, FullResolution, scratch, rows)) {
    case TDecoded::Streamed:
      lease.Streamed = true;
      return lease;
    case TDecoded::IntoBitmap:
      lease.Bitmap = &scratch;
      return lease;
    case TDecoded::No:
      break;
  }
  lease.Bitmap = fMIO.GetTSWBitmap(idx, FullResolution);
  lease.FromSource = lease.Bitmap != nullptr;
  return lease;
}

std::array<std::string, 3> TMIOSheetSource::CellTextsAhead(int idx) {
  std::lock_guard lock(fTextLock);
  return {CellText(idx, swtpTop), CellText(idx, swtpBottom), CellText(idx, swtpInfo)};
}

// At the scale the picture is decoded at: a JPEG reduced on loading costs its reduced size.
std::int64_t TMIOSheetSource::PreparationBytes(int idx, bool streamRows) {
  if (fView == nullptr) return 0;
  TImageIO io;
  std::string name;
  if (!PrepareLoad(idx, false, io, name)) {
    const std::int64_t w = fView->ImageOriginalWidth(idx), h = fView->ImageOriginalHeight(idx);
    return w > 0 && h > 0 ? WholePictureBytes(w, h) : 0;
  }
  if (!io.ParamsFromFile(name)) return 0;
  const TIOParams& p = io.Params();
  std::int64_t w = p.Width(), h = p.Height();
  const bool jpeg = p.FileType == ioJPEG;
  if (jpeg && p.JPEG_ScaleUsed > 1) {
    w = (w + p.JPEG_ScaleUsed - 1) / p.JPEG_ScaleUsed;
    h = (h + p.JPEG_ScaleUsed - 1) / p.JPEG_ScaleUsed;
  }
  if (!streamRows || !CanStreamPicture(p) || ColorManagementWanted(p))
    return WholePictureBytes(w, h);
  if (jpeg) {
    // A progressive file keeps the coefficients of the whole picture until its last scan.
    const std::int64_t coefficients =
        p.JPEG_Progressive ? std::int64_t{p.Width()} * p.Height() * 3 : 0;
    return StreamedBytes(w) + coefficients;
  }
  return RowsWillStream(name, io.Params()) ? StreamedBytes(w) : WholePictureBytes(w, h);
}

// The reader of a synchronous load of the view for idx, for the entries it would read from
// their files as a whole; false leaves the entry to GetTSWBitmap.
bool TMIOSheetSource::PrepareLoad(int idx, bool fullResolution, TImageIO& io, std::string& name) {
  TSWCustomMView& view = *fView;
  std::lock_guard lock(view.ThreadCS());
  const TSWImageInfo* info = view.GetImageInfo(idx);
  if (info == nullptr || info->image != nullptr || info->ID >= 0 || info->Filename.empty() ||
      info->Filename.find("::") != std::string::npos || info->IsFolderOrDevice() ||
      view.StoreType() != swtNormal || view.HasThumbnailOption(swtxOnlyShowIcons)) {
    return false;
  }
  name = info->Filename;
  io.SetBackground(info->Background);
  view.PrepareLoadingParams(io.Params(), idx, fullResolution, false);
  io.SetAutoAdjustDPI(fMIO.AutoAdjustDPI());
  io.SetWicFastLoading(view.WicFastLoading() && !view.EnableLoadEXIFThumbnails() &&
                       !view.EnableLoadExplorerThumbnails());
  if (view.OnGetLoadFilename) view.OnGetLoadFilename(&view, idx, name);
  return true;
}

// The synchronous load of the view, on this thread and with a reader of this thread; the rows
// of a picture that can be streamed are offered to rows first.
TMIOSheetSource::TDecoded TMIOSheetSource::DecodeAhead(int idx, bool fullResolution,
                                                       TSWBitmap& bitmap, TRowSink* rows) {
  if (fView == nullptr) return TDecoded::No;
  TSWCustomMView& view = *fView;
  TImageIO io;
  std::string name;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(view.ThreadCS());
    const TSWImageInfo* info = view.GetImageInfo(idx);
    if (info == nullptr) return TDecoded::No;
    serial = info->Serial;
  }
  if (!PrepareLoad(idx, fullResolution, io, name)) return TDecoded::No;
  io.SetAttachedSWBitmap(&bitmap);
  std::optional<TTakenRows> taken;
  if (rows != nullptr && CanStreamPicture(io.Params())) {
    taken.emplace(*rows, io.Params());
    io.SetRowSink(&*taken);
  }
  bool loaded = false;
  try {
    loaded = (view.IOOptionsEx() & IOOption(swixLoadOnlyByFileExt)) != 0
                 ? io.LoadFromFile(name, false)
                 : io.LoadFromFileAuto(name);
  } catch (...) {
    loaded = false;
  }
  const bool streamed = taken && taken->Taken;
  // A picture cut short is drawn with the rows it has; the entry keeps why it is not whole.
  const bool partial =
      !loaded && (streamed ? io.LastError().Status == iosTruncated : io.Incomplete());
  loaded = loaded || partial;
  io.SetAttachedSWBitmap(nullptr);
  if (!loaded || (!streamed && bitmap.Width() < 2 && bitmap.Height() < 2)) return TDecoded::No;

  std::lock_guard lock(view.ThreadCS());
  TSWImageInfo* info = view.GetImageInfo(idx);
  // Deleted, replaced or loaded by someone else meanwhile: that image is the one to draw.
  if (info == nullptr || info->Serial != serial || info->image != nullptr) return TDecoded::No;
  info->SourceType = swstDefault;
  info->LoadError = partial ? io.LastError() : TSWIOError();
  view.StoreLoadedImage(idx, &bitmap, true, true, &io.Params());
  return streamed ? TDecoded::Streamed : TDecoded::IntoBitmap;
}

TObject* TMIOSheetHost::Sender() {
  return &fMIO;
}

void TMIOSheetHost::Progress(int per) {
  if (fMIO.OnProgress) fMIO.OnProgress(&fMIO, per);
}

void TMIOSheetHost::FinishWork() {
  if (fMIO.OnFinishWork) fMIO.OnFinishWork(&fMIO);
}

void TMIOSheetHost::PrintPage(int index, int dpiX, int dpiY, double printWidth, double printHeight,
                              std::string& heading, TFont& font) {
  if (fMIO.OnPrintPage)
    fMIO.OnPrintPage(&fMIO, index, true, dpiX, dpiY, printWidth, printHeight, heading, font);
}

bool TMIOSheetHost::Aborting() {
  return fMIO.Aborting();
}

void TMIOSheetHost::SetAborting(bool value) {
  fMIO.SetAborting(value);
}

void TMIOSheetHost::SetProgressTask(TSWTask task) {
  fMIO.SetProgressTask(task);
}

TResampleFilter TMIOSheetHost::PrintingFilterOnSubsampling() {
  return fMIO.PrintingFilterOnSubsampling();
}

bool TMIOSheetHost::PrintingMaintainAR() {
  return fMIO.PrintingMaintainAR();
}

}  // namespace sw
