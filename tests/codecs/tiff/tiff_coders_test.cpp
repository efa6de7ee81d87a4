// The TIFF strip coders on raw data: LZW code streams built by hand from the rule, PackBits
// control bytes, the predictors computed in the test, libtiff's tiffcp in both directions, and
// hostile strips.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/gif/gif_lzw.h"
#include "codecs/tiff/tiff_chunk_coder.h"
#include "codecs/tiff/tiff_deflate.h"
#include "codecs/tiff/tiff_lzw.h"
#include "codecs/tiff/tiff_packbits.h"
#include "codecs/tiff/tiff_predictor.h"
#include "tests/codecs/tiff/tiff_strip_file.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using tifftest::Bytes;

// The same seed gives the same bytes on each run, so a failure can be repeated. A small range such
// as 3 makes strings recur, which gives the LZW table longer matches than full-range noise does.
Bytes RandomBytes(std::size_t n, unsigned seed, int range = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(range));
  return out;
}

// Smooth image-like samples: runs, gradients and noise, so that every coder has work to do.
Bytes ImageBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The first of each seven blocks of 97 bytes is a flat 200; the others climb by 3 in 5 steps,
    // wrap at 256 and carry noise of 0 to 3.
    out[i] = static_cast<std::uint8_t>((i / 97) % 7 == 0 ? 200 : (i * 3 / 5) + rng() % 4);
  }
  return out;
}

// Codes most significant bit first, the width following the TIFF rule: it grows when the next
// table index reaches 511, 1023 and 2047 (lateBy 1: one code later, as plain LZW would).
struct TCodeStream {
  Bytes Out;
  int Bits = 0;
  // The index the next table entry will get. 256 is the clear code and 257 the end code, so
  // entries start at 258.
  int Next = 258;
  // Set until the first code after a clear has been written; that code has no predecessor to join
  // with and defines no entry.
  bool First = true;
  int LateBy = 0;

  int Width() const {
    // With LateBy 1 the thresholds move to 512, 1024 and 2048.
    const int n = Next - LateBy;
    return n >= 2047 ? 12 : n >= 1023 ? 11 : n >= 511 ? 10 : 9;
  }
  void PutBits(int code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      // A new zero byte is opened when the last one is full, so the unused low bits of the final
      // byte stay zero. The clear code 256 in nine bits gives 0x80 and then a single 0 bit.
      if (Bits % 8 == 0) Out.push_back(0);
      if ((code >> i) & 1) Out.back() |= static_cast<std::uint8_t>(0x80 >> (Bits % 8));
      ++Bits;
    }
  }
  void Code(int code) {
    // The width has to be taken before the state below changes: a clear code is itself written at
    // the old width, and the codes after it go back to nine bits.
    PutBits(code, Width());
    if (code == 256) {
      Next = 258;
      First = true;
    } else if (First) {
      First = false;
    } else {
      // Next is not held at 4096, so a test can write past a full table; the width stays at 12
      // there.
      ++Next;
    }
  }
};

Bytes DecodeLZW(const Bytes& data, std::size_t size, TSWIOError* error = nullptr) {
  // The 0xEE filling makes bytes that the decoder did not write stand out in a comparison. The
  // size of out also tells the decoder how much data the rows need.
  Bytes out(size, 0xEE);
  TSWIOError e;
  TIFFLZWDecode(data, out, e);
  if (error) *error = e;
  return out;
}

TEST(TIFFLZW, CodeWidthGrowsOneCodeEarlyAt511_1023_2047) {
  TCodeStream codes;
  Bytes expected;
  codes.Code(256);
  // The first literal defines nothing and the other 3835 fill entries 258 to 4092. Literals stay
  // valid codes although longer strings are in the table, so the expected bytes are simply the
  // codes.
  for (int i = 0; i < 3836; ++i) {  // the table fills to 4092, past every width change
    codes.Code(i % 251);
    expected.push_back(static_cast<std::uint8_t>(i % 251));
  }
  // This clear goes out in 12 bits and the ten literals after it in nine, which checks that the
  // decoder resets its width together with its table.
  codes.Code(256);
  for (int i = 0; i < 10; ++i) {
    codes.Code(i);
    expected.push_back(static_cast<std::uint8_t>(i));
  }
  codes.Code(257);
  TSWIOError error;
  EXPECT_EQ(DecodeLZW(codes.Out, expected.size(), &error), expected);
  EXPECT_FALSE(error.Failed()) << error.Message;

  // The same codes with the width growing one code late do not decode to the same bytes.
  TCodeStream late;
  late.LateBy = 1;
  late.Code(256);
  // After 254 literals Next is 511: the decoder reads ten bits for the next code while this stream
  // still writes nine, and from there on the two are out of step.
  for (int i = 0; i < 600; ++i) late.Code(i % 251);
  late.Code(257);
  EXPECT_NE(DecodeLZW(late.Out, 600), Bytes(expected.begin(), expected.begin() + 600));
}

TEST(TIFFLZW, StringsOfTheTableAndTheCodeBeingDefined) {
  TCodeStream codes;
  codes.Code(256);
  codes.Code('A');
  codes.Code(258);  // KwKwK: "AA", defined by this very code
  codes.Code(259);  // "AAA"
  codes.Code('B');
  // By now 258 is an ordinary finished entry, so the same code is decoded by lookup and not from
  // the previous string.
  codes.Code(258);
  codes.Code(257);
  const Bytes expected = {'A', 'A', 'A', 'A', 'A', 'A', 'B', 'A', 'A'};
  EXPECT_EQ(DecodeLZW(codes.Out, expected.size()), expected);
}

TEST(TIFFLZW, BadCodeStreamsFail) {
  struct TCase {
    const char* Name;
    std::vector<int> Codes;
    int Repeat;  // literal codes added before the last code
    TSWIOStatus Status;
  };
  // After the clear and 'A' the highest code that can be resolved is 258, so 260 fails, and 300
  // has no previous string at all. In the third case 3840 literals ask for 3839 entries, 258 to
  // 4096, one past the last 12-bit code.
  const TCase cases[] = {
      {"code past the next free entry", {256, 'A', 260}, 0, iosInvalid},
      {"code past the table after a clear", {256, 300}, 0, iosInvalid},
      {"table past 4096 entries", {256}, 3840, iosInvalid},
      {"end code before the rows", {256, 'A', 257}, 0, iosTruncated},
      {"data end before the rows", {256, 'A'}, 0, iosTruncated},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCodeStream codes;
    for (int code : c.Codes) codes.Code(code);
    for (int i = 0; i < c.Repeat; ++i) codes.Code(i % 256);
    TSWIOError error;
    // No case yields 5000 bytes, so the decoder cannot finish early and has to meet the fault or
    // the end of the data.
    DecodeLZW(codes.Out, 5000, &error);
    EXPECT_EQ(error.Status, c.Status) << error.Message;
  }
}

TEST(TIFFLZW, EncoderRoundTripsAndDecodingStreamsAcrossRows) {
  // The set covers no input, a single byte, one long run whose codes keep using the entry just
  // being defined, noise that fills the table again and again, and mixed data.
  const Bytes inputs[] = {Bytes{},
                          Bytes{7},
                          Bytes(100000, 'a'),
                          RandomBytes(200000, 1),
                          RandomBytes(150000, 2, 3),
                          ImageBytes(300000, 3)};
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    Bytes strip;
    TIFFLZWEncode(input, strip);
    TSWIOError error;
    EXPECT_EQ(DecodeLZW(strip, input.size(), &error), input);
    EXPECT_FALSE(error.Failed()) << error.Message;
    // Rows of 7 bytes cut the strings at every position; the decoder carries them over.
    TTIFFLZWDecoder decoder(strip);
    // Filled row by row from one decoder object, so the read position, the table and any
    // unfinished string must survive between calls.
    Bytes rows(input.size());
    for (std::size_t at = 0; at < input.size(); at += 7) {
      const std::size_t n = std::min<std::size_t>(7, input.size() - at);
      ASSERT_TRUE(decoder.Decode(std::span(rows).subspan(at, n))) << decoder.Error().Message;
    }
    EXPECT_EQ(rows, input);
  }
}

TEST(TIFFLZW, OldStyleStripsGoThroughTheGIFDecoder) {
  const Bytes input = ImageBytes(40000, 9);
  // GIF packs its codes least significant bit first, the opposite of the order TCodeStream writes.
  // A clear code 256 packed that way gives a 0x00 byte and then a set low bit, where the other
  // order gives 0x80.
  Bytes gif;
  gif::LZWEncode(input, 8, gif);
  // The GIF framing (code size byte, sub-block lengths) taken off leaves the bare codes.
  Bytes codes;
  // p moves from one length byte to the next, starting behind the code size byte, and stops at the
  // zero length that ends the blocks.
  for (std::size_t p = 1; p < gif.size() && gif[p] != 0; p += gif[p] + 1u) {
    codes.insert(codes.end(), gif.begin() + p + 1, gif.begin() + p + 1 + gif[p]);
  }
  ASSERT_TRUE(IsOldStyleLZW(codes));
  EXPECT_EQ(DecodeLZW(codes, input.size()), input);
  TTIFFChunkCoding coding;
  coding.Compression = 5;
  coding.Width = 400;
  coding.RowBytes = 400;
  coding.Rows = 100;
  // The same codes once more through the factory, as 100 rows of 400 bytes, to show that the row
  // decoder recognises the old bit order as the one-call decoder does.
  auto decoder = MakeTIFFChunkDecoder(coding, codes);
  Bytes row(400);
  for (std::ptrdiff_t y = 0; y < 100; ++y) {
    ASSERT_TRUE(decoder->NextRow(row)) << decoder->Error().Message;
    ASSERT_TRUE(std::equal(row.begin(), row.end(), input.begin() + 400 * y));
  }
}

TEST(PackBits, DecodesControlBytesByTheRule) {
  struct TCase {
    const char* Name;
    Bytes Data;
    Bytes Row;
    bool Complete;
    std::size_t Consumed;
  };
  // Control byte 127 announces 128 literals, the longest block, so the packet takes 129 bytes.
  Bytes literal128 = {127};
  for (int i = 0; i < 128; ++i) literal128.push_back(static_cast<std::uint8_t>(i));
  Bytes literalRow(literal128.begin() + 1, literal128.end());
  // In the overlong run 0xFD is -3 and means four bytes; the row takes two of them, and the
  // position stops at 2, so the next row starts with its own packet. In the cut literal the
  // control byte 3 promises four bytes where two are left, so the row counts as incomplete.
  const TCase cases[] = {
      {"literal of 1", {0, 9}, {9}, true, 2},
      {"run of 2", {0xFF, 4}, {4, 4}, true, 2},
      {"run of 128", {0x81, 5}, Bytes(128, 5), true, 2},
      {"literal of 128", literal128, literalRow, true, 129},
      {"-128 is skipped", {0x80, 0x80, 1, 1, 2}, {1, 2}, true, 5},
      {"run past the row end consumed", {0xFD, 6, 0, 7}, {6, 6}, true, 2},
      {"literal past the row end consumed", {2, 1, 2, 3, 0, 7}, {1, 2}, true, 4},
      {"cut literal", {3, 1, 2}, {1, 2, 0, 0}, false, 3},
      {"cut run", {0xFE}, {0, 0}, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts as zeros because the cut cases expect zero in the places the data did not reach.
    Bytes row(c.Row.size(), 0);
    std::size_t pos = 0;
    EXPECT_EQ(PackBitsDecodeRow(c.Data, pos, row), c.Complete);
    EXPECT_EQ(row, c.Row);
    EXPECT_EQ(pos, c.Consumed);
  }
}

TEST(PackBits, EveryPacketLengthFillsExactlyItsBytes) {
  // Literals and runs of 1..128 bytes one after another, the row ending with the last packet:
  // nothing may land outside the packet's own bytes (the row sits between guard bytes).
  for (int n = 1; n <= 128; ++n) {
    SCOPED_TRACE(n);
    Bytes data, want;
    data.push_back(static_cast<std::uint8_t>(n - 1));
    for (int i = 0; i < n; ++i) {
      data.push_back(static_cast<std::uint8_t>(n + 3 * i));
      want.push_back(static_cast<std::uint8_t>(n + 3 * i));
    }
    // A run of one cannot be written: its control byte would be 1 - 1 = 0, which means one
    // literal. At the other end 1 - 128 = -127 is stored as 0x81.
    const int run = std::max(n, 2);
    data.push_back(static_cast<std::uint8_t>(1 - run));
    data.push_back(0xA5);
    want.insert(want.end(), run, 0xA5);
    // Sixteen guard bytes on either side of the row catch a block copy that writes more than the
    // packet holds.
    Bytes buffer(want.size() + 32, 0xEE);
    std::size_t pos = 0;
    EXPECT_TRUE(PackBitsDecodeRow(data, pos, std::span(buffer).subspan(16, want.size())));
    EXPECT_EQ(pos, data.size());
    EXPECT_EQ(Bytes(buffer.begin() + 16, buffer.end() - 16), want);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), Bytes(16, 0xEE));
    EXPECT_EQ(Bytes(buffer.end() - 16, buffer.end()), Bytes(16, 0xEE));
  }
}

TEST(PackBits, EncodesRunsOfFourOrMoreAndLiteralBlocksOf128) {
  struct TCase {
    const char* Name;
    Bytes Row;
    Bytes Expected;
  };
  Bytes distinct(130);
  for (int i = 0; i < 130; ++i) distinct[i] = static_cast<std::uint8_t>(i);
  Bytes distinctCoded = {127};
  distinctCoded.insert(distinctCoded.end(), distinct.begin(), distinct.begin() + 128);
  // The two values left after the full block of 128 need a control byte of their own: 1 for two
  // literals.
  distinctCoded.insert(distinctCoded.end(), {1, 128, 129});
  Bytes run129(129, 3);
  // A run of 129 is one more than a packet can hold, so it becomes 0x81 for 128 bytes and a
  // literal packet for the last. 0xFD is -3, a run of four.
  const TCase cases[] = {
      {"one byte", {8}, {0, 8}},
      {"run of 3 stays literal", {1, 1, 1, 2}, {3, 1, 1, 1, 2}},
      {"run of 4", {5, 1, 1, 1, 1}, {0, 5, 0xFD, 1}},
      {"run of 128", Bytes(128, 7), {0x81, 7}},
      {"run of 129", run129, {0x81, 3, 0, 3}},
      {"130 literals", distinct, distinctCoded},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes out;
    PackBitsEncodeRow(c.Row, out);
    EXPECT_EQ(out, c.Expected);
  }
  for (const Bytes& row : {RandomBytes(5000, 4, 3), ImageBytes(5000, 5), RandomBytes(777, 6)}) {
    Bytes out;
    PackBitsEncodeRow(row, out);
    Bytes back(row.size());
    std::size_t pos = 0;
    EXPECT_TRUE(PackBitsDecodeRow(out, pos, back));
    // Equal positions show that the encoder left no packet behind that the row does not need; such
    // bytes would be taken for the start of the next row.
    EXPECT_EQ(pos, out.size());
    EXPECT_EQ(back, row);
  }
}

std::uint32_t Load(const Bytes& b, std::size_t i, int bytes, bool bigEndian) {
  std::uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) {
    // i counts samples, not bytes. The bytes are taken from the most significant down, so 34 12 in
    // little-endian order gives 0x1234.
    const std::uint32_t byte = b[i * bytes + (bigEndian ? k : bytes - 1 - k)];
    v = v << 8 | byte;
  }
  return v;
}

TEST(Predictor, HorizontalDifferencingByTheRule) {
  for (int bits : {8, 16, 32}) {
    for (int spp : {1, 2, 3, 4, 5}) {
      for (bool bigEndian : {false, true}) {
        SCOPED_TRACE("bits " + std::to_string(bits) + " spp " + std::to_string(spp) +
                     (bigEndian ? " BE" : " LE"));
        for (int width : {1, 5, 6, 37, 101}) {
          SCOPED_TRACE("width " + std::to_string(width));
          const int bytes = bits / 8;
          // Three bytes more than the samples need, which the predictor must leave alone.
          const Bytes stored = RandomBytes(static_cast<std::size_t>(width) * spp * bytes + 3, 10);
          Bytes row = stored;
          UndoHorizontalPredictor(row, width, spp, bits, bigEndian);
          // 32 bits are handled apart because shifting a 32-bit one by 32 is undefined in C++.
          const std::uint64_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
          for (int x = 0; x < width; ++x) {
            for (int s = 0; s < spp; ++s) {
              std::uint64_t sum = 0;
              // The expected sample is the sum of the stored differences of its own channel from
              // pixel 0 to x, cut to the sample size. Summing afresh for each x keeps the check
              // independent of the running sum a decoder would use.
              for (int k = 0; k <= x; ++k)
                sum += Load(stored, static_cast<std::size_t>(k) * spp + s, bytes, bigEndian);
              ASSERT_EQ(Load(row, static_cast<std::size_t>(x) * spp + s, bytes, bigEndian),
                        sum & mask);
            }
          }
          EXPECT_TRUE(std::equal(row.end() - 3, row.end(), stored.end() - 3));  // padding untouched
          // Applying the predictor to the restored row has to give back the stored bytes, padding
          // included.
          ApplyHorizontalPredictor(row, width, spp, bits, bigEndian);
          EXPECT_EQ(row, stored);
        }
      }
    }
  }
}

TEST(Predictor, FloatingPointBytePlanes) {
  // One pixel of two 32-bit samples, little-endian values 0x44332211 and 0x88776655.
  const Bytes values = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // Byte planes most significant first (44 88 33 77 22 66 11 55), then differences with a
  // stride of 2 samples.
  const Bytes planes = {0x44, 0x88, 0x33, 0x77, 0x22, 0x66, 0x11, 0x55};
  Bytes stored = planes;
  // Differences are taken modulo 256: at index 2, 0x33 - 0x44 gives 0xEF. The first two bytes have
  // no left neighbour and stay as they are.
  for (std::size_t i = stored.size(); i-- > 2;)
    stored[i] = static_cast<std::uint8_t>(planes[i] - planes[i - 2]);
  Bytes row = stored;
  UndoFloatPredictor(row, 1, 2, 4, false);
  EXPECT_EQ(row, values);
  row = stored;
  // The stored planes are the same for both byte orders; the flag decides just how the rebuilt
  // samples are laid out in memory.
  UndoFloatPredictor(row, 1, 2, 4, true);
  EXPECT_EQ(row, (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
  for (int bytes : {2, 4, 8}) {
    for (int spp : {1, 3}) {
      const Bytes original = RandomBytes(std::size_t{19} * spp * bytes, 12);
      Bytes r = original;
      ApplyFloatPredictor(r, 19, spp, bytes, false);
      UndoFloatPredictor(r, 19, spp, bytes, false);
      EXPECT_EQ(r, original) << bytes << " " << spp;
    }
  }
}

struct TLayout {
  const char* Name;
  // These are TIFF tag values: photometric 1 is gray with zero as black and 2 is RGB, extra sample
  // 2 is unassociated alpha, and sample format 3 is floating point.
  int Bits, Samples, Photometric, ExtraSamples, SampleFormat;
};

const TLayout kLayouts[] = {
    {"gray8", 8, 1, 1, 0, 1},     {"rgb8", 8, 3, 2, 0, 1},    {"rgba8", 8, 4, 2, 2, 1},
    {"rgb16", 16, 3, 2, 0, 1},    {"gray16", 16, 1, 1, 0, 1}, {"float", 32, 1, 1, 0, 3},
    {"rgbfloat", 32, 3, 2, 0, 3},
};

struct TCompression {
  const char* TiffCp;  // tiffcp's -c argument
  // Also tag values: compression 5 is LZW, 8 Deflate and 32773 PackBits; predictor 1 is none, 2
  // horizontal and 3 floating point. They have to match the suffix in the tiffcp argument.
  int Compression, Predictor;
};

const TCompression kCompressions[] = {
    {"lzw", 5, 1},   {"lzw:2", 5, 2}, {"zip", 8, 1},          {"zip:2", 8, 2},
    {"zip:3", 8, 3}, {"lzw:3", 5, 3}, {"packbits", 32773, 1},
};

TTIFFChunkCoding CodingOf(const tifftest::TStripImage& image) {
  TTIFFChunkCoding c;
  c.Compression = image.Compression;
  c.Predictor = image.Predictor;
  c.BitsPerSample = image.Bits;
  c.SamplesPerPixel = image.Samples;
  c.SampleFormat = image.SampleFormat;
  c.Width = image.Width;
  // No rounding up is needed, since the layouts here have samples of whole bytes.
  c.RowBytes = static_cast<std::size_t>(image.Width * image.Samples * image.Bits / 8);
  c.Rows = image.Height;
  return c;
}

Bytes DecodeChunk(const TTIFFChunkCoding& c, const Bytes& data, TSWIOError* error = nullptr) {
  auto decoder = MakeTIFFChunkDecoder(c, data);
  EXPECT_TRUE(decoder);
  Bytes out(c.RowBytes * static_cast<std::size_t>(c.Rows));
  for (int y = 0; y < c.Rows; ++y) {
    // Decoding ends at the first row that fails, so the rows after it stay zero and the error
    // describes that first failure.
    if (!decoder->NextRow(std::span(out).subspan(c.RowBytes * y, c.RowBytes))) break;
  }
  if (error) *error = decoder->Error();
  return out;
}

Bytes EncodeChunk(const TTIFFChunkCoding& c, const Bytes& pixels) {
  Bytes out;
  auto encoder = MakeTIFFChunkEncoder(c, out);
  EXPECT_TRUE(encoder);
  for (int y = 0; y < c.Rows; ++y) {
    encoder->AddRow(std::span(pixels).subspan(c.RowBytes * y, c.RowBytes));
  }
  // Has to come before out is returned: a coder such as Deflate may hold back data until it is
  // told that the strip is complete.
  encoder->Finish();
  return out;
}

// tiffcp compresses plain strips that our decoders read back, and expands ours to plain ones.
TEST(TIFFChunkCoder, AgreesWithLibtiffForEveryCompressionAndLayout) {
  test::TTempDir dir("sw-tiffcoders");
  for (const TLayout& layout : kLayouts) {
    for (const TCompression& comp : kCompressions) {
      const bool floatData = layout.SampleFormat == 3;
      // Predictor 3 is kept for float layouts, which also run without a predictor but not with
      // predictor 2. Both kinds of layout are left with five of the seven compressions.
      if ((comp.Predictor == 3) != floatData && !(floatData && comp.Predictor == 1)) continue;
      if (floatData && comp.Predictor == 2) continue;
      SCOPED_TRACE(std::string(layout.Name) + " " + comp.TiffCp);
      tifftest::TStripImage image;
      image.Width = 123;
      image.Height = 29;
      image.Bits = layout.Bits;
      image.Samples = layout.Samples;
      image.Photometric = layout.Photometric;
      image.ExtraSamples = layout.ExtraSamples;
      image.SampleFormat = layout.SampleFormat;
      TTIFFChunkCoding coding = CodingOf(image);
      Bytes pixels = ImageBytes(coding.RowBytes * image.Height, 21);
      // Proper values from 0 to 1 replace the byte pattern, which read as floats would include
      // arbitrary exponents. The memcpy writes them in the machine's own byte order.
      if (floatData) {
        for (std::size_t i = 0; i < pixels.size() / 4; ++i) {
          const float f = static_cast<float>(i % 300) / 299.0f;
          std::memcpy(pixels.data() + 4 * i, &f, 4);
        }
      }
      const std::string plain = dir.Write("plain.tif", tifftest::TIFFAround(image, pixels));
      const std::string theirs = dir.File("theirs.tif");
      // 1000 rows per strip is more than the 29 of the image, so the whole picture lands in one
      // strip that a single chunk decoder can read.
      ASSERT_TRUE(tifftest::TiffCp(std::string("-c ") + comp.TiffCp + " -r 1000", plain, theirs));
      const tifftest::TReadStrips strips = tifftest::StripsOf(tifftest::ReadFileBytes(theirs));
      coding.Compression = static_cast<int>(strips.Tags.at(259));
      // Tag 317 may be absent, and TIFF then takes the predictor as 1. Reading both tags back
      // proves that tiffcp used the coding this case is meant to test.
      coding.Predictor = strips.Tags.count(317) ? static_cast<int>(strips.Tags.at(317)) : 1;
      EXPECT_EQ(coding.Compression, comp.Compression);
      EXPECT_EQ(coding.Predictor, comp.Predictor);
      TSWIOError error;
      EXPECT_EQ(DecodeChunk(coding, strips.Data, &error), pixels);
      EXPECT_FALSE(error.Failed()) << error.Message;

      tifftest::TStripImage ours = image;
      ours.Compression = comp.Compression;
      ours.Predictor = comp.Predictor;
      coding.Compression = comp.Compression;
      coding.Predictor = comp.Predictor;
      const std::string file =
          dir.Write("ours.tif", tifftest::TIFFAround(ours, EncodeChunk(coding, pixels)));
      // The other direction: libtiff expands our strip, and its plain output must hold the pixels
      // we started from.
      ASSERT_TRUE(tifftest::TiffCp("-c none", file, dir.File("back.tif")));
      EXPECT_EQ(tifftest::StripsOf(tifftest::ReadFileBytes(dir.File("back.tif"))).Data, pixels);
    }
  }
}

TEST(TIFFChunkCoder, FaxRowsComeOutBlackAsSetOrInverted) {
  TTIFFChunkCoding c;
  c.Compression = 4;
  c.Width = 20;
  c.RowBytes = 3;
  c.Rows = 2;
  c.BitsPerSample = 1;
  // Twenty pixels take two and a half bytes, so the low four bits of each row's third byte are
  // padding, zero here.
  const Bytes pixels = {0xF0, 0x0F, 0x30, 0x00, 0xFF, 0xF0};
  const Bytes data = EncodeChunk(c, pixels);
  EXPECT_EQ(DecodeChunk(c, data), pixels);
  // The coded data stays the same; the flag changes just which bit value stands for black in the
  // decoded rows.
  c.FaxBlackIsSet = false;
  Bytes inverted = pixels;
  // Whole bytes are inverted, so the padding bits are expected to come out as ones too.
  for (std::uint8_t& b : inverted) b = static_cast<std::uint8_t>(~b);
  EXPECT_EQ(DecodeChunk(c, data), inverted);
  EXPECT_EQ(DecodeChunk(c, EncodeChunk(c, inverted)), inverted);
}

TEST(TIFFChunkCoder, FillOrderTwoReversesTheBytesOfTheStrip) {
  for (int compression : {1, 5, 8, 32773}) {
    SCOPED_TRACE(compression);
    TTIFFChunkCoding c;
    c.Compression = compression;
    c.Width = 50;
    c.RowBytes = 50;
    c.Rows = 4;
    const Bytes pixels = ImageBytes(200, 8);
    Bytes data = EncodeChunk(c, pixels);
    for (std::uint8_t& b : data) {
      std::uint8_t r = 0;
      // Bit i moves to bit 7 - i, so 0x13 becomes 0xC8.
      for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
      b = r;
    }
    // Set after encoding, so the strip was written in the default order and just the decoder is
    // told about the reversal. Uncompressed data, code 1, follows the same rule.
    c.FillOrder = 2;
    EXPECT_EQ(DecodeChunk(c, data), pixels);
  }
}

TEST(TIFFChunkCoder, UnknownCompressionsHaveNoCoder) {
  TTIFFChunkCoding c;
  Bytes out;
  for (int compression : {6, 7, 9, 34712}) {
    c.Compression = compression;
    // Both factories answer with a null pointer, not with an object that fails later, so a caller
    // can tell an unsupported code before it touches a row.
    EXPECT_EQ(MakeTIFFChunkDecoder(c, out), nullptr);
    EXPECT_EQ(MakeTIFFChunkEncoder(c, out), nullptr);
  }
}

Bytes ZlibStream(const Bytes& input, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // With an output buffer of deflateBound's size a single call with Z_FINISH can complete the
  // stream, so no loop is needed; the surplus is cut off afterwards.
  Bytes out(deflateBound(&z, static_cast<uLong>(input.size())));
  // zlib declares next_in without const unless built otherwise, though deflate does not write to
  // its input.
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The header is read apart from the data: streams of every window size decode (also one whose
// matches reach past the window its header names, which zlib lets pass), and headers that are
// not sound fail as zlib tells.
TEST(TIFFDeflate, HeadersOfEveryWindowAndBadHeaders) {
  Bytes input = RandomBytes(2000, 21);
  input.insert(input.end(), input.begin(), input.end());  // a match 2000 bytes back
  const Bytes more = ImageBytes(30000, 22);
  input.insert(input.end(), more.begin(), more.end());
  // Read in pieces, so that matches reach back through zlib's window, not the output.
  const auto inflate = [&](const Bytes& stream, TSWIOError& error) {
    TTIFFInflater inflater(stream);
    Bytes out(input.size());
    bool ok = true;
    // The loop ends at the first failed read, so the error returned belongs to the piece that
    // caused it.
    for (std::size_t at = 0; ok && at < out.size(); at += 1000) {
      ok = inflater.Read(std::span(out).subspan(at, std::min<std::size_t>(1000, out.size() - at)));
    }
    error = inflater.Error();
    return ok && out == input;
  };
  // A header with its check bits made right for the first byte given.
  const auto header = [](Bytes stream, std::uint8_t cmf, std::uint8_t flagBits) {
    stream[0] = cmf;
    // The two header bytes read as one big-endian number must be a multiple of 31. For 0x18 and
    // 0x80 that is 6272, which leaves 10, so 21 is added and 6293 = 31 * 203. The outer modulo
    // adds nothing when the number already fits.
    stream[1] = static_cast<std::uint8_t>(flagBits + (31 - (cmf * 256 + flagBits) % 31) % 31);
    return stream;
  };
  const Bytes sound = ZlibStream(input, 15);
  for (int bits = 9; bits <= 15; ++bits) {
    SCOPED_TRACE(bits);
    TSWIOError error;
    EXPECT_TRUE(inflate(ZlibStream(input, bits), error)) << error.Message;
  }
  TSWIOError error;
  // 0x18 names a window of 512 bytes, while the stream was made with 32K and can hold the match
  // 2000 bytes back.
  EXPECT_TRUE(inflate(header(sound, 0x18, 0x80), error)) << error.Message;
  Bytes badCheck = sound;
  badCheck[1] ^= 1;
  // 0x77 has method 7 where Deflate is 8, 0x88 names a window of 64K, and 0xA0 sets the bit that
  // asks for a preset dictionary. Their check bits are right, so the field itself has to be what
  // fails.
  const struct {
    const char* Name;
    Bytes Stream;
  } bad[] = {
      {"not deflate", header(sound, 0x77, 0x80)},
      {"window past 32K", header(sound, 0x88, 0x80)},
      {"check bits", badCheck},
      {"preset dictionary", header(sound, 0x78, 0xA0)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    TSWIOError error;
    EXPECT_FALSE(inflate(c.Stream, error));
    EXPECT_EQ(error.Status, iosInvalid) << error.Message;
  }
}

// A few KB that would expand to gigabytes give the chunk's rows and nothing more.
TEST(TIFFChunkCoder, BombsExpandOnlyToTheRowsOfTheChunk) {
  TTIFFChunkCoding c;
  c.Width = 1000;
  c.RowBytes = 1000;
  c.Rows = 3;
  // 1 GB of zeros as a Deflate stream, made in pieces.
  Bytes deflated;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes zeros(1 << 20, 0), buffer(1 << 16);
    for (int i = 0; i < 1024; ++i) {
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(zeros.size());
      // A full output buffer may mean that more is waiting, so deflate is called again until it
      // leaves space; by then the piece of input has been used up.
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
        deflated.insert(deflated.end(), buffer.data(), buffer.data() + buffer.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  EXPECT_LT(deflated.size(), 2000000u);
  // LZW: the longest strings of zeros over and over.
  TCodeStream lzw;
  lzw.Code(256);
  lzw.Code(0);
  // Each of these codes is the entry it is just defining, one zero longer than the last: 258 gives
  // two zeros and 3257 gives 3001.
  for (int k = 0; k < 3000; ++k) lzw.Code(258 + k);
  // These would add some 60 million zeros. The rows need 3000 bytes, which the first 77 data codes
  // cover with 1 + 2 + ... + 77 = 3003, so decoding has to stop inside a string and still report
  // no error.
  for (int k = 0; k < 20000; ++k) lzw.Code(3000 + 257);
  for (const auto& [compression, data] : {std::pair{8, deflated}, std::pair{5, lzw.Out}}) {
    SCOPED_TRACE(compression);
    c.Compression = compression;
    TSWIOError error;
    EXPECT_EQ(DecodeChunk(c, data, &error), Bytes(3000, 0));
    EXPECT_FALSE(error.Failed());
  }
}

TEST(TIFFChunkCoder, CutAndCorruptStripsKeepTheCompleteRows) {
  const Bytes pixels = ImageBytes(std::size_t{64} * 40, 13);
  for (int compression : {1, 5, 8, 32773}) {
    SCOPED_TRACE(compression);
    TTIFFChunkCoding c;
    c.Compression = compression;
    c.Width = 64;
    c.RowBytes = 64;
    c.Rows = 40;
    Bytes data = EncodeChunk(c, pixels);
    Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    TSWIOError error;
    const Bytes out = DecodeChunk(c, cut, &error);
    EXPECT_EQ(error.Status, iosTruncated) << error.Message;
    // Just five of the 40 rows are compared, because how many rows half a strip holds depends on
    // the compression.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t{64} * 5, pixels.begin()));
    if (compression == 8) {
      // The low four bits of the first byte are 8 for Deflate and become 7, a method zlib does not
      // know, so the error changes from truncated to invalid.
      data[0] ^= 0xFF;  // not a zlib header
      DecodeChunk(c, data, &error);
      EXPECT_EQ(error.Status, iosInvalid);
    }
  }
  // Random strips for every compression stay inside the buffers (run under the sanitizers).
  std::mt19937 rng(17);
  for (int round = 0; round < 200; ++round) {
    // The seed is the round number, so the strip of a failing round can be made again by itself.
    const Bytes data = RandomBytes(1 + rng() % 400, static_cast<unsigned>(round));
    for (int compression : {1, 2, 3, 4, 5, 8, 32773, 32946}) {
      TTIFFChunkCoding c;
      c.Compression = compression;
      c.T4Options = rng() % 8;
      c.FillOrder = 1 + static_cast<int>(rng() % 2);
      c.Predictor = 1 + static_cast<int>(rng() % 3);
      c.SampleFormat = c.Predictor == 3 ? 3 : 1;
      // The order of the tests matters: floating point prediction needs 32-bit samples whatever
      // the compression, and after that the codes up to 4 get one-bit samples.
      c.BitsPerSample = c.Predictor == 3 ? 32 : compression <= 4 ? 1 : 16;
      c.SamplesPerPixel = 1 + static_cast<int>(rng() % 3);
      // Overwritten after the draw above, not instead of it, so the generator advances equally for
      // each compression.
      if (compression <= 4) c.SamplesPerPixel = 1;
      c.Width = 1 + static_cast<int>(rng() % 40);
      // Rounded up to whole bytes: 13 one-bit pixels take 2 bytes.
      c.RowBytes =
          (static_cast<std::size_t>(c.Width * c.SamplesPerPixel * c.BitsPerSample) + 7) / 8;
      c.Rows = 5;
      // The result is ignored, since random data may decode or fail; what counts is that a decoder
      // exists and that no access leaves the buffers.
      DecodeChunk(c, data);
    }
  }
}

}  // namespace
}  // namespace sw
