// The engine over the linked libjpeg. Library errors leave the library by longjmp to the
// operation that called it, which then raises ESWJpegException; the frames in between are the
// library's own and lambdas without objects to destroy, so no destructor is skipped.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "bitmap/sw_messages.h"
#include "codecs/jpeg/jpeg_engine.h"
#include "codecs/jpeg/jpeg_messages.h"

namespace sw {

namespace {

std::atomic<TSWJPEGEngine> gEngine{swenAuto};

constexpr std::size_t kBufferSize = 65536;

struct TSourceMgr {
  jpeg_source_mgr pub;
  TStream* stream;
  std::uint8_t* buffer;
  bool startOfFile;
  bool ended;
  JDIMENSION endIMCURow;       // the row of blocks the decoder was reading when the stream ended
  TProgressRec* readFailures;  // where a failed read is recorded; may be null
  // Bytes that kept markers may still take; negative: no limit.
  std::int64_t markerBudget;
  jpeg_saved_marker_ptr lastKept;
};

struct TErrorMgr {
  jpeg_error_mgr pub;  // first: the library sees only this part
  std::atomic<bool>* aborting;
  const TSourceMgr* source;
  int warnings;
  int lastWarning;
  bool ranOut;
  int maxScans;  // 0: no limit
  bool overScanLimit;
  std::jmp_buf jump;
};

struct TDestMgr {
  jpeg_destination_mgr pub;
  TStream* stream;
  TProgressRec* progress;
  std::uint8_t* buffer;
};

extern "C" {

void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  if (err->aborting != nullptr) err->aborting->store(true);
  // Too few rows transferred: the library can finish regardless.
  if (err->pub.msg_code == JERR_TOO_LITTLE_DATA) return;
  std::longjmp(err->jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  if (level == -1) {
    ++err->warnings;
    ++err->pub.num_warnings;
    err->lastWarning = err->pub.msg_code;
    // The decoder wanted more data than the stream had.
    if (err->pub.msg_code == JWRN_HIT_MARKER && err->source != nullptr && err->source->ended)
      err->ranOut = true;
  }
}

void OnOutputMessage(j_common_ptr) {}

void OnFormatMessage(j_common_ptr, char* buffer) {
  buffer[0] = '\0';
}

void OnResetErrorMgr(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  err->warnings = 0;
  err->lastWarning = 0;
  err->ranOut = false;
  err->pub.num_warnings = 0;
  err->pub.msg_code = 0;
}

void OnInitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<TSourceMgr*>(cinfo->src)->startOfFile = true;
}

boolean OnFillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TSourceMgr*>(cinfo->src);
  std::int64_t n = 0;
  try {
    n = src->stream->Read(src->buffer, kBufferSize);
  } catch (const std::exception& e) {
    n = 0;
    try {
      if (src->readFailures != nullptr)
        FailWith(*src->readFailures, iosIOError, std::string("cannot read: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
    n = 0;
  }
  if (n <= 0) {
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    if (src->startOfFile && err->aborting != nullptr) err->aborting->store(true);
    if (!src->ended) src->endIMCURow = cinfo->input_iMCU_row;
    // Before the last row of blocks the data is missing for sure; within it, a file may just
    // lack its end marker (the Huffman decoder then tells by its warning).
    if (cinfo->total_iMCU_rows > 0 && cinfo->input_iMCU_row + 1 < cinfo->total_iMCU_rows)
      err->ranOut = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A fake end-of-image marker lets the library end the image with what it has.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
    src->ended = true;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
  src->startOfFile = false;
  return TRUE;
}

void OnSkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<TSourceMgr*>(cinfo->src);
  if (count <= 0) return;
  auto remaining = static_cast<std::size_t>(count);
  while (remaining > src->pub.bytes_in_buffer) {
    remaining -= src->pub.bytes_in_buffer;
    OnFillInputBuffer(cinfo);
    if (src->ended) return;  // leave the fake end marker to be read
  }
  src->pub.next_input_byte += remaining;
  src->pub.bytes_in_buffer -= remaining;
}

void OnTermSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TSourceMgr*>(cinfo->src);
  // Give back what was read ahead, so that the stream stands just after the image.
  if (!src->ended && src->pub.bytes_in_buffer > 0) {
    try {
      src->stream->Seek(-static_cast<std::int64_t>(src->pub.bytes_in_buffer), soCurrent);
    } catch (...) {
    }
  }
}

// Counts the scans as the library meets them; one past the limit ends the decode.
void OnProgressMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (err->maxScans <= 0 || dinfo->input_scan_number <= err->maxScans) return;
  err->overScanLimit = true;
  if (err->aborting != nullptr) err->aborting->store(true);
  std::longjmp(err->jump, 1);
}

JOCTET NextSourceByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);  // never suspends
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// What the library's own marker saving notes from the JFIF and Adobe markers, which decides
// the colour space and the density.
void ExamineKeptMarker(j_decompress_ptr cinfo, const jpeg_marker_struct& m) {
  const JOCTET* d = m.data;
  if (m.marker == JPEG_APP0 && m.data_length >= 14 && std::memcmp(d, "JFIF", 5) == 0) {
    cinfo->saw_JFIF_marker = TRUE;
    cinfo->JFIF_major_version = d[5];
    cinfo->JFIF_minor_version = d[6];
    cinfo->density_unit = d[7];
    cinfo->X_density = static_cast<UINT16>(d[8] << 8 | d[9]);
    cinfo->Y_density = static_cast<UINT16>(d[10] << 8 | d[11]);
  } else if (m.marker == JPEG_APP0 + 14 && m.data_length >= 12 && std::memcmp(d, "Adobe", 5) == 0) {
    cinfo->saw_Adobe_marker = TRUE;
    cinfo->Adobe_transform = d[11];
  }
}

// Keeps an APPn or COM marker in the library's marker list while the budget lasts; a marker
// past it is skipped, so that a file of many large markers cannot take memory without bound.
boolean OnKeptMarker(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TSourceMgr*>(cinfo->src);
  const unsigned high = NextSourceByte(cinfo);
  const unsigned low = NextSourceByte(cinfo);
  // A length word below 2 is bogus; the library reads such a marker as empty, and so do we.
  const std::size_t length = (high << 8 | low) >= 2 ? (high << 8 | low) - 2 : 0;
  const auto cost = static_cast<std::int64_t>(sizeof(jpeg_marker_struct) + length);
  if (src->markerBudget >= 0 && cost > src->markerBudget) {
    if (length > 0) (*src->pub.skip_input_data)(cinfo, static_cast<long>(length));
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    ++err->warnings;
    ++err->pub.num_warnings;
    return TRUE;
  }
  if (src->markerBudget >= 0) src->markerBudget -= cost;
  auto* m = static_cast<jpeg_saved_marker_ptr>((*cinfo->mem->alloc_large)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(jpeg_marker_struct) + length));
  m->next = nullptr;
  m->marker = static_cast<UINT8>(cinfo->unread_marker);
  m->original_length = static_cast<unsigned>(length);
  m->data_length = static_cast<unsigned>(length);
  m->data = reinterpret_cast<JOCTET*>(m + 1);
  for (std::size_t copied = 0; copied < length;) {
    if (src->pub.bytes_in_buffer == 0) (*src->pub.fill_input_buffer)(cinfo);
    if (src->ended) {  // the rest is not there; leave the fake end marker to be read
      m->data_length = static_cast<unsigned>(copied);
      break;
    }
    const std::size_t n = std::min(length - copied, src->pub.bytes_in_buffer);
    std::memcpy(m->data + copied, src->pub.next_input_byte, n);
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    copied += n;
  }
  // The library empties its list between images, and only this routine fills it.
  if (cinfo->marker_list == nullptr)
    cinfo->marker_list = m;
  else
    src->lastKept->next = m;
  src->lastKept = m;
  ExamineKeptMarker(cinfo, *m);
  return TRUE;
}

void OnInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TDestMgr*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean OnEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TDestMgr*>(cinfo->dest);
  CheckedWrite(*dest->stream, *dest->progress, dest->buffer, kBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void OnTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TDestMgr*>(cinfo->dest);
  CheckedWrite(*dest->stream, *dest->progress, dest->buffer,
               static_cast<std::int64_t>(kBufferSize - dest->pub.free_in_buffer));
}

}  // extern "C"

J_COLOR_SPACE ToLibrary(TSWJPEGColorSpace space) {
  switch (space) {
    case jcsGray:
      return JCS_GRAYSCALE;
    case jcsRGB:
      return JCS_RGB;
    case jcsYCbCr:
      return JCS_YCbCr;
    case jcsCMYK:
      return JCS_CMYK;
    case jcsYCCK:
      return JCS_YCCK;
    case jcsBGR:
      return JCS_EXT_BGR;
    default:
      return JCS_UNKNOWN;
  }
}

TSWJPEGColorSpace FromLibrary(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return jcsGray;
    case JCS_RGB:
      return jcsRGB;
    case JCS_YCbCr:
      return jcsYCbCr;
    case JCS_CMYK:
      return jcsCMYK;
    case JCS_YCCK:
      return jcsYCCK;
    case JCS_EXT_BGR:
      return jcsBGR;
    default:
      return jcsUnknown;
  }
}

J_DCT_METHOD ToLibrary(TIOJPEGDctMethod method) {
  switch (method) {
    case ioJPEG_IFAST:
      return JDCT_IFAST;
    case ioJPEG_FLOAT:
      return JDCT_FLOAT;
    default:
      return JDCT_ISLOW;
  }
}

class TSWNativeJPEG final : public TSWGenericJPEG {
 public:
  TSWNativeJPEG() : fBuffer(kBufferSize) {
    std::memset(&fErr, 0, sizeof fErr);
    std::memset(&fSrc, 0, sizeof fSrc);
    std::memset(&fDest, 0, sizeof fDest);
    std::memset(&fProgress, 0, sizeof fProgress);
    std::memset(&fDecomp, 0, sizeof fDecomp);
    std::memset(&fComp, 0, sizeof fComp);
  }
  ~TSWNativeJPEG() override {
    Decomp_DestroyDecompress();
    Comp_DestroyCompress();
  }

  // --- error manager -------------------------------------------------------------------------
  void CreateErrorManager(std::atomic<bool>* aborting) override {
    jpeg_std_error(&fErr.pub);
    fStandardFormat = fErr.pub.format_message;
    fErr.pub.error_exit = OnErrorExit;
    fErr.pub.emit_message = OnEmitMessage;
    fErr.pub.output_message = OnOutputMessage;
    fErr.pub.format_message = OnFormatMessage;
    fErr.pub.reset_error_mgr = OnResetErrorMgr;
    fErr.aborting = aborting;
    fErr.source = &fSrc;
    fErr.warnings = 0;
    fErr.lastWarning = 0;
    fErr.ranOut = false;
    fErr.maxScans = 0;
    fErr.overScanLimit = false;
  }
  void DisableAbortings() override { fErr.aborting = nullptr; }
  int GetNumWarnings() const override { return fErr.warnings; }
  int GetErrMsgCode() const override { return fErr.lastWarning; }

  // --- decompression -------------------------------------------------------------------------
  void Decomp_CreateDecompress() override {
    if (fHasDecomp) return;
    fDecomp.err = &fErr.pub;
    Guard([this] { jpeg_create_decompress(&fDecomp); });
    fHasDecomp = true;
  }
  void Decomp_DestroyDecompress() override {
    if (!fHasDecomp) return;
    jpeg_destroy_decompress(&fDecomp);
    fHasDecomp = false;
  }
  void Decomp_SetupReadStream(TStream& stream) override {
    fSrc.pub.init_source = OnInitSource;
    fSrc.pub.fill_input_buffer = OnFillInputBuffer;
    fSrc.pub.skip_input_data = OnSkipInputData;
    fSrc.pub.resync_to_restart = jpeg_resync_to_restart;
    fSrc.pub.term_source = OnTermSource;
    fSrc.pub.next_input_byte = nullptr;
    fSrc.pub.bytes_in_buffer = 0;
    fSrc.stream = &stream;
    fSrc.buffer = fBuffer.data();
    fSrc.startOfFile = true;
    fSrc.ended = false;
    fSrc.endIMCURow = 0;
    fSrc.markerBudget = -1;
    fSrc.lastKept = nullptr;
    fDecomp.src = &fSrc.pub;
  }
  void Decomp_ReportReadFailures(TProgressRec& progress) override { fSrc.readFailures = &progress; }
  bool Decomp_DataRanOut() const override { return fErr.ranOut; }
  bool Decomp_StreamEnded() const override { return fSrc.ended; }
  int Decomp_RowsBeforeDataRanOut() const override {
    const jpeg_decompress_struct& d = fDecomp;
    if (d.total_iMCU_rows == 0 || d.output_height == 0) return 0;
    const auto rowsPerIMCURow =
        static_cast<std::int64_t>(d.max_v_samp_factor) * std::max(d.min_DCT_scaled_size, 1);
    // Between two scans this is the row count of the image: the scan before had them all.
    const std::int64_t row = fSrc.endIMCURow;
    std::int64_t rows = row * rowsPerIMCURow;
    // The last rows before the cut are drawn with help from the next row of blocks: its
    // chroma by vertical upsampling, and in a progressive file its coefficients by the
    // block smoothing.
    if (row < d.total_iMCU_rows) {
      if (d.progressive_mode)
        rows -= rowsPerIMCURow;
      else if (VerticalUpsampling())
        rows -= 1;
    }
    return static_cast<int>(std::clamp<std::int64_t>(rows, 0, d.output_height));
  }
  void Decomp_SaveMarkers(std::int64_t maxBytes) override {
    fSrc.markerBudget = maxBytes > 0 ? maxBytes : -1;
    Guard([this] {
      jpeg_set_marker_processor(&fDecomp, JPEG_COM, OnKeptMarker);
      for (int i = 0; i < 16; ++i) jpeg_set_marker_processor(&fDecomp, JPEG_APP0 + i, OnKeptMarker);
    });
  }
  void Decomp_SetScanLimit(int maxScans) override {
    fErr.maxScans = std::max(maxScans, 0);
    fProgress.progress_monitor = OnProgressMonitor;
    fDecomp.progress = &fProgress;
  }
  bool Decomp_ReadHeader(bool requireImage) override {
    int result = 0;
    Guard([&] { result = jpeg_read_header(&fDecomp, requireImage ? TRUE : FALSE); });
    return result == JPEG_HEADER_OK;
  }
  TSWJPEGHeader Decomp_GetHeader() const override {
    TSWJPEGHeader h;
    h.Width = static_cast<int>(fDecomp.image_width);
    h.Height = static_cast<int>(fDecomp.image_height);
    h.Components = fDecomp.num_components;
    h.ColorSpace = FromLibrary(fDecomp.jpeg_color_space);
    h.Progressive = fDecomp.progressive_mode != 0;
    h.Arithmetic = fDecomp.arith_code != 0;
    h.DensityUnit = fDecomp.density_unit;
    h.XDensity = fDecomp.X_density;
    h.YDensity = fDecomp.Y_density;
    return h;
  }
  void Decomp_GetMarkerList(TSWMarkerList& list) const override {
    for (jpeg_saved_marker_ptr m = fDecomp.marker_list; m != nullptr; m = m->next) {
      list.AddMarker(m->marker, std::span<const std::uint8_t>(m->data, m->data_length));
    }
  }
  void Decomp_SetOutColorSpace(TSWJPEGColorSpace space) override {
    fDecomp.out_color_space = ToLibrary(space);
  }
  void Decomp_SetDCTMethod(TIOJPEGDctMethod method) override {
    fDecomp.dct_method = ToLibrary(method);
  }
  void Decomp_SetScale(int denominator) override {
    fDecomp.scale_num = 1;
    fDecomp.scale_denom = static_cast<unsigned>(denominator);
  }
  void Decomp_SetMemoryLimit(std::int64_t bytes) override {
    if (fHasDecomp && fDecomp.mem != nullptr)
      fDecomp.mem->max_memory_to_use =
          static_cast<long>(std::min<std::int64_t>(bytes, std::numeric_limits<long>::max()));
  }
  void Decomp_CalcOutputDimensions() override {
    Guard([this] { jpeg_calc_output_dimensions(&fDecomp); });
  }
  void Decomp_StartDecompress() override {
    Guard([this] {
      jpeg_start_decompress(&fDecomp);
      if (fSrc.ended && MissesProgressiveData()) fErr.ranOut = true;
    });
  }
  int Decomp_GetOutputWidth() const override { return static_cast<int>(fDecomp.output_width); }
  int Decomp_GetOutputHeight() const override { return static_cast<int>(fDecomp.output_height); }
  int Decomp_GetOutputComponents() const override { return fDecomp.output_components; }
  int Decomp_GetOutputScanline() const override {
    return static_cast<int>(fDecomp.output_scanline);
  }
  int Decomp_ReadScanlines(std::uint8_t* const* rows, int count) override {
    JDIMENSION n = 0;
    Guard([&] {
      n = jpeg_read_scanlines(&fDecomp, const_cast<JSAMPARRAY>(rows),
                              static_cast<JDIMENSION>(count));
    });
    return static_cast<int>(n);
  }
  void Decomp_FinishDecompress() override {
    Guard([this] { jpeg_finish_decompress(&fDecomp); });
  }
  void Decomp_AbortDecompress() override {
    if (fHasDecomp) jpeg_abort_decompress(&fDecomp);
  }

  // --- compression ---------------------------------------------------------------------------
  void Comp_CreateCompress() override {
    if (fHasComp) return;
    fComp.err = &fErr.pub;
    Guard([this] { jpeg_create_compress(&fComp); });
    fHasComp = true;
  }
  void Comp_DestroyCompress() override {
    if (!fHasComp) return;
    jpeg_destroy_compress(&fComp);
    fHasComp = false;
  }
  void Comp_SetupWriteStream(TStream& stream, TProgressRec& progress) override {
    fDest.pub.init_destination = OnInitDestination;
    fDest.pub.empty_output_buffer = OnEmptyOutputBuffer;
    fDest.pub.term_destination = OnTermDestination;
    fDest.stream = &stream;
    fDest.progress = &progress;
    fDest.buffer = fBuffer.data();
    fComp.dest = &fDest.pub;
  }
  void Comp_SetImageSize(int width, int height) override {
    fComp.image_width = static_cast<JDIMENSION>(width);
    fComp.image_height = static_cast<JDIMENSION>(height);
  }
  void Comp_SetInput(TSWJPEGColorSpace space, int components) override {
    fComp.in_color_space = ToLibrary(space);
    fComp.input_components = components;
  }
  void Comp_SetDefaults() override {
    Guard([this] { jpeg_set_defaults(&fComp); });
  }
  void Comp_SetColorSpace(TSWJPEGColorSpace space) override {
    Guard([&] { jpeg_set_colorspace(&fComp, ToLibrary(space)); });
  }
  void Comp_SetDensity(int unit, int x, int y) override {
    fComp.density_unit = static_cast<UINT8>(unit);
    fComp.X_density = static_cast<UINT16>(x);
    fComp.Y_density = static_cast<UINT16>(y);
  }
  void Comp_SetDCTMethod(TIOJPEGDctMethod method) override { fComp.dct_method = ToLibrary(method); }
  void Comp_SetOptimizeCoding(bool optimize) override {
    fComp.optimize_coding = optimize ? TRUE : FALSE;
  }
  void Comp_SetSmoothingFactor(int factor) override { fComp.smoothing_factor = factor; }
  void Comp_SetQuality(int quality, bool forceBaseline) override {
    Guard([&] { jpeg_set_quality(&fComp, quality, forceBaseline ? TRUE : FALSE); });
  }
  void Comp_SetSampleFactor(int component, int h, int v) override {
    if (component < 0 || component >= fComp.num_components) return;
    fComp.comp_info[component].h_samp_factor = h;
    fComp.comp_info[component].v_samp_factor = v;
  }
  void Comp_SetWriteJFIFHeader(bool write) override {
    fComp.write_JFIF_header = write ? TRUE : FALSE;
  }
  void Comp_SimpleProgression() override {
    Guard([this] { jpeg_simple_progression(&fComp); });
  }
  void Comp_StartCompress(bool writeAllTables) override {
    Guard([&] { jpeg_start_compress(&fComp, writeAllTables ? TRUE : FALSE); });
  }
  void Comp_WriteMarker(int marker, std::span<const std::uint8_t> data) override {
    Guard([&] {
      jpeg_write_marker(&fComp, marker, data.data(), static_cast<unsigned>(data.size()));
    });
  }
  int Comp_WriteScanlines(const std::uint8_t* const* rows, int count) override {
    JDIMENSION n = 0;
    Guard([&] {
      n = jpeg_write_scanlines(&fComp, const_cast<JSAMPARRAY>(rows),
                               static_cast<JDIMENSION>(count));
    });
    return static_cast<int>(n);
  }
  void Comp_FinishCompress() override {
    Guard([this] { jpeg_finish_compress(&fComp); });
  }

 private:
  // Runs one library call; a fatal error of the library comes back here by longjmp.
  template <typename F>
  void Guard(F&& call) {
    if (setjmp(fErr.jump) != 0) RaiseLibraryError();
    call();
  }

  bool VerticalUpsampling() const {
    if (!fDecomp.do_fancy_upsampling || fDecomp.comp_info == nullptr) return false;
    for (int c = 0; c < fDecomp.num_components; ++c)
      if (fDecomp.comp_info[c].v_samp_factor < fDecomp.max_v_samp_factor) return true;
    return false;
  }

  // Whether a progressive file that ended without its end marker lacks coefficients (or
  // their last refinement), which happens when it was cut between two scans.
  bool MissesProgressiveData() const {
    if (!fDecomp.progressive_mode || fDecomp.coef_bits == nullptr) return false;
    for (int c = 0; c < fDecomp.num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k)
        if (fDecomp.coef_bits[c][k] != 0) return true;
    return false;
  }

  // The library's own text of its last message ("Bogus marker length").
  std::string LibraryText() const {
    char text[JMSG_LENGTH_MAX] = {};
    if (fStandardFormat == nullptr) return {};
    // The standard formatter reads only the error record: its code, parameters and tables.
    jpeg_common_struct common{};
    common.err = const_cast<jpeg_error_mgr*>(&fErr.pub);
    fStandardFormat(&common, text);
    return text;
  }

  [[noreturn]] void RaiseLibraryError() const {
    const int code = fErr.pub.msg_code;
    if (fErr.overScanLimit) {
      const std::string limit = "more than " + std::to_string(fErr.maxScans) + " scans";
      throw ESWJpegException(limit, iosOverLimit, limit);
    }
    if (code == JERR_SOF_UNSUPPORTED) {
      throw ESWJpegException(FormatMessage(msg::JpegMessageWithCode,
                                           {msg::JpegUnsupportedProcess, std::to_string(code + 1)}),
                             iosUnsupported, LibraryText());
    }
    throw ESWJpegException(FormatMessage(msg::JpegCorrupted, code + 1), StatusOf(code),
                           Explained(code));
  }

  static TSWIOStatus StatusOf(int code) {
    switch (code) {
      case JERR_ARITH_NOTIMPL:
      case JERR_BAD_PRECISION:
      case JERR_NOTIMPL:
      case JERR_CONVERSION_NOTIMPL:
      case JERR_CCIR601_NOTIMPL:
        return iosUnsupported;
      case JERR_OUT_OF_MEMORY:
        return iosOutOfMemory;
      case JERR_NO_BACKING_STORE:
      case JERR_IMAGE_TOO_BIG:
      case JERR_WIDTH_OVERFLOW:
        return iosOverLimit;
      default:
        return iosInvalid;
    }
  }

  // The library's text, except where it speaks of its own machinery rather than the file.
  std::string Explained(int code) const {
    if (code == JERR_NO_BACKING_STORE && fDecomp.mem != nullptr) {
      return "decoding needs more than " + std::to_string(fDecomp.mem->max_memory_to_use >> 20) +
             " MB of working memory";
    }
    return LibraryText();
  }

  TErrorMgr fErr;
  void (*fStandardFormat)(j_common_ptr, char*) = nullptr;
  jpeg_progress_mgr fProgress;
  TSourceMgr fSrc;
  TDestMgr fDest;
  jpeg_decompress_struct fDecomp;
  jpeg_compress_struct fComp;
  bool fHasDecomp = false;
  bool fHasComp = false;
  std::vector<std::uint8_t> fBuffer;
};

}  // namespace

TSWJPEGEngine JPEGEngine() {
  return gEngine.load(std::memory_order_relaxed);
}

void SetJPEGEngine(TSWJPEGEngine engine) {
  gEngine.store(engine, std::memory_order_relaxed);
}

std::unique_ptr<TSWGenericJPEG> CreateJPEGEngine(TSWJPEGEngine engine) {
  switch (engine) {
    case swenAuto:
    case swenNative:
      return std::make_unique<TSWNativeJPEG>();
    default:
      return nullptr;
  }
}

}  // namespace sw
