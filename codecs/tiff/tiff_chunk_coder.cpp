/*
 * Decodes and encodes the rows of one TIFF strip or tile, with a class for each kind of
 * compression chosen by the two factory functions. When decoding, bytes go through TChunkBytes for
 * their bit order (fax data excepted), then the codec, then for LZW and Deflate the predictor;
 * encoding applies the predictor first. Decoders hand out rows in order, and the first error stays
 * in fError and fails later calls at once. Encoders append to the caller's vector, which is
 * complete only after Finish. The caller's buffers must outlive the objects that use them.
 */
#include "codecs/tiff/tiff_chunk_coder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "codecs/fax/fax_codec.h"
#include "codecs/gif/gif_lzw.h"
#include "codecs/tiff/tiff_deflate.h"
#include "codecs/tiff/tiff_lzw.h"
#include "codecs/tiff/tiff_packbits.h"
#include "codecs/tiff/tiff_predictor.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// Values of the Compression tag. Both Deflate numbers lead to the same coder.
constexpr int kNone = 1, kModifiedHuffman = 2, kT4 = 3, kT6 = 4, kLZW = 5, kDeflate = 8,
              kPackBits = 32773, kDeflateOld = 32946;

bool IsFax(int compression) {
  return compression == kModifiedHuffman || compression == kT4 || compression == kT6;
}

// The predictor is tied to LZW and Deflate; for other compressions a Predictor value in the coding
// is ignored.
bool UsesPredictor(int compression) {
  return compression == kLZW || compression == kDeflate || compression == kDeflateOld;
}

// Swaps the nibbles, then the pairs, then the single bits: 0x13 becomes 0x31, then 0xC4, then
// 0xC8.
std::uint8_t Reverse(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Shared by the fax decoder and encoder, so both read the options alike. The bit order is passed
// on here instead of reversing the bytes.
TFaxParams FaxParams(const TTIFFChunkCoding& coding) {
  TFaxParams p;
  p.Width = coding.Width;
  p.LsbFirst = coding.FillOrder == 2;
  switch (coding.Compression) {
    case kModifiedHuffman:
      p.Scheme = fxModifiedHuffman;
      break;
    case kT4:
      // Bit 0 of the T4 options selects two-dimensional coding and bit 2 byte-aligned EOL codes,
      // so a value of 5 sets both.
      p.Scheme = (coding.T4Options & 1) ? fxT4TwoD : fxT4OneD;
      p.ByteAlignEOL = (coding.T4Options & 4) != 0;
      break;
    default:
      p.Scheme = fxT6;
      break;
  }
  return p;
}

// Undoes the predictor a chunk was written with, on each decoded row.
class TPredictorStage {
 public:
  explicit TPredictorStage(const TTIFFChunkCoding& c) : fCoding(c) {
    // Decided once for the whole chunk. Differencing needs a sample size that the horizontal
    // routine supports; the float predictor needs floating-point samples of whole bytes, since it
    // is given BitsPerSample / 8. Otherwise Undo and Apply leave the rows as they are.
    fActive = UsesPredictor(c.Compression) &&
              ((c.Predictor == 2 && HorizontalPredictorSupports(c.BitsPerSample)) ||
               (c.Predictor == 3 && c.SampleFormat == 3 && c.BitsPerSample % 8 == 0));
  }
  void Undo(std::span<std::uint8_t> row) {
    if (!fActive) return;
    if (fCoding.Predictor == 2) {
      UndoHorizontalPredictor(row, fCoding.Width, fCoding.SamplesPerPixel, fCoding.BitsPerSample,
                              fCoding.BigEndian);
    } else {
      UndoFloatPredictor(row, fCoding.Width, fCoding.SamplesPerPixel, fCoding.BitsPerSample / 8,
                         fCoding.BigEndian, &fScratch);
    }
  }
  // The mirror of Undo: both must test the predictor and pass the layout in the same way, or
  // written rows will not read back.
  void Apply(std::span<std::uint8_t> row) {
    if (!fActive) return;
    if (fCoding.Predictor == 2) {
      ApplyHorizontalPredictor(row, fCoding.Width, fCoding.SamplesPerPixel, fCoding.BitsPerSample,
                               fCoding.BigEndian);
    } else {
      ApplyFloatPredictor(row, fCoding.Width, fCoding.SamplesPerPixel, fCoding.BitsPerSample / 8,
                          fCoding.BigEndian, &fScratch);
    }
  }
  bool Active() const { return fActive; }

 private:
  const TTIFFChunkCoding fCoding;
  bool fActive = false;
  // Working space for the float predictor, kept between rows.
  std::vector<std::uint8_t> fScratch;
};

// The strip's bytes, bit-reversed once when FillOrder 2 asks for it (the fax coders read
// either order themselves).
class TChunkBytes {
 public:
  TChunkBytes(const TTIFFChunkCoding& c, std::span<const std::uint8_t> data) : fView(data) {
    // Uncompressed samples wider than 8 bits are left as they are even with FillOrder 2.
    const bool reverse = c.FillOrder == 2 && !IsFax(c.Compression) &&
                         (c.Compression != kNone || c.BitsPerSample <= 8);
    if (!reverse) return;
    fOwned.resize(data.size());
    std::transform(data.begin(), data.end(), fOwned.begin(), Reverse);
    // The view now refers to this object's own buffer, so a copy of the object would still look at
    // the first one's bytes. Without reversal it refers to the caller's data, which is not copied.
    fView = fOwned;
  }
  std::span<const std::uint8_t> View() const { return fView; }

 private:
  std::vector<std::uint8_t> fOwned;
  std::span<const std::uint8_t> fView;
};

class TRawDecoder final : public TTIFFChunkDecoder {
 public:
  TRawDecoder(const TTIFFChunkCoding& c, std::span<const std::uint8_t> data) : fBytes(c, data) {}
  bool NextRow(std::span<std::uint8_t> row) override {
    if (fError.Failed()) return false;
    const std::span<const std::uint8_t> data = fBytes.View();
    // fPos never passes the end of the data, so the subtraction cannot wrap. With 10 bytes left
    // and a row of 16, 10 are copied and the row is reported as truncated.
    const std::size_t n = std::min(row.size(), data.size() - fPos);
    if (n > 0) std::memcpy(row.data(), data.data() + fPos, n);
    fPos += n;
    if (n < row.size()) {
      fError = {iosTruncated, "the strip's data end before its rows"};
      return false;
    }
    return true;
  }

 private:
  TChunkBytes fBytes;
  std::size_t fPos = 0;
};

class TPackBitsDecoder final : public TTIFFChunkDecoder {
 public:
  TPackBitsDecoder(const TTIFFChunkCoding& c, std::span<const std::uint8_t> data)
      : fBytes(c, data) {}
  bool NextRow(std::span<std::uint8_t> row) override {
    if (fError.Failed()) return false;
    // fPos carries the place in the packed data from one row to the next.
    if (PackBitsDecodeRow(fBytes.View(), fPos, row)) return true;
    fError = {iosTruncated, "the PackBits data end before the strip's rows"};
    return false;
  }

 private:
  TChunkBytes fBytes;
  std::size_t fPos = 0;
};

// Handles two kinds of LZW data: the usual kind is decoded as rows are asked for, the old kind
// whole in the constructor and then copied out row by row.
class TLZWChunkDecoder final : public TTIFFChunkDecoder {
 public:
  TLZWChunkDecoder(const TTIFFChunkCoding& c, std::span<const std::uint8_t> data)
      : fBytes(c, data), fLZW(fBytes.View()), fPredictor(c) {
    if (!IsOldStyleLZW(fBytes.View())) return;
    // The GIF decoder works on a whole buffer: the chunk is decoded up front, bounded by the
    // rows it holds.
    const auto bytes = CheckedMul(static_cast<std::int64_t>(c.RowBytes), c.Rows);
    if (!bytes || static_cast<std::uint64_t>(*bytes) > SIZE_MAX) {
      fError = {iosOverLimit, "the strip is too large"};
      return;
    }
    const std::size_t total = static_cast<std::size_t>(*bytes);
    fOld = true;
    fWhole.resize(total);
    const gif::TLZWResult result = gif::LZWDecode(fBytes.View(), 8, fWhole);
    fAvailable = static_cast<std::size_t>(std::max<std::int64_t>(result.Pixels, 0));
    // The error is set aside in fOldError and not raised yet, so that the rows decoded before it
    // can still be handed out.
    if (result.Stop == gif::TLZWStop::BadCode) {
      fOldError = {iosInvalid, "an LZW code past the string table"};
    } else if (fAvailable < total) {
      fOldError = {iosTruncated, "the LZW data end before the strip's rows"};
    }
  }
  bool NextRow(std::span<std::uint8_t> row) override {
    if (fError.Failed()) return false;
    if (fOld) return NextOldRow(row);
    const bool ok = fLZW.Decode(row);
    // A row cut short still has the predictor undone on the part that was produced, so what the
    // caller keeps is real sample data.
    if (ok || fLZW.Produced() > 0) fPredictor.Undo(row.first(fLZW.Produced()));
    if (!ok) fError = fLZW.Error();
    return ok;
  }

 private:
  bool NextOldRow(std::span<std::uint8_t> row) {
    // With 100-byte rows and 250 bytes available, two rows succeed; the third gets 50 bytes,
    // returns false and brings up the stored error.
    const std::size_t n = std::min(row.size(), fAvailable - fPos);
    if (n > 0) std::memcpy(row.data(), fWhole.data() + fPos, n);
    fPos += n;
    fPredictor.Undo(row.first(n));
    if (n == row.size()) return true;
    // fOldError is empty when the chunk decoded fully and a row beyond its count is asked for;
    // that is reported as truncated data.
    fError = fOldError.Failed()
                 ? fOldError
                 : TSWIOError{iosTruncated, "the LZW data end before the strip's rows"};
    return false;
  }

  // The order matters: fLZW is built on the view from fBytes, so fBytes has to be declared first.
  TChunkBytes fBytes;
  TTIFFLZWDecoder fLZW;
  TPredictorStage fPredictor;
  bool fOld = false;
  std::vector<std::uint8_t> fWhole;
  std::size_t fAvailable = 0, fPos = 0;
  TSWIOError fOldError;
};

// Inflates a batch of rows at a time: zlib runs its fast loop only with room for a long match
// in the output, and the batch stays within the rows the chunk holds.
class TDeflateChunkDecoder final : public TTIFFChunkDecoder {
 public:
  TDeflateChunkDecoder(const TTIFFChunkCoding& c, std::span<const std::uint8_t> data)
      : fBytes(c, data),
        fInflater(fBytes.View()),
        fPredictor(c),
        fRowBytes(c.RowBytes),
        fRowsLeft(std::max(c.Rows, 0)) {
    constexpr std::size_t kBatchBytes = std::size_t{1024} * 1024;
    // At least one row, even if it is longer than the batch size. Rows of 3000 bytes give 349 per
    // batch; the inner max avoids a division by zero for empty rows.
    fBatchRows = std::max<std::size_t>(1, kBatchBytes / std::max<std::size_t>(fRowBytes, 1));
  }
  bool NextRow(std::span<std::uint8_t> row) override {
    if (fError.Failed()) return false;
    // The batch is laid out in rows of fRowBytes, so only rows of that size within the declared
    // count can be served from it.
    if (row.size() != fRowBytes || fRowsLeft == 0) return NextRowDirect(row);
    if (fPos == fAvailable) Refill();
    const std::size_t n = std::min(row.size(), fAvailable - fPos);
    if (n > 0) std::memcpy(row.data(), fBatch.data() + fPos, n);
    fPos += n;
    fPredictor.Undo(row.first(n));
    if (n == row.size()) {
      --fRowsLeft;
      return true;
    }
    // A failure met while filling the batch shows up here, once the rows inflated before it have
    // been handed out.
    fError = fPending.Failed() ? fPending : fInflater.Error();
    return false;
  }

 private:
  void Refill() {
    // Called with the batch used up, so fRowsLeft is also the number of declared rows not yet
    // inflated; the last batch is shorter.
    const std::size_t rows = std::min(fBatchRows, fRowsLeft);
    fBatch.resize(rows * fRowBytes);
    if (!fInflater.Read(fBatch)) fPending = fInflater.Error();
    fAvailable = fInflater.Produced();
    fPos = 0;
  }
  // Rows past the chunk's count or of another length than it declared.
  bool NextRowDirect(std::span<std::uint8_t> row) {
    // Inflated bytes still waiting in the batch would be skipped by reading on from the inflater,
    // so this is refused.
    if (fPos < fAvailable || fPending.Failed()) {
      fError = fPending.Failed() ? fPending : TSWIOError{iosInvalid, "a row past the strip"};
      return false;
    }
    const bool ok = fInflater.Read(row);
    fPredictor.Undo(row.first(fInflater.Produced()));
    if (!ok) fError = fInflater.Error();
    return ok;
  }

  // fInflater reads through the view from fBytes, which must therefore be declared before it.
  TChunkBytes fBytes;
  TTIFFInflater fInflater;
  TPredictorStage fPredictor;
  std::size_t fRowBytes;
  std::size_t fRowsLeft;
  std::size_t fBatchRows = 1;
  std::vector<std::uint8_t> fBatch;
  std::size_t fAvailable = 0, fPos = 0;
  TSWIOError fPending;
};

class TFaxChunkDecoder final : public TTIFFChunkDecoder {
 public:
  TFaxChunkDecoder(const TTIFFChunkCoding& c, std::span<const std::uint8_t> data)
      : fFax(FaxParams(c), data),
        fInvert(!c.FaxBlackIsSet),
        fFaxBytes((static_cast<std::size_t>(std::max(c.Width, 0)) + 7) / 8) {}
  bool NextRow(std::span<std::uint8_t> row) override {
    if (fError.Failed()) return false;
    // The decoder needs a whole packed row, for example 2 bytes for 10 pixels; a longer buffer is
    // accepted and its tail left untouched.
    if (row.size() < fFaxBytes) {
      fError = {iosInvalid, "a fax row buffer shorter than the row"};
      return false;
    }
    const bool ok = fFax.DecodeRow(row.first(fFaxBytes));
    // Done before the result is checked, so that a partly decoded row has the same polarity as a
    // full one. Padding bits in the last byte are flipped too.
    if (fInvert) {
      for (std::size_t i = 0; i < fFaxBytes; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    }
    if (!ok) fError = fFax.Error();
    return ok;
  }

 private:
  TFaxDecoder fFax;
  bool fInvert;
  std::size_t fFaxBytes;
};

}  // namespace

// The decoder may read straight from data for as long as it lives, so the caller must keep those
// bytes until the last row.
std::unique_ptr<TTIFFChunkDecoder> MakeTIFFChunkDecoder(const TTIFFChunkCoding& coding,
                                                        std::span<const std::uint8_t> data) {
  switch (coding.Compression) {
    case kNone:
      return std::make_unique<TRawDecoder>(coding, data);
    case kModifiedHuffman:
    case kT4:
    case kT6:
      return std::make_unique<TFaxChunkDecoder>(coding, data);
    case kLZW:
      return std::make_unique<TLZWChunkDecoder>(coding, data);
    case kDeflate:
    case kDeflateOld:
      return std::make_unique<TDeflateChunkDecoder>(coding, data);
    case kPackBits:
      return std::make_unique<TPackBitsDecoder>(coding, data);
    default:
      return nullptr;
  }
}

namespace {

// Rows are appended as they come, so nothing is held back for Finish to write.
class TRawEncoder final : public TTIFFChunkEncoder {
 public:
  explicit TRawEncoder(std::vector<std::uint8_t>& out) : fOut(out) {}
  void AddRow(std::span<const std::uint8_t> row) override {
    fOut.insert(fOut.end(), row.begin(), row.end());
  }
  void Finish() override {}

 private:
  std::vector<std::uint8_t>& fOut;
};

class TPackBitsEncoder final : public TTIFFChunkEncoder {
 public:
  explicit TPackBitsEncoder(std::vector<std::uint8_t>& out) : fOut(out) {}
  void AddRow(std::span<const std::uint8_t> row) override { PackBitsEncodeRow(row, fOut); }
  void Finish() override {}

 private:
  std::vector<std::uint8_t>& fOut;
};

// The predictor works on a copy of each row, so that the caller's rows stay as they are.
class TPredictedEncoder : public TTIFFChunkEncoder {
 public:
  explicit TPredictedEncoder(const TTIFFChunkCoding& c) : fPredictor(c) {}
  // Subclasses supply only Encode, which receives the row with any predictor already applied.
  void AddRow(std::span<const std::uint8_t> row) override {
    if (!fPredictor.Active()) {
      Encode(row);
      return;
    }
    // fRow is reused, so its memory is allocated again only when a longer row arrives.
    fRow.assign(row.begin(), row.end());
    fPredictor.Apply(fRow);
    Encode(fRow);
  }

 protected:
  // The span may refer to fRow, which the next AddRow overwrites, so it is valid only during the
  // call.
  virtual void Encode(std::span<const std::uint8_t> row) = 0;

 private:
  TPredictorStage fPredictor;
  std::vector<std::uint8_t> fRow;
};

class TLZWChunkEncoder final : public TPredictedEncoder {
 public:
  TLZWChunkEncoder(const TTIFFChunkCoding& c, std::vector<std::uint8_t>& out)
      : TPredictedEncoder(c), fLZW(out) {}
  void Finish() override { fLZW.Finish(); }

 private:
  void Encode(std::span<const std::uint8_t> row) override { fLZW.Add(row); }
  TTIFFLZWEncoder fLZW;
};

class TDeflateChunkEncoder final : public TPredictedEncoder {
 public:
  TDeflateChunkEncoder(const TTIFFChunkCoding& c, std::vector<std::uint8_t>& out)
      : TPredictedEncoder(c), fDeflater(c.DeflateLevel, out) {}
  void Finish() override { fDeflater.Finish(); }

 private:
  void Encode(std::span<const std::uint8_t> row) override { fDeflater.Add(row); }
  TTIFFDeflater fDeflater;
};

// Takes FaxParams from the same coding as the decoder and inverts under the same condition, so
// both agree on which bit value is black.
class TFaxChunkEncoder final : public TTIFFChunkEncoder {
 public:
  TFaxChunkEncoder(const TTIFFChunkCoding& c, std::vector<std::uint8_t>& out)
      : fFax(FaxParams(c), out), fInvert(!c.FaxBlackIsSet) {}
  void AddRow(std::span<const std::uint8_t> row) override {
    if (!fInvert) {
      fFax.EncodeRow(row);
      return;
    }
    // The inversion goes into a copy because the caller's row is const.
    fRow.resize(row.size());
    std::transform(row.begin(), row.end(), fRow.begin(),
                   [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
    fFax.EncodeRow(fRow);
  }
  void Finish() override { fFax.Finish(); }

 private:
  TFaxEncoder fFax;
  bool fInvert;
  std::vector<std::uint8_t> fRow;
};

}  // namespace

// The encoder keeps a reference to out, so the vector must outlive it. Call AddRow for the rows in
// order, then Finish once, whatever the compression.
std::unique_ptr<TTIFFChunkEncoder> MakeTIFFChunkEncoder(const TTIFFChunkCoding& coding,
                                                        std::vector<std::uint8_t>& out) {
  switch (coding.Compression) {
    case kNone:
      return std::make_unique<TRawEncoder>(out);
    case kModifiedHuffman:
    case kT4:
    case kT6:
      return std::make_unique<TFaxChunkEncoder>(coding, out);
    case kLZW:
      return std::make_unique<TLZWChunkEncoder>(coding, out);
    case kDeflate:
    case kDeflateOld:
      return std::make_unique<TDeflateChunkEncoder>(coding, out);
    case kPackBits:
      return std::make_unique<TPackBitsEncoder>(out);
    default:
      return nullptr;
  }
}

}  // namespace sw
