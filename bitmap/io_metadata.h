#pragma once
// Metadata containers owned by TIOParams. All of them are values: copying one copies its content,
// and Clear() empties it. Their meaning is the business of the codecs that fill them.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sw {

using TIOByteBlock = std::vector<std::uint8_t>;
using TIOStringList = std::vector<std::string>;

// A calendar date and local time, as file formats stamp them.
struct TIODateTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  static TIODateTime Now();
  friend bool operator==(const TIODateTime&, const TIODateTime&) = default;
};

// One JPEG marker as stored in a file: its type byte (0xE0..0xEF for APP0..APP15, 0xFE for COM)
// and its payload without the marker and length bytes.
struct TSWMarker {
  std::uint8_t Type = 0;
  TIOByteBlock Data;
  friend bool operator==(const TSWMarker&, const TSWMarker&) = default;
};

// The markers of a JPEG file in file order. Getters given an index outside the list answer 0 or
// an empty block.
class TSWMarkerList {
 public:
  static constexpr std::size_t kMaxDataLength = 65535;
  static constexpr std::uint8_t kAPP2 = 0xE2;  // carries ICC colour profiles

  int Count() const { return static_cast<int>(fMarkers.size()); }
  bool Empty() const { return fMarkers.empty(); }
  std::uint8_t MarkerType(int index) const;
  std::span<const std::uint8_t> MarkerData(int index) const;
  int MarkerLength(int index) const { return static_cast<int>(MarkerData(index).size()); }

  // Add and insert answer the new index, or -1 when the payload exceeds kMaxDataLength.
  int AddMarker(std::uint8_t type, std::span<const std::uint8_t> data);
  int InsertMarker(int index, std::uint8_t type, std::span<const std::uint8_t> data);
  bool SetMarker(int index, std::uint8_t type, std::span<const std::uint8_t> data);
  void DeleteMarker(int index);
  // The first marker of the type at or after from, or -1.
  int IndexOf(std::uint8_t type, int from = 0) const;
  void Clear() { fMarkers.clear(); }
  // Removes every marker whose type is not keepType.
  void ClearExcept(std::uint8_t keepType);

  friend bool operator==(const TSWMarkerList&, const TSWMarkerList&) = default;

 private:
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  std::vector<TSWMarker> fMarkers;
};

// One IPTC-IIM data set: record number, data set number and its bytes.
struct TIOIPTCItem {
  std::uint8_t Recnum = 0;
  std::uint8_t Dataset = 0;
  TIOByteBlock Data;
  friend bool operator==(const TIOIPTCItem&, const TIOIPTCItem&) = default;
};

// The IPTC records of an image. UserChanged tells the writers that the list no longer matches
// the block read from the file: the editing operations set it, Clear and LoadFromBuffer reset it.
class TIOIPTCList {
 public:
  int Count() const { return static_cast<int>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  // Index outside the list: an empty item.
  const TIOIPTCItem& Item(int index) const;
  std::string StringItem(int index) const;
  int IndexOf(std::uint8_t recnum, std::uint8_t dataset, int from = 0) const;

  int AddItem(std::uint8_t recnum, std::uint8_t dataset, std::span<const std::uint8_t> data);
  int AddStringItem(std::uint8_t recnum, std::uint8_t dataset, std::string_view text);
  void DeleteItem(int index);
  void Clear();

  // The IIM stream form: per item 0x1C, record, data set, a 16-bit big-endian length (or, with
  // its top bit set, the count of following length bytes), the data. Load stops cleanly at the
  // first malformed item and answers false; the items before it are kept.
  bool LoadFromBuffer(std::span<const std::uint8_t> buffer);
  TIOByteBlock SaveToBuffer() const;

  bool UserChanged = false;

  friend bool operator==(const TIOIPTCList&, const TIOIPTCList&) = default;

 private:
  std::vector<TIOIPTCItem> fItems;
};

// An ICC colour profile as raw bytes. IsApplied records that a colour transform already used it.
class TIOICCProfile {
 public:
  // A profile has at least its 128-byte header with the "acsp" signature at byte 36.
  bool IsValid() const;
  bool Empty() const { return Raw.empty(); }
  void Clear() {
    Raw.clear();
    IsApplied = false;
  }
  void LoadFromBuffer(std::span<const std::uint8_t> data) {
    Raw.assign(data.begin(), data.end());
    IsApplied = false;
  }

  TIOByteBlock Raw;
  bool IsApplied = false;

  friend bool operator==(const TIOICCProfile&, const TIOICCProfile&) = default;
};

// A free-form key/value store that readers fill with what has no field of its own.
class TIODictionary {
 public:
  int Count() const { return static_cast<int>(fValues.size()); }
  bool Empty() const { return fValues.empty(); }
  bool Contains(std::string_view key) const { return fValues.find(key) != fValues.end(); }
  std::string Get(std::string_view key, std::string_view fallback = {}) const;
  void Set(std::string_view key, std::string_view value);
  void Remove(std::string_view key);
  void Clear() { fValues.clear(); }
  const std::map<std::string, std::string, std::less<>>& Items() const { return fValues; }

  friend bool operator==(const TIODictionary&, const TIODictionary&) = default;

 private:
  std::map<std::string, std::string, std::less<>> fValues;
};

// One DICOM data element: tag group and element, value representation and value bytes.
struct TIODicomTag {
  std::uint16_t Group = 0;
  std::uint16_t Element = 0;
  std::string VR;
  TIOByteBlock Data;
  friend bool operator==(const TIODicomTag&, const TIODicomTag&) = default;
};

class TIODicomTags {
 public:
  int Count() const { return static_cast<int>(fTags.size()); }
  bool Empty() const { return fTags.empty(); }
  int Add(TIODicomTag tag);
  // The first element with this tag, or null.
  const TIODicomTag* Find(std::uint16_t group, std::uint16_t element) const;
  const std::vector<TIODicomTag>& Tags() const { return fTags; }
  void Clear() { fTags.clear(); }

  friend bool operator==(const TIODicomTags&, const TIODicomTags&) = default;

 private:
  std::vector<TIODicomTag> fTags;
};

}  // namespace sw
