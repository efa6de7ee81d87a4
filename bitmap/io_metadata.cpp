/*
 * Implements the editing, searching and serialising of the metadata containers. Lookups by index
 * or key answer an empty value, a fallback or null when nothing matches, so callers need not test
 * first. Payloads passed in as spans are copied into the containers, while the spans, references
 * and pointers handed out view the stored elements and last only until the list changes. The IPTC
 * list also converts to and from its byte stream and tracks whether it was edited since it was
 * loaded or cleared.
 */
#include "bitmap/io_metadata.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace sw {

TIODateTime TIODateTime::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, hence the two offsets.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// ---- TSWMarkerList

std::uint8_t TSWMarkerList::MarkerType(int index) const {
  return Valid(index) ? fMarkers[index].Type : 0;
}

std::span<const std::uint8_t> TSWMarkerList::MarkerData(int index) const {
  if (!Valid(index)) return {};
  return fMarkers[index].Data;
}

int TSWMarkerList::AddMarker(std::uint8_t type, std::span<const std::uint8_t> data) {
  return InsertMarker(Count(), type, data);
}

// The payload limit is tested before anything changes, so -1 means the list is untouched. An index
// out of range is clamped: below 0 inserts at the front, beyond the end appends.
int TSWMarkerList::InsertMarker(int index, std::uint8_t type, std::span<const std::uint8_t> data) {
  if (data.size() > kMaxDataLength) return -1;
  index = std::clamp(index, 0, Count());
  // The bytes are copied into the new marker before the vector shifts or reallocates, so data may
  // view a marker of this same list.
  fMarkers.insert(fMarkers.begin() + index, TSWMarker{type, {data.begin(), data.end()}});
  return index;
}

bool TSWMarkerList::SetMarker(int index, std::uint8_t type, std::span<const std::uint8_t> data) {
  if (!Valid(index) || data.size() > kMaxDataLength) return false;
  fMarkers[index] = TSWMarker{type, {data.begin(), data.end()}};
  return true;
}

void TSWMarkerList::DeleteMarker(int index) {
  if (Valid(index)) fMarkers.erase(fMarkers.begin() + index);
}

int TSWMarkerList::IndexOf(std::uint8_t type, int from) const {
  for (int i = std::max(from, 0); i < Count(); ++i)
    if (fMarkers[i].Type == type) return i;
  return -1;
}

void TSWMarkerList::ClearExcept(std::uint8_t keepType) {
  std::erase_if(fMarkers, [keepType](const TSWMarker& m) { return m.Type != keepType; });
}

// ---- TIOIPTCList

namespace {
constexpr std::uint8_t kIPTCTagMarker = 0x1C;
// The largest length that fits the two-byte form, because the top bit of that field announces the
// extended form.
constexpr std::size_t kIPTCShortLimit = 0x7FFF;
}  // namespace

const TIOIPTCItem& TIOIPTCList::Item(int index) const {
  // Static, so that the reference returned for a bad index stays valid after the call.
  static const TIOIPTCItem kNone;
  return index >= 0 && index < Count() ? fItems[index] : kNone;
}

std::string TIOIPTCList::StringItem(int index) const {
  const TIOByteBlock& data = Item(index).Data;
  return {data.begin(), data.end()};
}

int TIOIPTCList::IndexOf(std::uint8_t recnum, std::uint8_t dataset, int from) const {
  for (int i = std::max(from, 0); i < Count(); ++i)
    if (fItems[i].Recnum == recnum && fItems[i].Dataset == dataset) return i;
  return -1;
}

int TIOIPTCList::AddItem(std::uint8_t recnum, std::uint8_t dataset,
                         std::span<const std::uint8_t> data) {
  fItems.push_back({recnum, dataset, {data.begin(), data.end()}});
  UserChanged = true;
  return Count() - 1;
}

int TIOIPTCList::AddStringItem(std::uint8_t recnum, std::uint8_t dataset, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return AddItem(recnum, dataset, {bytes, text.size()});
}

void TIOIPTCList::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  fItems.erase(fItems.begin() + index);
  UserChanged = true;
}

void TIOIPTCList::Clear() {
  fItems.clear();
  UserChanged = false;
}

// Replaces the list even when the parse fails early. For 1C 02 05 00 03 61 62 63 the header moves
// pos to 5, the length is 3, and the item 2:5 takes the last three bytes, ending at 8.
bool TIOIPTCList::LoadFromBuffer(std::span<const std::uint8_t> buffer) {
  fItems.clear();
  UserChanged = false;
  std::size_t pos = 0;
  while (pos < buffer.size()) {
    // Photoshop pads resource blocks with zero bytes.
    if (buffer[pos] == 0) {
      ++pos;
      continue;
    }
    // Five bytes are the tag marker, record, data set and two length bytes; with fewer left, the
    // reads below would pass the end.
    if (buffer[pos] != kIPTCTagMarker || buffer.size() - pos < 5) return false;
    const std::uint8_t recnum = buffer[pos + 1];
    const std::uint8_t dataset = buffer[pos + 2];
    std::uint64_t length = (std::uint64_t(buffer[pos + 3]) << 8) | buffer[pos + 4];
    pos += 5;
    if (length & 0x8000) {
      // Extended data set: the low 15 bits count the big-endian length bytes that follow.
      const std::size_t lengthBytes = length & 0x7FFF;
      // Four length bytes at most keep the value within 32 bits.
      if (lengthBytes == 0 || lengthBytes > 4 || buffer.size() - pos < lengthBytes) return false;
      length = 0;
      for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | buffer[pos + i];
      pos += lengthBytes;
    }
    // Compares with what is left rather than adding length to pos, which could wrap where size_t
    // has 32 bits. pos never exceeds the buffer size here, so the subtraction cannot wrap.
    if (length > buffer.size() - pos) return false;
    const std::span<const std::uint8_t> data = buffer.subspan(pos, length);
    fItems.push_back({recnum, dataset, {data.begin(), data.end()}});
    pos += length;
  }
  return true;
}

// Writes the items in list order without padding and leaves UserChanged as it is.
TIOByteBlock TIOIPTCList::SaveToBuffer() const {
  TIOByteBlock out;
  for (const TIOIPTCItem& item : fItems) {
    out.insert(out.end(), {kIPTCTagMarker, item.Recnum, item.Dataset});
    const std::size_t n = item.Data.size();
    if (n <= kIPTCShortLimit) {
      out.insert(out.end(), {std::uint8_t(n >> 8), std::uint8_t(n)});
    } else {
      // 0x80 0x04 says that four length bytes follow. An item of 40000 bytes (0x9C40) gets 80 04
      // 00 00 9C 40.
      out.insert(out.end(), {0x80, 0x04, std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                             std::uint8_t(n >> 8), std::uint8_t(n)});
    }
    out.insert(out.end(), item.Data.begin(), item.Data.end());
  }
  return out;
}

// ---- TIOICCProfile

bool TIOICCProfile::IsValid() const {
  constexpr std::size_t kHeaderSize = 128;
  constexpr std::size_t kSignatureOffset = 36;
  // The size test must come first, as it keeps memcmp from reading beyond a short block.
  return Raw.size() >= kHeaderSize && std::memcmp(Raw.data() + kSignatureOffset, "acsp", 4) == 0;
}

// ---- TIODictionary

std::string TIODictionary::Get(std::string_view key, std::string_view fallback) const {
  auto it = fValues.find(key);
  return it != fValues.end() ? it->second : std::string(fallback);
}

void TIODictionary::Set(std::string_view key, std::string_view value) {
  // The map's transparent comparator lets find take the string_view directly; a key string is
  // built only when a new entry is added.
  auto it = fValues.find(key);
  if (it != fValues.end())
    it->second = value;
  else
    fValues.emplace(key, value);
}

void TIODictionary::Remove(std::string_view key) {
  auto it = fValues.find(key);
  if (it != fValues.end()) fValues.erase(it);
}

// ---- TIODicomTags

int TIODicomTags::Add(TIODicomTag tag) {
  fTags.push_back(std::move(tag));
  return Count() - 1;
}

// Scans in insertion order, so the earliest of duplicate tags wins. The pointer goes stale once
// Add reallocates the vector or Clear empties it.
const TIODicomTag* TIODicomTags::Find(std::uint16_t group, std::uint16_t element) const {
  for (const TIODicomTag& tag : fTags)
    if (tag.Group == group && tag.Element == element) return &tag;
  return nullptr;
}

}  // namespace sw
