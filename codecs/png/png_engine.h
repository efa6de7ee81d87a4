#pragma once
// The PNG engines over the linked libpng: TSWNativePngR decodes, TSWNativePngW encodes. Each
// operation is one libpng call of the same meaning, guarded by its own setjmp so that a libpng
// error comes back as a false result; no C++ object with a destructor lives across the jump.
// The stream is read and written through buffers of their own, so libpng's small reads (chunk
// lengths, types, CRCs) do not each become a system call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "platform/stream.h"
#include "platform/types.h"

namespace sw {

struct TProgressRec;

enum TSWPNGErrorSeverity { pngesError, pngesWarning };

// Passed to libpng as its error pointer. Message keeps libpng's text of the last error and
// Warning that of the last warning (libpng often warns why before a general error); fixed
// buffers, since C callbacks write them just before a long jump.
struct TSWPNGErrorInfo {
  std::atomic<bool>* Aborting = nullptr;
  TSWPNGErrorSeverity Severity = pngesError;
  char Message[160] = {};
  char Warning[160] = {};
};

// Why the engine's input stopped: the stream ended, or it failed (Message has the system's text).
struct TSWPngInputState {
  bool Ended = false;
  bool Failed = false;
  char Message[160] = {};
};

// The largest ancillary chunk libpng may allocate, decompressed text and profiles included.
inline constexpr std::size_t kPngChunkMallocMax = std::size_t{8} * 1024 * 1024;
// The largest single block libpng may allocate while reading (rows of the widest images
// included).
inline constexpr std::size_t kPngAllocationMax = 4 * kPngChunkMallocMax;
// Bytes of image data libpng reads at a time.
inline constexpr std::size_t kPngIDATReadSize = 1024;
// libpng's own default width and height limits.
inline constexpr std::uint32_t kPngUserWidthMax = 1000000;
inline constexpr std::uint32_t kPngUserHeightMax = 1000000;

struct TSWPngHeader {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int BitDepth = 0;
  int ColorType = 0;
  int InterlaceType = 0;
  int CompressionType = 0;
  int FilterType = 0;
};

// Keyword and text of one text chunk, both UTF-8.
using TSWPngText = std::pair<std::string, std::string>;

// Latin-1 (tEXt, zTXt, keywords) to UTF-8, and back with "?" for what Latin-1 cannot hold.
std::string Latin1ToUtf8(const char* text, std::size_t length);
std::string Utf8ToLatin1(const std::string& text);

class TSWNativePngR {
 public:
  TSWNativePngR() = default;
  ~TSWNativePngR() { Decomp_destroy(); }
  TSWNativePngR(const TSWNativePngR&) = delete;
  TSWNativePngR& operator=(const TSWNativePngR&) = delete;

  void Decomp_destroy();
  // errorInfo must outlive the engine.
  bool Decomp_create(TSWPNGErrorInfo& errorInfo);
  // Reads from the stream's position; a short read is a libpng error.
  void Decomp_setReadFunction(TStream& stream);
  bool Decomp_readInfo();
  TSWPngHeader Decomp_getIHDR() const;
  // The bKGD colour in 8 bits per channel, or fallback without bKGD.
  TRGB Decomp_getBackground(TRGB fallback) const;

  void Decomp_setExpand();
  void Decomp_setStrip16();
  void Decomp_setPacking();
  void Decomp_setGrayToRGB();
  void Decomp_setBGR();
  void Decomp_setSwap();
  void Decomp_setTRNStoAlpha();
  int Decomp_setInterlaceHandling();
  bool Decomp_readUpdateInfo();

  std::uint32_t Decomp_getXPixelsPerMeter() const;
  std::uint32_t Decomp_getYPixelsPerMeter() const;
  std::vector<TRGB> Decomp_getPalette() const;
  int Decomp_getInterlaceType() const;
  int Decomp_getChannels() const;
  std::size_t Decomp_getRowBytes() const;
  // The alpha of the palette entries from tRNS (empty without one or for other colour types).
  std::vector<std::uint8_t> Decomp_getTRNS() const;
  // The image has a tRNS chunk (of any colour type).
  bool Decomp_hasTRNS() const;

  // Reads the next row (of the current pass) into row; with an interlaced image only the
  // pixels of the pass are written, or with display the pixels of the pass replicated over the
  // blocks they stand for, so that a file cut in an early pass leaves a coarse picture. False
  // after a libpng error.
  bool Decomp_readRows(std::uint8_t* row, bool display = false);
  bool Decomp_readEnd();

  // Gives back what the read buffer holds beyond the bytes libpng consumed, so that the stream
  // stands right after the data read.
  void RestoreStreamPosition();

  // Bytes of the stream from the start of the PNG to its end.
  std::int64_t StreamBytes() const { return fSource.StreamBytes; }
  const TSWPngInputState& InputState() const { return fSource.State; }

 private:
  struct Source {
    TStream* Stream = nullptr;
    std::unique_ptr<std::uint8_t[]> Buffer;
    std::size_t Capacity = 0;
    std::size_t Pos = 0;
    std::size_t Len = 0;
    std::int64_t StreamBytes = 0;
    TSWPngInputState State;
    // Copies count bytes; false when the stream ends first or fails.
    bool Take(std::uint8_t* out, std::size_t count) noexcept;
  };
  static void ReadData(png_structp png, png_bytep data, std::size_t length);

  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  TSWPNGErrorInfo* fErrorInfo = nullptr;
  Source fSource;
};

class TSWNativePngW {
 public:
  TSWNativePngW() = default;
  ~TSWNativePngW() { Comp_destroy(); }
  TSWNativePngW(const TSWNativePngW&) = delete;
  TSWNativePngW& operator=(const TSWNativePngW&) = delete;

  void Comp_destroy();
  bool Comp_create();
  // Writes go through a buffer to stream; a short write sets the record's abort flag.
  void Comp_setWriteFunction(TStream& stream, TProgressRec& progress);
  bool setPalette(const std::vector<TRGB>& palette);
  bool setTRNS(const std::vector<std::uint8_t>& alphas);
  bool setIHDR(std::uint32_t width, std::uint32_t height, int filterType, int compressionType,
               int interlaceType, int colorType, int bitDepth);
  bool setPHYS(std::uint32_t x, std::uint32_t y, int unit);
  bool setFilter(int method, int filters);
  // gray is the sample value for gray images, in the image's depth.
  bool setBackground(int paletteIndex, TRGB color, int bitDepth, std::uint16_t gray);
  bool setCompressionLevel(int level);
  bool setBGR();
  // Texts are UTF-8; they are written as uncompressed tEXt chunks in Latin-1. Pairs whose
  // keyword has nothing printable are left out (libpng would fail the whole file on them).
  bool Comp_setText(const std::vector<TSWPngText>& texts);
  bool Comp_writeInfo();
  int Comp_setInterlaceHandling();
  bool Comp_writeRows(const std::uint8_t* row);
  bool Comp_writeEnd();
  // Writes what the buffer still holds; false on a short write.
  bool Flush();
  // libpng's message of the last error ("" without one).
  const char* LastError() const { return fMessage; }

 private:
  struct Sink {
    TStream* Stream = nullptr;
    TProgressRec* Progress = nullptr;
    std::vector<std::uint8_t> Buffer;
    bool Failed = false;
    void Put(const std::uint8_t* data, std::size_t count) noexcept;
    bool Drain() noexcept;
  };
  static void WriteData(png_structp png, png_bytep data, std::size_t length);
  static void FlushData(png_structp png);

  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  Sink fSink;
  char fMessage[160] = {};
};

}  // namespace sw
