// PXMReadStream: the header words, the plain and raw sample readers and the conversion of
// samples of any maximum into the bitmap's rows.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/sw_globals.h"
#include "codecs/pnm/pnm_codec.h"
#include "codecs/pnm/pnm_source.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

using pnm::TByteSource;

// A file shorter than its header claims may still be shown up to where it ends, but the bitmap
// allocated for it is bounded by the bytes there: a floor for small images plus a factor per
// byte (a raw P4 byte is 8 pixels, 24 bytes of an sw24RGB row once converted).
constexpr std::int64_t kAllocFloor = std::int64_t{16} << 20;
// With 1 MiB of pixel data left, the bitmap may take 16 + 64 = 80 MiB.
constexpr std::int64_t kExpansion = 64;
// Enough for the digits of any 64-bit number. The rest of a longer word is still read from the
// source but not stored.
constexpr std::size_t kMaxWordLength = 20;
// Leaves room for one more step of value * 10 + 9 below INT64_MAX, so ParseNumber can test before
// it multiplies.
constexpr std::int64_t kHuge = INT64_MAX / 10 - 10;

// Takes an int so that the negative end mark from Get can be passed in and counts as no blank.
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsAlnum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters outside printable ASCII are shown by code, so a stray bell character appears as 0x07
// in the message.
std::string Printable(int c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", c & 0xFF);
  return text;
}

// The numbers are 64 bits wide so that oversized values survive until CheckHeader can name them in
// its message.
struct THeader {
  int magic = 0;  // 1..6
  std::int64_t width = 0;
  std::int64_t height = 0;
  // P1 and P4 have no maximum in their header, so they keep this 1 and pass the check for 0.
  std::int64_t maxval = 1;
  bool Plain() const { return magic <= 3; }
  bool Bitmap() const { return magic == 1 || magic == 4; }
  int Channels() const { return magic == 3 || magic == 6 ? 3 : 1; }
};

// Reads one image in a single forward pass. The header is parsed and checked first, then the
// parameters are filled, and only a full read goes on to allocate the bitmap and decode rows. The
// row readers return the number of complete rows, which is how Run notices a file that ends early.
class TPXMReader {
 public:
  TPXMReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool paramsOnly,
             TProgressRec& progress)
      : fSource(stream),
        fBitmap(bitmap),
        fParams(params),
        fParamsOnly(paramsOnly),
        fProgress(progress) {}

  void Run() {
    // Checking before FillParams matters, as the casts to int there rely on the limits of
    // CheckHeader.
    if (!ReadHeader() || !CheckHeader()) return;
    FillParams();
    if (fParamsOnly) return;
    if (!Allocate()) return;
    const int rows = fHeader.Bitmap() ? ReadBitRows() : ReadSampleRows();
    // Faults in the data and a cancelled read set the abort flag and also return fewer rows. The
    // flag is tested so that they are not reported as truncation as well.
    if (rows < fHeader.height && !IsAborting(fProgress))
      ReportTruncated(fProgress, rows, fHeader.height);
  }

 private:
  // Lets a bool method record a fault and leave in one statement; the callers take the result as
  // false, meaning stop.
  bool Fail(TSWIOStatus status, const std::string& message) {
    return FailWith(fProgress, status, message);
  }

  // --- header ----------------------------------------------------------------------------

  enum TWord { wEnd, wWord, wComment, wJunk };

  // One header word: a run of letters and digits (the character after it is consumed, so that
  // raw data begin right behind it), or a "#" comment to the end of its line.
  TWord NextWord(std::string& word) {
    word.clear();
    int c;
    do {
      c = fSource.Get();
      if (c < 0) return wEnd;
    } while (IsSpace(c));
    if (c == '#') {
      // Text beyond kMaxCommentLength is read but dropped, so the source still ends up behind the
      // comment. In a CR LF pair the LF remains and is skipped later as a blank.
      while ((c = fSource.Get()) >= 0 && c != '\n' && c != '\r') {
        if (word.size() < kMaxCommentLength) word += static_cast<char>(c);
      }
      return wComment;
    }
    if (!IsAlnum(c)) {
      // Kept for the message in ReadHeader, since the word is empty in this case.
      fJunk = c;
      return wJunk;
    }
    word += static_cast<char>(c);
    while ((c = fSource.Get()) >= 0 && IsAlnum(c)) {
      if (word.size() <= kMaxWordLength) word += static_cast<char>(c);
    }
    // A comment may follow a word without a blank.
    fHashAfterWord = c == '#';
    // The mark goes back so that the next call sees a whole comment instead of taking its text for
    // header words.
    if (fHashAfterWord) fSource.Unget();
    return wWord;
  }

  // Dropped comments count towards the total as well, so after the first one over the limit no
  // later one is kept. With a limit of 100, lengths 60, 50 and 10 leave just the first. A limit of
  // 0 or less means none.
  void KeepComment(const std::string& text) {
    const std::int64_t limit = SWGlobalSettings().MaxMetadataBytes();
    fCommentBytes += static_cast<std::int64_t>(text.size());
    if (limit > 0 && fCommentBytes > limit) return;
    fParams.PXM_Comments.push_back(text);
  }

  bool ReadHeader() {
    // Comments from an earlier read into the same parameters must not mix with this file's.
    fParams.PXM_Comments.clear();
    const char* const names[] = {"magic", "width", "height", "maximum"};
    std::string word;
    int field = 0;
    const int fields = 4;
    // Fields come in a fixed order, magic, width, height, maximum, and field counts those found.
    // Comments may stand between them and do not advance it.
    while (field < fields) {
      const TWord kind = NextWord(word);
      if (kind == wEnd) {
        // Finding no word at all means this is no such file, while an end after the magic is
        // reported as truncation.
        if (field == 0) return Fail(iosInvalid, "not a portable bitmap: the file is empty");
        return Fail(iosTruncated, std::string("the header ends before the ") + names[field]);
      }
      if (kind == wJunk) {
        return Fail(iosInvalid, "unexpected character " + Printable(fJunk) + " in the header");
      }
      if (kind == wComment) {
        KeepComment(word);
        continue;
      }
      if (field == 0) {
        // The size test makes the two index accesses valid and also turns away words such as P61.
        if (word.size() != 2 || word[0] != 'P' || word[1] < '1' || word[1] > '6')
          return Fail(iosInvalid, "not a portable bitmap: the magic is \"" + word + "\"");
        fHeader.magic = word[1] - '0';
      } else {
        std::int64_t value = 0;
        if (!ParseNumber(word, value))
          return Fail(iosInvalid,
                      std::string("the ") + names[field] + " \"" + word + "\" is not a number");
        (field == 1 ? fHeader.width : field == 2 ? fHeader.height : fHeader.maxval) = value;
      }
      ++field;
      // Bitmaps have no maximum. Reading on would swallow the first pixels as a header word.
      if (field == 3 && fHeader.Bitmap()) break;
    }
    // Raw data begin after the line of a comment that ends the header.
    if (fHashAfterWord && NextWord(word) == wComment) KeepComment(word);
    return true;
  }

  // Digits only; a number too long for 64 bits stands as the largest value.
  static bool ParseNumber(const std::string& word, std::int64_t& value) {
    if (word.empty()) return false;
    value = 0;
    for (char ch : word) {
      if (ch < '0' || ch > '9') return false;
      // Twenty nines pass kHuge at the eighteenth digit and are held at kHuge from then on, far
      // above the limits in CheckHeader.
      value = value < kHuge ? value * 10 + (ch - '0') : kHuge;
    }
    return true;
  }

  // After this both sides lie in 1..INT32_MAX and the maximum in 1..65535. The casts to int, the
  // division in ScaleTable and its table size depend on that.
  bool CheckHeader() {
    const THeader& h = fHeader;
    // A minus sign never gets this far, because NextWord reports it as an unexpected character; in
    // practice this catches 0.
    if (h.width <= 0 || h.height <= 0)
      return Fail(iosInvalid, "the image size " + std::to_string(h.width) + " x " +
                                  std::to_string(h.height) + " is empty");
    if (h.width > INT32_MAX || h.height > INT32_MAX)
      return Fail(iosOverLimit, "the image size " + std::to_string(h.width) + " x " +
                                    std::to_string(h.height) + " is too large");
    // The samples are scaled by the maximum, so 0 leaves nothing to scale by.
    if (h.maxval == 0) return Fail(iosInvalid, "the maximum sample value is 0");
    if (h.maxval > 65535)
      return Fail(iosUnsupported,
                  "the maximum sample value " + std::to_string(h.maxval) + " is above 65535");
    return true;
  }

  void FillParams() {
    const THeader& h = fHeader;
    const int w = static_cast<int>(h.width);
    const int ht = static_cast<int>(h.height);
    fParams.SetWidth(w);
    fParams.SetHeight(ht);
    fParams.SetOriginalWidth(w);
    fParams.SetOriginalHeight(ht);
    fParams.UpdateDpi(dpiResetToDefault);
    fParams.SetImageCount(1);
    fParams.ColorMap.clear();
    // Plain files count as 8 bits even with a larger maximum, matching PixelFormat, which gives
    // them 24-bit pixels. A maximum of 1023 thus gives 16 for P5 but 8 for P2.
    fParams.BitsPerSample = h.Bitmap() ? 1 : (h.maxval > 255 && !h.Plain() ? 16 : 8);
    fParams.SamplesPerPixel = h.Channels();
  }

  // --- pixels ----------------------------------------------------------------------------

  TSWPixelFormat PixelFormat() const {
    if (fHeader.Bitmap()) return sw1g;
    // Gray images become 24-bit RGB as well, unless they are raw, go above 255 and the caller
    // asked for native formats.
    if (fHeader.Plain() || fHeader.maxval <= 255 || !fParams.NativePixelFormat) return sw24RGB;
    return fHeader.Channels() == 1 ? sw16g : sw48RGB;
  }

  // The least number of bytes the pixel data of the header take (the largest value when that
  // does not fit 64 bits).
  std::int64_t LeastDataBytes() const {
    const THeader& h = fHeader;
    std::optional<std::int64_t> bytes;
    switch (h.magic) {
      case 1:
        // Plain bits need no blanks between them, so one character per pixel is the least.
        bytes = CheckedMul(h.width, h.height);
        break;
      case 2:
      case 3:
        // A plain sample is counted as one digit and one separator.
        bytes = CheckedProduct({h.width, h.height, h.Channels(), 2});
        break;
      case 4:
        // Raw bit rows are padded to whole bytes, so 10 pixels take 2.
        bytes = CheckedMul((h.width + 7) / 8, h.height);
        break;
      default:
        bytes = CheckedProduct({h.width, h.height, h.Channels(), h.maxval > 255 ? 2 : 1});
    }
    // On overflow the file always looks too short, which sends the header through the size check
    // in Allocate.
    return bytes.value_or(INT64_MAX);
  }

  // The tests against the pixel limit and the file's size come before the allocation, so a few
  // header bytes cannot demand a huge bitmap.
  bool Allocate() {
    const THeader& h = fHeader;
    if (!CheckPixelLimit(fProgress, h.width, h.height)) return false;
    const TSWPixelFormat pf = PixelFormat();
    const int bits = pf == sw1g ? 1 : pf == sw16g ? 16 : pf == sw48RGB ? 48 : 24;
    const auto rowBytes = CheckedMul(h.width, bits);
    // Rows are rounded up to 4 bytes: 5 pixels of 24 bits are 120 bits and take 16 bytes.
    const auto bytes = rowBytes ? CheckedMul((*rowBytes + 31) / 32 * 4, h.height) : std::nullopt;
    const std::int64_t left = fSource.Left();
    // A file with enough data skips this test. A P6 header of 10000 x 10000 with maximum 255 needs
    // 300,000,000 bytes, and with 1000 bytes left only 16,841,216 are allowed, so it is refused.
    if (left < LeastDataBytes()) {
      const auto allowed =
          CheckedAdd(kAllocFloor, CheckedMul(left, kExpansion).value_or(INT64_MAX));
      if (!bytes || !allowed || *bytes > *allowed)
        return Fail(iosTruncated, "the header declares " + std::to_string(h.width) + " x " +
                                      std::to_string(h.height) + " pixels, but the file holds " +
                                      std::to_string(left) + " bytes of pixel data");
    }
    if (!fBitmap.Allocate(static_cast<int>(h.width), static_cast<int>(h.height), pf))
      return ReportAllocationFailure(fProgress, h.width, h.height);
    FillWhite();
    return true;
  }

  // Rows never read stay white rather than whatever the memory held.
  void FillWhite() {
    // Bytes of 0xFF are white in each format used here, including sw1g. ReadPlainBitRow also
    // builds on this fill.
    const std::int64_t rowLen = fBitmap.RowLen();
    for (int y = 0; y < fBitmap.Height(); ++y)
      std::memset(fBitmap.ScanLine(y), 0xFF, static_cast<std::size_t>(rowLen));
  }

  bool StepProgress(std::int64_t rowsDone) {
    // The product is taken in 64 bits, as an int would overflow for tall images. Row 50 of 200
    // gives 25.
    return ProgressStep(fProgress, static_cast<int>(rowsDone * 100 / fHeader.height));
  }

  // P1 and P4 into sw1g, whose set bits are white.
  int ReadBitRows() {
    const int w = static_cast<int>(fHeader.width);
    const int h = static_cast<int>(fHeader.height);
    const std::size_t rowBytes = static_cast<std::size_t>((w + 7) / 8);
    for (int y = 0; y < h; ++y) {
      // The callback may cancel, and the rows finished so far are then returned.
      if (!StepProgress(y)) return y;
      std::uint8_t* dst = fBitmap.ScanLine(y);
      if (fHeader.magic == 4) {
        if (fSource.Read(dst, static_cast<std::int64_t>(rowBytes)) !=
            static_cast<std::int64_t>(rowBytes)) {
          // The partial row holds bits not yet inverted, so it is made white again and not
          // counted.
          std::memset(dst, 0xFF, rowBytes);
          return y;
        }
        // In the file a set bit is black, the opposite of sw1g, so 0xF0 becomes 0x0F.
        for (std::size_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<std::uint8_t>(~dst[i]);
      } else if (!ReadPlainBitRow(dst, w)) {
        return y;
      }
    }
    return h;
  }

  // The row must be white on entry, because only black pixels are written. If the data end inside
  // it, the pixels read so far stay but the row is not counted.
  bool ReadPlainBitRow(std::uint8_t* dst, int w) {
    for (int x = 0; x < w; ++x) {
      const int c = NextPlainChar();
      if (c < 0) return false;
      if (c != '0' && c != '1')
        return Fail(iosInvalid, "unexpected character " + Printable(c) + " in the bits");
      // The leftmost pixel is the top bit: x = 10 selects byte 1 and mask 0x20.
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (c == '1') dst[x >> 3] = static_cast<std::uint8_t>(dst[x >> 3] & ~bit);
    }
    return true;
  }

  // The next character of plain data that is not a blank or part of a comment; -1 at the end.
  int NextPlainChar() {
    for (;;) {
      int c = fSource.Get();
      if (c == '#') {
        // The loop leaves the line end in c, which the test below skips as a blank, or a negative
        // value, which is returned.
        while ((c = fSource.Get()) >= 0 && c != '\n' && c != '\r') {
        }
      }
      if (c < 0 || !IsSpace(c)) return c;
    }
  }

  // One plain sample; false at the end of the data or on a fault (recorded).
  bool ReadPlainSample(std::uint32_t& value) {
    int c = NextPlainChar();
    if (c < 0) return false;
    value = 0;
    if (c < '0' || c > '9')
      return Fail(iosInvalid, "unexpected character " + Printable(c) + " in the samples");
    while (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Testing after each digit also prevents overflow: value is at most 65535 before the next
      // step, which gives no more than 655359.
      if (value > fHeader.maxval)
        return Fail(iosInvalid, "a sample is above the maximum " + std::to_string(fHeader.maxval));
      c = fSource.Get();
    }
    // The mark is put back for NextPlainChar, which skips the comment before the next sample. A
    // sample that ends with the file is accepted.
    if (c == '#')
      fSource.Unget();
    else if (c >= 0 && !IsSpace(c))
      return Fail(iosInvalid, "unexpected character " + Printable(c) + " in the samples");
    return true;
  }

  // Samples of one row, as stored, widened to 16 bits; false when the data end or fail.
  bool ReadSamples(std::vector<std::uint16_t>& samples, std::vector<std::uint8_t>& raw) {
    const std::size_t n = samples.size();
    if (fHeader.Plain()) {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        if (!ReadPlainSample(v)) return false;
        samples[i] = static_cast<std::uint16_t>(v);
      }
      return true;
    }
    const bool wide = fHeader.maxval > 255;
    const auto bytes = static_cast<std::int64_t>(wide ? 2 * n : n);
    // The caller makes raw two bytes per sample, so both widths fit.
    if (fSource.Read(raw.data(), bytes) != bytes) return false;
    // Wide samples are stored high byte first: 01 02 gives 258.
    if (wide) {
      for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<std::uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
    } else {
      for (std::size_t i = 0; i < n; ++i) samples[i] = raw[i];
    }
    return true;
  }

  // Levels of every stored value; values above the maximum (raw data do not forbid them) are
  // taken as the maximum.
  template <typename T>
  std::vector<T> ScaleTable(std::int64_t top) const {
    const std::int64_t maxval = fHeader.maxval;
    // The table spans each value one or two raw bytes can hold, so lookups need no range test.
    // With a maximum of 100, a raw 200 finds the preset top.
    std::vector<T> table(maxval > 255 ? 65536 : 256, static_cast<T>(top));
    // Adding half the maximum rounds to the nearest level: 50 of 100 scaled to 255 is (12750 + 50)
    // / 100 = 128.
    for (std::int64_t v = 0; v <= maxval; ++v)
      table[static_cast<std::size_t>(v)] = static_cast<T>((v * top + maxval / 2) / maxval);
    return table;
  }

  int ReadSampleRows() {
    const int w = static_cast<int>(fHeader.width);
    const int h = static_cast<int>(fHeader.height);
    const int channels = fHeader.Channels();
    // At this maximum the samples are final already, so the table and the 16-bit buffer are
    // avoided.
    if (!fHeader.Plain() && fHeader.maxval == 255) return ReadRaw8Rows(w, h, channels);
    const TSWPixelFormat pf = fBitmap.PixelFormat();
    const bool native = pf == sw16g || pf == sw48RGB;
    // Just one of the two tables is filled, and the pixel format tested in the loop decides which
    // is used.
    const auto table8 = native ? std::vector<std::uint8_t>() : ScaleTable<std::uint8_t>(255);
    const auto table16 = native ? ScaleTable<std::uint16_t>(65535) : std::vector<std::uint16_t>();
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * channels);
    std::vector<std::uint8_t> raw(samples.size() * 2);
    for (int y = 0; y < h; ++y) {
      if (!StepProgress(y)) return y;
      // A row is converted only after its samples are complete, so a broken one stays white.
      if (!ReadSamples(samples, raw)) return y;
      std::uint8_t* dst = fBitmap.ScanLine(y);
      if (pf == sw16g) {
        auto* gray = reinterpret_cast<std::uint16_t*>(dst);
        for (int x = 0; x < w; ++x) gray[x] = table16[samples[x]];
      } else if (pf == sw48RGB) {
        auto* rgb = reinterpret_cast<TRGB48*>(dst);
        for (int x = 0; x < w; ++x)
          rgb[x] =
              TRGB48{table16[samples[std::size_t{3} * x]], table16[samples[std::size_t{3} * x + 1]],
                     table16[samples[std::size_t{3} * x + 2]]};
      } else if (channels == 1) {
        auto* rgb = reinterpret_cast<TRGB*>(dst);
        for (int x = 0; x < w; ++x) {
          const std::uint8_t v = table8[samples[x]];
          rgb[x] = TRGB{v, v, v};
        }
      } else {
        // The 24-bit pixel is laid out blue, green, red, hence the samples are taken in reverse;
        // TRGB48 above takes them in file order.
        auto* rgb = reinterpret_cast<TRGB*>(dst);
        for (int x = 0; x < w; ++x)
          rgb[x] =
              TRGB{table8[samples[std::size_t{3} * x + 2]], table8[samples[std::size_t{3} * x + 1]],
                   table8[samples[std::size_t{3} * x]]};
      }
    }
    return h;
  }

  // The common raw form with maximum 255, read straight into the rows.
  int ReadRaw8Rows(int w, int h, int channels) {
    const std::int64_t bytes = std::int64_t{w} * channels;
    // Gray rows need a buffer because each byte grows to three; colour rows have their final size
    // and use none.
    std::vector<std::uint8_t> gray(channels == 1 ? static_cast<std::size_t>(w) : 0);
    for (int y = 0; y < h; ++y) {
      if (!StepProgress(y)) return y;
      std::uint8_t* dst = fBitmap.ScanLine(y);
      if (channels == 3) {
        if (fSource.Read(dst, bytes) != bytes) {
          // The read may have filled part of the row, in file order, so it is cleared to white
          // before stopping.
          std::memset(dst, 0xFF, static_cast<std::size_t>(bytes));
          return y;
        }
        // Swapping the outer bytes of each pixel turns the file's red-green-blue into the bitmap's
        // order in place.
        for (std::int64_t i = 0; i < bytes; i += 3) std::swap(dst[i], dst[i + 2]);
      } else {
        // A short read touches only the buffer, so the bitmap row is still white.
        if (fSource.Read(gray.data(), bytes) != bytes) return y;
        for (int x = 0; x < w; ++x)
          std::memset(dst + std::ptrdiff_t{3} * x, gray[static_cast<std::size_t>(x)], 3);
      }
    }
    return h;
  }

  // Limits a single comment, while MaxMetadataBytes in KeepComment limits their sum.
  static constexpr std::size_t kMaxCommentLength = 4096;

  TByteSource fSource;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  bool fParamsOnly;
  TProgressRec& fProgress;
  THeader fHeader;
  // Describes the last word read, since comments leave it unchanged. ReadHeader uses it for a
  // comment that follows the final field directly.
  bool fHashAfterWord = false;
  std::int64_t fCommentBytes = 0;
  int fJunk = 0;
};

}  // namespace

// Exceptions end here and become a status in the progress record. Memory failure is caught first,
// because the general handler would match it too and call it an I/O error.
void PXMReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress) {
  try {
    TPXMReader(Stream, Bitmap, IOParams, ParamsOnly, Progress).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, e.what());
  }
}

}  // namespace sw
