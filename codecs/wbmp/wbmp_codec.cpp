// The wireless bitmap reader and writer and their registry entry.

#include "codecs/wbmp/wbmp_codec.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "imageio/file_types.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// Four groups of 7 bits hold any size a reader accepts.
constexpr int kMaxIntegerBytes = 4;
// Four groups of 7 bits reach 268,435,455, so a well-formed header can still ask for more than
// this; Run checks it after reading.
constexpr std::int64_t kMaxSide = 10'000'000;
// A file shorter than its header claims is shown up to where it ends, but the bitmap
// allocated for it is bounded by the bytes there (the rows are about as long as in the file).
constexpr std::int64_t kAllocFloor = std::int64_t{16} << 20;
constexpr std::int64_t kExpansion = 64;

// Reads one picture in file order: type, fixed header, width, height, rows. A stage that fails
// puts the reason into the progress record and Run returns. The object only holds references to
// the caller's arguments, so it must not outlive the call.
class TWBMPReader {
 public:
  TWBMPReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool paramsOnly,
              TProgressRec& progress)
      : fStream(stream),
        fBitmap(bitmap),
        fParams(params),
        fParamsOnly(paramsOnly),
        fProgress(progress) {}

  void Run() {
    std::int64_t type = 0;
    if (!ReadInteger("type", type)) return;
    if (type != 0) {
      FailWith(fProgress, iosUnsupported,
               "wireless bitmap type " + std::to_string(type) + " (only type 0 is known)");
      return;
    }
    // The fixed header is one byte of flags; its top bit announces extension headers, which
    // type 0 does not have.
    std::uint8_t fixed = 0;
    if (fStream.Read(&fixed, 1) != 1) {
      FailWith(fProgress, iosTruncated, "the file ends in the fixed header");
      return;
    }
    if (fixed != 0) {
      FailWith(fProgress, iosUnsupported, "a wireless bitmap with extension headers");
      return;
    }
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (!ReadInteger("width", w) || !ReadInteger("height", h)) return;
    // Both sides are at most kMaxSide from here on, so the casts to int below lose nothing.
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
      FailWith(fProgress, iosInvalid,
               "the image size " + std::to_string(w) + " x " + std::to_string(h) +
                   " is outside 1 to " + std::to_string(kMaxSide));
      return;
    }
    // Filled before the early return, so that a caller asking for parameters only still gets the
    // size.
    FillParams(static_cast<int>(w), static_cast<int>(h));
    if (fParamsOnly) return;
    if (!Allocate(w, h)) return;
    const int rows = ReadRows();
    // The rows that were read are kept and the others stay as Allocate filled them. A read stopped
    // through progress also ends short, but is not reported as a truncated file.
    if (rows < h && !IsAborting(fProgress)) ReportTruncated(fProgress, rows, h);
  }

 private:
  // Big-endian groups of 7 bits, where a set top bit means another byte follows: 81 00 gives 1 <<
  // 7 | 0 = 128. A fourth byte with its top bit still set is an error.
  bool ReadInteger(const char* name, std::int64_t& value) {
    value = 0;
    for (int i = 0; i < kMaxIntegerBytes; ++i) {
      std::uint8_t b = 0;
      if (fStream.Read(&b, 1) != 1)
        return FailWith(fProgress, iosTruncated, std::string("the file ends in the ") + name);
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return FailWith(fProgress, iosInvalid,
                    std::string("the ") + name + " runs on past " +
                        std::to_string(kMaxIntegerBytes) + " bytes");
  }

  void FillParams(int w, int h) {
    fParams.BitsPerSample = 1;
    fParams.SamplesPerPixel = 1;
    fParams.SetWidth(w);
    fParams.SetHeight(h);
    fParams.SetOriginalWidth(w);
    fParams.SetOriginalHeight(h);
    fParams.UpdateDpi(dpiResetToDefault);
    fParams.SetImageCount(1);
    fParams.ColorMap.clear();
  }

  bool Allocate(std::int64_t w, std::int64_t h) {
    if (!CheckPixelLimit(fProgress, w, h)) return false;
    // Rows are padded to whole bytes: 9 pixels take 2.
    fRowBytes = (w + 7) / 8;
    // A product that overflows counts as the largest value, so the size test below still sees it
    // as too much.
    const std::int64_t needed = CheckedMul(fRowBytes, h).value_or(INT64_MAX);
    const std::int64_t left = std::max<std::int64_t>(fStream.Size() - fStream.Position(), 0);
    // Refuses only when the data is both short and far out of proportion. With 1,000 bytes left
    // the limit is 16,777,216 + 64,000 = 16,841,216 bytes, so small pictures are shown even if cut
    // off.
    if (left < needed && needed > kAllocFloor + left * kExpansion) {
      return FailWith(fProgress, iosTruncated,
                      "the header declares " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels, but the file holds " + std::to_string(left) +
                          " bytes of pixel data");
    }
    if (!fBitmap.Allocate(static_cast<int>(w), static_cast<int>(h), sw1g))
      return ReportAllocationFailure(fProgress, w, h);
    // A set bit is white in this format, so rows missing from a short file appear white.
    for (int y = 0; y < fBitmap.Height(); ++y)
      std::memset(fBitmap.ScanLine(y), 0xFF, static_cast<std::size_t>(fBitmap.RowLen()));
    return true;
  }

  // Returns the number of complete rows, which is less than the height after a stop or at the end
  // of the data. A row passes through a buffer first, so a half-read one leaves the bitmap row
  // untouched.
  int ReadRows() {
    const int h = fBitmap.Height();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fRowBytes));
    for (int y = 0; y < h; ++y) {
      if (!ProgressStep(fProgress, static_cast<int>(std::int64_t{y} * 100 / h))) return y;
      if (!ReadFull(row.data(), fRowBytes)) return y;
      // Copied without inversion or bit reversal: the file's bits are used as sw1g bits directly.
      std::memcpy(fBitmap.ScanLine(y), row.data(), row.size());
    }
    return h;
  }

  // Read may deliver fewer bytes than asked for, so it is repeated until the count is reached; 0
  // or less ends the attempt.
  bool ReadFull(std::uint8_t* dst, std::int64_t count) {
    while (count > 0) {
      const std::int64_t n = fStream.Read(dst, count);
      if (n <= 0) return false;
      dst += n;
      count -= n;
    }
    return true;
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  bool fParamsOnly;
  TProgressRec& fProgress;
  // Set by Allocate, which therefore has to run before ReadRows.
  std::int64_t fRowBytes = 0;
};

// The counterpart of ReadInteger. Groups are split off from the low end and written from the high
// end: 300 is 2 * 128 + 44, collected as 44, 2 and written as 82 2C.
void PutInteger(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Five groups of 7 bits cover the 32 bits of value.
  std::uint8_t groups[5];
  int n = 0;
  // The body runs at least once, so 0 is written as one zero byte.
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

}  // namespace

void WBMPReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                    TProgressRec& Progress) {
  try {
    TWBMPReader(Stream, Bitmap, IOParams, ParamsOnly, Progress).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, e.what());
  }
}

void WBMPWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                     TProgressRec& Progress) {
  (void)IOParams;
  try {
    const TSWBitmap* source = &Bitmap;
    std::unique_ptr<TSWBitmap> bits;
    // The conversion is done on a copy, which leaves the caller's bitmap in its own format.
    if (Bitmap.PixelFormat() != sw1g) {
      bits = std::make_unique<TSWBitmap>(Bitmap);
      bits->SetPixelFormat(sw1g);
      source = bits.get();
    }
    const int w = source->Width();
    const int h = source->Height();
    // Type 0 and a fixed header of 0, the same two values Run insists on.
    std::vector<std::uint8_t> header{0, 0};
    PutInteger(header, static_cast<std::uint32_t>(w));
    PutInteger(header, static_cast<std::uint32_t>(h));
    if (!CheckedWrite(Stream, Progress, header.data(), static_cast<std::int64_t>(header.size())))
      return;
    std::vector<std::uint8_t> row(static_cast<std::size_t>((w + 7) / 8));
    for (int y = 0; y < h; ++y) {
      if (!ProgressStep(Progress, static_cast<int>(std::int64_t{y} * 100 / h))) return;
      // Copied so that the padding can be cleared without changing the bitmap. For a width of 10,
      // 0xFF00 >> 2 is 0x3FC0, whose low byte C0 keeps the two pixels in the last byte.
      std::memcpy(row.data(), source->ScanLine(y), row.size());
      // The bits past the width are padding, written as 0.
      if (w % 8 != 0) row.back() &= static_cast<std::uint8_t>(0xFF00 >> (w % 8));
      if (!CheckedWrite(Stream, Progress, row.data(), static_cast<std::int64_t>(row.size())))
        return;
    }
    ProgressStep(Progress, 100);
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, e.what());
  }
}

void RegisterWBMPCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  // Adapts the argument order: the registry passes paramsOnly last, WBMPReadStream takes it before
  // the progress record.
  codec.Read = [](TStream& s, TSWBitmap& b, TIOParams& p, TProgressRec& r, bool paramsOnly) {
    WBMPReadStream(s, b, p, paramsOnly, r);
  };
  codec.Write = WBMPWriteStream;
  // The format holds a single picture, so the stream is not looked at.
  codec.Count = [](TStream&) { return 1; };
  codec.WriteAs24Or1 = true;
  registry.RegisterCodec(ioWBMP, std::move(codec));
}

}  // namespace sw
