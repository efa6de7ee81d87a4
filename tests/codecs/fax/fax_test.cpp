// The fax coders on raw streams: our encoder against our decoder for every scheme and row
// pattern, both against libtiff (tiffcp) in each direction, and hostile or cut streams.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/fax/fax_codec.h"
#include "tests/codecs/tiff/tiff_strip_file.h"
#include "tests/support/temp_dir.h"

namespace sw {
namespace {

using tifftest::Bytes;

// The tests make pages of packed black and white rows, code them with Encode and compare what
// Decode returns byte for byte. The table of schemes drives most tests, pairing the coder's
// parameters with the TIFF tags and tiffcp option for the same format. Agreement between our own
// two halves could hide a shared mistake, so libtiff and streams written by hand as bit strings
// serve as outside references. Encode and Decode set the width themselves; the other parameters
// must match on both sides. Row returns a view into Pixels, valid only while that vector is
// neither resized nor destroyed.
struct TPage {
  int Width = 0, Height = 0;
  Bytes Pixels;  // packed rows, a set bit black
  std::size_t RowBytes() const { return (static_cast<std::size_t>(Width) + 7) / 8; }
  std::span<const std::uint8_t> Row(int y) const {
    return std::span(Pixels).subspan(RowBytes() * static_cast<std::size_t>(y), RowBytes());
  }
};

enum TPattern { ptWhite, ptBlack, ptAlternating, ptText };

// Rows of a kind: all white, all black, alternating pixels, or text-like blocks of random
// strokes (runs of every length, long white margins, rows that end black).
TPage MakePage(int width, int height, TPattern pattern, unsigned seed = 1) {
  TPage page{width, height, {}};
  // Bits beyond the width stay zero. At width 37 a row has 5 bytes and 3 spare bits, and the
  // whole-byte comparisons count on the decoder leaving them zero too.
  page.Pixels.assign(page.RowBytes() * static_cast<std::size_t>(height), 0);
  // A fixed seed gives the same page on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = page.Pixels.data() + page.RowBytes() * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      bool black = false;
      switch (pattern) {
        case ptWhite:
          break;
        case ptBlack:
          black = true;
          break;
        case ptAlternating:
          // Adding y shifts each row by one pixel, so every pixel differs from the one above it, a
          // hard case for the two-dimensional schemes.
          black = ((x + y) & 1) != 0;
          break;
        case ptText:
          // Blocks are 7 pixels wide and 9 rows high, and every third band of 9 rows stays white.
          // The product keeps its top four bits, and 6 of the 16 values divide by 3, so the choice
          // of blocks looks irregular. One pixel in five is then dropped to break up the runs. The
          // generator is drawn only inside chosen blocks, so reordering the conditions would
          // change the page.
          black = (y / 9) % 3 != 2 && ((x / 7 + y / 9) * 2654435761u >> 28) % 3 == 0 &&
                  (rng() % 5 != 0);
          // Every fourth row ends in three black pixels, so a black run must stop exactly at the
          // right edge.
          if (x >= width - 3 && y % 4 == 0) black = true;
          break;
      }
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in row[1].
      if (black) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
  }
  return page;
}

Bytes Encode(const TPage& page, TFaxParams params) {
  // params is a copy, so the caller's width is left alone.
  params.Width = page.Width;
  Bytes out;
  TFaxEncoder encoder(params, out);
  for (int y = 0; y < page.Height; ++y) encoder.EncodeRow(page.Row(y));
  // Must follow the last row and come before out is used, since it completes the stream.
  encoder.Finish();
  return out;
}

// Decodes rows until the page is full; false with the decoder's status when it stopped first.
Bytes Decode(const Bytes& data, int width, int height, TFaxParams params,
             TSWIOError* error = nullptr, int* rows = nullptr) {
  params.Width = width;
  TFaxDecoder decoder(params, data);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
  // Zeroed first, so rows that are never reached read as white.
  Bytes out(rowBytes * static_cast<std::size_t>(height), 0);
  int y = 0;
  for (; y < height; ++y) {
    // A row that fails is not counted: y stays at the number of complete rows, though the failed
    // row may hold some pixels already.
    if (!decoder.DecodeRow(std::span(out).subspan(rowBytes * y, rowBytes))) break;
  }
  if (error) *error = decoder.Error();
  if (rows) *rows = y;
  return out;
}

// Compression and T4Options are the values of the TIFF tags that describe the scheme. In T4Options
// bit 0 means two-dimensional coding and bit 2 means fill bits before each EOL, so 5 is both. A
// null TiffCpOption leaves out the direction in which libtiff encodes.
struct TSchemeCase {
  const char* Name;
  TFaxScheme Scheme;
  bool ByteAlign;
  int Compression;
  std::uint32_t T4Options;
  const char* TiffCpOption;
};

const TSchemeCase kSchemes[] = {
    {"mh", fxModifiedHuffman, false, 2, 0, nullptr},   {"g3", fxT4OneD, false, 3, 0, "g3:1d"},
    {"g3fill", fxT4OneD, true, 3, 4, "g3:1d:fill"},    {"g3-2d", fxT4TwoD, false, 3, 1, "g3:2d"},
    {"g3-2dfill", fxT4TwoD, true, 3, 5, "g3:2d:fill"}, {"g4", fxT6, false, 4, 0, "g4"},
};

TFaxParams ParamsOf(const TSchemeCase& c) {
  TFaxParams p;
  p.Scheme = c.Scheme;
  p.ByteAlignEOL = c.ByteAlign;
  return p;
}

struct TPageCase {
  int Width, Height;
  TPattern Pattern;
};

// Width 6000 exceeds the longest make-up code, 2560, so a black row coded in one dimension needs
// several: 2560 + 2560 + 832 and a terminating 48. Widths 37 and 6001 end inside a byte.
const TPageCase kPages[] = {
    {1728, 6, ptWhite}, {1728, 5, ptBlack}, {37, 9, ptAlternating},
    {1000, 40, ptText}, {6000, 4, ptBlack}, {6001, 12, ptText},
};

TEST(FaxCoder, OurEncoderAndDecoderAgreeForEverySchemeAndPattern) {
  for (const TSchemeCase& scheme : kSchemes) {
    for (const TPageCase& pc : kPages) {
      for (bool lsb : {false, true}) {
        SCOPED_TRACE(std::string(scheme.Name) + " width " + std::to_string(pc.Width) + " pattern " +
                     std::to_string(pc.Pattern) + (lsb ? " lsb" : ""));
        const TPage page = MakePage(pc.Width, pc.Height, pc.Pattern);
        TFaxParams params = ParamsOf(scheme);
        params.LsbFirst = lsb;
        // The end-of-page codes come after the last row, so they must change neither the pixels
        // nor the error state when the page height is known.
        for (bool rtc : {false, true}) {
          params.WriteRTC = rtc;
          const Bytes data = Encode(page, params);
          TSWIOError error;
          EXPECT_EQ(Decode(data, pc.Width, pc.Height, params, &error), page.Pixels);
          EXPECT_FALSE(error.Failed()) << error.Message;
        }
      }
    }
  }
}

// The round trip above would pass even if both sides had the same wrong idea of LsbFirst. Here the
// stream is coded in normal order and reversed by hand, so only the decoder uses the flag.
TEST(FaxCoder, FillOrderTwoIsTheBitReversedStream) {
  const TPage page = MakePage(1000, 20, ptText, 7);
  for (const TSchemeCase& scheme : kSchemes) {
    SCOPED_TRACE(scheme.Name);
    TFaxParams params = ParamsOf(scheme);
    Bytes data = Encode(page, params);
    for (std::uint8_t& b : data) {
      std::uint8_t r = 0;
      // Bit i moves to bit 7 - i: 0x06 becomes 0x60.
      for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
      b = r;
    }
    params.LsbFirst = true;
    EXPECT_EQ(Decode(data, page.Width, page.Height, params), page.Pixels);
  }
}

// libtiff decodes our strips (tiffcp -c none) and encodes strips that we decode.
TEST(FaxCoder, AgreesWithLibtiffInBothDirections) {
  test::TTempDir dir("sw-fax");
  for (const TSchemeCase& scheme : kSchemes) {
    for (const TPageCase& pc : kPages) {
      SCOPED_TRACE(std::string(scheme.Name) + " width " + std::to_string(pc.Width) + " pattern " +
                   std::to_string(pc.Pattern));
      const TPage page = MakePage(pc.Width, pc.Height, pc.Pattern, 3);
      tifftest::TStripImage image;
      image.Width = pc.Width;
      image.Height = pc.Height;
      image.Bits = 1;
      // Photometric 0 means that zero is white, which matches the pages, where a set bit is black.
      image.Photometric = 0;
      image.Compression = scheme.Compression;
      image.T4Options = scheme.T4Options;
      const TFaxParams params = ParamsOf(scheme);

      const std::string ours =
          dir.Write("ours.tif", tifftest::TIFFAround(image, Encode(page, params)));
      // Removing the compression makes libtiff decode our strip, and the plain strip must then
      // equal the page.
      ASSERT_TRUE(tifftest::TiffCp("-c none", ours, dir.File("plain.tif")));
      EXPECT_EQ(tifftest::StripsOf(tifftest::ReadFileBytes(dir.File("plain.tif"))).Data,
                page.Pixels);

      if (!scheme.TiffCpOption) continue;
      tifftest::TStripImage raw = image;
      raw.Compression = 1;
      const std::string plain = dir.Write("raw.tif", tifftest::TIFFAround(raw, page.Pixels));
      const std::string theirs = dir.File("theirs.tif");
      // Rows per strip is set to the page height so that libtiff writes a single strip; Decode
      // expects one continuous stream.
      ASSERT_TRUE(tifftest::TiffCp(
          std::string("-c ") + scheme.TiffCpOption + " -r " + std::to_string(pc.Height), plain,
          theirs));
      const tifftest::TReadStrips strips = tifftest::StripsOf(tifftest::ReadFileBytes(theirs));
      // Confirms that tiffcp really used the scheme; otherwise the decode below would test
      // something else.
      EXPECT_EQ(strips.Tags.at(259), static_cast<std::uint32_t>(scheme.Compression));
      TSWIOError error;
      EXPECT_EQ(Decode(strips.Data, pc.Width, pc.Height, params, &error), page.Pixels);
      EXPECT_FALSE(error.Failed()) << error.Message;
    }
  }
}

// Bits written most significant first, for streams made by hand.
struct TBitWriter {
  Bytes Out;
  int Count = 0;
  // Spaces only group the codes for reading. Count runs on between calls, so a second call
  // continues in the middle of a byte, and unused bits of the last byte are zero. The 14 and 6
  // bits of the first test below become B1 6E A0.
  void Put(const char* bits) {
    for (; *bits; ++bits) {
      if (*bits == ' ') continue;
      if (Count % 8 == 0) Out.push_back(0);
      if (*bits == '1') Out.back() |= static_cast<std::uint8_t>(0x80 >> (Count % 8));
      ++Count;
    }
  }
};

// With no EOL to mark the rows, the decoder must find the end of a row by its width alone and take
// the next code as the start of a new row.
TEST(FaxCoder, AnEOLLessT4StreamDecodes) {
  // Two 16-pixel rows: white 4, black 8, white 4; then white 16.
  TBitWriter w;
  w.Put("1011 000101 1011");
  w.Put("101010");
  TFaxParams params;
  params.Scheme = fxT4OneD;
  TSWIOError error;
  EXPECT_EQ(Decode(w.Out, 16, 2, params, &error), (Bytes{0x0F, 0xF0, 0x00, 0x00}));
  EXPECT_FALSE(error.Failed()) << error.Message;
}

TEST(FaxCoder, AnEOLInsideAT4RowEndsItWhiteAndDecodingGoesOn) {
  TBitWriter w;
  w.Put("000000000001 1011 000101");      // white 4, black 8, then the row is cut short
  w.Put("000000000001 0111 11 1000 11");  // white 2, black 2, white 3, black 2
  w.Put("000000000001 101010");           // white 16
  TFaxParams params;
  params.Scheme = fxT4OneD;
  int rows = 0;
  TSWIOError error;
  const Bytes out = Decode(w.Out, 16, 3, params, &error, &rows);
  EXPECT_EQ(rows, 3) << error.Message;
  // Row 1 gets its last 4 pixels as white. Row 2 has black at pixels 2, 3, 7 and 8, giving 0x31
  // 0x80, and its last 7 pixels are white for the same reason.
  EXPECT_EQ(out, (Bytes{0x0F, 0xF0, 0x31, 0x80, 0x00, 0x00}));
}

TEST(FaxCoder, DataEndingInsideARowKeepsTheDecodedPixels) {
  const TPage page = MakePage(1000, 10, ptText, 5);
  for (const TSchemeCase& scheme : kSchemes) {
    SCOPED_TRACE(scheme.Name);
    const TFaxParams params = ParamsOf(scheme);
    Bytes data = Encode(page, params);
    // Half of the stream leaves some rows complete and cuts a later one, whatever the scheme.
    data.resize(data.size() / 2);
    TSWIOError error;
    int rows = 0;
    const Bytes out = Decode(data, page.Width, page.Height, params, &error, &rows);
    EXPECT_EQ(error.Status, iosTruncated) << error.Message;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, page.Height);
    const std::size_t complete = page.RowBytes() * static_cast<std::size_t>(rows);
    // Only complete rows are compared; the row that was cut may differ from the page.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + complete, page.Pixels.begin()));
  }
}

TEST(FaxCoder, EndOfPageCodesEndTheData) {
  const TPage page = MakePage(200, 3, ptText, 2);
  for (const TSchemeCase& scheme : kSchemes) {
    // Modified Huffman data has no end-of-page code, so its end cannot be recognised in the
    // stream.
    if (scheme.Scheme == fxModifiedHuffman) continue;
    SCOPED_TRACE(scheme.Name);
    TFaxParams params = ParamsOf(scheme);
    params.WriteRTC = true;
    Bytes data = Encode(page, params);
    data.insert(data.end(), 8, 0x55);  // whatever follows the end of the page is not read
    TSWIOError error;
    int rows = 0;
    // One row more than the page has is asked for. The decoder must stop at the end-of-page codes
    // with iosTruncated; if it read on, the 0x55 bytes could be taken for codes of a fourth row.
    const Bytes out = Decode(data, page.Width, page.Height + 1, params, &error, &rows);
    EXPECT_EQ(rows, page.Height);
    EXPECT_EQ(error.Status, iosTruncated);
    EXPECT_TRUE(std::equal(page.Pixels.begin(), page.Pixels.end(), out.begin()));
  }
}

TEST(FaxCoder, HostileStreamsFailCleanly) {
  struct TCase {
    const char* Name;
    TFaxScheme Scheme;
    const char* Bits;
    TSWIOStatus Status;
  };
  // All cases use a 16-pixel row and fail in the first one. The first two ask for 64 and 12 + 8 =
  // 20 pixels, and the vertical case puts the change at 16 + 3 = 19. The cut code is padded to the
  // byte 0x20, and the zeros after 001 are still the start of valid white codes, so the result is
  // truncated and not invalid.
  const TCase cases[] = {
      // White make-up 64 then 0 on a 16-pixel row.
      {"1-D run past the row", fxT4OneD, "11011 00110101", iosInvalid},
      // Horizontal mode: white 12, black 8.
      {"2-D run past the row", fxT6, "001 001000 000101", iosInvalid},
      // VR3 from b1 = 16 (the all-white reference's end).
      {"vertical mode past the row", fxT6, "0000011", iosInvalid},
      {"invalid mode", fxT6, "0000000 1 00000000", iosInvalid},
      {"uncompressed mode", fxT6, "0000001111 00000000", iosUnsupported},
      {"invalid 1-D code", fxModifiedHuffman, "000000001000 0000", iosInvalid},
      {"cut code", fxT6, "001 0", iosTruncated},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitWriter w;
    w.Put(c.Bits);
    TFaxParams params;
    params.Scheme = c.Scheme;
    TSWIOError error;
    int rows = 0;
    Decode(w.Out, 16, 4, params, &error, &rows);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(error.Status, c.Status) << error.Message;
  }
  // Random bytes never read or write outside the buffers (checked under the sanitizers).
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 1 to 300 bytes and widths from 1 to 90. The results are ignored, as random
    // data may decode or fail.
    Bytes data(1 + rng() % 300);
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
    for (const TSchemeCase& scheme : kSchemes)
      Decode(data, 1 + static_cast<int>(rng() % 90), 8, ParamsOf(scheme));
  }
}

}  // namespace
}  // namespace sw
