/*
 * Walks the chunk sequence of a PNG with plain stream reads, gathers the metadata into one result
 * struct and later copies that struct into the load parameters. The walk checks signature, lengths
 * and CRC and passes each wanted chunk to a parser, which splits off the keyword, inflates where
 * needed and counts the bytes kept. The running byte count and the over-budget mark live in the
 * result itself, so one chunk's size affects how the later ones are treated. Exceptions are caught
 * per chunk and again around the whole walk, and the stream position is put back afterwards
 * because the decoder reads the same bytes again.
 */
#include "codecs/png/png_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "bitmap/io_params.h"
#include "codecs/png/png_engine.h"
#include "imageio/exif.h"

namespace sw {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// Each byte is widened to 32 bits before its shift, so a first byte of 0x80 or more does not land
// in the sign bit of an int.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

bool IsType(const std::uint8_t* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Splits "keyword\0rest"; false without the terminator or with an empty keyword.
bool SplitKeyword(std::span<const std::uint8_t> data, std::string_view& key,
                  std::span<const std::uint8_t>& rest) {
  // A NUL at the very start would mean an empty keyword, so it is refused along with a missing
  // one. The rest may be empty: "Title\0" gives the key "Title" and no bytes after it.
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  if (nul == data.end() || nul == data.begin()) return false;
  const auto keyLength = static_cast<std::size_t>(nul - data.begin());
  key = AsText(data.first(keyLength));
  rest = data.subspan(keyLength + 1);
  return true;
}

bool StartsWith(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Sorts the chunks of one walk into the result. It keeps state between calls, so one parser must
// see the chunks in file order: the budget, the first ICC profile and the image data mark all
// depend on what came before.
class TChunkParser {
 public:
  TChunkParser(TPngMetadata& out, std::int64_t budget) : fOut(out), fBudget(budget) {}

  void ImageDataSeen() { fImageDataSeen = true; }

  void Parse(const std::uint8_t* type, std::span<const std::uint8_t> data) {
    if (IsType(type, "eXIf")) {
      if (!Take(data.size())) return;
      // The prefix is recorded because ApplyPngMetadata picks the APP1 or the TIFF loader by it.
      fOut.Exif.push_back({TIOByteBlock(data.begin(), data.end()), StartsWith(data, "Exif")});
    } else if (IsType(type, "tEXt")) {
      ParseTEXt(data);
    } else if (IsType(type, "zTXt")) {
      ParseZTXt(data);
    } else if (IsType(type, "iTXt")) {
      ParseITXt(data);
    } else if (IsType(type, "iCCP")) {
      ParseICCP(data);
    }
  }

  // Must name the same types as Parse. WalkChunks skips what is not listed here, so a branch added
  // to Parse alone would not be reached.
  static bool Wanted(const std::uint8_t* type) {
    return IsType(type, "eXIf") || IsType(type, "tEXt") || IsType(type, "zTXt") ||
           IsType(type, "iTXt") || IsType(type, "iCCP");
  }

 private:
  // What the budget still allows, capped by the limit of one chunk.
  std::size_t Room() const {
    // Without a budget the total is unlimited, but one chunk is still held to kPngMetadataMax.
    if (fBudget <= 0) return kPngMetadataMax;
    // With a budget of 10,000,000 and 9,000,000 bytes kept, 1,000,000 are left. With nothing kept
    // the answer is the chunk limit, 8,388,608.
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(fBudget - fOut.Bytes, 0, std::int64_t{kPngMetadataMax}));
  }

  // Counts bytes against the budget; false (and the chunk is dropped) when they do not fit.
  bool Take(std::size_t bytes) {
    // The mark is sticky: after one chunk was refused, later ones are refused too, even if they
    // are small enough to fit.
    if (fOut.OverBudget || bytes > Room()) {
      fOut.OverBudget = true;
      return false;
    }
    fOut.Bytes += static_cast<std::int64_t>(bytes);
    return true;
  }

  // Inflates within the room left; a stream that would pass it marks the budget as spent.
  bool Inflate(std::span<const std::uint8_t> data, TIOByteBlock& out) {
    if (fOut.OverBudget) return false;
    const std::size_t room = Room();
    bool tooLong = false;
    if (InflateBounded(data, room, out, &tooLong)) return Take(out.size());
    // When room equals the chunk limit, the stream was too long for a single chunk and not for the
    // budget, so only this chunk is lost and later ones are still taken.
    if (tooLong && room < kPngMetadataMax) fOut.OverBudget = true;
    return false;
  }

  void ParseTEXt(std::span<const std::uint8_t> data) {
    std::string_view key;
    std::span<const std::uint8_t> text;
    // The whole chunk is charged here, keyword included; the compressed kinds are charged for
    // their inflated bytes only.
    if (!SplitKeyword(data, key, text) || !Take(data.size())) return;
    const std::string_view body = AsText(text);
    AddText(Latin1ToUtf8(key.data(), key.size()), Latin1ToUtf8(body.data(), body.size()));
  }

  void ParseZTXt(std::span<const std::uint8_t> data) {
    std::string_view key;
    std::span<const std::uint8_t> rest;
    // The byte after the keyword is the compression method, and 0 (zlib deflate) is the only one
    // PNG defines.
    if (!SplitKeyword(data, key, rest) || rest.empty() || rest[0] != 0) return;
    TIOByteBlock text;
    if (!Inflate(rest.subspan(1), text)) return;
    const std::string_view body = AsText(text);
    AddText(Latin1ToUtf8(key.data(), key.size()), Latin1ToUtf8(body.data(), body.size()));
  }

  // keyword \0 flag method language \0 translated keyword \0 text
  void ParseITXt(std::span<const std::uint8_t> data) {
    std::string_view key;
    std::span<const std::uint8_t> rest;
    if (!SplitKeyword(data, key, rest) || rest.size() < 2) return;
    const std::uint8_t compressed = rest[0];
    const std::uint8_t method = rest[1];
    rest = rest.subspan(2);
    // An empty field still has its terminator, so two NULs are expected in any case; without them
    // the chunk is dropped.
    for (int skip = 0; skip < 2; ++skip) {  // language tag, translated keyword
      const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      if (nul == rest.end()) return;
      rest = rest.subspan(static_cast<std::size_t>(nul - rest.begin()) + 1);
    }
    const std::string utf8Key = Latin1ToUtf8(key.data(), key.size());
    if (compressed == 0) {
      // The text of an iTXt chunk is already UTF-8 and is taken unchanged, while its keyword is
      // Latin-1 like that of the other kinds.
      if (Take(rest.size())) AddText(utf8Key, std::string(AsText(rest)));
      return;
    }
    TIOByteBlock text;
    if (compressed != 1 || method != 0 || !Inflate(rest, text)) return;
    AddText(utf8Key, std::string(AsText(text)));
  }

  void ParseICCP(std::span<const std::uint8_t> data) {
    std::string_view name;
    std::span<const std::uint8_t> rest;
    // The first profile that inflates is kept. Later ones are turned away before inflating, so
    // they use up none of the budget.
    if (!fOut.ICCProfile.empty() || !SplitKeyword(data, name, rest) || rest.empty()) return;
    TIOByteBlock profile;
    if (Inflate(rest.subspan(1), profile)) fOut.ICCProfile = std::move(profile);
  }

  // Before the image data a text goes to Texts whatever its keyword, so EXIF and XMP texts appear
  // there in addition to their own place. A later XMP text replaces an earlier one.
  void AddText(const std::string& key, const std::string& text) {
    if (!fImageDataSeen) fOut.Texts.emplace_back(key, text);
    if (key == "Raw profile type exif") {
      if (auto profile = DecodeRawProfile(text)) {
        if (profile->Name == "exif" || profile->Name == "xmp") {
          // Tested before the block is built, since the move in the braces would empty Data first.
          const bool prefix = StartsWith(profile->Data, "Exif");
          fOut.Exif.push_back({std::move(profile->Data), prefix});
        }
      }
    } else if (key == "XML:com.adobe.xmp") {
      fOut.XMP = text;
    } else if (key == "Raw profile type xmp") {
      if (auto profile = DecodeRawProfile(text)) fOut.XMP = std::string(AsText(profile->Data));
    } else if (!key.empty() && !text.empty()) {
      fOut.Chunks.push_back(key + "=" + text);
    }
  }

  TPngMetadata& fOut;
  std::int64_t fBudget;
  bool fImageDataSeen = false;
};

bool ReadExact(TStream& stream, void* buffer, std::int64_t count) {
  return stream.Read(buffer, count) == count;
}

void WalkChunks(TStream& stream, TPngMetadata& out, std::int64_t budget) {
  std::uint8_t signature[8];
  if (!ReadExact(stream, signature, 8) || std::memcmp(signature, kSignature, 8) != 0) return;
  const std::int64_t size = stream.Size();
  // pos is the offset of the current chunk's length field; the first chunk follows the signature
  // directly.
  std::int64_t pos = stream.Position();
  TChunkParser parser(out, budget);
  TIOByteBlock data;
  for (;;) {
    std::uint8_t header[8];
    if (!ReadExact(stream, header, 8)) return;
    const std::uint32_t length = BigEndian32(header);
    const std::uint8_t* type = header + 4;
    // Length, type and CRC take 12 bytes beside the data: a chunk at offset 8 with 13 data bytes
    // is followed by one at 33. The sum is 64-bit, so a large length cannot wrap.
    const std::int64_t next = pos + 12 + std::int64_t{length};
    if (length > kMaxChunkLength || next > size) return;
    if (TChunkParser::Wanted(type) && length <= kPngMetadataMax) {
      // Reading the CRC together with the data leaves the stream at the next chunk, so this branch
      // needs no seek.
      data.resize(std::size_t{length} + 4);
      if (!ReadExact(stream, data.data(), static_cast<std::int64_t>(data.size()))) return;
      // The CRC of a PNG chunk covers its type and data but not its length field.
      uLong crc = crc32(0L, type, 4);
      crc = crc32(crc, data.data(), static_cast<uInt>(length));
      if (crc == BigEndian32(data.data() + length)) {
        try {
          parser.Parse(type, std::span<const std::uint8_t>(data.data(), length));
        } catch (const std::exception&) {
          // Only this chunk is lost.
        }
      }
    } else {
      stream.SetPosition(next);
    }
    // Texts after the first IDAT stay out of Texts but still reach the EXIF, XMP and Chunks
    // results.
    if (IsType(type, "IDAT")) parser.ImageDataSeen();
    if (IsType(type, "IEND")) return;
    pos = next;
  }
}

}  // namespace

bool InflateBounded(std::span<const std::uint8_t> data, std::size_t limit, TIOByteBlock& out,
                    bool* tooLong) {
  out.clear();
  if (tooLong != nullptr) *tooLong = false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // zlib's next_in may be declared without const; inflate only reads through it.
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  std::uint8_t chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t produced = sizeof chunk - z.avail_out;
    // Checked before appending, so out does not grow past limit. With a limit of 20,000 a first
    // full block of 16,384 is kept and a second one fails the call.
    if (out.size() + produced > limit) {
      if (tooLong != nullptr) *tooLong = true;
      status = Z_MEM_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    // Input used up without the end of the stream: it was cut short.
    if (status == Z_OK && z.avail_in == 0 && produced == 0) status = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  // Bytes of a damaged or cut stream are not handed out: on failure out is empty.
  if (status != Z_STREAM_END) out.clear();
  return status == Z_STREAM_END;
}

// For "\nexif\n  4\n45786966\n" the first line is empty, the name is "exif", the length is 4 and
// the digits give the bytes of "Exif". Each nextLine call cuts its line off text, so what remains
// is the hexadecimal body.
std::optional<TPngRawProfile> DecodeRawProfile(std::string_view text) {
  const auto nextLine = [&text](std::string_view& line) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
  };
  const auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\t'))
      s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t'))
      s.remove_suffix(1);
    return s;
  };
  std::string_view first, name, lengthLine;
  if (!nextLine(first) || !nextLine(name) || !nextLine(lengthLine)) return std::nullopt;
  lengthLine = trim(lengthLine);
  // Nine digits at most keep the value below 1,000,000,000, so the sum below cannot overflow.
  if (lengthLine.empty() || lengthLine.size() > 9) return std::nullopt;
  std::size_t length = 0;
  for (char c : lengthLine) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  // The hexadecimal must hold the declared count: two digits per byte.
  if (length > text.size() / 2) return std::nullopt;

  TPngRawProfile profile;
  profile.Name = std::string(trim(name));
  profile.Data.reserve(length);
  int high = -1;
  for (char c : text) {
    // Whatever follows the declared count is not looked at, so trailing characters do no harm.
    if (profile.Data.size() == length) break;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    // Digits pair up across line breaks: '4' is held as the high half, then '5' completes 4 * 16 +
    // 5 = 0x45.
    if (high < 0) {
      high = digit;
    } else {
      profile.Data.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // The earlier size check counted white space as digits too, so the body can still turn out too
  // short here.
  if (profile.Data.size() != length) return std::nullopt;
  return profile;
}

TPngMetadata ScanPngMetadata(TStream& stream, std::int64_t budget) {
  TPngMetadata metadata;
  std::int64_t start = 0;
  try {
    start = stream.Position();
  } catch (const std::exception&) {
    return metadata;
  }
  try {
    WalkChunks(stream, metadata, budget);
  } catch (const std::exception&) {
    // What was found before the failure stays.
  }
  try {
    // Done even after a failed walk, since libpng has to start at the signature again.
    stream.SetPosition(start);
  } catch (const std::exception&) {
  }
  return metadata;
}

void ApplyPngMetadata(const TPngMetadata& metadata, TIOParams& params) {
  for (const TPngExifBlock& block : metadata.Exif) {
    if (block.HasExifPrefix) {
      LoadEXIFFromAPP1(block.Data, params);
    } else {
      LoadEXIFFromTIFF(block.Data, params);
    }
  }
  // XMP and the profile replace what params holds only when the scan found them; the chunk texts
  // are appended to those already there.
  if (metadata.XMP) params.XMP_Info = *metadata.XMP;
  if (!metadata.ICCProfile.empty()) params.InputICCProfile.LoadFromBuffer(metadata.ICCProfile);
  params.PNG_Chunks.insert(params.PNG_Chunks.end(), metadata.Chunks.begin(), metadata.Chunks.end());
}

}  // namespace sw
