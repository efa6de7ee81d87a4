#pragma once
// TImageIO: the reader/writer front end. It loads one image into its target bitmap or saves it,
// choosing the codec through the format registry, wrapping every codec call with the same
// preparation and clean-up, reporting progress, letting the caller abort, and optionally running
// the load or save on a thread of its own.
//
// Events. OnProgress and OnFinishWork run on the thread doing the work: the caller's thread for
// synchronous calls, the background thread in asynchronous mode (the image loader relies on
// this). An instance must not be destroyed from inside its own events.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/file_types.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "platform/graphics.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace sw {

class TSafeFileWriter;

// State a codec keeps in a front end between loads (the frame cache of animated images).
class TSWCodecCache {
 public:
  virtual ~TSWCodecCache() = default;
};

// Where PrintImagePosEx draws an image of imageWidth x imageHeight into the rectangle (x, y,
// Width, Height) of a canvas of DpiX x DpiY dots per unit, and the filter it draws with: the
// filter on subsampling when the image is reduced, none otherwise.
struct TPrintPlacement {
  TRect Rect;
  TResampleFilter Filter = rfNone;
};
TPrintPlacement PrintImagePlacement(int imageWidth, int imageHeight, int DpiX, int DpiY, double x,
                                    double y, double Width, double Height, bool MaintainAR,
                                    TResampleFilter FilterOnSubsampling);

// When the GIF load keeps the canvas of the frame it composed, so that the next frame is
// composed from it instead of from the first frame: never, while the caller steps through the
// frames (an index above 0), always; all frames is taken as always (there is no attached view).
enum TSWGIFFrameCaching { swfcNone, swfcAuto, swfcAlways, swfcAllFrames };

class TImageIO : public TObject {
 public:
  // With an empty bitmap of its own.
  TImageIO();
  // Attached to the caller's bitmap, which it does not free.
  explicit TImageIO(TSWBitmap& bitmap);
  // Attached to a platform bitmap, switched to 24 bits when device-dependent and wrapped by the
  // component's own bitmap without copying.
  explicit TImageIO(TBitmap& bitmap);
  // Waits for the background operations to end (without aborting them).
  ~TImageIO() override;
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // --- attachment ------------------------------------------------------------------------
  TIOParams& Params() { return *fParams; }
  const TIOParams& Params() const { return *fParams; }
  // The target bitmap; null after SetAttachedSWBitmap(nullptr).
  TSWBitmap* SWBitmap() const { return fSWBitmap; }
  TSWBitmap* AttachedSWBitmap() const { return fSWBitmap; }
  // Attaches the caller's bitmap (not freed here); null leaves the component without target.
  void SetAttachedSWBitmap(TSWBitmap* bitmap);
  TBitmap* AttachedBitmap() const { return fBitmap; }
  // Loads offer their rows to sink (not owned; null: none) before they fill the bitmap.
  void SetRowSink(TRowSink* sink) { fRowSink = sink; }
  // Null detaches the platform bitmap and gives the component a new empty bitmap of its own.
  void SetAttachedBitmap(TBitmap* bitmap);

  // --- loading (true on success; Aborting is true after a failure) -------------------------
  // FileFormat 0: by content. A name ending in "::" N selects image N of the file.
  bool LoadFromFile(const std::string& FileName, TIOFileType FileFormat);
  // By extension; with bCheckUnknown, retried by content when that fails.
  bool LoadFromFile(const std::string& FileName, bool bCheckUnknown = false);
  // By content, else by extension.
  bool LoadFromFileAuto(const std::string& FileName);
  // A zero format fails at once.
  bool LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat);
  // FileFormat 0: by content from the stream's position.
  bool LoadFromStream(TStream& Stream, TIOFileType FileFormat = ioUnknown);
  // The common load wrapper of one registered format, for files and streams; the per-format
  // entries call these.
  bool LoadFromFileOfType(const std::string& FileName, TIOFileType FileType);
  bool LoadFromStreamOfType(TStream& Stream, TIOFileType FileType);
  // Reads only the parameters of an image (no pixels); FileFormat 0: by content.
  bool ParamsFromFile(const std::string& FileName, TIOFileType FileFormat = ioUnknown);
  bool ParamsFromStream(TStream& Stream, TIOFileType FileFormat = ioUnknown);

  // --- saving (Aborting true afterwards means the save failed) ---------------------------
  // ImageFormat below 1: by the extension (unknown extensions are written as JPEG). An existing
  // file is replaced only when the write succeeded.
  void SaveToFile(const std::string& FileName, TIOFileType ImageFormat = -1);
  // FileType 0: Params().FileType, and JPEG when that is 0 too.
  void SaveToStream(TStream& Stream, TIOFileType FileType = ioUnknown);
  // The common save wrapper of one registered format.
  void SaveToFileOfType(const std::string& FileName, TIOFileType FileType);
  void SaveToStreamOfType(TStream& Stream, TIOFileType FileType);
  // Per-format entries: the common wrappers of one format (false / Aborting without its codec).
  // The TIFF entries answer the page count of the file, 0 after a failure (ImageCount still
  // holds the page count when the file could be read), -1 while an asynchronous load runs.
  int LoadFromFileTIFF(const std::string& FileName);
  int LoadFromStreamTIFF(TStream& Stream);
  bool LoadFromFileGIF(const std::string& FileName) { return LoadFromFileOfType(FileName, ioGIF); }
  bool LoadFromFileJpeg(const std::string& FileName) {
    return LoadFromFileOfType(FileName, ioJPEG);
  }
  bool LoadFromFileBMP(const std::string& FileName) { return LoadFromFileOfType(FileName, ioBMP); }
  bool LoadFromFilePNG(const std::string& FileName) { return LoadFromFileOfType(FileName, ioPNG); }
  bool LoadFromStreamGIF(TStream& Stream) { return LoadFromStreamOfType(Stream, ioGIF); }
  bool LoadFromStreamJpeg(TStream& Stream) { return LoadFromStreamOfType(Stream, ioJPEG); }
  bool LoadFromStreamBMP(TStream& Stream) { return LoadFromStreamOfType(Stream, ioBMP); }
  bool LoadFromStreamPNG(TStream& Stream) { return LoadFromStreamOfType(Stream, ioPNG); }
  void SaveToFileTIFF(const std::string& FileName) { SaveToFileOfType(FileName, ioTIFF); }
  // Inserts the bitmap as page Params().TIFF_ImageIndex of the file (after the last page when
  // the index is past it; a missing file is created), by the same safe save as SaveToFile: a
  // failure leaves the old file byte-identical. Answers the page count afterwards, 0 on
  // failure (Aborting set).
  int InsertToFileTIFF(const std::string& FileName) { return InsertToFileOfType(FileName, ioTIFF); }
  int InsertToFileOfType(const std::string& FileName, TIOFileType FileType);
  void SaveToFileGIF(const std::string& FileName) { SaveToFileOfType(FileName, ioGIF); }
  void SaveToFileJpeg(const std::string& FileName) { SaveToFileOfType(FileName, ioJPEG); }
  void SaveToFileBMP(const std::string& FileName) { SaveToFileOfType(FileName, ioBMP); }
  void SaveToFilePNG(const std::string& FileName) { SaveToFileOfType(FileName, ioPNG); }
  void SaveToStreamTIFF(TStream& Stream) { SaveToStreamOfType(Stream, ioTIFF); }
  void SaveToStreamGIF(TStream& Stream) { SaveToStreamOfType(Stream, ioGIF); }
  void SaveToStreamJpeg(TStream& Stream) { SaveToStreamOfType(Stream, ioJPEG); }
  void SaveToStreamBMP(TStream& Stream) { SaveToStreamOfType(Stream, ioBMP); }
  void SaveToStreamPNG(TStream& Stream) { SaveToStreamOfType(Stream, ioPNG); }
  bool LoadFromFileICO(const std::string& FileName) { return LoadFromFileOfType(FileName, ioICO); }
  bool LoadFromFileCUR(const std::string& FileName) { return LoadFromFileOfType(FileName, ioCUR); }
  bool LoadFromFilePXM(const std::string& FileName) { return LoadFromFileOfType(FileName, ioPXM); }
  bool LoadFromFileWBMP(const std::string& FileName) {
    return LoadFromFileOfType(FileName, ioWBMP);
  }
  bool LoadFromStreamICO(TStream& Stream) { return LoadFromStreamOfType(Stream, ioICO); }
  bool LoadFromStreamCUR(TStream& Stream) { return LoadFromStreamOfType(Stream, ioCUR); }
  bool LoadFromStreamPXM(TStream& Stream) { return LoadFromStreamOfType(Stream, ioPXM); }
  bool LoadFromStreamWBMP(TStream& Stream) { return LoadFromStreamOfType(Stream, ioWBMP); }
  void SaveToFileICO(const std::string& FileName) { SaveToFileOfType(FileName, ioICO); }
  void SaveToFilePXM(const std::string& FileName) { SaveToFileOfType(FileName, ioPXM); }
  void SaveToFileWBMP(const std::string& FileName) { SaveToFileOfType(FileName, ioWBMP); }
  void SaveToStreamICO(TStream& Stream) { SaveToStreamOfType(Stream, ioICO); }
  void SaveToStreamPXM(TStream& Stream) { SaveToStreamOfType(Stream, ioPXM); }
  void SaveToStreamWBMP(TStream& Stream) { SaveToStreamOfType(Stream, ioWBMP); }
  // The format SaveToFile picks for a name from its extension alone; 0 when none.
  static TIOFileType SaveFormatOfFileName(const std::string& FileName);

  // --- state -------------------------------------------------------------------------------
  bool Aborting() const { return fAborting.load(); }
  // Why the last load or save failed (iosOk after a success). Read it once the operation has
  // ended (after the call returns, or in OnFinishWork of an asynchronous one).
  const TSWIOError& LastError() const { return fLastError; }
  // The last load ended early (iosTruncated), but the bitmap holds the picture with the rows
  // that were received; the rest are white (gray for JPEG). The load still answered false and
  // left Aborting true, so that callers that only know success and failure see no picture
  // passed off as whole; callers that can show a partial picture ask for this.
  bool Incomplete() const;
  // What the last load did not do although it succeeded (a colour profile that could not be
  // applied); empty when there is nothing to tell.
  const std::string& LastWarning() const { return fLastWarning; }
  // Set it (from a progress event or another thread) to stop the running operation.
  void SetAborting(bool Value) { fAborting.store(Value); }
  TSWTask ProgressTask() const { return fProgressTask.load(); }
  bool StreamHeaders() const { return fStreamHeaders; }
  void SetStreamHeaders(bool Value) { fStreamHeaders = Value; }
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool Value) { fWicFastLoading = Value; }
  TSWDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TSWDitherMethod Value) { fDefaultDitherMethod = Value; }
  // The background colour handed to readers that need one (PNG) and set by them.
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  // A value for the owner's use.
  std::intptr_t Tag() const { return fTag; }
  void SetTag(std::intptr_t Value) { fTag = Value; }
  // State of the codec that composes frames.
  std::unique_ptr<TSWCodecCache>& FrameCache() { return fFrameCache; }
  TSWGIFFrameCaching GIFFrameCaching() const { return fGIFFrameCaching; }
  void SetGIFFrameCaching(TSWGIFFrameCaching Value) { fGIFFrameCaching = Value; }

  // --- asynchronous mode -----------------------------------------------------------------
  // Loads and saves into a bitmap that is not the component's own then run on a thread of
  // their own; the call answers at once and the outcome arrives through Aborting and
  // OnFinishWork.
  bool AsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool Value) { fAsyncMode = Value; }
  int ThreadsCount() const;
  // Waits until no background operation runs; with AbortAll they are asked to stop first.
  void WaitThreads(bool AbortAll = false);

  // --- drawing -----------------------------------------------------------------------------
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter Value) {
    fPrintingFilterOnSubsampling = Value;
  }
  bool PrintingMaintainAR() const { return fPrintingMaintainAR; }
  void SetPrintingMaintainAR(bool Value) { fPrintingMaintainAR = Value; }
  // Draws PrintBMP into the rectangle (x, y, Width, Height), given in inches, of a canvas of
  // DpiX x DpiY dots per inch.
  void PrintImagePosEx(TSWBitmap& PrintBMP, TCanvas& PrtCanvas, int DpiX, int DpiY, double x,
                       double y, double Width, double Height, double GammaCorrection,
                       bool MaintainAR);

  // --- parameters --------------------------------------------------------------------------
  void AssignParams(const TImageIO& Source) { fParams->Assign(*Source.fParams); }
  void AssignParams(const TIOParams& Source) { fParams->Assign(Source); }

  // --- events ------------------------------------------------------------------------------
  TSWProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // --- for codecs ------------------------------------------------------------------------
  // A progress record whose callback is this component's progress dispatcher.
  TProgressRec MakeProgressRec();

 private:
  struct TAsyncOp {
    std::thread thread;
    std::thread::id id;
    bool done = false;
  };

  void InitParams();
  void CheckBitmap() const;
  bool HasBitmapToSave() const;
  bool FailLoad(TSWIOStatus status, std::string message);
  // Records why the operation fails (the first reason stands) and sets Aborting.
  void Fail(TSWIOStatus status, std::string message);
  // After an operation: a failure that no codec explained gets a general reason.
  void ExplainFailure(TSWTask task);
  std::unique_ptr<TFileStream> OpenForReading(const std::string& fileName);
  // Runs the codec of a built-in format over stream; the common part of file and stream loads.
  bool LoadCore(TStream& stream, const std::string& fileName, const TSWFileFormatInfo& info,
                bool fromStream, bool paramsOnly);
  bool LoadOutside(const std::string& fileName, TStream* stream, const TSWFileFormatInfo& info,
                   bool paramsOnly);
  void ManageColors();
  bool RunReader(TStream& stream, const TSWFileFormatInfo& info, TProgressRec& progress,
                 bool paramsOnly);
  void RepairResolution(TIOFileType type);
  void SaveOutside(const std::string& fileName, TStream* stream, const TSWFileFormatInfo& info);
  // The record that writes type, after the pre-save check of the bitmap; null, with Aborting
  // set, when no writer is registered for it.
  const TSWFileFormatInfo* WritableFormat(TIOFileType type);
  bool PreSaveCheck(const TSWFileFormatInfo& info);
  void PrepareForWrite(const TSWFileFormatInfo& info);
  void RunWriter(TStream& stream, const TSWFileFormatInfo& info, TProgressRec& progress);
  void FinishFileSave(TSafeFileWriter& file, const std::string& FileName, TIOFileType FileType);
  void UpdateAttached();

  void DoProgress(int per);
  void StartNotification(TSWTask task);
  void FinishNotification();

  // Whether a call should be handed to a background operation.
  bool ShouldRunAsync() const;
  bool IsOwnThread() const;
  void StartAsync(std::function<void()> work);
  void ReapFinishedOps();

  std::unique_ptr<TIOParams> fParams;
  std::unique_ptr<TSWBitmap> fOwnBitmap;
  TSWBitmap* fSWBitmap = nullptr;
  TBitmap* fBitmap = nullptr;
  bool fStreamHeaders = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  bool fAsyncMode = false;
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  bool fPrintingMaintainAR = true;
  bool fWicFastLoading = false;
  TSWDitherMethod fDefaultDitherMethod = swThreshold;
  TColor fBackground = clBlack;
  std::intptr_t fTag = 0;
  std::atomic<bool> fAborting{false};
  TSWIOError fLastError;
  std::string fLastWarning;
  TRowSink* fRowSink = nullptr;
  std::atomic<TSWTask> fProgressTask{swtUnknown};
  std::unique_ptr<TSWCodecCache> fFrameCache;
  TSWGIFFrameCaching fGIFFrameCaching = swfcAuto;

  mutable std::mutex fAsyncThreadsCS;
  std::condition_variable fAsyncThreadsFinishEvent;
  std::list<TAsyncOp> fAsyncThreads;
};

}  // namespace sw
