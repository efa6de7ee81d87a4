// The multi-page container: a table of page offsets before PCX pages. Reading picks one page;
// writing rebuilds the whole file in memory with one page inserted.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "codecs/pcx/pcx_codec.h"
#include "codecs/pcx/pcx_format.h"
#include "imageio/safe_file_writer.h"
#include "imageio/stream_window.h"

namespace sw {

namespace {

using namespace pcx;

// The page offsets of the table at the stream's position, or nothing when the stream is not a
// multi-page file: the magic, up to 1024 offsets ended by 0, each after the table and inside
// the stream.
std::optional<std::vector<std::int64_t>> ReadPageTable(TStream& stream, std::string* why) {
  // Offsets in the table count from here, not from the start of the stream, so size is also
  // measured from here.
  const std::int64_t start = stream.Position();
  const std::int64_t size = stream.Size() - start;
  const auto fail = [&](const char* reason) {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  const std::int64_t tableBytes =
      std::min<std::int64_t>(std::int64_t{4} * (kDCXMaxPages + 1), size);
  // A position past the end makes size negative; the max keeps that from becoming a huge
  // allocation, and the test for 8 bytes, magic plus terminator, then rejects it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(tableBytes, 0)));
  if (tableBytes < 8 || stream.Read(bytes.data(), tableBytes) != tableBytes ||
      GetU32(bytes.data()) != kDCXMagic)
    return fail("not a multi-page PCX file");
  std::vector<std::int64_t> offsets;
  std::size_t at = 4;
  for (; at + 4 <= bytes.size() && offsets.size() < kDCXMaxPages; at += 4) {
    const std::uint32_t offset = GetU32(&bytes[at]);
    if (offset == 0) break;
    offsets.push_back(offset);
  }
  // The magic, the offsets and the closing 0: two pages give 4 + 4 * 3 = 16, the lowest offset a
  // page may have.
  const std::int64_t tableEnd = 4 + 4 * (static_cast<std::int64_t>(offsets.size()) + 1);
  for (const std::int64_t offset : offsets) {
    if (offset >= size) return fail("a page starts past the end of the file");
    if (offset < tableEnd) return fail("a page starts inside the page table");
  }
  return offsets;
}

// A page ends where the next page after it starts, or at the end of the file.
std::int64_t PageLength(const std::vector<std::int64_t>& offsets, std::size_t page,
                        std::int64_t size) {
  // Pages need not lie in table order, so all offsets are searched. With offsets 100, 300, 200 and
  // size 400, page 0 ends at 200 and page 1 at 400.
  std::int64_t end = size;
  for (const std::int64_t o : offsets)
    if (o > offsets[page] && o < end) end = o;
  return end - offsets[page];
}

void ReadPage(TStream& stream, TSWBitmap& bitmap, TIOParams& params, bool paramsOnly,
              TProgressRec& progress) {
  const std::int64_t start = stream.Position();
  std::string why;
  const auto offsets = ReadPageTable(stream, &why);
  // A valid table without pages is an error for reading, while InsertPage accepts it and adds the
  // first page.
  if (!offsets || offsets->empty()) {
    FailWith(progress, iosInvalid,
             "DCX: " + (offsets ? std::string("the file holds no page") : why));
    return;
  }
  const int count = static_cast<int>(offsets->size());
  const int index = params.ImageIndex();
  // Set before the index is checked, so the caller learns the page count even when the index is
  // out of range.
  params.SetImageCount(count);
  if (index < 0 || index >= count) {
    FailWith(
        progress, iosInvalid,
        "DCX: page " + std::to_string(index) + " asked for, the file has " + std::to_string(count));
    return;
  }
  const auto page = static_cast<std::size_t>(index);
  const std::int64_t length = PageLength(*offsets, page, stream.Size() - start);
  // The window confines the PCX reader to the bytes of this page; the table offset is turned into
  // a stream position by adding start.
  TStreamWindow window(stream, start + (*offsets)[page], length);
  PCXReadStream(window, bitmap, params, paramsOnly, progress, length);
  // The page reader was given the same params, so count and index are set again to describe the
  // whole file.
  params.SetImageCount(count);
  params.SetImageIndex(index);
}

// Builds the new file completely in memory and replaces the stream's content only at the end, so a
// failure before that leaves the old content in place. The container must begin at position 0.
// Errors are reported through progress; the callers here ignore the returned bool.
bool InsertPage(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  std::vector<std::int64_t> offsets;
  // An empty stream is a new file without pages, for which index 0 is the only valid one.
  if (size > 0) {
    std::string why;
    auto table = ReadPageTable(stream, &why);
    if (!table) return FailWith(progress, iosInvalid, "DCX: cannot insert a page: " + why);
    offsets = std::move(*table);
  }
  const auto count = static_cast<int>(offsets.size());
  const int index = params.ImageIndex();
  // An index equal to count is allowed and appends the page.
  if (index < 0 || index > count)
    return FailWith(progress, iosInvalid,
                    "DCX: cannot insert page " + std::to_string(index) + " into a file of " +
                        std::to_string(count));
  if (count >= kDCXMaxPages)
    return FailWith(progress, iosOverLimit, "DCX: a file holds at most 1024 pages");

  TMemoryStream page;
  PCXWriteStream(page, bitmap, params, progress);
  if (IsAborting(progress)) return false;

  // Room for the magic, count + 1 offsets and the closing 0. An old file with 2 pages gives 4 + 4
  // * 4 = 20 bytes.
  const std::size_t tableBytes = 4 + 4 * static_cast<std::size_t>(count + 2);
  TMemoryStream out;
  std::vector<std::uint8_t> table(tableBytes, 0);
  // Writes zeros to reserve the space, so that out.Position() gives final page offsets. The filled
  // table overwrites them after the pages.
  if (!CheckedWrite(out, progress, table.data(), static_cast<std::int64_t>(table.size())))
    return false;
  PutU32(table.data(), kDCXMagic);
  std::vector<std::uint8_t> copy;
  // Runs one step past the old pages so that an appended page gets its turn. With 2 old pages and
  // index 1 the order is old 0, new, old 1.
  for (int i = 0; i <= count; ++i) {
    const std::size_t slot = static_cast<std::size_t>(i);
    if (i == index) {
      PutU32(&table[4 + 4 * slot], static_cast<std::uint32_t>(out.Position()));
      if (!CheckedWrite(out, progress, page.Memory(), page.Size())) return false;
    }
    if (i == count) break;
    const std::size_t old = static_cast<std::size_t>(i);
    const std::int64_t length = PageLength(offsets, old, size);
    copy.resize(static_cast<std::size_t>(length));
    stream.SetPosition(offsets[old]);
    if (stream.Read(copy.data(), length) != length)
      return FailWith(progress, iosIOError, "DCX: cannot read page " + std::to_string(i));
    // Old pages from index on move up one slot, since the new page takes theirs.
    const std::size_t moved = slot + (i >= index ? 1 : 0);
    PutU32(&table[4 + 4 * moved], static_cast<std::uint32_t>(out.Position()));
    if (!CheckedWrite(out, progress, copy.data(), length)) return false;
  }
  // Table entries have 32 bits. The casts above may already have wrapped by now, but this check
  // refuses the file before anything reaches the stream.
  if (out.Size() > std::int64_t{0xFFFFFFFF})
    return FailWith(progress, iosOverLimit, "DCX: the file would exceed 4 GiB");
  out.SetPosition(0);
  if (!CheckedWrite(out, progress, table.data(), static_cast<std::int64_t>(table.size())))
    return false;
  // The old content is dropped here; its pages are already copied into out.
  stream.SetSize(0);
  stream.SetPosition(0);
  if (!CheckedWrite(stream, progress, out.Memory(), out.Size())) return false;
  params.SetImageCount(count + 1);
  return true;
}

template <typename F>
void Guarded(TProgressRec& progress, F&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    FailWith(progress, iosOutOfMemory, "DCX: not enough memory");
  } catch (const std::exception& e) {
    FailWith(progress, iosIOError, std::string("DCX: ") + e.what());
  }
}

}  // namespace

void DCXReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress) {
  Guarded(Progress, [&] { ReadPage(Stream, Bitmap, IOParams, ParamsOnly, Progress); });
}

void DCXInsertPage(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                   TProgressRec& Progress) {
  Guarded(Progress, [&] { InsertPage(Stream, Bitmap, IOParams, Progress); });
}

bool DCXInsertPageIntoFile(const std::string& FileName, TSWBitmap& Bitmap, TIOParams& IOParams,
                           TProgressRec& Progress) {
  Guarded(Progress, [&] {
    TMemoryStream data;
    std::error_code ec;
    // When the file does not exist, data stays empty and InsertPage creates a container with one
    // page.
    if (std::filesystem::exists(FileName, ec)) data.LoadFromFile(FileName);
    InsertPage(data, Bitmap, IOParams, Progress);
    // InsertPage reports failure through the abort flag; returning here means the writer is never
    // opened and the file on disk is not touched.
    if (IsAborting(Progress)) return;
    TSafeFileWriter file(FileName);
    if (!CheckedWrite(file.Stream(), Progress, data.Memory(), data.Size())) {
      file.Discard();
      return;
    }
    if (!file.Commit()) FailWith(Progress, iosIOError, "DCX: " + file.ErrorText());
  });
  return !IsAborting(Progress);
}

int DCXCountPages(TStream& Stream) {
  try {
    // Counting puts the position back, so the stream can be read from the same place afterwards.
    const std::int64_t pos = Stream.Position();
    const auto offsets = ReadPageTable(Stream, nullptr);
    Stream.SetPosition(pos);
    // The result 0 stands both for a stream that is not a multi-page file and for a table without
    // pages.
    return offsets ? static_cast<int>(offsets->size()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace sw
