#pragma once
// The metadata pre-scan of a PNG stream: walks the chunks before libpng sees them and collects
// EXIF (eXIf and raw profiles), XMP, the ICC profile and the text chunks that are not metadata.
// A malformed chunk (bad CRC, bad layout, a compressed part that does not inflate or inflates
// past kPngMetadataMax) is dropped on its own; a damaged chunk sequence ends the walk. All the
// metadata of one image, inflated, stay within a budget (the library's MaxMetadataBytes): the
// chunks that would take it past are dropped, so that a small file cannot inflate to gigabytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/io_metadata.h"
#include "platform/stream.h"

namespace sw {

class TIOParams;

// The most bytes one chunk's metadata may take, compressed or inflated.
inline constexpr std::size_t kPngMetadataMax = std::size_t{8} * 1024 * 1024;

struct TPngExifBlock {
  TIOByteBlock Data;
  bool HasExifPrefix = false;  // begins with "Exif"
};

struct TPngMetadata {
  std::vector<TPngExifBlock> Exif;
  std::optional<std::string> XMP;
  TIOByteBlock ICCProfile;
  // "keyword=text" of the other text chunks, UTF-8, in file order.
  TIOStringList Chunks;
  // Keyword and text of every text chunk before the image data, UTF-8, in file order.
  std::vector<std::pair<std::string, std::string>> Texts;
  // Metadata bytes kept, and whether chunks were dropped for the budget.
  std::int64_t Bytes = 0;
  bool OverBudget = false;
};

// Inflates a zlib stream into out, failing when it is damaged, incomplete or longer than limit
// (then *tooLong, when given, is set).
bool InflateBounded(std::span<const std::uint8_t> data, std::size_t limit, TIOByteBlock& out,
                    bool* tooLong = nullptr);

// Decodes the hexadecimal body of a raw profile text ("\n<name>\n<length>\n<hex lines>");
// answers the profile name and its bytes, or nothing when the text is not such a profile.
struct TPngRawProfile {
  std::string Name;
  TIOByteBlock Data;
};
std::optional<TPngRawProfile> DecodeRawProfile(std::string_view text);

// Walks the chunks from the stream's position, which is restored. budget is the most metadata
// bytes kept (0: no budget). Never raises.
TPngMetadata ScanPngMetadata(TStream& stream, std::int64_t budget);

// Hands what the scan found to params: EXIF fields, XMP_Info, the input ICC profile,
// PNG_Chunks.
void ApplyPngMetadata(const TPngMetadata& metadata, TIOParams& params);

}  // namespace sw
