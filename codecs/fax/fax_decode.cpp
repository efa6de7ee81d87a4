/*
 * Turns CCITT fax data into packed rows, one row per DecodeRow call. StartRow takes what stands
 * before a row and picks the coding; Decode1D or Decode2D collects the colour changes in fCur, and
 * Paint turns them into pixels. The finished list is swapped into fRef, from which a
 * two-dimensional row measures its own changes, so rows can only be decoded in order. The first
 * error sticks: later calls return false and a white row.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "codecs/fax/fax_codec.h"
#include "codecs/fax/fax_tables.h"
#include "codecs/fax/fax_util.h"

namespace sw {

namespace {

using fax::TCode;

enum TRunKind : std::uint8_t { rkNone, rkTerminating, rkMakeup };

struct TRunEntry {
  std::int16_t Run = 0;
  std::uint8_t Length = 0;  // 0: no code starts with these bits
  TRunKind Kind = rkNone;
};

template <std::size_t N>
struct TRunTable {
  static constexpr int kBits = N;
  std::array<TRunEntry, std::size_t{1} << N> Entries{};

  void Add(TCode code, int run, TRunKind kind) {
    const int shift = kBits - code.Length;
    // The code fills the top bits of the index, and each value of the bits below leads to the same
    // entry: 0111 in the 12-bit table has shift 8 and takes 0x700 to 0x7FF. One peek of kBits thus
    // finds a code of whatever length, and Length says how much to consume.
    const std::size_t first = std::size_t{code.Bits} << shift;
    for (std::size_t i = 0; i < (std::size_t{1} << shift); ++i) {
      Entries[first + i] = {static_cast<std::int16_t>(run), code.Length, kind};
    }
  }
};

// White codes are at most 12 bits long, black ones 13.
using TWhiteTable = TRunTable<12>;
using TBlackTable = TRunTable<13>;

template <typename Table>
Table BuildRunTable(const std::array<TCode, 64>& terminating, const std::array<TCode, 27>& makeup) {
  Table table;
  for (int run = 0; run < 64; ++run) table.Add(terminating[run], run, rkTerminating);
  for (int i = 0; i < 27; ++i) table.Add(makeup[i], 64 * (i + 1), rkMakeup);
  for (int i = 0; i < 13; ++i) table.Add(fax::kExtendedMakeup[i], 1792 + 64 * i, rkMakeup);
  return table;
}

const TWhiteTable& WhiteTable() {
  static const TWhiteTable table =
      BuildRunTable<TWhiteTable>(fax::kWhiteTerminating, fax::kWhiteMakeup);
  return table;
}

const TBlackTable& BlackTable() {
  static const TBlackTable table =
      BuildRunTable<TBlackTable>(fax::kBlackTerminating, fax::kBlackMakeup);
  return table;
}

enum TMode : std::uint8_t { mdNone, mdPass, mdHorizontal, mdVertical, mdExtension };

struct TModeEntry {
  TMode Mode = mdNone;
  std::uint8_t Length = 0;
  std::int8_t Delta = 0;
};

using TModeTable = std::array<TModeEntry, 128>;

const TModeTable& ModeTable() {
  static const TModeTable table = [] {
    TModeTable t{};
    auto add = [&](TCode code, TMode mode, int delta) {
      const int shift = 7 - code.Length;
      for (int i = 0; i < (1 << shift); ++i) {
        t[(code.Bits << shift) + i] = {mode, code.Length, static_cast<std::int8_t>(delta)};
      }
    };
    add(fax::kPass, mdPass, 0);
    add(fax::kHorizontal, mdHorizontal, 0);
    for (int d = -3; d <= 3; ++d) add(fax::kVertical[d + 3], mdVertical, d);
    add(fax::C("0000001"), mdExtension, 0);
    return t;
  }();
  return table;
}

}  // namespace

class TFaxDecoder::TImpl {
 public:
  TImpl(const TFaxParams& params, std::span<const std::uint8_t> data)
      : fParams(params), fData(data) {
    // Entries all at Width mean a row without changes, so a first two-dimensional row is measured
    // against a white one.
    const int width = std::max(params.Width, 0);
    // At most one change per pixel, one at the row end, the closing of a cut row, sentinels.
    fRef.assign(static_cast<std::size_t>(width) + kSentinels + 2, width);
    fCur.assign(fRef.size(), width);
    if (params.Width <= 0) Fail(iosInvalid, "a fax row without pixels");
  }

  bool DecodeRow(std::span<std::uint8_t> row);
  const TSWIOError& Error() const { return fError; }

 private:
  // The search in Decode2D stops at index count at the latest, may step once more for the colour
  // and then reads the entry after that, so count to count + 2 must hold Width.
  static constexpr int kSentinels = 3;

  // Bits, most significant first; past the data's end they read as zero.
  void Refill() {
    while (fCount <= 56 && fPos < fData.size()) {
      std::uint8_t b = fData[fPos++];
      if (fParams.LsbFirst) b = fax::ReverseBits(b);
      fBits |= std::uint64_t{b} << (56 - fCount);
      fCount += 8;
    }
  }
  std::uint32_t Peek(int n) {
    if (fCount < n) Refill();
    return static_cast<std::uint32_t>(fBits >> (64 - n));
  }
  // Peek pads with zeros, so a code may look complete at the data's end; the false returned here,
  // with nothing taken, is what exposes the cut.
  bool Consume(int n) {
    if (fCount < n) Refill();
    if (fCount < n) return false;
    fBits <<= n;
    fCount -= n;
    fConsumed += static_cast<std::uint64_t>(n);
    return true;
  }
  bool AtEnd() {
    Refill();
    return fCount == 0;
  }
  void AlignToByte() {
    // Bytes are loaded whole, so the bits up to the boundary are already buffered: after 13
    // consumed bits, 3 are skipped.
    const int skip = static_cast<int>((8 - fConsumed % 8) % 8);
    Consume(std::min(skip, fCount));
  }

  bool Fail(TSWIOStatus status, const char* message) {
    if (!fError.Failed()) fError = {status, message};
    return false;
  }
  bool Truncated() { return Fail(iosTruncated, "the fax data end before the strip's rows"); }

  enum TEOL { eolNone, eolFound, eolDataEnd };
  TEOL SkipEOL();
  bool StartRow(bool& twoD);
  bool DecodeRun(bool black, int& run, bool& eol);
  bool Decode1D(int& count, int& a0, bool& eol);
  bool Decode2D(int& count, int& a0, bool& eol);
  bool AddChange(int& count, int position);
  void Paint(std::span<std::uint8_t> row, int count, int a0);

  TFaxParams fParams;
  std::span<const std::uint8_t> fData;
  std::size_t fPos = 0;
  std::uint64_t fBits = 0;
  int fCount = 0;
  std::uint64_t fConsumed = 0;
  // Even entries turn white to black, odd ones black to white. A run of length zero still gets its
  // entry, since the searches and Paint read the colour from the index.
  std::vector<int> fRef, fCur;  // changing elements, then sentinels at Width
  TSWIOError fError;
};

// Fill bits are any number of zeros before the EOL's eleven zeros and its one.
TFaxDecoder::TImpl::TEOL TFaxDecoder::TImpl::SkipEOL() {
  if (AtEnd()) return eolDataEnd;
  const std::uint32_t head = Peek(12);
  if (head == 1) {
    Consume(12);
    return eolFound;
  }
  if (head != 0) return eolNone;
  for (;;) {
    Refill();
    if (fCount == 0) return eolDataEnd;
    const int zeros = fBits == 0 ? fCount : std::min(std::countl_zero(fBits), fCount);
    if (zeros < fCount) {
      Consume(zeros + 1);
      return eolFound;
    }
    Consume(zeros);
  }
}

bool TFaxDecoder::TImpl::StartRow(bool& twoD) {
  twoD = false;
  switch (fParams.Scheme) {
    case fxModifiedHuffman:
      AlignToByte();
      if (AtEnd()) return Truncated();
      return true;
    case fxT4OneD:
    case fxT4TwoD: {
      const TEOL eol = SkipEOL();
      if (eol == eolDataEnd) return Truncated();
      if (fParams.Scheme == fxT4TwoD) {
        // The bit after the EOL names the coding of the coming row: 1 for one-dimensional, 0 for
        // two-dimensional.
        const std::uint32_t tag = Peek(1);
        if (!Consume(1)) return Truncated();
        twoD = tag == 0;
      }
      // Another EOL (after fill bits or not) straight after one is the return-to-control that
      // ends the page.
      if (eol == eolFound && Peek(12) <= 1) return Truncated();
      if (AtEnd()) return Truncated();
      return true;
    }
    case fxT6:
      if (Peek(24) == 0x001001) return Truncated();  // EOFB
      if (Peek(12) == 1) Consume(12);
      if (AtEnd()) return Truncated();
      twoD = true;
      return true;
  }
  return Fail(iosInvalid, "an unknown fax scheme");
}

// Adds up make-up codes until a terminating code of 0 to 63 closes the run: 1792 and then 8 give
// 1800. On false, either eol or the error is set.
bool TFaxDecoder::TImpl::DecodeRun(bool black, int& run, bool& eol) {
  run = 0;
  eol = false;
  for (;;) {
    TRunEntry e;
    if (black) {
      e = BlackTable().Entries[Peek(TBlackTable::kBits)];
    } else {
      e = WhiteTable().Entries[Peek(TWhiteTable::kBits)];
    }
    if (e.Length == 0) {
      const std::uint32_t head = Peek(12);
      if (head <= 1) {
        // With fewer than 12 bits left, the zeros may be Peek's padding, so this counts as the
        // data's end and not as an EOL.
        if (fCount < 12) return Truncated();
        eol = true;  // the EOL stays for the next row
        return false;
      }
      if (head == 0x00F) return Fail(iosUnsupported, "fax data in uncompressed mode");
      return Fail(iosInvalid, "an invalid fax run-length code");
    }
    if (!Consume(e.Length)) return Truncated();
    run += e.Run;
    if (e.Kind == rkTerminating) return true;
    // Bounds the sum so that a long string of make-up codes can't overflow run; the exact check
    // against the row is in AddChange.
    if (run > fParams.Width + fax::kMaxRun) return Fail(iosInvalid, "a fax run past the row end");
  }
}

bool TFaxDecoder::TImpl::AddChange(int& count, int position) {
  if (position > fParams.Width) return Fail(iosInvalid, "a fax run past the row end");
  if (count > 0 && position < fCur[count - 1]) return Fail(iosInvalid, "a fax change out of order");
  // Leaves room in fCur for the closing of a cut row and the sentinels: at Width 8, 9 + 1 + 3
  // entries make the 13 allocated.
  if (count >= fParams.Width + 1) return Fail(iosInvalid, "too many fax changes in one row");
  fCur[count++] = position;
  return true;
}

bool TFaxDecoder::TImpl::Decode1D(int& count, int& a0, bool& eol) {
  bool black = false;
  a0 = 0;
  while (a0 < fParams.Width) {
    int run;
    if (!DecodeRun(black, run, eol)) return false;
    if (!AddChange(count, a0 + run)) {
      // A refused black run is then painted up to the row end, since Paint closes an open run at
      // a0.
      a0 = fParams.Width;
      return false;
    }
    a0 += run;
    black = !black;
  }
  // A row that ends black still closes its last run at the row end.
  return true;
}

bool TFaxDecoder::TImpl::Decode2D(int& count, int& a0Out, bool& eol) {
  const int width = fParams.Width;
  const std::vector<int>& ref = fRef;
  const TModeTable& modes = ModeTable();
  // Left of the first pixel, so that a reference change at 0 still counts as right of a0.
  int a0 = -1;
  bool black = false;
  int bi = 0;
  while (a0 < width) {
    a0Out = std::max(a0, 0);
    // b1: the first reference change right of a0 whose colour flips to the opposite of a0's.
    if (bi > 0) --bi;
    while (ref[bi] <= a0 && ref[bi] < width) ++bi;
    // A white a0 looks for an even entry, a change to black. The step back above serves vertical
    // modes to the left: with reference changes 6 and 7 and a0 black at 3, b1 is 7; a1 at 5 turns
    // a0 white, and b1 must return to 6. One step is enough, since the entry two before b1 was not
    // right of the old a0.
    if ((bi & 1) != (black ? 1 : 0)) ++bi;
    const int b1 = ref[bi];
    const int b2 = ref[bi + 1];
    const TModeEntry m = modes[Peek(7)];
    switch (m.Mode) {
      case mdVertical: {
        if (!Consume(m.Length)) return Truncated();
        const int a1 = b1 + m.Delta;
        if (a1 < 0 || a1 < a0) return Fail(iosInvalid, "a fax change out of order");
        if (!AddChange(count, a1)) return false;
        a0 = a1;
        black = !black;
        break;
      }
      case mdPass:
        if (!Consume(m.Length)) return Truncated();
        // No change is recorded and the colour stays, as the current run goes on past b2.
        a0 = b2;
        break;
      case mdHorizontal: {
        if (!Consume(m.Length)) return Truncated();
        const int start = std::max(a0, 0);
        int run1, run2;
        if (!DecodeRun(black, run1, eol)) return false;
        if (!AddChange(count, start + run1)) return false;
        // If the second run stops at an EOL, DecodeRow closes the row at a0, which must not lie
        // before the change just added.
        a0Out = start + run1;
        if (!DecodeRun(!black, run2, eol)) return false;
        if (!AddChange(count, start + run1 + run2)) return false;
        a0 = start + run1 + run2;
        break;
      }
      case mdExtension:
        if (Peek(10) == 0x00F) return Fail(iosUnsupported, "fax data in uncompressed mode");
        return Fail(iosInvalid, "an invalid fax mode code");
      case mdNone:
        if (fCount < 7 && AtEnd()) return Truncated();
        if (Peek(12) <= 1) {
          if (fCount < 12) return Truncated();
          eol = true;
          return false;
        }
        return Fail(iosInvalid, "an invalid fax mode code");
    }
  }
  a0Out = width;
  return true;
}

void TFaxDecoder::TImpl::Paint(std::span<std::uint8_t> row, int count, int end) {
  std::memset(row.data(), 0, row.size());
  for (int i = 0; i < count; i += 2) {
    const int from = fCur[i];
    // An odd count leaves the last black run open, for instance when a pass mode carries it to the
    // row end; end closes it.
    const int to = i + 1 < count ? fCur[i + 1] : end;
    fax::SetBits(row.data(), from, std::min(to, fParams.Width));
  }
}

bool TFaxDecoder::TImpl::DecodeRow(std::span<std::uint8_t> row) {
  const std::size_t rowBytes = (static_cast<std::size_t>(std::max(fParams.Width, 0)) + 7) / 8;
  if (row.size() < rowBytes) {
    std::memset(row.data(), 0, row.size());
    return Fail(iosInvalid, "a fax row buffer shorter than the row");
  }
  row = row.first(rowBytes);
  if (fError.Failed()) {
    std::memset(row.data(), 0, row.size());
    return false;
  }
  bool twoD = false;
  if (!StartRow(twoD)) {
    std::memset(row.data(), 0, row.size());
    return false;
  }
  int count = 0;
  int a0 = 0;
  bool eol = false;
  const bool ok = twoD ? Decode2D(count, a0, eol) : Decode1D(count, a0, eol);
  // An EOL inside a T.4 row ends the row early (the rest white); the data carry on after it.
  const bool shortRow = !ok && eol && fParams.Scheme != fxT6 && fParams.Scheme != fxModifiedHuffman;
  if (!ok && eol && !shortRow) {
    if (fParams.Scheme == fxT6) {
      Truncated();
    } else {
      Fail(iosInvalid, "an EOL inside a row");
    }
  }
  Paint(row, count, std::max(a0, count > 0 ? fCur[count - 1] : 0));
  if (!ok && !shortRow) return false;
  // Without this the first sentinel would close the black run: with a lone change at 10 and a0 at
  // 20, the next row would be measured against black from 10 to Width, though only 10 to 20 was
  // painted.
  if (shortRow && count % 2 == 1) fCur[count++] = a0;
  // One-dimensional rows are kept too, since in fxT4TwoD the next row may refer to them.
  std::swap(fRef, fCur);
  for (int i = 0; i < kSentinels; ++i) fRef[count + i] = fParams.Width;
  return true;
}

TFaxDecoder::TFaxDecoder(const TFaxParams& params, std::span<const std::uint8_t> data)
    : fImpl(std::make_unique<TImpl>(params, data)) {}
TFaxDecoder::~TFaxDecoder() = default;
TFaxDecoder::TFaxDecoder(TFaxDecoder&&) noexcept = default;
TFaxDecoder& TFaxDecoder::operator=(TFaxDecoder&&) noexcept = default;

bool TFaxDecoder::DecodeRow(std::span<std::uint8_t> row) {
  return fImpl->DecodeRow(row);
}
const TSWIOError& TFaxDecoder::Error() const {
  return fImpl->Error();
}

}  // namespace sw
