#pragma once
// TImageMIO: the multi-image input/output component. Attached to a thumbnail view it reaches the
// images only through the view (count, working copies, per-image parameters, selection, cell
// texts); without a view it owns an image list of its own. The contact-sheet composer runs on it
// from a worker thread; its entry points are members here and are carried out by the composer
// attached with SetComposer (see imagelist/mio_composer.h).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_types.h"
#include "imageio/progress.h"
#include "imagelist/image_list_types.h"
#include "imagelist/mio_composer.h"
#include "platform/graphics.h"
#include "platform/object.h"

namespace sw {

class TBitmap;
class TIOParams;
class TPrinter;
class TSWBitmap;
class TSWCustomMView;
class TSWCustomMultiBitmap;
class TSWMultiBitmap;
struct TContactSheetJob;

// Raised for each page heading: the handler may change the heading text and its font.
using TSWPrintPageEvent = std::function<void(
    TObject* Sender, int Index, bool ThumbnailPrinting, int DpiX, int DpiY, double PrintWidth,
    double PrintHeight, std::string& Heading, TFont& HeadingFont)>;

class TImageMIO : public TObject {
 public:
  // With an image list of its own.
  TImageMIO();
  // Attached to view, which owns it (see TSWCustomMView::GetMIO).
  explicit TImageMIO(TSWCustomMView& view);
  ~TImageMIO() override;
  TImageMIO(const TImageMIO&) = delete;
  TImageMIO& operator=(const TImageMIO&) = delete;

  TSWCustomMView* AttachedMView() const { return fMView; }
  TSWCustomMultiBitmap& SWMBitmap();

  // --- images (through the view when attached) -------------------------------------------
  int ImageCount() const;
  // The per-image parameters of image idx (made on first request).
  TIOParams& Params(int idx);
  // A working copy of image idx, or null; pair it with ReleaseBitmap on the same thread.
  TSWBitmap* GetTSWBitmap(int idx, bool FullResolution = false);
  void ReleaseBitmap(int idx, bool saveChanges = false);
  // The text of image idx at a position as a cell shows it: the view's display text, or the
  // stored text of the entry without a view.
  std::string ImageText(int idx, TSWTextPosition Position);
  // Saves the images (the selected ones with SelectedOnly) as the frames of one icon file, each
  // at its own size and with its own parameters (see ICOWriteFrames); a failed save leaves a
  // file there as it was. Answers false on failure, the reason in Error when given.
  bool SaveIcon(const std::string& FileName, bool SelectedOnly, TSWIOError* Error = nullptr);

  // --- selection (the view's; without a view nothing is selected) --------------------------
  int MultiSelectedImagesCount() const;
  int MultiSelectedImages(int i) const;
  // One consistent copy of the selection, ascending.
  std::vector<int> MultiSelectedImagesList() const;

  // --- state ---------------------------------------------------------------------------------
  // The abort flag: set from another thread (or a progress handler) to stop the running work.
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool Value) { fAborting.store(Value); }
  std::atomic<bool>& AbortFlag() { return fAborting; }
  // What the component is busy with; also set on the attached view.
  TSWTask ProgressTask() const { return fProgressTask.load(); }
  void SetProgressTask(TSWTask Value);
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter Value) {
    fPrintingFilterOnSubsampling = Value;
  }
  bool PrintingMaintainAR() const { return fPrintingMaintainAR; }
  void SetPrintingMaintainAR(bool Value) { fPrintingMaintainAR = Value; }

  // --- the contact-sheet composer ------------------------------------------------------------
  // The composer that the entry points below hand their work to; not owned, it outlives the
  // component. Without one they raise ESWException "No contact-sheet composer is attached".
  // The window attaches it again for every job, while the job before may still be running.
  const TSWMIOComposer* Composer() const { return fComposer.load(); }
  void SetComposer(const TSWMIOComposer* Value) { fComposer.store(Value); }
  // Draws one page (SinglePage) or every image from page iPageNo on, in page units of DpiX x
  // DpiY device pixels, on a canvas the caller has cleared.
  void RenderContactSheet(TCanvas& canvas, int DpiX, int DpiY, double PrintWidth,
                          double PrintHeight, bool SinglePage, int Columns, int Rows,
                          double HorizSpace, double VertSpace, bool PrintSelected,
                          double MarginLeft, double MarginTop, double MarginRight,
                          double MarginBottom, bool CellBorder, bool ShowText, bool DropShadow,
                          TColor BorderColor, TColor BackgroundColor, const std::string& Heading,
                          int HeadingHeight, TColor HeadingColor, int iPageNo, bool ImageBorder);
  // Saves every page (iPageNo < 0: page p to sFilename with "_<p+1>" before the extension for
  // p >= 1) or page iPageNo (to sFilename itself) as image files of iImageWidth x iImageHeight
  // pixels, the format following the extension.
  void PrintImagesToFile(const std::string& sFilename, int iJpegQuality, int iImageWidth,
                         int iImageHeight, int iColumns, int iRows, int iHorzSpace, int iVertSpace,
                         bool bPrintSelectedOnly, int iHorzMargin, int iVertMargin, bool CellBorder,
                         bool ShowText, bool DropShadow, TColor BackgroundColor, TColor BorderColor,
                         const std::string& Heading, int HeadingHeight, TColor HeadingColor,
                         int iPageNo, bool ImageBorder);
  // Draws page iPageNo into Dest (when given) and answers the number of pages.
  int PrintImagesToBitmap(TSWBitmap* Dest, int iImageWidth, int iImageHeight, int iColumns,
                          int iRows, int iHorzSpace, int iVertSpace, bool bPrintSelectedOnly,
                          int iHorzMargin, int iVertMargin, bool CellBorder, bool ShowText,
                          bool DropShadow, TColor BackgroundColor, TColor BorderColor,
                          const std::string& Heading, int HeadingHeight, TColor HeadingColor,
                          int iPageNo, bool ImageBorder);
  // Pages that the images (or the selected ones) need on Columns x Rows cells.
  int PageCount(bool PrintSelectedOnly, int Columns, int Rows);
  // Draws page p of job on a fresh page bitmap and saves it to name.
  void SavePage(const std::string& name, int p, const TContactSheetJob& job);
  // Prints every image (or every selected one) on Printer from its current page on, in inches
  // of the printer's resolution on its printable area, a new page whenever one is full and
  // images remain, the heading with its page number on each. The caller begins and ends the
  // document (TPrinter::BeginDoc, EndDoc); Aborting stops after a cell.
  void PrintImages(TPrinter& Printer, int Columns, int Rows, double HorizSpace, double VertSpace,
                   bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                   double MarginBottom, bool CellBorder, bool ShowText, bool DropShadow,
                   TColor BorderColor, const std::string& Heading, int HeadingHeight,
                   TColor HeadingColor, bool ImageBorder);
  // The same on the default printer (the library settings' DefaultPrinter), one margin for all
  // four sides; raises ESWException "No printer is available" without one.
  void PrintImages(int Columns, int Rows, double HorizSpace, double VertSpace, bool PrintSelected,
                   double Margins, bool CellBorder, bool ShowText, bool DropShadow,
                   TColor BorderColor, const std::string& Heading, int HeadingHeight,
                   TColor HeadingColor, bool ImageBorder);
  // Printer page iPageNo (0 = the first) drawn reduced into DestBitmap, no larger than
  // MaxBitmapWidth x MaxBitmapHeight, with the margins outlined by a dotted silver frame.
  // PrinterObj null: the default printer.
  void PreviewPrintImages(TBitmap& DestBitmap, int MaxBitmapWidth, int MaxBitmapHeight,
                          const TPrinter* PrinterObj, int Columns, int Rows, double HorizSpace,
                          double VertSpace, bool PrintSelected, double MarginLeft, double MarginTop,
                          double MarginRight, double MarginBottom, bool CellBorder, bool ShowText,
                          bool DropShadow, TColor BorderColor, const std::string& Heading,
                          int HeadingHeight, TColor HeadingColor, int iPageNo, bool ImageBorder);

  // --- PostScript --------------------------------------------------------------------------
  // One document with a page for each image (each selected one, ascending, with SelectedOnly),
  // each with its own parameters; nothing is written for no images. A failed save leaves a
  // file there as it was. Answer false on failure, the reason in Error when given.
  bool SaveToFilePS(const std::string& FileName, bool SelectedOnly, TSWIOError* Error = nullptr);
  bool SaveToStreamPS(TStream& Stream, bool SelectedOnly, TSWIOError* Error = nullptr);

  // Reader threads that load a page's images ahead of the drawing (0: one per core, 1: none,
  // images are loaded one at a time as they are drawn). The pages come out the same.
  int Jobs() const { return fJobs; }
  void SetJobs(int Value) { fJobs = Value < 0 ? 0 : Value; }

  // --- events --------------------------------------------------------------------------------
  // An attached component is given the view's handlers when it is created, and the view keeps
  // them in step when its own are set later.
  TSWProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TSWPrintPageEvent OnPrintPage;

 protected:
  const TSWMIOComposer& AttachedComposer() const;
  // A progress record for a write of the list's images: this list's progress event and abort
  // flag (cleared), the reason into error (may be null).
  TProgressRec StartWriteProgress(TSWIOError* error);

  TSWCustomMView* fMView = nullptr;
  std::unique_ptr<TSWMultiBitmap> fOwnList;
  std::atomic<bool> fAborting{false};
  std::atomic<TSWTask> fProgressTask{swtUnknown};
  bool fAutoAdjustDPI = false;
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  bool fPrintingMaintainAR = true;
  int fJobs = 0;
  std::atomic<const TSWMIOComposer*> fComposer{nullptr};
};

}  // namespace sw
