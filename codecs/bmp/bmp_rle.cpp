/*
 * Decodes run-length bitmap data into rows of one index per byte and encodes such rows back. The
 * decoder takes a two-byte code at a time, fills a single row buffer and passes it to the sink
 * when a code ends the row, so the pointer a sink receives shows that row only during the call.
 * Read position, column and row count carry over from code to code. The encoder handles one row,
 * gathering unequal neighbours as literals until a run interrupts them, and leaves the
 * end-of-bitmap code to its caller.
 */
#include "codecs/bmp/bmp_rle.h"

#include <algorithm>
#include <cstring>

namespace sw::bmp {

namespace {

class TRLEDecoder {
 public:
  TRLEDecoder(std::span<const std::uint8_t> data, int bits, int width, int height,
              const TRLERowSink& sink)
      : fData(data),
        fBits(bits),
        fWidth(width),
        fHeight(height),
        fSink(sink),
        fRow(static_cast<std::size_t>(width), 0) {}

  TRLEResult Run() {
    TRLEResult result;
    result.complete = Decode();
    result.rows = fRowsOut;
    return result;
  }

 private:
  std::size_t Left() const { return fData.size() - fPos; }

  // Pixel i of a run or literal whose value byte is v.
  std::uint8_t Pixel(std::uint8_t v, int i) const {
    if (fBits == 8) return v;
    // RLE4 packs two pixels into the byte, the left one in the high half, so a run with value 0x3A
    // gives 3, 10, 3, 10.
    return (i & 1) ? (v & 0x0F) : (v >> 4);
  }

  void Put(std::uint8_t index) {
    if (fX < fWidth) fRow[static_cast<std::size_t>(fX++)] = index;
  }

  // Hands the current row over and starts the next; false when the image is complete or the
  // sink stopped.
  bool NextRow() {
    if (!fSink(fRowsOut, fRow.data())) {
      fStopped = true;
      return false;
    }
    // A row the sink refuses is not counted. The buffer is cleared because pixels that the next
    // row's codes skip must read as 0.
    ++fRowsOut;
    std::fill(fRow.begin(), fRow.end(), 0);
    return fRowsOut < fHeight;
  }

  bool Decode() {
    while (fRowsOut < fHeight) {
      if (Left() < 2) return Truncated();
      const std::uint8_t count = fData[fPos];
      const std::uint8_t value = fData[fPos + 1];
      fPos += 2;
      if (count > 0) {
        for (int i = 0; i < count && fX < fWidth; ++i) Put(Pixel(value, i));
        continue;
      }
      switch (value) {
        case 0:  // end of line
          fX = 0;
          if (!NextRow()) return !fStopped;
          break;
        case 1:  // end of bitmap: the rows left keep their zeros
          while (NextRow()) {
          }
          return !fStopped;
        case 2: {  // delta: dx to the right, dy rows on, the column kept
          if (Left() < 2) return Truncated();
          const int dx = fData[fPos];
          const int dy = fData[fPos + 1];
          fPos += 2;
          fX = std::min(fX + dx, fWidth);
          for (int i = 0; i < dy; ++i) {
            // fX is not reset here. With dy 3 the current row goes out as far as it was set, then
            // two rows of zeros, and decoding goes on in the third row below at the same column.
            if (!NextRow()) return !fStopped;
          }
          break;
        }
        default: {  // literal of `value` pixels, padded to a 16-bit boundary
          const std::size_t bytes = fBits == 8 ? value : (value + 1u) / 2;
          // Checked for the whole literal, since the loop below reads its bytes without further
          // tests, even for pixels that Put drops.
          if (Left() < bytes) return Truncated();
          for (int i = 0; i < value; ++i) {
            const std::uint8_t b = fData[fPos + static_cast<std::size_t>(fBits == 8 ? i : i / 2)];
            Put(Pixel(b, fBits == 8 ? 0 : i));
          }
          fPos += bytes;
          // An RLE4 literal of 5 pixels takes 3 bytes and one filler byte. A filler lacking at the
          // very end of the data is tolerated.
          if ((bytes & 1) != 0 && Left() > 0) ++fPos;
          break;
        }
      }
    }
    return true;
  }

  // The row decoded so far is kept; the rest of the image is not.
  bool Truncated() {
    if (fRowsOut < fHeight && fSink(fRowsOut, fRow.data())) ++fRowsOut;
    return false;
  }

  std::span<const std::uint8_t> fData;
  int fBits;
  int fWidth;
  int fHeight;
  const TRLERowSink& fSink;
  std::vector<std::uint8_t> fRow;
  std::size_t fPos = 0;
  int fX = 0;
  int fRowsOut = 0;
  bool fStopped = false;
};

class TRLEEncoder {
 public:
  TRLEEncoder(int bits, std::vector<std::uint8_t>& out) : fBits(bits), fOut(out) {}

  void Encode(std::span<const std::uint8_t> row) {
    std::size_t literalStart = 0;
    std::size_t i = 0;
    const std::size_t n = row.size();
    while (i < n) {
      if (i + 1 < n && row[i] == row[i + 1]) {
        FlushLiterals(row.subspan(literalStart, i - literalStart));
        std::size_t run = 2;
        while (run < 255 && i + run < n && row[i + run] == row[i]) ++run;
        Emit(static_cast<std::uint8_t>(run), RunValue(row[i]));
        i += run;
        literalStart = i;
      } else {
        ++i;
        // The count must fit in one byte, so a longer stretch without equal neighbours is split
        // every 255 pixels.
        if (i - literalStart == 255) {
          FlushLiterals(row.subspan(literalStart, 255));
          literalStart = i;
        }
      }
    }
    FlushLiterals(row.subspan(literalStart, n - literalStart));
    Emit(0, 0);
  }

 private:
  std::uint8_t RunValue(std::uint8_t v) const {
    // Multiplying by 17 copies the low half into the high half, 0x0A to 0xAA, so both alternating
    // pixels of the run are the same.
    return fBits == 8 ? v : static_cast<std::uint8_t>((v & 0x0F) * 17);
  }

  void Emit(std::uint8_t a, std::uint8_t b) {
    fOut.push_back(a);
    fOut.push_back(b);
  }

  void FlushLiterals(std::span<const std::uint8_t> lit) {
    const std::size_t n = lit.size();
    if (n == 0) return;
    if (n == 1) {
      Emit(1, fBits == 8 ? lit[0] : static_cast<std::uint8_t>((lit[0] & 0x0F) << 4));
      return;
    }
    // After a 0 byte, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so a
    // literal code needs at least 3 pixels. Shorter stretches are written as runs.
    if (n == 2) {
      if (fBits == 8) {
        Emit(1, lit[0]);
        Emit(1, lit[1]);
      } else {
        Emit(2, static_cast<std::uint8_t>(((lit[0] & 0x0F) << 4) | (lit[1] & 0x0F)));
      }
      return;
    }
    Emit(0, static_cast<std::uint8_t>(n));
    std::size_t bytes = 0;
    if (fBits == 8) {
      fOut.insert(fOut.end(), lit.begin(), lit.end());
      bytes = n;
    } else {
      for (std::size_t i = 0; i < n; i += 2) {
        const int high = lit[i] & 0x0F;
        const int low = i + 1 < n ? (lit[i + 1] & 0x0F) : 0;
        fOut.push_back(static_cast<std::uint8_t>((high << 4) | low));
        ++bytes;
      }
    }
    if ((bytes & 1) != 0) fOut.push_back(0);
  }

  int fBits;
  std::vector<std::uint8_t>& fOut;
};

}  // namespace

TRLEResult DecodeRLE(std::span<const std::uint8_t> data, int bits, int width, int height,
                     const TRLERowSink& sink) {
  if (width <= 0 || height <= 0 || (bits != 4 && bits != 8)) return {};
  return TRLEDecoder(data, bits, width, height, sink).Run();
}

void EncodeRLERow(std::span<const std::uint8_t> indices, int bits, std::vector<std::uint8_t>& out) {
  TRLEEncoder(bits, out).Encode(indices);
}

}  // namespace sw::bmp
