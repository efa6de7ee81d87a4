/*
 * Reads and builds the metadata payloads of JPEG markers and scans raw streams for image starts
 * and scan headers. The stream functions work on bytes directly, without a JPEG library, and put
 * the position where the caller expects it. The others turn payloads into profiles, IPTC records
 * or XMP text and back; both IPTC directions go through ParseResources, and PutResource writes
 * what it parsed. SortMarkersForWriting relies on IsICCChunk having checked the length before it
 * looks at chunk numbers.
 */
#include "codecs/jpeg/jpeg_markers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imageio/exif.h"

namespace sw::jpeg {

namespace {

constexpr char kICCHeader[] = "ICC_PROFILE";  // with its zero: 12 bytes
constexpr std::size_t kICCHeaderSize = 14;    // and the chunk number and count
constexpr char kXMPHeader[] = "http://ns.adobe.com/xap/1.0/";
constexpr std::size_t kXMPHeaderSize = sizeof kXMPHeader;  // with the zero
constexpr char kPhotoshopHeader[] = "Photoshop 3.0";
constexpr std::size_t kPhotoshopHeaderSize = sizeof kPhotoshopHeader;
constexpr std::uint16_t kIPTCResource = 0x0404;

// The size test comes first so that a short payload is never read past its end. Callers count the
// prefix's terminating zero in size, so that zero has to match too.
bool StartsWith(std::span<const std::uint8_t> data, const char* prefix, std::size_t size) {
  return data.size() >= size && std::memcmp(data.data(), prefix, size) == 0;
}

// Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
// otherwise reach the sign bit of an int.
std::uint32_t BE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBE16(TIOByteBlock& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutBE32(TIOByteBlock& out, std::uint32_t v) {
  PutBE16(out, v >> 16);
  PutBE16(out, v & 0xFFFF);
}

// One image resource of a Photoshop block.
struct TResource {
  std::uint16_t Id = 0;
  // Both spans point into the parsed payload, so a resource must not outlive it.
  std::span<const std::uint8_t> Name;  // the padded Pascal string as stored
  std::span<const std::uint8_t> Data;
};

// The resources of a Photoshop APP13 payload, up to the first one that does not fit.
std::vector<TResource> ParseResources(std::span<const std::uint8_t> payload) {
  std::vector<TResource> out;
  if (!StartsWith(payload, kPhotoshopHeader, kPhotoshopHeaderSize)) return out;
  std::size_t pos = kPhotoshopHeaderSize;
  // The smallest resource takes 12 bytes: signature, id, an empty name padded to two bytes, and
  // the data size.
  while (pos + 4 + 2 + 2 + 4 <= payload.size()) {
    if (std::memcmp(payload.data() + pos, "8BIM", 4) != 0) break;
    TResource r;
    r.Id = static_cast<std::uint16_t>(payload[pos + 4] << 8 | payload[pos + 5]);
    const std::size_t nameAt = pos + 6;
    // The length byte and the text together are padded to an even size: a length of 0 takes 2
    // bytes, a length of 4 takes 6.
    std::size_t nameSize = 1 + std::size_t{payload[nameAt]};
    nameSize += nameSize & 1;
    if (nameAt + nameSize + 4 > payload.size()) break;
    r.Name = payload.subspan(nameAt, nameSize);
    const std::size_t sizeAt = nameAt + nameSize;
    const std::uint64_t dataSize = BE32(payload.data() + sizeAt);
    const std::size_t dataAt = sizeAt + 4;
    // The check above keeps dataAt within the payload, so the subtraction cannot wrap, and a huge
    // stored size is caught without adding it to an offset.
    if (dataSize > payload.size() - dataAt) break;
    r.Data = payload.subspan(dataAt, static_cast<std::size_t>(dataSize));
    out.push_back(r);
    // Odd data are followed by a pad byte that the size does not count: 5 bytes advance by 6. If
    // that pad is absent at the very end, pos passes the end and the loop stops.
    pos = dataAt + static_cast<std::size_t>(dataSize + (dataSize & 1));
  }
  return out;
}

// A name is written as given, so it must already be a padded Pascal string; an empty span becomes
// the two zeros of an empty name. The size field leaves out the pad byte after odd data.
void PutResource(TIOByteBlock& out, std::uint16_t id, std::span<const std::uint8_t> name,
                 std::span<const std::uint8_t> data) {
  out.insert(out.end(), {'8', 'B', 'I', 'M'});
  PutBE16(out, id);
  if (name.empty()) {
    out.insert(out.end(), {0, 0});
  } else {
    out.insert(out.end(), name.begin(), name.end());
  }
  PutBE32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
}

}  // namespace

bool FindStartOfImage(TStream& stream) {
  const std::int64_t start = stream.Position();
  // Two bytes more than the range, so that the last offset, 149, can still be tested for all three
  // bytes.
  std::uint8_t buffer[kSOISearchRange + 2];
  std::int64_t got = 0;
  // A read may deliver less than asked for, so reading goes on until the buffer is full or the
  // stream gives no more.
  while (got < static_cast<std::int64_t>(sizeof buffer)) {
    const std::int64_t n =
        stream.Read(buffer + got, static_cast<std::int64_t>(sizeof buffer) - got);
    if (n <= 0) break;
    got += n;
  }
  for (std::int64_t i = 0; i + 2 < got && i < kSOISearchRange; ++i) {
    if (buffer[i] == 0xFF && buffer[i + 1] == 0xD8 && buffer[i + 2] == 0xFF) {
      stream.SetPosition(start + i);
      return true;
    }
  }
  stream.SetPosition(start);
  return false;
}

namespace {

// Bytes of a stream one at a time through a buffer.
class TByteReader {
 public:
  explicit TByteReader(TStream& stream) : fStream(stream) {}
  // -1 at the end.
  int Next() {
    if (fAt == fCount) {
      fCount = fStream.Read(fBuffer.data(), static_cast<std::int64_t>(fBuffer.size()));
      fAt = 0;
      if (fCount <= 0) {
        // A failed read may have returned a negative count; zero keeps the buffer arithmetic in
        // Skip valid.
        fCount = 0;
        return -1;
      }
    }
    return fBuffer[static_cast<std::size_t>(fAt++)];
  }
  // Skips count bytes; false when the stream ends first.
  bool Skip(std::int64_t count) {
    const std::int64_t buffered = fCount - fAt;
    if (count <= buffered) {
      fAt += count;
      return true;
    }
    // The stream already stands past the buffered bytes, so only the remainder is added: with 100
    // bytes buffered, skipping 300 seeks 200 ahead. Emptying the buffer makes the next read start
    // at the target.
    const std::int64_t target = fStream.Position() + (count - buffered);
    fAt = fCount = 0;
    return fStream.Seek(target, soBeginning) == target;
  }

 private:
  TStream& fStream;
  std::array<std::uint8_t, 65536> fBuffer{};
  std::int64_t fAt = 0;
  std::int64_t fCount = 0;
};

bool IsStandaloneMarker(int m) {
  return m == 0x01 || (m >= 0xD0 && m <= 0xD8);  // TEM, RSTn, SOI
}

}  // namespace

int CountScans(TStream& stream, std::int64_t position, int stopAfter) {
  const std::int64_t saved = stream.Position();
  stream.SetPosition(position);
  TByteReader in(stream);
  int scans = 0;
  int b = in.Next();
  // Counting ends at stopAfter + 1, which is enough to tell the caller that the limit was passed
  // without walking the rest of a long file.
  while (b >= 0 && scans <= stopAfter) {
    if (b != 0xFF) {
      b = in.Next();
      continue;
    }
    int m = in.Next();
    while (m == 0xFF) m = in.Next();           // fill bytes
    if (m < 0 || m == 0xD9) break;             // the end of the data, or of the image
    if (m == 0x00 || IsStandaloneMarker(m)) {  // stuffing in entropy-coded data, or no length
      b = in.Next();
      continue;
    }
    const int hi = in.Next(), lo = in.Next();
    if (hi < 0 || lo < 0) break;
    if (m == 0xDA) ++scans;
    // The segment's payload is skipped whole, so that bytes inside it are not taken for
    // markers; the entropy-coded data after a scan header are walked byte by byte.
    if (!in.Skip((hi << 8 | lo) - 2)) break;
    b = in.Next();
  }
  stream.SetPosition(saved);
  return scans;
}

bool IsICCChunk(std::span<const std::uint8_t> payload) {
  // At least 14 bytes are required, so callers may read the chunk number at 12 and the count at
  // 13.
  return payload.size() > kICCHeaderSize - 1 && StartsWith(payload, kICCHeader, sizeof kICCHeader);
}

bool AssembleICCProfile(const TSWMarkerList& list, TIOICCProfile& profile) {
  std::vector<std::span<const std::uint8_t>> chunks;
  int count = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const std::span<const std::uint8_t> data = list.MarkerData(i);
    if (list.MarkerType(i) != kAPP2 || !IsICCChunk(data) || data.size() < kICCHeaderSize) continue;
    const int number = data[12];
    const int total = data[13];
    // The first chunk with a nonzero count decides how many are expected; chunks that disagree
    // with it, or whose number is out of range, are passed over.
    if (count == 0) {
      if (total == 0) continue;
      count = total;
      chunks.assign(static_cast<std::size_t>(count), {});
    }
    if (total != count || number < 1 || number > count) continue;
    auto& slot = chunks[static_cast<std::size_t>(number - 1)];
    // A null pointer marks a chunk not yet seen. The test is on the pointer, not the size, because
    // a chunk may carry no profile bytes and still be present.
    if (slot.data() != nullptr) return false;  // the same chunk twice: which one is right?
    slot = data.subspan(kICCHeaderSize);
  }
  if (count == 0) return false;
  TIOByteBlock raw;
  for (const auto& chunk : chunks) {
    if (chunk.data() == nullptr) return false;
    raw.insert(raw.end(), chunk.begin(), chunk.end());
  }
  profile.LoadFromBuffer(raw);
  return true;
}

void SetICCProfileMarkers(TSWMarkerList& list, const TIOICCProfile& profile) {
  // Runs backwards so that a deletion does not shift the indices still to be visited.
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list.MarkerType(i) == kAPP2) list.DeleteMarker(i);
  const std::size_t size = profile.Raw.size();
  // Rounds up: 70000 bytes make three chunks of 32000, 32000 and 6000. The count has to fit in one
  // byte, and an empty profile leaves the list with no APP2 marker.
  const std::size_t count = (size + kICCChunkSize - 1) / kICCChunkSize;
  if (count == 0 || count > 255) return;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t from = n * kICCChunkSize;
    const std::size_t length = std::min(kICCChunkSize, size - from);
    TIOByteBlock payload(kICCHeader, kICCHeader + sizeof kICCHeader);
    payload.push_back(static_cast<std::uint8_t>(n + 1));
    payload.push_back(static_cast<std::uint8_t>(count));
    payload.insert(payload.end(), profile.Raw.begin() + static_cast<std::ptrdiff_t>(from),
                   profile.Raw.begin() + static_cast<std::ptrdiff_t>(from + length));
    list.AddMarker(kAPP2, payload);
  }
}

void SortMarkersForWriting(TSWMarkerList& list) {
  // Works on copies, because the list is cleared and refilled at the end.
  std::vector<TSWMarker> markers;
  markers.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    const auto data = list.MarkerData(i);
    markers.push_back({list.MarkerType(i), TIOByteBlock(data.begin(), data.end())});
  }
  std::stable_sort(markers.begin(), markers.end(),
                   [](const TSWMarker& a, const TSWMarker& b) { return a.Type < b.Type; });

  // ICC chunks among themselves by number, in the places the chunks occupy.
  std::vector<std::size_t> iccAt;
  for (std::size_t i = 0; i < markers.size(); ++i)
    if (markers[i].Type == kAPP2 && IsICCChunk(markers[i].Data)) iccAt.push_back(i);
  std::vector<TSWMarker> icc;
  for (std::size_t i : iccAt) icc.push_back(std::move(markers[i]));
  std::stable_sort(icc.begin(), icc.end(),
                   [](const TSWMarker& a, const TSWMarker& b) { return a.Data[12] < b.Data[12]; });
  // Other APP2 markers keep their places: if positions 4 and 6 hold chunks 2 and 1, position 4
  // receives chunk 1 and position 6 chunk 2.
  for (std::size_t k = 0; k < iccAt.size(); ++k) markers[iccAt[k]] = std::move(icc[k]);

  // The EXIF block first among the APP1 markers, where readers look for it.
  const auto firstApp1 = std::find_if(markers.begin(), markers.end(),
                                      [](const TSWMarker& m) { return m.Type == kAPP1; });
  const auto exif = std::find_if(markers.begin(), markers.end(), [](const TSWMarker& m) {
    return m.Type == kAPP1 && IsEXIFAPP1(m.Data);
  });
  // The rotation moves only the EXIF block forward and shifts the markers it passes by one, so
  // their order among themselves stays.
  if (exif != markers.end() && exif != firstApp1) std::rotate(firstApp1, exif, exif + 1);

  list.Clear();
  for (const TSWMarker& m : markers) list.AddMarker(m.Type, m.Data);
}

bool IsXMPAPP1(std::span<const std::uint8_t> payload) {
  return StartsWith(payload, kXMPHeader, kXMPHeaderSize);
}

std::string XMPFromAPP1(std::span<const std::uint8_t> payload) {
  // An empty answer means either a payload of another kind or an XMP block with no packet;
  // IsXMPAPP1 tells them apart.
  if (!IsXMPAPP1(payload)) return {};
  const auto body = payload.subspan(kXMPHeaderSize);
  return std::string(body.begin(), body.end());
}

TIOByteBlock XMPToAPP1(std::string_view packet) {
  TIOByteBlock out(kXMPHeaderSize + packet.size());
  std::memcpy(out.data(), kXMPHeader, kXMPHeaderSize);
  std::copy(packet.begin(), packet.end(), out.begin() + kXMPHeaderSize);
  return out;
}

bool LoadIPTCFromAPP13(std::span<const std::uint8_t> payload, TIOIPTCList& iptc) {
  for (const TResource& r : ParseResources(payload)) {
    // The first matching resource decides; true says that it was found, even when its data are
    // empty.
    if (r.Id != kIPTCResource) continue;
    iptc.LoadFromBuffer(r.Data);
    return true;
  }
  return false;
}

TIOByteBlock IPTCToAPP13(std::span<const std::uint8_t> existing, const TIOByteBlock& iim) {
  TIOByteBlock out(kPhotoshopHeader, kPhotoshopHeader + kPhotoshopHeaderSize);
  bool placed = false;
  for (const TResource& r : ParseResources(existing)) {
    if (r.Id == kIPTCResource) {
      // The new records take the place and the name of the first IPTC resource, and further ones
      // are dropped, so the result holds exactly one.
      if (!placed) PutResource(out, kIPTCResource, r.Name, iim);
      placed = true;
    } else {
      PutResource(out, r.Id, r.Name, r.Data);
    }
  }
  // Also covers an existing payload that is empty or of another kind, which parses to no resources
  // at all.
  if (!placed) PutResource(out, kIPTCResource, {}, iim);
  return out;
}

}  // namespace sw::jpeg
