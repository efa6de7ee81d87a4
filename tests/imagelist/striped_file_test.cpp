// The store's buffer file striped over several temporary files: which bytes each stripe holds,
// transfers across unit and stripe boundaries, resizing, and the files it leaves open.

#include "imagelist/striped_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "bitmap/sw_globals.h"
#include "tests/support/temp_dir.h"

namespace sw::image_store {
namespace {

using test::ScopedTempPath;

// Checks a file whose bytes are dealt out in fixed-size units, in turn, over a set of temporary
// files. Pattern supplies the expected bytes for any offset, so what is written in pieces can be
// compared after reads that start elsewhere or after a resize. Tests that create files first set
// up a temporary folder object, which outlives the striped file and counts the deleted files still
// held open.
constexpr std::int64_t kUnit = StripedFile::StripeUnit;
constexpr int kStripes = StripedFile::StripeCount;

// The product alone would repeat every 256 bytes; the quotient shifts it, so offset 0 gives 0
// while offset 256 gives 1793, which is 1 as a byte.
std::uint8_t PatternByte(std::int64_t i) {
  return static_cast<std::uint8_t>(i * 7 + i / 251);
}

// Takes the absolute file offset, so the result matches a read starting at that same offset.
std::vector<std::uint8_t> Pattern(std::int64_t from, std::int64_t count) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) bytes[i] = PatternByte(from + i);
  return bytes;
}

TEST(StripedFile, EachStripeHoldsTheUnitsDealtToItInTurn) {
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, kUnit - 1, kUnit, 3 * kUnit + 5,
                                  kStripes * kUnit, kStripes * kUnit + 1, 19 * kUnit + 123}) {
    SCOPED_TRACE(size);
    // Deal the file out unit by unit: unit u goes to stripe u mod the stripe count.
    std::vector<std::int64_t> dealt(kStripes, 0);
    for (std::int64_t u = 0; u * kUnit < size; ++u)
      dealt[u % kStripes] += std::min(kUnit, size - u * kUnit);
    // For kStripes * kUnit + 1 the extra byte wraps round: stripe 0 holds kUnit + 1 bytes and the
    // others one unit each.
    for (int k = 0; k < kStripes; ++k) EXPECT_EQ(StripedFile::StripeSize(size, k), dealt[k]) << k;
  }
}

TEST(StripedFile, TransfersCrossUnitsAndStripes) {
  ScopedTempPath temp;
  const std::int64_t size = 2 * kUnit * kStripes + 4321;  // wraps round every stripe twice
  auto file = StripedFile::Create("ILIST", size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), size);
  // Odd-sized pieces, so that most of them straddle a unit boundary.
  const std::int64_t piece = kUnit / 3 + 17;
  for (std::int64_t at = 0; at < size; at += piece) {
    const std::int64_t n = std::min(piece, size - at);
    ASSERT_TRUE(file->WriteAt(at, Pattern(at, n).data(), n)) << at;
  }
  std::vector<std::uint8_t> all(static_cast<std::size_t>(size));
  ASSERT_TRUE(file->ReadAt(0, all.data(), size));
  EXPECT_EQ(all, Pattern(0, size));
  std::vector<std::uint8_t> middle(static_cast<std::size_t>(3 * kUnit));
  // Starts nine bytes before the first boundary, so the read takes the end of unit 0, all of units
  // 1 and 2, and all but nine bytes of unit 3.
  ASSERT_TRUE(file->ReadAt(kUnit - 9, middle.data(), 3 * kUnit));
  EXPECT_EQ(middle, Pattern(kUnit - 9, 3 * kUnit));

  std::uint8_t byte = 0;
  EXPECT_FALSE(file->ReadAt(size, &byte, 1));
  // One byte fits and the second does not: a write past the end fails instead of growing the file.
  EXPECT_FALSE(file->WriteAt(size - 1, all.data(), 2));
  EXPECT_FALSE(file->ReadAt(-1, &byte, 1));
}

TEST(StripedFile, ResizingKeepsTheBytesBelowAndShowsZerosAbove) {
  ScopedTempPath temp;
  auto file = StripedFile::Create("ILIST", kUnit + 10);
  ASSERT_NE(file, nullptr);
  const std::int64_t n = kUnit + 10;
  ASSERT_TRUE(file->WriteAt(0, Pattern(0, n).data(), n));
  ASSERT_TRUE(file->SetSize(5 * kUnit * kStripes / 2));
  std::vector<std::uint8_t> kept(static_cast<std::size_t>(n));
  ASSERT_TRUE(file->ReadAt(0, kept.data(), n));
  EXPECT_EQ(kept, Pattern(0, n));
  std::vector<std::uint8_t> grown(static_cast<std::size_t>(file->Size() - n));
  ASSERT_TRUE(file->ReadAt(n, grown.data(), static_cast<std::int64_t>(grown.size())));
  // The bytes are unsigned, so a sum of zero means that each one is zero.
  EXPECT_EQ(std::accumulate(grown.begin(), grown.end(), 0), 0);

  // Shrinking into the first unit and growing again: what was cut off comes back as zeros.
  ASSERT_TRUE(file->SetSize(100));
  // The bytes from 100 up held the pattern before the cut, so reading zeros there shows that the
  // old contents did not come back.
  ASSERT_TRUE(file->SetSize(n));
  ASSERT_TRUE(file->ReadAt(0, kept.data(), n));
  const std::vector<std::uint8_t> head = Pattern(0, 100);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), kept.begin()));
  EXPECT_EQ(std::accumulate(kept.begin() + 100, kept.end(), 0), 0);
  EXPECT_FALSE(file->SetSize(-1));
  EXPECT_EQ(file->Size(), n);
}

TEST(StripedFile, StripesAreUnlinkedFilesMadeWhenFirstNeededAndClosedWithTheObject) {
  ScopedTempPath temp;
  {
    auto file = StripedFile::Create("ICACHE", 3 * kUnit - 1);
    ASSERT_NE(file, nullptr);
    // One byte short of three units still touches units 0, 1 and 2, hence three stripes. They are
    // open but have no folder entry, as their names are already removed.
    EXPECT_EQ(file->OpenStripes(), 3);
    EXPECT_EQ(temp.OpenDeletedFiles(), 3);
    EXPECT_EQ(temp.EntryCount(), 0);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(file->Name().rfind(temp.Path() + "/ICACHE-", 0), 0u) << file->Name();
    // The byte beyond a full round goes to stripe 0 again, so it needs no further file.
    ASSERT_TRUE(file->SetSize(kStripes * kUnit + 1));
    EXPECT_EQ(file->OpenStripes(), kStripes);
    EXPECT_EQ(temp.OpenDeletedFiles(), kStripes);
    EXPECT_EQ(temp.EntryCount(), 0);
  }
  EXPECT_EQ(temp.OpenDeletedFiles(), 0);
  // Even an empty file opens one stripe.
  EXPECT_EQ(StripedFile::Create("ILIST", 0)->OpenStripes(), 1);
}

TEST(StripedFile, AStripeThatCannotBeMadeLeavesTheFileAsItWas) {
  ScopedTempPath temp;
  auto file = StripedFile::Create("ILIST", kUnit + 10);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt(0, Pattern(0, kUnit + 10).data(), kUnit + 10));
  const std::string saved = SWGlobalSettings().TempPath();
  // The setting is global. With a folder that does not exist, growing from two units to four fails
  // because the added stripes cannot be created, while the stripes already open stay usable.
  SWGlobalSettings().SetTempPath("/nonexistent/folder/for/striped/files");
  EXPECT_FALSE(file->SetSize(4 * kUnit));
  EXPECT_EQ(StripedFile::Create("ILIST", kUnit), nullptr);
  // Restored before the last Create, so that its failure comes from the negative size and not from
  // the folder.
  SWGlobalSettings().SetTempPath(saved);
  EXPECT_EQ(file->Size(), kUnit + 10);
  std::vector<std::uint8_t> kept(static_cast<std::size_t>(kUnit + 10));
  ASSERT_TRUE(file->ReadAt(0, kept.data(), kUnit + 10));
  EXPECT_EQ(kept, Pattern(0, kUnit + 10));
  EXPECT_EQ(StripedFile::Create("ILIST", -1), nullptr);
}

}  // namespace
}  // namespace sw::image_store
