/*
 * Writes bilevel rows as CCITT fax codes, appended to the caller's vector, which must outlive the
 * encoder. EncodeRow lists a row's colour changes in fCur, codes them alone or against fRef, the
 * list of the row before, and then swaps the two, so rows must come in order. Bits gather in fBits
 * and leave as whole bytes, so the output is complete only after Finish.
 */
#include <algorithm>
#include <bit>
#include <utility>

#include "codecs/fax/fax_codec.h"
#include "codecs/fax/fax_tables.h"
#include "codecs/fax/fax_util.h"

namespace sw {

namespace {

// The first position from start on whose pixel is not of the given colour, or width.
int FindChange(const std::uint8_t* row, int start, int width, bool black) {
  int x = start;
  while (x < width) {
    const int byte = x >> 3;
    // The sought pixels become ones, and the mask drops those left of x: for the byte 0x18 and a
    // black start at 3, ~0x18 & 0x1F is 0x07, whose five leading zeros put the change at 5.
    std::uint8_t v = black ? static_cast<std::uint8_t>(~row[byte]) : row[byte];
    v = static_cast<std::uint8_t>(v & (0xFF >> (x & 7)));
    if (v != 0) return std::min((byte << 3) + std::countl_zero(v), width);
    x = (byte + 1) << 3;
  }
  return width;
}

}  // namespace

class TFaxEncoder::TImpl {
 public:
  TImpl(const TFaxParams& params, std::vector<std::uint8_t>& out) : fParams(params), fOut(out) {
    const int width = std::max(params.Width, 0);
    fRef.assign(static_cast<std::size_t>(width) + kSentinels + 1, width);
    fCur.assign(fRef.size(), width);
    if (fParams.K < 1) fParams.K = 1;
  }

  void EncodeRow(std::span<const std::uint8_t> row);
  void Finish();

 private:
  static constexpr int kSentinels = 3;

  void Put(fax::TCode code) {
    fBits |= std::uint64_t{code.Bits} << (64 - fCount - code.Length);
    fCount += code.Length;
    fBitPos += code.Length;
    while (fCount >= 8) {
      std::uint8_t b = static_cast<std::uint8_t>(fBits >> 56);
      if (fParams.LsbFirst) b = fax::ReverseBits(b);
      fOut.push_back(b);
      fBits <<= 8;
      fCount -= 8;
    }
  }
  void PutZeros(int n) {
    for (; n > 0; n -= 8) Put({0, static_cast<std::uint8_t>(std::min(n, 8))});
  }
  void AlignToByte() { PutZeros(static_cast<int>((8 - fBitPos % 8) % 8)); }
  void PutEOL() {
    // At bit 5, for example, 7 zeros make the 12-bit EOL end at bit 24. The tag bit of fxT4TwoD
    // comes after that boundary.
    if (fParams.ByteAlignEOL) PutZeros(static_cast<int>((8 - (fBitPos + 12) % 8) % 8));
    Put(fax::kEOL);
  }
  void PutRun(int run, bool black);
  int FindChanges(const std::uint8_t* row);
  void Encode1D(int count);
  void Encode2D(int count);

  TFaxParams fParams;
  std::vector<std::uint8_t>& fOut;
  std::uint64_t fBits = 0;
  int fCount = 0;
  std::uint64_t fBitPos = 0;
  std::vector<int> fRef, fCur;
  long fRow = 0;
  bool fFinished = false;
};

void TFaxEncoder::TImpl::PutRun(int run, bool black) {
  const auto& makeup = black ? fax::kBlackMakeup : fax::kWhiteMakeup;
  const auto& terminating = black ? fax::kBlackTerminating : fax::kWhiteTerminating;
  while (run >= fax::kMaxRun) {
    Put(fax::kExtendedMakeup.back());
    run -= fax::kMaxRun;
  }
  if (run >= 64) {
    const int m = run / 64;
    Put(m <= 27 ? makeup[m - 1] : fax::kExtendedMakeup[m - 28]);
    run -= m * 64;
  }
  // A terminating code ends the run even when the rest is 0. A run of 2000 takes
  // kExtendedMakeup[3], 1792 + 192 = 1984, and then 16 here.
  Put(terminating[run]);
}

int TFaxEncoder::TImpl::FindChanges(const std::uint8_t* row) {
  const int width = fParams.Width;
  int count = 0;
  bool black = false;
  for (int x = FindChange(row, 0, width, false); x < width; x = FindChange(row, x, width, black)) {
    fCur[count++] = x;
    black = !black;
  }
  for (int i = 0; i < kSentinels; ++i) fCur[count + i] = width;
  return count;
}

void TFaxEncoder::TImpl::Encode1D(int count) {
  int a0 = 0;
  bool black = false;
  for (int i = 0; i <= count; ++i) {
    // The last run reaches to the row end, and the first is white even if empty: changes 3 and 5
    // at Width 8 give white 3, black 2, white 3.
    const int a1 = i < count ? fCur[i] : fParams.Width;
    PutRun(a1 - a0, black);
    a0 = a1;
    black = !black;
    if (a0 >= fParams.Width) break;
  }
}

void TFaxEncoder::TImpl::Encode2D(int count) {
  const int width = fParams.Width;
  int a0 = -1;
  bool black = false;
  int ai = 0, bi = 0;
  (void)count;
  while (a0 < width) {
    if (ai > 0) --ai;
    while (fCur[ai] <= a0 && fCur[ai] < width) ++ai;
    if ((ai & 1) != (black ? 1 : 0)) ++ai;
    // After a vertical mode to the left, b1 may be the entry before the last one, hence the step
    // back. This search must agree with the one in Decode2D, or both sides would measure from
    // different changes.
    if (bi > 0) --bi;
    while (fRef[bi] <= a0 && fRef[bi] < width) ++bi;
    if ((bi & 1) != (black ? 1 : 0)) ++bi;
    const int a1 = fCur[ai];
    const int b1 = fRef[bi];
    const int b2 = fRef[bi + 1];
    // The reference run ends strictly left of a1, so a0 moves on to b2 in the same colour; with b2
    // equal to a1 this is no pass.
    if (b2 < a1) {
      Put(fax::kPass);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      Put(fax::kVertical[a1 - b1 + 3]);
      a0 = a1;
      black = !black;
    } else {
      const int a2 = fCur[ai + 1];
      const int start = std::max(a0, 0);
      Put(fax::kHorizontal);
      PutRun(a1 - start, black);
      PutRun(a2 - a1, !black);
      a0 = a2;
    }
  }
}

void TFaxEncoder::TImpl::EncodeRow(std::span<const std::uint8_t> row) {
  if (fFinished || fParams.Width <= 0) return;
  const std::size_t rowBytes = (static_cast<std::size_t>(fParams.Width) + 7) / 8;
  // A short row is dropped without a sign; fRow and the reference stay as if it had not been
  // given.
  if (row.size() < rowBytes) return;
  const int count = FindChanges(row.data());
  switch (fParams.Scheme) {
    case fxModifiedHuffman:
      Encode1D(count);
      AlignToByte();
      break;
    case fxT4OneD:
      PutEOL();
      Encode1D(count);
      break;
    case fxT4TwoD: {
      const bool oneD = fRow % fParams.K == 0;
      PutEOL();
      // 1 announces a one-dimensional row, which needs no reference; with K at 4 these are rows 0,
      // 4, 8 and so on.
      Put({static_cast<std::uint16_t>(oneD ? 1 : 0), 1});
      if (oneD) {
        Encode1D(count);
      } else {
        Encode2D(count);
      }
      break;
    }
    case fxT6:
      Encode2D(count);
      break;
  }
  std::swap(fRef, fCur);
  ++fRow;
}

void TFaxEncoder::TImpl::Finish() {
  if (fFinished) return;
  fFinished = true;
  if (fParams.WriteRTC) {
    switch (fParams.Scheme) {
      case fxModifiedHuffman:
        break;
      case fxT4OneD:
        for (int i = 0; i < 6; ++i) PutEOL();
        break;
      case fxT4TwoD:
        for (int i = 0; i < 6; ++i) {
          PutEOL();
          Put({1, 1});
        }
        break;
      case fxT6:
        // The EOFB is two EOLs back to back; PutEOL could put fill bits between them.
        Put(fax::kEOL);
        Put(fax::kEOL);
        break;
    }
  }
  AlignToByte();
}

TFaxEncoder::TFaxEncoder(const TFaxParams& params, std::vector<std::uint8_t>& out)
    : fImpl(std::make_unique<TImpl>(params, out)) {}
TFaxEncoder::~TFaxEncoder() = default;
TFaxEncoder::TFaxEncoder(TFaxEncoder&&) noexcept = default;
TFaxEncoder& TFaxEncoder::operator=(TFaxEncoder&&) noexcept = default;

void TFaxEncoder::EncodeRow(std::span<const std::uint8_t> row) {
  fImpl->EncodeRow(row);
}
void TFaxEncoder::Finish() {
  fImpl->Finish();
}

}  // namespace sw
