/*
 * Checks how a format registry names the image format of a stream from its content. SniffCases
 * pairs small hand-built samples with the expected answer, and the fixture runs them through a
 * registry whose codecs do nothing, so only detection is under test. The same samples are then cut
 * short to check that damaged input neither throws nor moves the stream. Further tests cover read
 * limits, missing or write-only codecs, probes supplied by outside formats and exceptions raised
 * while probing.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "imageio/format_registry.h"
#include "tests/imageio/format_samples.h"

namespace sw {
namespace {

using namespace sw::test;
using namespace std::literals;

// ioAVI is not in this list, so the AVI sample in SniffCases shows a signature being answered
// although no codec was registered for it.
constexpr TIOFileType kAllTypes[] = {
    ioTIFF, ioGIF, ioJPEG, ioPCX, ioBMP, ioBMPRAW, ioICO, ioCUR, ioPNG, ioDICOM, ioWMF, ioEMF,
    ioTGA,  ioPXM, ioWBMP, ioJP2, ioJ2K, ioPS,     ioPDF, ioDCX, ioRAW, ioPSD,   ioSVG, ioWEBP};

// A format counts as readable when its Read function is set, so Read has to be non-null here even
// though it does nothing. Setting it to nullptr, as the write-only BMP check does, takes the
// format out of the answers.
TSWCodec NoOpCodec() {
  TSWCodec codec;
  codec.Read = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&, bool) {};
  codec.Write = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&) {};
  return codec;
}

class SniffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtest builds a new fixture object for each test, so codecs that one test adds or replaces in
    // this registry do not reach the next one.
    for (TIOFileType t : kAllTypes) registry.RegisterCodec(t, NoOpCodec());
  }
  TIOFileType Sniff(const Bytes& bytes) {
    TMemoryStream s(bytes);
    return registry.SniffStreamFormat(s);
  }
  TSWFileFormatRegistry registry;
};

struct SniffCase {
  const char* name;
  Bytes bytes;
  TIOFileType expected;
};

std::vector<SniffCase> SniffCases() {
  // DICOM files start with a 128-byte preamble of free content, followed by DICM at bytes 128 to
  // 131. Because the preamble may itself look like another format, the TIFF carrying that mark at
  // the same place must answer DICOM, not TIFF.
  Bytes dicom = Zeros(140);
  dicom[128] = 'D', dicom[129] = 'I', dicom[130] = 'C', dicom[131] = 'M';
  Bytes tiffWithDicm = Padded(PlainTiff(), 200);
  std::copy_n("DICM", 4, tiffWithDicm.begin() + 128);
  Bytes canonRaw = PlainTiff();
  // Bytes 8 and 9 lie between the 8-byte TIFF header and the directory at offset 16, so the mark
  // can be set without damaging the directory.
  canonRaw[8] = 'C', canonRaw[9] = 'R';
  Bytes badIconReserved = IconFile(1);
  // An icon file has a 6-byte header and then 16-byte entries. Within an entry, byte 3 is
  // reserved, bytes 8 to 11 hold the data size and bytes 12 to 15 the data offset; the three bad
  // icons spoil one of these fields each.
  badIconReserved[6 + 3] = 1;
  Bytes badIconSize = IconFile(1);
  std::fill_n(badIconSize.begin() + 6 + 8, 4, 0);
  Bytes iconOffsetInsideDir = IconFile(1, 2);
  // With two entries the directory ends at 6 + 2 * 16 = 38, so a data offset of 20 is too small.
  iconOffsetInsideDir[6 + 12] = 20;  // first entry's data would overlap the second entry
  Bytes placeable;
  Put32(placeable, 0x9AC6CDD7);
  // The key already takes four bytes, so growing to 22 zero-fills the rest of the placeable
  // header. The three words that follow then land at offset 22, where the ordinary metafile header
  // begins.
  placeable.resize(22, 0);
  Put16(placeable, 1), Put16(placeable, 9), Put16(placeable, 0x300);
  placeable = Padded(placeable, 60);
  Bytes wmf;
  Put16(wmf, 1), Put16(wmf, 9), Put16(wmf, 0x300);
  wmf = Padded(wmf, 40);
  Bytes emf;
  Put32(emf, 1);
  // Growing to 40 bytes places the next word at offset 40, where an enhanced metafile keeps its
  // signature. In little-endian order 0x464D4520 becomes the bytes " EMF".
  emf.resize(40, 0);
  Put32(emf, 0x464D4520);
  emf = Padded(emf, 88);
  // The sv suffix keeps the literal's full length; a plain C string would end at the first zero
  // byte of the size field.
  Bytes riffWebp = Text("RIFF\x20\0\0\0WEBPVP8 "sv);
  Bytes riffAvi = Text("RIFF\x20\0\0\0AVI LIST"sv);
  riffWebp = Padded(riffWebp, 40), riffAvi = Padded(riffAvi, 40);
  Bytes pcx = Zeros(129);
  pcx[0] = 10, pcx[1] = 5;
  Bytes jp2;
  // Passing false selects big-endian order, which JPEG 2000 boxes use. The leading 12 is the
  // length of the signature box, itself included.
  Put32(jp2, 12, false), Put32(jp2, 0x6A502020, false), Put32(jp2, 0x0D0A870A, false);
  jp2 = Padded(jp2, 32);

  // Several rows sit on either side of a limit: 129 bytes of PCX answer but 128 do not, and a JPEG
  // start is found after 149 bytes but not after 150. The late SVG tag occupies bytes 497 to 502,
  // so it straddles the 500-byte boundary. A 160 x 120 TIFF with sub-directories is taken for a
  // preview and stays unknown, while 200 x 120 answers TIFF.
  return {
      {"jfif stream header", Padded(StreamHeader("JFIF", 1), 13), ioJPEG},
      {"jfif stream header needs 13 bytes", StreamHeader("JFIF", 1), ioUnknown},
      {"gif", Padded(Text("GIF89a"), 14), ioGIF},
      {"gif needs 14 bytes", Padded(Text("GIF89a"), 13), ioUnknown},
      {"pcx2 stream header", Padded(StreamHeader("PCX2", 1), 13), ioPCX},
      {"pcx stream header", Padded(Text("PCX\0"sv), 5), ioPCX},
      {"pcx manufacturer byte", pcx, ioPCX},
      {"pcx needs 129 bytes", Prefix(pcx, 128), ioUnknown},
      {"tiff stream header", Padded(StreamHeader("TIFF", 1), 13), ioTIFF},
      {"tiff little endian", PlainTiff(true), ioTIFF},
      {"tiff big endian", PlainTiff(false), ioTIFF},
      {"bigtiff little endian", PlainTiff(true, true), ioTIFF},
      {"bigtiff big endian", PlainTiff(false, true), ioTIFF},
      {"tiff without image length", Tiff({{256, 3, 1, 8}}), ioUnknown},
      {"dng version tag", Tiff({{256, 3, 1, 8}, {257, 3, 1, 8}, {50706, 1, 4, 0x01040000}}),
       ioUnknown},
      {"cfa photometric", Tiff({{256, 3, 1, 8}, {257, 3, 1, 8}, {262, 3, 1, 32803}}), ioUnknown},
      {"linear raw photometric", Tiff({{256, 3, 1, 8}, {257, 3, 1, 8}, {262, 3, 1, 34892}}),
       ioUnknown},
      {"rgb photometric", Tiff({{256, 3, 1, 8}, {257, 3, 1, 8}, {262, 3, 1, 2}}), ioTIFF},
      {"small preview with sub-directories",
       Tiff({{256, 3, 1, 160}, {257, 3, 1, 120}, {330, 4, 1, 0}, {37398, 1, 4, 0}}), ioUnknown},
      {"large image with sub-directories",
       Tiff({{256, 3, 1, 200}, {257, 3, 1, 120}, {330, 4, 1, 0}, {37398, 1, 4, 0}}), ioTIFF},
      {"tiff with raw signature", canonRaw, ioRAW},
      {"tiff with DICOM preamble", tiffWithDicm, ioDICOM},
      {"png", Padded(PngStart(), 9), ioPNG},
      {"png needs 9 bytes", Prefix(PngStart(), 8), ioUnknown},
      {"dicom", dicom, ioDICOM},
      {"icon", IconFile(1), ioICO},
      {"icon with two images", IconFile(1, 2), ioICO},
      {"cursor", IconFile(2), ioCUR},
      {"icon entry reserved byte set", badIconReserved, ioUnknown},
      {"icon entry without data", badIconSize, ioUnknown},
      {"icon data inside the directory", iconOffsetInsideDir, ioUnknown},
      {"targa", Targa(), ioTGA},
      {"targa rle gray", Targa(11, 8), ioTGA},
      {"targa bad image type", Targa(4), ioUnknown},
      {"targa 15-bit", Targa(2, 15), ioTGA},
      {"targa bad depth", Targa(2, 12), ioUnknown},
      {"targa zero width", Targa(2, 24, 0), ioUnknown},
      {"pnm raw", Text("P6\n# made by hand\n3 2\n255\n"), ioPXM},
      {"pnm plain bitmap", Text("P1 4 4 0 1 0 1"), ioPXM},
      {"pnm zero width", Text("P5 0 2 255 "), ioUnknown},
      {"pnm letters for width", Text("P5 w 2 255 "), ioUnknown},
      {"pnm magic glued to width", Text("P512 2 255 "), ioUnknown},
      {"pnm without height", Text("P6 3"), ioUnknown},
      {"pnm P7 is not portable pixmap", Text("P7 3 2 255 "), ioUnknown},
      {"jpeg 2000", jp2, ioJP2},
      {"jpeg 2000 code stream", Padded(Bytes{0xFF, 0x4F, 0xFF, 0x51}, 32), ioJ2K},
      {"avi without a reader", riffAvi, ioAVI},
      {"dcx", DcxFile({4200 - 100, 0}), ioDCX},
      {"dcx empty table", DcxFile({0}), ioDCX},
      {"dcx page beyond the end", DcxFile({5000, 0}), ioUnknown},
      {"dcx table without end", DcxFile({8, 9, 10}, 16), ioUnknown},
      {"placeable metafile", placeable, ioWMF},
      {"metafile", wmf, ioWMF},
      {"enhanced metafile", emf, ioEMF},
      {"photoshop", Photoshop(), ioPSD},
      {"photoshop 32 bit", Photoshop(32), ioPSD},
      {"photoshop bad depth", Photoshop(17), ioUnknown},
      {"jpeg", Padded(JpegStart(), 64), ioJPEG},
      {"jpeg after 149 bytes", Concat(Zeros(149), JpegStart()), ioJPEG},
      {"jpeg after 150 bytes", Concat(Zeros(150), JpegStart()), ioUnknown},
      {"jpeg inside raw camera file", Concat(Padded(Text("FUJIFILMCCD-RAW "), 32), JpegStart()),
       ioUnknown},
      {"bitmap", Padded(Text("BM"), 15), ioBMP},
      {"bitmap needs 15 bytes", Padded(Text("BM"), 14), ioUnknown},
      {"pdf", Text("%PDF-1.4\n%\xE2\xE3\n1 0 obj"), ioPDF},
      {"pdf after a short preamble", Text("\r\n\r\n%PDF-1.7\n"), ioPDF},
      {"svg",
       Concat(Text("<?xml version=\"1.0\"?>\n<!-- drawing -->\n"), Text("<svg width=\"1\"/>")),
       ioSVG},
      {"svg tag beyond 500 bytes", Concat(Padded(Text("<?xml?>"), 497), Text("<svg/>")), ioUnknown},
      {"webp", riffWebp, ioWEBP},
      {"empty", Bytes{}, ioUnknown},
      {"zeros", Zeros(4096), ioUnknown},
  };
}

TEST_F(SniffTest, RecognisesEachProbe) {
  for (const SniffCase& c : SniffCases()) {
    EXPECT_EQ(Sniff(c.bytes), c.expected) << c.name;
  }
}

TEST_F(SniffTest, TruncatedSamplesNeverThrowAndRestorePosition) {
  for (const SniffCase& c : SniffCases()) {
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      TMemoryStream s(Prefix(c.bytes, n));
      // Starting halfway, for example at byte 5 of a 10-byte cut, makes the probes meet arbitrary
      // data with little left to read, and shows up a position that was reset to 0 instead of
      // restored. The answer is not checked, because a shortened sample may still be recognisable.
      s.SetPosition(n / 2);
      const std::int64_t before = s.Position();
      EXPECT_NO_THROW(registry.SniffStreamFormat(s)) << c.name << " cut at " << n;
      EXPECT_EQ(s.Position(), before) << c.name << " cut at " << n;
    }
  }
}

// The cuts fall inside structures whose start is intact. The TIFF keeps its header, the entry
// count and two 12-byte entries, 42 bytes in all; the icon keeps one entry and half of the second;
// the DCX keeps 8 bytes, so its page offset of 10 points past the end.
TEST_F(SniffTest, TruncatedDirectoriesAreNotImages) {
  const Bytes tiff = PlainTiff();
  const Bytes bigTiff = PlainTiff(true, true);
  const Bytes icon = IconFile(1, 2);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"tiff directory cut", Prefix(tiff, 16 + 2 + 12 * 2)},
      {"bigtiff directory cut", Prefix(bigTiff, 16 + 8 + 20 * 2)},
      {"second icon entry cut", Prefix(icon, 6 + 16 + 8)},
      {"dcx page cut off", Prefix(DcxFile({10, 0}, 16), 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(Sniff(c.bytes), ioUnknown) << c.name;
}

// A BigTIFF header holds the offset size 8 at byte 4, a zero word at byte 6 and the 64-bit
// directory offset at byte 8. Each sample breaks one of these or the entry count at byte 16.
TEST_F(SniffTest, BigTiffHeaderFields) {
  Bytes wrongOffsetSize = PlainTiff(true, true);
  wrongOffsetSize[4] = 4;
  Bytes nonZeroReserved = PlainTiff(true, true);
  nonZeroReserved[6] = 1;
  Bytes zeroOffset = PlainTiff(true, true);
  std::fill_n(zeroOffset.begin() + 8, 8, 0);
  Bytes offsetBeyondEnd = PlainTiff(true, true);
  offsetBeyondEnd[8] = 200;
  Bytes hugeCount = PlainTiff(true, true);
  // A count of 2^64 - 1 would wrap around when multiplied by the 20-byte entry size, so a bounds
  // check on the product alone could let it pass.
  std::fill_n(hugeCount.begin() + 16, 8, 0xFF);
  for (const Bytes* b :
       {&wrongOffsetSize, &nonZeroReserved, &zeroOffset, &offsetBeyondEnd, &hugeCount}) {
    EXPECT_EQ(Sniff(*b), ioUnknown);
  }
}

// Detection reads a bounded prefix plus the directories it walks, whatever the file's size.
TEST_F(SniffTest, ReadsStayWithinProbeLimits) {
  // Each sample is about 1 MiB, so reading to the end would far exceed its limit. The DCX limit is
  // the 4-byte signature plus 1024 offsets of 4 bytes; its page at 1 << 19 lies within the file
  // but must not be visited. The unterminated PNM comment has to be given up within 64 KiB.
  const struct {
    const char* name;
    Bytes bytes;
    std::int64_t limit;
  } cases[] = {
      {"junk", Zeros(1 << 20), 500},
      {"tiff", Padded(PlainTiff(), 1 << 20), 500},
      {"icon", Padded(IconFile(1, 3), 1 << 20), 500},
      {"dcx", Padded(DcxFile({1 << 19, 0}), 1 << 20), 4 + 4096},
      {"endless pnm comment", Concat(Text("P6\n#"), Bytes(1 << 20, 'x')), std::size_t{64} * 1024},
  };
  for (const auto& c : cases) {
    TReadTrackingStream s(c.bytes);
    registry.SniffStreamFormat(s);
    EXPECT_LE(s.Furthest(), c.limit) << c.name;
  }
}

TEST_F(SniffTest, DetectsFromTheCurrentPosition) {
  TMemoryStream s(Concat(Text("garbage"), Padded(PngStart(), 20)));
  s.SetPosition(7);
  EXPECT_EQ(registry.SniffStreamFormat(s), ioPNG);
  EXPECT_EQ(s.Position(), 7);
}

TEST_F(SniffTest, AnswersOnlyReadableFormats) {
  TSWFileFormatRegistry onlyJpeg;
  onlyJpeg.RegisterCodec(ioJPEG, NoOpCodec());
  // A signature probe answers its format without a reader, so that the loose JPEG start
  // search later does not claim the file.
  TMemoryStream png(Padded(PngStart(), 20));
  EXPECT_EQ(onlyJpeg.SniffStreamFormat(png), ioPNG);
  // The JPEG start behind the directory would be a match for the only registered codec, so this
  // fails if the loose search runs before the TIFF probe has answered.
  TMemoryStream tiffStream(Concat(PlainTiff(), JpegStart()));
  EXPECT_EQ(onlyJpeg.SniffStreamFormat(tiffStream), ioTIFF);
  // Past the signature probes only readable formats answer.
  TMemoryStream loose(Padded(Concat(Zeros(20), JpegStart()), 64));
  // The JPEG start at byte 20 lies within the search window, so the missing reader is what makes
  // the answer unknown.
  TSWFileFormatRegistry none;
  EXPECT_EQ(none.SniffStreamFormat(loose), ioUnknown);

  // A raw camera TIFF answers TIFF when no raw reader is there, raw without a TIFF reader.
  Bytes canonRaw = PlainTiff();
  canonRaw[8] = 'C', canonRaw[9] = 'R';
  TSWFileFormatRegistry tiffOnly, rawOnly;
  tiffOnly.RegisterCodec(ioTIFF, NoOpCodec());
  rawOnly.RegisterCodec(ioRAW, NoOpCodec());
  TMemoryStream s1(canonRaw), s2(canonRaw);
  EXPECT_EQ(tiffOnly.SniffStreamFormat(s1), ioTIFF);
  EXPECT_EQ(rawOnly.SniffStreamFormat(s2), ioRAW);

  // A write-only format is never the answer.
  TSWFileFormatRegistry writeOnlyBmp;
  TSWCodec writer = NoOpCodec();
  // The 40 bytes below are more than the 15 a bitmap needs, which leaves the null Read as the
  // reason for refusing it.
  writer.Read = nullptr;
  writeOnlyBmp.RegisterCodec(ioBMP, writer);
  TMemoryStream bmp(Padded(Text("BM"), 40));
  EXPECT_EQ(writeOnlyBmp.SniffStreamFormat(bmp), ioUnknown);
}

TEST_F(SniffTest, OutsideFormatsAreProbedAfterBuiltInOnes) {
  TSWFileFormatInfo outside;
  outside.FileType = 500;
  outside.Extensions = "XYZ";
  outside.ReadFunction = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&, bool) {};
  std::vector<std::int64_t> probedAt;
  // The probe records where it was called and then moves the stream by reading, without putting it
  // back. The captured vector has to outlive the Sniff calls below, since the registry keeps this
  // function.
  outside.TryFunction = [&](TStream& s, TIOFileType trying) {
    probedAt.push_back(s.Position());
    std::uint8_t b[3] = {};
    return trying == 500 && s.Read(b, 3) == 3 && b[0] == 'X' && b[1] == 'Y' && b[2] == 'Z';
  };
  registry.AddFileFormat(outside);

  EXPECT_EQ(Sniff(Padded(Text("XYZ"), 40)), 500);
  EXPECT_EQ(Sniff(Padded(Text("BM"), 40)), ioBMP);  // decided before the outside probe
  TMemoryStream s(Concat(Text("..."), Padded(Text("XYZ"), 40)));
  s.SetPosition(3);
  EXPECT_EQ(registry.SniffStreamFormat(s), 500);
  // Built-in probes have read from the stream by now, so it must be set back to the start position
  // before an outside probe is called, and once more after it.
  EXPECT_EQ(probedAt.back(), 3);
  EXPECT_EQ(s.Position(), 3);
}

TEST_F(SniffTest, RawEngineProbeRunsAfterEveryOtherProbe) {
  TSWCodec raw = NoOpCodec();
  raw.Probe = [](TStream& s, TIOFileType) {
    char b[4] = {};
    return s.Read(b, 4) == 4 && std::string_view(b, 4) == "RAW!";
  };
  // Registering again replaces the ioRAW codec from SetUp, which had no Probe.
  registry.RegisterCodec(ioRAW, raw);
  EXPECT_EQ(Sniff(Padded(Text("RAW!"), 40)), ioRAW);
  EXPECT_EQ(Sniff(Padded(Text("BM"), 40)), ioBMP);
}

// Fails on the first Read, whatever the sample holds, to stand for a device error in the middle of
// detection.
class ThrowingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  std::int64_t Read(void*, std::int64_t) override { throw EStreamError("device gone"); }
};

TEST_F(SniffTest, ExceptionsGiveUnknown) {
  ThrowingStream broken(Padded(PngStart(), 20));
  EXPECT_EQ(registry.SniffStreamFormat(broken), ioUnknown);

  TSWFileFormatInfo outside;
  outside.FileType = 501;
  outside.ReadFunction = [](TStream&, TSWBitmap&, TIOParams&, TProgressRec&, bool) {};
  outside.TryFunction = [](TStream&, TIOFileType) -> bool { throw std::runtime_error("bad"); };
  registry.AddFileFormat(outside);
  // Zeros match no built-in probe, so detection gets as far as the throwing outside one. The
  // stream must still return to 5 on that path.
  TMemoryStream s(Zeros(64));
  s.SetPosition(5);
  EXPECT_EQ(registry.SniffStreamFormat(s), ioUnknown);
  EXPECT_EQ(s.Position(), 5);
}

}  // namespace
}  // namespace sw
