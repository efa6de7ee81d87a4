#pragma once
// CCITT fax coding of bilevel rows: modified Huffman, T.4 one- and two-dimensional, T.6.
// Rows are packed, most significant bit first, ceil(Width/8) bytes; a set bit is a black pixel.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imageio/io_status.h"

namespace sw {

enum TFaxScheme {
  fxModifiedHuffman,  // TIFF compression 2: rows byte-aligned, no EOL
  fxT4OneD,           // compression 3, one-dimensional
  fxT4TwoD,           // compression 3 with T4Options bit 0
  fxT6,               // compression 4
};

struct TFaxParams {
  TFaxScheme Scheme = fxT6;
  int Width = 0;          // pixels per row
  bool LsbFirst = false;  // FillOrder 2: bits of each byte in reverse order
  bool ByteAlignEOL =
      false;              // T4Options bit 2: fill bits so that every EOL ends on a byte boundary
  int K = 4;              // fxT4TwoD encoding: one 1-D row, then K-1 2-D rows
  bool WriteRTC = false;  // T.4 encoders: end with RTC (6 EOLs); T.6: end with EOFB
};

class TFaxDecoder {
 public:
  TFaxDecoder(const TFaxParams&, std::span<const std::uint8_t> data);
  ~TFaxDecoder();
  TFaxDecoder(TFaxDecoder&&) noexcept;
  TFaxDecoder& operator=(TFaxDecoder&&) noexcept;

  // False: data ended or corrupt; the row holds what was decoded (the rest white). A failed
  // decoder stays failed.
  bool DecodeRow(std::span<std::uint8_t> row);
  // iosTruncated when the data ran out, iosInvalid for a bad code, iosUnsupported for the
  // uncompressed-mode extension.
  const TSWIOError& Error() const;

  class TImpl;

 private:
  std::unique_ptr<TImpl> fImpl;
};

class TFaxEncoder {
 public:
  TFaxEncoder(const TFaxParams&, std::vector<std::uint8_t>& out);  // appends to out
  ~TFaxEncoder();
  TFaxEncoder(TFaxEncoder&&) noexcept;
  TFaxEncoder& operator=(TFaxEncoder&&) noexcept;

  void EncodeRow(std::span<const std::uint8_t> row);
  void Finish();  // flushes the last byte (and RTC / EOFB when asked)

  class TImpl;

 private:
  std::unique_ptr<TImpl> fImpl;
};

}  // namespace sw
