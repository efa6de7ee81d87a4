// The run-length and ASCII85 encoders against the decoding rules of RunLengthDecode and
// ASCII85Decode, written out here, on the cases that decide their boundaries and on generated
// data fed in pieces of every size.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/ps/ps_filters.h"

namespace sw::ps {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends a copy of every span it is given, so Out holds the encoder's pieces in order and stays
// valid once the encoder reuses its own buffer.
class TBytesSink final : public TByteSink {
 public:
  void Put(std::span<const std::uint8_t> bytes) override {
    Out.insert(Out.end(), bytes.begin(), bytes.end());
  }
  Bytes Out;
};

Bytes RunLength(const Bytes& in, std::size_t piece = 0) {
  TBytesSink sink;
  TRunLengthEncoder rle(sink);
  // Piece 0 means the whole input in a single Put. The + 1 keeps the loop's step above zero even
  // for empty input.
  if (piece == 0) piece = in.size() + 1;
  for (std::size_t at = 0; at < in.size(); at += piece)
    rle.Put({in.data() + at, std::min(piece, in.size() - at)});
  // Finish has to run before Out is read. For empty input the loop makes no Put at all, and the
  // closing 128 is the whole result.
  rle.Finish();
  return sink.Out;
}

// RunLengthDecode: length byte 0..127 copies length + 1 bytes, 129..255 repeats the next byte
// 257 - length times, 128 ends. Answers false on data that the rule does not allow.
bool DecodeRunLength(const Bytes& in, Bytes& out, std::size_t& literalRuns) {
  // Counts equal neighbours inside literals. The data still decodes with them, so they are
  // reported to the caller instead of failing here.
  literalRuns = 0;
  for (std::size_t i = 0; i < in.size();) {
    const int n = in[i++];
    // The end mark must also be the last byte; anything after it makes the data invalid.
    if (n == 128) return i == in.size();
    if (n < 128) {
      // The literal needs n + 1 bytes from i on, so a length byte of 4 with only four bytes left
      // is refused before the copy reads past the end.
      if (i + n + 1 > in.size()) return false;
      out.insert(out.end(), in.begin() + i, in.begin() + i + n + 1);
      // Two equal bytes inside a literal would have started a run.
      for (int k = 1; k <= n; ++k)
        if (in[i + k] == in[i + k - 1]) ++literalRuns;
      i += n + 1;
    } else {
      if (i >= in.size()) return false;
      // A length byte of 255 gives 2 copies, 213 gives 44 and 129 gives the longest run, 128.
      out.insert(out.end(), static_cast<std::size_t>(257 - n), in[i++]);
    }
  }
  // The input ran out without a 128, which counts as a failure even if every record was whole.
  return false;
}

std::string ASCII85(const Bytes& in, std::size_t piece = 0) {
  std::string out;
  TASCII85Encoder a85(out);
  if (piece == 0) piece = in.size() + 1;
  for (std::size_t at = 0; at < in.size(); at += piece)
    a85.Put({in.data() + at, std::min(piece, in.size() - at)});
  a85.Finish();
  return out;
}

// ASCII85Decode, white space ignored.
bool DecodeASCII85(const std::string& text, Bytes& out) {
  // Five digits of base 85 reach 4437053124, above the 32-bit limit of 4294967295, so the group is
  // gathered in 64 bits and checked once it is full.
  std::uint64_t group = 0;
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '~') {
      // One leftover character cannot hold a whole byte, so a last group needs two to four
      // characters.
      if (i + 1 >= text.size() || text[i + 1] != '>' || n == 1) return false;
      if (n > 0) {
        // A short group of n characters gives n - 1 bytes. The dropped digits are filled with 84,
        // the highest, because zeros could round the last byte down: "!!*" has digits 0, 0, 9 and
        // becomes 72249 = 0x00011A39, so bytes 0 and 1, while zero fill gives 65025 = 0xFE01 and
        // bytes 0 and 0.
        for (int k = n; k < 5; ++k) group = group * 85 + 84;
        for (int k = 0; k < n - 1; ++k)
          out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
      }
      return text.substr(i + 2) == "\r\n";
    }
    // The short form is valid only between groups. Inside a group a 'z' falls through to the range
    // check below and fails, as it lies above 'u'.
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') return false;
    group = group * 85 + static_cast<std::uint64_t>(c - '!');
    if (++n == 5) {
      if (group > 0xFFFFFFFFu) return false;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
      group = 0;
      n = 0;
    }
  }
  return false;
}

TEST(PSRunLength, WritesTheRunsAndStretchesOfTheRule) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  };
  const Bytes b300(300, 7);
  Bytes stretch128;
  for (int i = 0; i < 128; ++i) stretch128.push_back(static_cast<std::uint8_t>(i));
  Bytes stretch128Then127 = stretch128;
  stretch128Then127.push_back(127);  // equal to the stretch's last byte
  Bytes expect128(1, 127);
  expect128.insert(expect128.end(), stretch128.begin(), stretch128.end());
  expect128.push_back(128);
  // 126 announces 127 literal bytes. The 128th byte would still fit the stretch, but it equals the
  // one after it, so it moves into the run 255, 127.
  Bytes expect127Run(1, 126);
  expect127Run.insert(expect127Run.end(), stretch128.begin(), stretch128.end() - 1);
  expect127Run.insert(expect127Run.end(), {255, 127, 128});
  const std::vector<Case> cases = {
      {"300 equal bytes: 128, 128, 44", b300, {129, 7, 129, 7, 213, 7, 128}},
      {"nothing", {}, {128}},
      {"one byte", {5}, {0, 5, 128}},
      {"two equal bytes are a run", {5, 5}, {255, 5, 128}},
      {"a stretch ends where a pair begins", {1, 2, 3, 3, 4}, {1, 1, 2, 255, 3, 0, 4, 128}},
      {"128 different bytes are one stretch", stretch128, expect128},
      {"a pair after 127 bytes", stretch128Then127, expect127Run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunLength(c.in), c.out);
  }
}

TEST(PSRunLength, GeneratedDataDecodesBackInPiecesOfAnySize) {
  // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
  std::mt19937 random(17);
  for (int round = 0; round < 300; ++round) {
    Bytes in(random() % 700);
    // Few values, so that runs of every length occur beside stretches.
    const int values = 1 + static_cast<int>(random() % 4);
    // When values is 1, about two thirds of the bytes are 0 and long runs appear; the other third
    // may take any value and breaks them.
    for (auto& b : in) b = static_cast<std::uint8_t>(random() % (random() % 3 == 0 ? 256 : values));
    const Bytes whole = RunLength(in);
    // 128 is the most one record can cover and 129 is one more, so pieces end on a record's limit
    // and just past it. Where the pieces end must not show in the output.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{128}, std::size_t{129}})
      ASSERT_EQ(RunLength(in, piece), whole) << "piece " << piece;
    Bytes back;
    std::size_t pairsInLiterals = 0;
    ASSERT_TRUE(DecodeRunLength(whole, back, pairsInLiterals));
    EXPECT_EQ(back, in);
    EXPECT_EQ(pairsInLiterals, 0u);
  }
}

// Only a full group of four zeros shortens to 'z': in the last case the fifth zero is a group of
// its own and is written as "!!".
TEST(PSASCII85, WritesTheGroupsOfTheRule) {
  EXPECT_EQ(ASCII85({0, 0, 0, 0}), "z~>\r\n");
  EXPECT_EQ(ASCII85({0, 1}), "!!*~>\r\n");
  EXPECT_EQ(ASCII85({}), "~>\r\n");
  EXPECT_EQ(ASCII85({255, 255, 255, 255}), "s8W-!~>\r\n");
  EXPECT_EQ(ASCII85({0, 0, 0, 0, 0}), "z!!~>\r\n");
}

TEST(PSASCII85, BreaksLinesAfterTheGroupThatPassesSeventyFourCharacters) {
  // 15 groups of five characters fill 75 > 74: the break follows the 15th group.
  const Bytes in(std::size_t{4} * 31, 1);
  const std::string text = ASCII85(in);
  std::vector<std::size_t> lengths;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lengths.push_back(end - start);
    start = end + 2;
  }
  EXPECT_EQ(lengths, (std::vector<std::size_t>{75, 75, 5 + 2}));
}

TEST(PSASCII85, GeneratedDataDecodesBackInPiecesOfAnySize) {
  std::mt19937 random(85);
  for (int round = 0; round < 300; ++round) {
    Bytes in(random() % 400);
    for (auto& b : in) b = static_cast<std::uint8_t>(random() % 5 == 0 ? 0 : random());
    const std::string whole = ASCII85(in);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}})
      ASSERT_EQ(ASCII85(in, piece), whole);
    Bytes back;
    ASSERT_TRUE(DecodeASCII85(whole, back)) << whole;
    EXPECT_EQ(back, in);
    for (std::size_t start = 0; start < whole.size();) {
      // The search always finds a line end, because DecodeASCII85 has just accepted the text and
      // it accepts only text that ends in "\r\n".
      const std::size_t end = whole.find("\r\n", start);
      // A line of 74 characters is not yet broken and may take one more group of five, which makes
      // 79.
      EXPECT_LE(end - start, 79u);
      start = end + 2;
    }
  }
}

}  // namespace
}  // namespace sw::ps
