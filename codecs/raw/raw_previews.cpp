/*
 * Finds JPEG pictures in a TIFF-structured file held in memory. The walker follows the chain of
 * directories, descends into sub-directories, and passes each JPEG location it meets to Add, which
 * keeps it only if the range lies inside the file and JpegFrame can read a size from it. All
 * offsets come from the file, so ranges are checked before the unchecked readers U16 and U32 touch
 * them.
 */
#include "codecs/raw/raw_previews.h"

#include <algorithm>
#include <optional>

#include "platform/checked_size.h"

namespace sw {

namespace {

// Bounds of the walk: raw files hold a handful of directories.
constexpr int kMaxDirectories = 32;
constexpr int kMaxEntries = 1000;
constexpr std::uint32_t kMaxSubDirectories = 16;

struct TFrame {
  int width = 0, height = 0;
};

// The size in the first frame header of a JPEG stream that is baseline, extended or
// progressive with 8-bit samples; lossless streams are raw sensor data, not pictures.
std::optional<TFrame> JpegFrame(std::span<const std::uint8_t> s) {
  if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = s[at + 1];
    // Extra 0xFF bytes may pad the space before a marker, so the scan moves on by one byte only.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{s[at + 2]} << 8 | s[at + 3];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (length < 8 || at + 2 + 8 > s.size() || s[at + 4] != 8) return std::nullopt;
      // Height comes before width in the header: the bytes 04 38 07 80 from at + 5 on give height
      // 1080 and width 1920.
      TFrame f{s[at + 7] << 8 | s[at + 8], s[at + 5] << 8 | s[at + 6]};
      if (f.width == 0 || f.height == 0) return std::nullopt;
      return f;
    }
    // C4, C8 and CC lie among the frame markers but do not start a frame, so they are skipped like
    // other segments. A scan or the end of the image before a frame header means there is no size
    // to find, and a length below 2 cannot cover its own two bytes.
    if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
        marker == 0xDA || marker == 0xD9 || length < 2)
      return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

class TTiffWalker {
 public:
  explicit TTiffWalker(std::span<const std::uint8_t> file) : fFile(file) {}

  std::vector<TRawPreview> Run() {
    if (fFile.size() < 8 || !(fFile[0] == fFile[1] && (fFile[0] == 'I' || fFile[0] == 'M')))
      return {};
    fBig = fFile[0] == 'M';
    std::uint32_t next = U32(4);
    for (int index = 0; next != 0 && index < kMaxDirectories; ++index)
      next = Directory(next, index == 1, 0);
    return std::move(fFound);
  }

 private:
  std::uint32_t U16(std::size_t at) const {
    return fBig ? std::uint32_t(fFile[at]) << 8 | fFile[at + 1]
                : std::uint32_t(fFile[at + 1]) << 8 | fFile[at];
  }
  std::uint32_t U32(std::size_t at) const {
    return fBig ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
  }
  // The first value of an entry (SHORT or LONG).
  std::uint32_t Value(std::size_t entry) const {
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // reading it as a LONG would give a wrong number in big-endian files.
    return U16(entry + 2) == 3 ? U16(entry + 8) : U32(entry + 8);
  }

  void Add(std::size_t offset, std::size_t length, bool exifThumbnail) {
    if (length == 0 || !RangeInside(offset, length, fFile.size())) return;
    const auto frame = JpegFrame(fFile.subspan(offset, length));
    if (!frame) return;
    // Several directories can point to the same stream; the first finding stays, with its
    // thumbnail flag.
    for (const TRawPreview& p : fFound)
      if (p.offset == offset) return;
    fFound.push_back({offset, length, frame->width, frame->height, exifThumbnail});
  }

  // Reads the directory at offset and returns the offset of the next one in its chain.
  std::uint32_t Directory(std::uint32_t offset, bool secondOfMainChain, int depth) {
    if (++fVisited > kMaxDirectories || !RangeInside(offset, 2, fFile.size())) return 0;
    // A directory that links back to an earlier one ends the chain here instead of looping.
    if (std::find(fSeen.begin(), fSeen.end(), offset) != fSeen.end()) return 0;
    fSeen.push_back(offset);
    const std::uint32_t count = U16(offset);
    // The range covers 12 bytes per entry and the 4-byte link after them. The 64-bit sum keeps an
    // offset near the 32-bit limit from wrapping round.
    if (count > kMaxEntries || !RangeInside(std::int64_t{offset} + 2, count * 12 + 4, fFile.size()))
      return 0;
    std::uint32_t compression = 0, strip = 0, stripBytes = 0, interchange = 0, interchangeBytes = 0,
                  stripCount = 0;
    std::vector<std::uint32_t> subDirectories;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = std::size_t{offset} + 2 + std::size_t{i} * 12;
      const std::uint32_t tag = U16(e), n = U32(e + 4);
      switch (tag) {
        case 259:
          compression = Value(e);
          break;
        case 273:
          strip = Value(e), stripCount = n;
          break;
        case 279:
          stripBytes = Value(e);
          break;
        case 513:
          interchange = Value(e);
          break;
        case 514:
          interchangeBytes = Value(e);
          break;
        case 330:
          // A single offset is stored in the entry itself; with more, the entry holds the position
          // of a list of them.
          if (n == 1) {
            subDirectories.push_back(U32(e + 8));
          } else if (n <= kMaxSubDirectories &&
                     RangeInside(U32(e + 8), std::int64_t{n} * 4, fFile.size())) {
            for (std::uint32_t k = 0; k < n; ++k)
              subDirectories.push_back(U32(std::size_t{U32(e + 8)} + std::size_t{k} * 4));
          }
          break;
        default:
          break;
      }
    }
    if (interchange != 0) Add(interchange, interchangeBytes, secondOfMainChain);
    if ((compression == 6 || compression == 7) && stripCount == 1) Add(strip, stripBytes, false);
    // Reaches two levels below the main chain. The returned link is dropped, so chains of
    // sub-directories are not followed.
    if (depth < 2)
      for (std::uint32_t sub : subDirectories) Directory(sub, false, depth + 1);
    return U32(std::size_t{offset} + 2 + std::size_t{count} * 12);
  }

  std::span<const std::uint8_t> fFile;
  bool fBig = false;
  int fVisited = 0;
  std::vector<std::uint32_t> fSeen;
  std::vector<TRawPreview> fFound;
};

}  // namespace

std::vector<TRawPreview> FindJpegPreviews(std::span<const std::uint8_t> file) {
  return TTiffWalker(file).Run();
}

}  // namespace sw
