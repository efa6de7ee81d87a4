// The metadata containers and the small helpers of the parameter groups.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bitmap/io_metadata.h"
#include "bitmap/io_params_exif.h"
#include "bitmap/io_params_groups.h"

namespace sw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the metadata containers at their byte-level limits, then the helpers that turn one value
// into several stored fields. The IPTC tests parse handmade streams, write a list and read it
// back, and break streams after one good item. The marker, profile and dictionary tests cover size
// limits, lookups and replacement. The last two convert degrees and named paper sizes to their
// stored parts and back.
TEST(IPTCList, ReadsTheStreamFormByItsRule) {
  // 0x1C, record, data set, 16-bit big-endian length, data; zero padding in between is skipped.
  const Bytes stream = {0x1C, 2, 5, 0, 3, 'a', 'b', 'c', 0, 0, 0x1C, 2, 120, 0, 0};
  TIOIPTCList list;
  ASSERT_TRUE(list.LoadFromBuffer(stream));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).Recnum, 2);
  EXPECT_EQ(list.Item(0).Dataset, 5);
  EXPECT_EQ(list.StringItem(0), "abc");
  EXPECT_EQ(list.Item(1).Dataset, 120);
  EXPECT_TRUE(list.Item(1).Data.empty());
  EXPECT_EQ(list.IndexOf(2, 120), 1);
  EXPECT_EQ(list.IndexOf(2, 121), -1);
  // Loading does not count as a user edit, while adding an item does, as the next test shows.
  EXPECT_FALSE(list.UserChanged);
  EXPECT_TRUE(list.Item(5).Data.empty());  // outside the list: an empty item
}

TEST(IPTCList, WritesShortAndExtendedLengthsAndReadsThemBack) {
  TIOIPTCList list;
  list.AddStringItem(2, 25, "key");
  const Bytes big(40000, 0x5A);  // above 32767 bytes the length needs the extended form
  list.AddItem(2, 202, big);
  EXPECT_TRUE(list.UserChanged);

  const Bytes stream = list.SaveToBuffer();
  // A set top bit in the length field marks the extended form, and the remaining bits give the
  // number of length bytes: 0x80 0x04 means four follow, and 0x00009C40 is 40000.
  const Bytes expectedHead = {0x1C, 2,   25,   0,    3,    'k',  'e',  'y', 0x1C,
                              2,    202, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40};
  ASSERT_GE(stream.size(), expectedHead.size());
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + expectedHead.size()), expectedHead);
  EXPECT_EQ(stream.size(), expectedHead.size() + big.size());

  TIOIPTCList back;
  ASSERT_TRUE(back.LoadFromBuffer(stream));
  // Loading left this flag false while adding items set it on the other list, so it is matched
  // before the two are compared whole.
  back.UserChanged = true;
  EXPECT_EQ(back, list);
}

TEST(IPTCList, MalformedStreamsFailCleanlyKeepingTheItemsBefore) {
  const Bytes good = {0x1C, 2, 5, 0, 1, 'x'};
  struct Case {
    const char* name;
    Bytes tail;
  };
  const Case cases[] = {
      {"length past the end", {0x1C, 2, 6, 0, 9, 'y'}},
      {"not a tag marker", {0x1D, 2, 6, 0, 0}},
      {"header cut short", {0x1C, 2}},
      {"extended length of 9 bytes", {0x1C, 2, 6, 0x80, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"extended length past the end", {0x1C, 2, 6, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // Each broken tail follows the same good item. Loading must report failure yet keep that item,
  // and must not add a partial one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = good;
    stream.insert(stream.end(), c.tail.begin(), c.tail.end());
    TIOIPTCList list;
    EXPECT_FALSE(list.LoadFromBuffer(stream));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.StringItem(0), "x");
  }
}

TEST(MarkerList, KeepsFileOrderAndRefusesOversizedPayloads) {
  TSWMarkerList list;
  EXPECT_EQ(list.AddMarker(0xE1, Bytes{1}), 0);
  EXPECT_EQ(list.AddMarker(0xFE, Bytes{2, 3}), 1);
  EXPECT_EQ(list.InsertMarker(0, 0xE2, Bytes{4}), 0);
  // One byte above the limit of 65535 is refused with -1 and leaves the list alone, which is why
  // the next marker gets index 3.
  EXPECT_EQ(list.AddMarker(0xE1, Bytes(65536, 0)), -1);
  EXPECT_EQ(list.AddMarker(0xED, Bytes(65535, 0)), 3);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.MarkerType(0), 0xE2);
  EXPECT_EQ(list.MarkerType(1), 0xE1);
  EXPECT_EQ(list.MarkerLength(2), 2);
  EXPECT_EQ(list.MarkerLength(3), 65535);
  EXPECT_EQ(list.IndexOf(0xE1), 1);
  // The second argument is the index to start from: the only 0xE1 sits at 1, before the start at
  // 2.
  EXPECT_EQ(list.IndexOf(0xE1, 2), -1);

  // Outside the list: neutral answers, no change.
  EXPECT_EQ(list.MarkerType(9), 0);
  EXPECT_TRUE(list.MarkerData(-1).empty());
  EXPECT_FALSE(list.SetMarker(9, 0xE1, Bytes{}));
  list.DeleteMarker(9);
  EXPECT_EQ(list.Count(), 4);

  // This drops 0xED; clearing except 0xE2 then removes 0xE1 and 0xFE, leaving the marker that was
  // inserted first.
  list.DeleteMarker(3);
  list.ClearExcept(0xE2);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.MarkerData(0)[0], 4);
}

TEST(ICCProfile, ValidNeedsTheHeaderAndSignature) {
  Bytes header(128, 0);
  header[36] = 'a';
  header[37] = 'c';
  header[38] = 's';
  header[39] = 'p';
  TIOICCProfile profile;
  profile.LoadFromBuffer(header);
  EXPECT_TRUE(profile.IsValid());
  // Cutting one byte leaves the signature at 36 to 39 intact, so the length alone makes the
  // profile invalid. The next case has the full length but no signature.
  profile.Raw.resize(127);
  EXPECT_FALSE(profile.IsValid());
  profile.Raw.assign(128, 0);
  EXPECT_FALSE(profile.IsValid());
  profile.Clear();
  EXPECT_TRUE(profile.Empty());
}

TEST(Dictionary, SetGetRemove) {
  TIODictionary dict;
  dict.Set("a", "1");
  // A second Set on the same key replaces the value, so the count ends at 2 and not 3.
  dict.Set("a", "2");
  dict.Set("b", "3");
  EXPECT_EQ(dict.Count(), 2);
  EXPECT_EQ(dict.Get("a"), "2");
  EXPECT_EQ(dict.Get("missing", "none"), "none");
  dict.Remove("a");
  EXPECT_FALSE(dict.Contains("a"));
  EXPECT_TRUE(dict.Contains("b"));
}

TEST(GPSFields, SignedDegreesSplitIntoTheStoredParts) {
  struct Case {
    double degrees;
    const char* latRef;
    const char* lonRef;
  };
  // For -33.5125 the parts are 33 degrees, 30 minutes (0.5125 * 60 = 30.75) and 45 seconds, with
  // the sign held only in the reference letter. Zero counts as north and east.
  for (const Case& c : {Case{-33.5125, "S", "W"}, Case{51.4778, "N", "E"}, Case{0.0, "N", "E"}}) {
    SCOPED_TRACE(c.degrees);
    TIOEXIFGroup exif;
    exif.SetEXIF_GPSLatitude(c.degrees);
    exif.SetEXIF_GPSLongitude(c.degrees);
    EXPECT_EQ(exif.EXIF_GPSLatitudeRef, c.latRef);
    EXPECT_EQ(exif.EXIF_GPSLongitudeRef, c.lonRef);
    const double a = std::fabs(c.degrees);
    EXPECT_DOUBLE_EQ(exif.EXIF_GPSLatitudeDegrees, std::floor(a));
    EXPECT_DOUBLE_EQ(exif.EXIF_GPSLatitudeMinutes, std::floor((a - std::floor(a)) * 60));
    EXPECT_NEAR(exif.EXIF_GPSLatitude(), c.degrees, 1e-9);
    EXPECT_NEAR(exif.EXIF_GPSLongitude(), c.degrees, 1e-9);
  }
  // As a file stores it: 33 deg 30 min 45 s south.
  TIOEXIFGroup exif;
  exif.EXIF_GPSLatitudeRef = "S";
  exif.EXIF_GPSLatitudeDegrees = 33;
  exif.EXIF_GPSLatitudeMinutes = 30;
  exif.EXIF_GPSLatitudeSeconds = 45;
  EXPECT_NEAR(exif.EXIF_GPSLatitude(), -(33 + 30 / 60.0 + 45 / 3600.0), 1e-12);
}

TEST(PaperSize, NamedSizesSetThePageInPoints) {
  struct Case {
    TIOPaperSize size;
    int width;
    int height;
  };
  // ISO sizes in millimetres x 72 / 25.4, rounded; US sizes in inches x 72.
  for (const Case& c : {Case{iopA4, 595, 842}, Case{iopA3, 842, 1191}, Case{iopLetter, 612, 792},
                        Case{iopLegal, 612, 1008}}) {
    SCOPED_TRACE(c.size);
    TIOPSGroup ps;
    // For A4, 210 mm gives 595.3 and 297 mm gives 841.9, stored as 595 and 842. The name is not
    // kept as such: it is found again from the two numbers.
    ps.SetPS_PaperSize(c.size);
    EXPECT_EQ(ps.PS_PaperWidth, c.width);
    EXPECT_EQ(ps.PS_PaperHeight, c.height);
    EXPECT_EQ(ps.PS_PaperSize(), c.size);
    TIOPDFGroup pdf;
    pdf.PDF_PaperWidth = c.height;  // landscape is the same named size
    pdf.PDF_PaperHeight = c.width;
    EXPECT_EQ(pdf.PDF_PaperSize(), c.size);
  }
  TIOPSGroup ps;
  // Only the width changes, and no named size fits the resulting pair.
  ps.PS_PaperWidth = 100;
  EXPECT_EQ(ps.PS_PaperSize(), iopUnknown);
  ps.SetPS_PaperSize(iopUnknown);  // no size to take: left as it is
  EXPECT_EQ(ps.PS_PaperWidth, 100);
}

}  // namespace
}  // namespace sw
