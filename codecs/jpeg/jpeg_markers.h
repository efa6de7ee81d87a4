#pragma once
// The marker side of the JPEG codec: finding the start of an image, ICC profiles in APP2
// chunks, IPTC in the Photoshop APP13 marker, XMP in APP1, and the order in which markers are
// written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bitmap/io_metadata.h"
#include "platform/stream.h"

namespace sw::jpeg {

inline constexpr std::uint8_t kAPP0 = 0xE0;
inline constexpr std::uint8_t kAPP1 = 0xE1;
inline constexpr std::uint8_t kAPP2 = 0xE2;
inline constexpr std::uint8_t kAPP13 = 0xED;
inline constexpr std::uint8_t kAPP14 = 0xEE;
inline constexpr std::uint8_t kCOM = 0xFE;

// How many offsets from the current position may hold the start of the image.
inline constexpr int kSOISearchRange = 150;
// Profile bytes per APP2 chunk written.
inline constexpr std::size_t kICCChunkSize = 32000;

// Looks for FF D8 FF at the kSOISearchRange offsets from the stream's position; positions the
// stream there and answers true, or restores the position and answers false.
bool FindStartOfImage(TStream& stream);

// The start-of-scan markers from position on (the start of the image), counted by walking the
// marker segments and the entropy-coded data between them; stops once the count passes
// stopAfter. The stream's position is restored.
int CountScans(TStream& stream, std::int64_t position, int stopAfter);

bool IsICCChunk(std::span<const std::uint8_t> payload);
// Joins the ICC chunks of the APP2 markers of list in sequence order; answers false (leaving
// profile alone) unless every chunk 1..count is there exactly once.
bool AssembleICCProfile(const TSWMarkerList& list, TIOICCProfile& profile);
// Replaces every APP2 marker of list by the profile in chunks of kICCChunkSize bytes, each
// behind "ICC_PROFILE", a zero, its number from 1 and the chunk count. A profile that needs
// more than 255 chunks is not added.
void SetICCProfileMarkers(TSWMarkerList& list, const TIOICCProfile& profile);

// By marker type (keeping file order within a type), ICC chunks by their number, and the first
// EXIF APP1 first among the APP1 markers.
void SortMarkersForWriting(TSWMarkerList& list);

bool IsXMPAPP1(std::span<const std::uint8_t> payload);
std::string XMPFromAPP1(std::span<const std::uint8_t> payload);
TIOByteBlock XMPToAPP1(std::string_view packet);

// The IPTC records of a Photoshop APP13 payload (its resource 0x0404); false when it has none.
bool LoadIPTCFromAPP13(std::span<const std::uint8_t> payload, TIOIPTCList& iptc);
// An APP13 payload holding iim as resource 0x0404, keeping the other resources of existing
// (which may be empty or not a Photoshop payload).
TIOByteBlock IPTCToAPP13(std::span<const std::uint8_t> existing, const TIOByteBlock& iim);

// Index of the first marker of type whose payload satisfies holds, or -1.
template <typename Pred>
int FindMarker(const TSWMarkerList& list, std::uint8_t type, Pred holds) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.MarkerType(i) == type && holds(list.MarkerData(i))) return i;
  return -1;
}

}  // namespace sw::jpeg
