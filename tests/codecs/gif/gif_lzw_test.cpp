// The LZW decoder on code streams written by hand, and the encoder read back by it.

#include <random>

#include "codecs/gif/gif_lzw.h"
#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

using gif::LZWDecode;
using gif::TLZWStop;

struct Decoded {
  Bytes pixels;
  gif::TLZWResult result;
};

Decoded Decode(const Bytes& data, int minCodeSize, std::size_t size) {
  Decoded d;
  d.pixels.assign(size, 0xEE);
  d.result = LZWDecode(data, minCodeSize, d.pixels);
  return d;
}

// Minimum code size 2: clear 4, end 5, first free entry 6, codes of 3 bits to begin with.
TEST(GifLzwTest, CodesEqualToTheNextFreeEntryAndTheWidthGrowingAtEachPowerOfTwo) {
  // 0 | 6 = "00" (the next free entry) | 7 = "000", sent in 3 bits, the widest code that width
  // holds; the table then reaches 8 entries and the following codes take 4 bits.
  const Bytes data =
      CodePacker().Put(4, 3).Put(0, 3).Put(6, 3).Put(7, 3).Put(8, 4).Put(1, 4).Put(5, 4).Finish();
  const Decoded d = Decode(data, 2, 11);
  EXPECT_EQ(d.result.Stop, TLZWStop::Complete);
  EXPECT_EQ(d.pixels, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(GifLzwTest, ACodePastTheNextFreeEntryStopsWithThePixelsBeforeIt) {
  // After the first code the next free entry is 6: 7 is past it.
  const Bytes data = CodePacker().Put(4, 3).Put(2, 3).Put(7, 3).Put(0, 3).Finish();
  const Decoded d = Decode(data, 2, 6);
  EXPECT_EQ(d.result.Stop, TLZWStop::BadCode);
  EXPECT_EQ(d.result.Pixels, 1);
  EXPECT_EQ(d.pixels, (Bytes{2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(GifLzwTest, EndCodeMissingAndDataAfterTheEndCode) {
  // Minimum code size 3: clear 8 and three codes fill two bytes exactly.
  const Bytes noEnd = CodePacker().Put(8, 4).Put(3, 4).Put(1, 4).Put(2, 4).Finish();
  const Decoded cut = Decode(noEnd, 3, 8);
  EXPECT_EQ(cut.result.Stop, TLZWStop::DataEnded);
  EXPECT_EQ(cut.result.Pixels, 3);

  // Without an end code a stream that fills the frame is whole.
  EXPECT_EQ(Decode(noEnd, 3, 3).result.Stop, TLZWStop::Complete);

  const Bytes trailing = CodePacker().Put(4, 3).Put(3, 3).Put(1, 3).Put(5, 3).Put(2, 3).Finish();
  const Decoded whole = Decode(trailing, 2, 2);
  EXPECT_EQ(whole.result.Stop, TLZWStop::Complete);
  EXPECT_EQ(whole.pixels, (Bytes{3, 1}));
  // An end code before the frame is full leaves it short.
  EXPECT_EQ(Decode(trailing, 2, 3).result.Stop, TLZWStop::DataEnded);
}

// Literal codes with the width following the table as the decoder must: one entry added per
// code after the first since the last clear, 12 bits at most, the table full at 4096.
Bytes Literals(const Bytes& pixels, int minCodeSize, bool clearEveryCode) {
  const int clear = 1 << minCodeSize;
  CodePacker packer;
  int width = minCodeSize + 1;
  int next = clear + 2;
  bool first = true;
  packer.Put(clear, width);
  for (const std::uint8_t p : pixels) {
    if (clearEveryCode && !first) {
      packer.Put(clear, width);
      width = minCodeSize + 1;
      next = clear + 2;
      first = true;
    }
    packer.Put(p, width);
    if (!first && next < 4096) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  packer.Put(clear + 1, width);
  return packer.Finish();
}

TEST(GifLzwTest, AFullTableWithoutClearCodeAndAClearBeforeEveryCode) {
  Bytes pixels(9000);
  std::mt19937 random(5);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % 4);
  for (const bool clearEveryCode : {false, true}) {
    const Decoded d = Decode(Literals(pixels, 2, clearEveryCode), 2, pixels.size());
    EXPECT_EQ(d.result.Stop, TLZWStop::Complete) << clearEveryCode;
    EXPECT_EQ(d.pixels, pixels) << clearEveryCode;
  }
}

TEST(GifLzwTest, TheEncoderReadsBackAtEveryDepth) {
  std::mt19937 random(11);
  for (int bits = 1; bits <= 8; ++bits) {
    // Noise fills the table and forces clear codes; long runs make long strings.
    Bytes pixels(70000);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(i % 20000 < 15000 ? random() % (1u << bits) : 1);
    }
    Bytes out;
    gif::LZWEncode(pixels, bits, out);
    const int codeSize = out[0];
    EXPECT_EQ(codeSize, std::max(bits, 2));
    Bytes data;
    std::size_t at = 1;
    while (out[at] != 0) {
      EXPECT_LE(out[at], 254);
      data.insert(data.end(), out.begin() + at + 1, out.begin() + at + 1 + out[at]);
      at += 1 + out[at];
    }
    EXPECT_EQ(at + 1, out.size());
    const Decoded d = Decode(data, codeSize, pixels.size());
    EXPECT_EQ(d.result.Stop, TLZWStop::Complete) << bits;
    EXPECT_EQ(d.pixels, pixels) << bits;
  }
}

}  // namespace
}  // namespace sw::giftest
