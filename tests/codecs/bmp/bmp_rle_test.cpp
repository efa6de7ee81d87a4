// Run-length coding of bitmap rows on raw code streams: the decoder against rows worked out by
// hand from the code rules, the encoder against the codes its rules give, and encode-then-decode
// over generated rows.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/bmp/bmp_rle.h"

namespace sw::bmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows collected in delivery order, next to the decoder's own account of how many rows it gave and
// whether the image was finished.
struct Decoded {
  std::vector<Bytes> rows;
  TRLEResult result;
};

Decoded Decode(const Bytes& data, int bits, int width, int height) {
  Decoded d;
  // Copies exactly width bytes per row, one palette index per byte even for RLE4, so the rows can
  // be compared after the decoder has returned.
  d.result = DecodeRLE(data, bits, width, height, [&](int row, const std::uint8_t* px) {
    // The row number must equal the number of rows already stored, so a skipped, repeated or
    // reordered row fails here.
    EXPECT_EQ(row, static_cast<int>(d.rows.size()));
    d.rows.emplace_back(px, px + width);
    return true;
  });
  return d;
}

TEST(BMPRle, DecoderFollowsTheCodeRules) {
  struct Case {
    const char* name;
    int bits, width, height;
    Bytes data;
    std::vector<Bytes> rows;  // file order
    bool complete;
  };
  // The delta case, traced: 1,1 sets column 0 of row 0 and moves to column 1; 0,2,2,1 goes two
  // columns right and one row on, to column 3 of row 1; 1,2 sets that pixel; 0,0 starts row 2,
  // where 1,3 sets column 0. Pixels passed over stay zero.
  const Case cases[] = {
      {"runs and end of line",
       8,
       4,
       2,
       {2, 7, 2, 9, 0, 0, 4, 3, 0, 1},
       {{7, 7, 9, 9}, {3, 3, 3, 3}},
       true},
      {"RLE4 runs alternate the nibbles", 4, 5, 1, {5, 0x1A, 0, 1}, {{1, 10, 1, 10, 1}}, true},
      {"a run past the row end is cut and the next row is intact",
       8,
       3,
       2,
       {200, 5, 0, 0, 1, 4, 0, 1},
       {{5, 5, 5}, {4, 0, 0}},
       true},
      {"odd RLE8 literal skips its pad byte",
       8,
       4,
       1,
       {0, 3, 1, 2, 3, 0xEE, 1, 9, 0, 1},
       {{1, 2, 3, 9}},
       true},
      {"RLE4 literal of 5 nibbles takes 3 bytes and a pad",
       4,
       6,
       1,
       {0, 5, 0x12, 0x34, 0x5F, 0xEE, 1, 0x70, 0, 1},
       {{1, 2, 3, 4, 5, 7}},
       true},
      {"delta keeps the column: dx right, dy rows on",
       8,
       4,
       3,
       {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 1, 3, 0, 1},
       {{1, 0, 0, 0}, {0, 0, 0, 2}, {3, 0, 0, 0}},
       true},
      {"delta past the right edge stops at the edge",
       8,
       3,
       2,
       {0, 2, 50, 0, 1, 6, 0, 0, 1, 4, 0, 1},
       {{0, 0, 0}, {4, 0, 0}},
       true},
      {"end of bitmap leaves the rest zero", 8, 2, 3, {1, 8, 0, 1}, {{8, 0}, {0, 0}, {0, 0}}, true},
      {"codes after the last row are ignored", 8, 2, 1, {2, 1, 0, 0, 2, 9, 0, 0}, {{1, 1}}, true},
      {"data ending inside the image keep the row so far",
       8,
       3,
       3,
       {3, 1, 0, 0, 1, 2},
       {{1, 1, 1}, {2, 0, 0}},
       false},
      {"a literal cut short", 8, 4, 1, {0, 4, 1, 2}, {{0, 0, 0, 0}}, false},
      {"a delta cut short", 8, 4, 2, {1, 5, 0, 2, 1}, {{5, 0, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.data, c.bits, c.width, c.height);
    EXPECT_EQ(d.rows, c.rows);
    // Rows count only when delivered. Data that runs out gives the row it was in but none after
    // it, while an end of bitmap code still delivers the remaining rows as zeros.
    EXPECT_EQ(d.result.rows, static_cast<int>(c.rows.size()));
    EXPECT_EQ(d.result.complete, c.complete);
  }
}

TEST(BMPRle, DecoderStopsWhenTheSinkSaysSo) {
  int calls = 0;
  // Codes for three rows of one pixel. The sink accepts the first and refuses the second, so the
  // third must not be delivered although its data is there.
  const Bytes data = {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0};
  const TRLEResult r =
      DecodeRLE(data, 8, 1, 3, [&](int, const std::uint8_t*) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(r.complete);
}

// EncodeRLERow appends to its output, so a fresh vector leaves the codes of this one row, with its
// end of line.
Bytes Encode(const Bytes& row, int bits) {
  Bytes out;
  EncodeRLERow(row, bits, out);
  return out;
}

TEST(BMPRle, EncoderFollowsTheCodeRules) {
  struct Case {
    const char* name;
    int bits;
    Bytes row;
    Bytes codes;
  };
  // A zero followed by 0, 1 or 2 means end of line, end of bitmap or delta, so a literal needs at
  // least three pixels. Shorter stretches become runs: 1, 2 is written 1,1,1,2 in RLE8, but as the
  // single alternating run 2,0x12 in RLE4.
  const Case cases[] = {
      {"300 equal pixels: runs of 255 and 45", 8, Bytes(300, 6), {255, 6, 45, 6, 0, 0}},
      {"RLE4 runs repeat the nibble", 4, Bytes(4, 0xB), {4, 0xBB, 0, 0}},
      {"one literal pixel is a run of 1", 8, {1, 2, 2}, {1, 1, 2, 2, 0, 0}},
      {"RLE4 single pixel in the high nibble", 4, {3}, {1, 0x30, 0, 0}},
      {"two literal pixels are two runs", 8, {1, 2, 3, 3}, {1, 1, 1, 2, 2, 3, 0, 0}},
      {"RLE4 two literal pixels are one run", 4, {1, 2, 3, 3}, {2, 0x12, 2, 0x33, 0, 0}},
      {"three literals, padded to an even count", 8, {4, 5, 6}, {0, 3, 4, 5, 6, 0, 0, 0}},
      {"four literals need no pad", 8, {4, 5, 6, 7}, {0, 4, 4, 5, 6, 7, 0, 0}},
      {"RLE4 odd literal keeps its last pixel high",
       4,
       {1, 2, 3, 4, 5},
       {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {"RLE4 literal of 3 in two bytes", 4, {1, 2, 3}, {0, 3, 0x12, 0x30, 0, 0}},
      {"literals before a run are flushed first",
       8,
       {1, 2, 3, 9, 9, 9},
       {0, 3, 1, 2, 3, 0, 3, 9, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.row, c.bits), c.codes);
  }
}

TEST(BMPRle, EncoderCutsLongLiteralsIntoPiecesOf255) {
  Bytes row(600);
  // Alternating 0 and 1 leaves no two equal neighbours, so no run can break up the literals.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i % 2);
  const Bytes codes = Encode(row, 8);
  // 255 + 255 + 90 literals, each 0, n, n bytes (odd pieces padded), then the end of line.
  ASSERT_EQ(codes.size(), (2 + 256) * 2 + 2 + 90 + 2);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 255);
  // The first piece takes 2 code bytes, 255 pixels and 1 pad byte, so the second starts at 258 and
  // the third at 516.
  EXPECT_EQ(codes[2 + 256], 0);
  EXPECT_EQ(codes[2 + 256 + 1], 255);
  EXPECT_EQ(codes[2 * 258 + 1], 90);
}

TEST(BMPRle, EncodedRowsDecodeToThemselves) {
  // A fixed seed keeps the rows the same from one run to the next.
  std::mt19937 rng(11);
  for (int bits : {4, 8}) {
    for (int trial = 0; trial < 200; ++trial) {
      // Widths reach 700, so a long run or literal can pass the limit of 255 more than once.
      const int width = 1 + static_cast<int>(rng() % 700);
      const int height = 1 + static_cast<int>(rng() % 4);
      // RLE4 values must fit a nibble, or the round trip could not return them.
      const int top = bits == 4 ? 16 : 256;
      std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(std::size_t(width)));
      Bytes data;
      for (Bytes& row : rows) {
        // Runs of random length between stretches of noise.
        for (int x = 0; x < width;) {
          const int len = 1 + static_cast<int>(rng() % (rng() % 2 ? 3 : 400));
          const bool run = rng() % 2 == 0;
          const auto v = static_cast<std::uint8_t>(rng() % top);
          // Both counters advance together, so a stretch that would pass the row end is cut there.
          for (int i = 0; i < len && x < width; ++i, ++x)
            row[std::size_t(x)] = run ? v : static_cast<std::uint8_t>(rng() % top);
        }
        // The codes of all rows gather in one vector, so the size before the call shows what this
        // row added: at least its end of line, 0,0.
        const std::size_t before = data.size();
        EncodeRLERow(row, bits, data);
        ASSERT_GE(data.size() - before, 2u);
        ASSERT_EQ(data[data.size() - 2], 0);
        ASSERT_EQ(data[data.size() - 1], 0);
      }
      data.insert(data.end(), {0, 1});
      const Decoded d = Decode(data, bits, width, height);
      ASSERT_TRUE(d.result.complete);
      ASSERT_EQ(d.rows, rows) << bits << " bits, width " << width;
    }
  }
}

}  // namespace
}  // namespace sw::bmp
