#pragma once
// The engine through which the JPEG reader and writer talk to a JPEG library: one object per
// call, owning the library's decompressor or compressor, its error manager (bound to the
// caller's abort flag) and its 64 KB stream managers. The engine built here is the linked
// libjpeg; the other engine settings name engines that this build does not have.
//
// Every operation that runs the library raises ESWJpegException when the library reports a
// fatal error or a decode limit is reached; the abort flag is set first. The object stays safe
// to destroy afterwards.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "bitmap/io_metadata.h"
#include "bitmap/io_params_enums.h"
#include "bitmap/sw_exception.h"
#include "imageio/io_status.h"
#include "imageio/progress.h"
#include "platform/stream.h"

namespace sw {

enum TSWJPEGEngine { swenAuto, swenNative, swenDLL, swenWIC, swenLegacy, swenNone };

// The library-wide engine setting (swenAuto by default).
TSWJPEGEngine JPEGEngine();
void SetJPEGEngine(TSWJPEGEngine engine);

// what() is the codec's message ("JPEG Corrupted (#n)"); Reason() is the library's own account
// of the fault in words a user can act on, and Status() its kind.
class ESWJpegException : public ESWException {
 public:
  explicit ESWJpegException(const std::string& message, TSWIOStatus status = iosInvalid,
                            std::string reason = {})
      : ESWException(message), fStatus(status), fReason(reason.empty() ? message : reason) {}
  TSWIOStatus Status() const { return fStatus; }
  const std::string& Reason() const { return fReason; }

 private:
  TSWIOStatus fStatus;
  std::string fReason;
};

// Colour spaces of the library's side. jcsBGR is RGB in the bitmaps' byte order, which the
// library can read and write directly.
enum TSWJPEGColorSpace { jcsUnknown, jcsGray, jcsRGB, jcsYCbCr, jcsCMYK, jcsYCCK, jcsBGR };

struct TSWJPEGHeader {
  int Width = 0;
  int Height = 0;
  int Components = 0;
  TSWJPEGColorSpace ColorSpace = jcsUnknown;
  bool Progressive = false;
  bool Arithmetic = false;
  int DensityUnit = 0;
  int XDensity = 1;
  int YDensity = 1;
};

class TSWGenericJPEG {
 public:
  virtual ~TSWGenericJPEG() = default;

  // --- error manager -----------------------------------------------------------------------
  // Binds fatal errors to aborting (may be null); resets the warning count.
  virtual void CreateErrorManager(std::atomic<bool>* aborting) = 0;
  // Fatal errors no longer set the abort flag.
  virtual void DisableAbortings() = 0;
  virtual int GetNumWarnings() const = 0;
  // The message code of the last warning.
  virtual int GetErrMsgCode() const = 0;

  // --- decompression -----------------------------------------------------------------------
  virtual void Decomp_CreateDecompress() = 0;
  virtual void Decomp_DestroyDecompress() = 0;
  // Reads from stream through a 64 KB buffer (replacing an earlier stream).
  virtual void Decomp_SetupReadStream(TStream& stream) = 0;
  // A stream that fails a read ends the data there and records iosIOError with its text in
  // progress (which must outlive the decompression).
  virtual void Decomp_ReportReadFailures(TProgressRec& progress) = 0;
  // Whether the stream ended before the end-of-image marker while the decoder still needed
  // data: the rest of the image is the library's filler.
  virtual bool Decomp_DataRanOut() const = 0;
  // Whether the stream ended before its end-of-image marker at all (also for a file that
  // merely lacks the marker).
  virtual bool Decomp_StreamEnded() const = 0;
  // After the data ran out: the output rows (at the output scale) that the scan being read
  // when the data ended had fully received. A single-scan file has all its data in them; in
  // a progressive file every row lacks the scans after that one.
  virtual int Decomp_RowsBeforeDataRanOut() const = 0;
  // Keeps COM and APP0..APP15 markers for Decomp_GetMarkerList, until their payloads together
  // reach maxBytes (0: no limit); later ones are skipped and counted as warnings.
  virtual void Decomp_SaveMarkers(std::int64_t maxBytes) = 0;
  // A file with more than maxScans scans fails with iosOverLimit (0: no limit). Call it after
  // Decomp_CreateDecompress, which clears the decompressor.
  virtual void Decomp_SetScanLimit(int maxScans) = 0;
  // Reads up to the first scan; answers false for a stream of tables only.
  virtual bool Decomp_ReadHeader(bool requireImage) = 0;
  virtual TSWJPEGHeader Decomp_GetHeader() const = 0;
  // The saved markers in file order.
  virtual void Decomp_GetMarkerList(TSWMarkerList& list) const = 0;
  virtual void Decomp_SetOutColorSpace(TSWJPEGColorSpace space) = 0;
  virtual void Decomp_SetDCTMethod(TIOJPEGDctMethod method) = 0;
  // Output scale 1 / denominator.
  virtual void Decomp_SetScale(int denominator) = 0;
  // Bytes of working memory the library may take; a file that needs more fails.
  virtual void Decomp_SetMemoryLimit(std::int64_t bytes) = 0;
  // The output size for the scale and colour space set, before anything is allocated.
  virtual void Decomp_CalcOutputDimensions() = 0;
  virtual void Decomp_StartDecompress() = 0;
  virtual int Decomp_GetOutputWidth() const = 0;
  virtual int Decomp_GetOutputHeight() const = 0;
  virtual int Decomp_GetOutputComponents() const = 0;
  virtual int Decomp_GetOutputScanline() const = 0;
  // Decodes up to count rows into rows[0..count); answers how many.
  virtual int Decomp_ReadScanlines(std::uint8_t* const* rows, int count) = 0;
  virtual void Decomp_FinishDecompress() = 0;
  // Ends decoding without reading the rest of the stream.
  virtual void Decomp_AbortDecompress() = 0;

  // --- compression -------------------------------------------------------------------------
  virtual void Comp_CreateCompress() = 0;
  virtual void Comp_DestroyCompress() = 0;
  // Writes to stream through a 64 KB buffer; a short write sets the progress record's flag.
  virtual void Comp_SetupWriteStream(TStream& stream, TProgressRec& progress) = 0;
  virtual void Comp_SetImageSize(int width, int height) = 0;
  virtual void Comp_SetInput(TSWJPEGColorSpace space, int components) = 0;
  virtual void Comp_SetDefaults() = 0;
  virtual void Comp_SetColorSpace(TSWJPEGColorSpace space) = 0;
  virtual void Comp_SetDensity(int unit, int x, int y) = 0;
  virtual void Comp_SetDCTMethod(TIOJPEGDctMethod method) = 0;
  virtual void Comp_SetOptimizeCoding(bool optimize) = 0;
  virtual void Comp_SetSmoothingFactor(int factor) = 0;
  virtual void Comp_SetQuality(int quality, bool forceBaseline) = 0;
  virtual void Comp_SetSampleFactor(int component, int h, int v) = 0;
  virtual void Comp_SetWriteJFIFHeader(bool write) = 0;
  virtual void Comp_SimpleProgression() = 0;
  virtual void Comp_StartCompress(bool writeAllTables) = 0;
  virtual void Comp_WriteMarker(int marker, std::span<const std::uint8_t> data) = 0;
  virtual int Comp_WriteScanlines(const std::uint8_t* const* rows, int count) = 0;
  virtual void Comp_FinishCompress() = 0;
};

// The engine of a setting, or null when this build has none (the operating system's codec,
// the plug-in library, none).
std::unique_ptr<TSWGenericJPEG> CreateJPEGEngine(TSWJPEGEngine engine);

}  // namespace sw
