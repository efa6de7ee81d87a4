/*
 * Builds small TIFF files in memory, takes apart the first directory of existing ones and fetches
 * reference pixels from a Python script. A builder collects tags by id, and Build then lays out
 * header, directory, long values and strip in one pass, patching the strip's offset in last. In
 * the other direction ReadFirstPage turns file bytes into a TPage, which Chunk needs to cut one
 * strip or tile out of those same bytes. PillowPixels goes through the shell and a raw file in the
 * test's temporary directory, so its result comes back by way of ReadFileBytes.
 */
#pragma once
// Helpers of the TIFF pixel tests: a one-strip TIFF writer (so that libtiff, through Pillow,
// decodes exactly the stored bytes a test made), a reader of the first page's tags (to take
// strips out of files made by the libtiff tools), and Pillow as the reference decoder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sw::tifftest {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file; PillowPixels
// relies on that when no dump was written.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Waits for the shell to finish; true means exit status 0.
inline bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// --- writing ------------------------------------------------------------------------------

// One tag: SHORT (3), LONG (4) or UNDEFINED (7) values.
struct TTag {
  int Id;
  // Decides in Build how many bytes each value takes: 2 for type 3, 4 for type 4, otherwise 1.
  int Type;
  std::vector<std::uint32_t> Values;  // SHORT/LONG values, or bytes for UNDEFINED
};

// The map keeps the tags sorted by id, the ascending order TIFF requires of directory entries, so
// callers may set them in any order.
class TTIFFBuilder {
 public:
  explicit TTIFFBuilder(bool bigEndian = false) : fBig(bigEndian) {}
  void Set(int id, int type, std::vector<std::uint32_t> values) {
    // Setting an id again replaces the tag, so a caller can override what Page has set.
    fTags[id] = TTag{id, type, std::move(values)};
  }
  void Short(int id, std::vector<std::uint32_t> v) { Set(id, 3, std::move(v)); }
  void Long(int id, std::vector<std::uint32_t> v) { Set(id, 4, std::move(v)); }
  void Undefined(int id, const Bytes& b) { Set(id, 7, {b.begin(), b.end()}); }

  // The usual tags of a one-strip page; the caller adds the rest (530, 320, 338, 339, ...).
  void Page(int width, int height, int bits, int spp, int photometric, int compression = 1) {
    Long(256, {static_cast<std::uint32_t>(width)});
    Long(257, {static_cast<std::uint32_t>(height)});
    // One depth per sample: 8 bits and 3 samples give {8, 8, 8}, six bytes that Build has to put
    // outside the entry.
    Short(258, std::vector<std::uint32_t>(static_cast<std::size_t>(spp),
                                          static_cast<std::uint32_t>(bits)));
    Short(259, {static_cast<std::uint32_t>(compression)});
    Short(262, {static_cast<std::uint32_t>(photometric)});
    Short(277, {static_cast<std::uint32_t>(spp)});
    // Rows per strip equal to the height is what makes the page a single strip.
    Long(278, {static_cast<std::uint32_t>(height)});
    Short(284, {1});
  }

  // The file with `strip` as its one strip (tags 273 and 279 are set here).
  Bytes Build(const Bytes& strip) {
    // A placeholder, since the offset is known only after everything before the strip is laid out.
    // Both tags must be in the map before the directory size is computed from its count.
    Long(273, {0});
    Long(279, {static_cast<std::uint32_t>(strip.size())});
    Bytes out;
    if (fBig) {
      out = {'M', 'M', 0, 42};
    } else {
      out = {'I', 'I', 42, 0};
    }
    Put32(out, 8);
    // A 2-byte count, 12 bytes per entry and the 4-byte offset of the next directory. Page's 8
    // tags and the two set here make 10, so 126 bytes, and the long values begin at 8 + 126 = 134.
    const std::size_t ifdSize = 2 + 12 * fTags.size() + 4;
    std::size_t extra = 8 + ifdSize;
    Bytes tail;
    Put16(out, static_cast<std::uint32_t>(fTags.size()));
    std::size_t stripAt = 0;
    for (auto& [id, tag] : fTags) {
      const int size = tag.Type == 3 ? 2 : tag.Type == 4 ? 4 : 1;
      const std::size_t bytes = tag.Values.size() * static_cast<std::size_t>(size);
      Put16(out, static_cast<std::uint32_t>(id));
      Put16(out, static_cast<std::uint32_t>(tag.Type));
      Put32(out, static_cast<std::uint32_t>(tag.Values.size()));
      Bytes value;
      for (std::uint32_t v : tag.Values) {
        if (size == 2) Put16(value, v);
        if (size == 4) Put32(value, v);
        if (size == 1) value.push_back(static_cast<std::uint8_t>(v));
      }
      // Id, type and count are already out, so this is the position of the entry's value field,
      // where the real offset goes later.
      if (id == 273) stripAt = out.size();
      // Values of up to 4 bytes sit in the entry itself, left-aligned and padded with zeros: a
      // big-endian SHORT 1 becomes 00 01 00 00.
      if (bytes <= 4) {
        value.resize(4, 0);
        out.insert(out.end(), value.begin(), value.end());
      } else {
        Put32(out, static_cast<std::uint32_t>(extra + tail.size()));
        tail.insert(tail.end(), value.begin(), value.end());
        // The tail starts at an even offset, so padding odd lengths keeps each later value on an
        // even offset too.
        if (tail.size() % 2) tail.push_back(0);
      }
    }
    // No further directory: the file has one page.
    Put32(out, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    const std::size_t dataAt = out.size();
    Bytes at;
    Put32(at, static_cast<std::uint32_t>(dataAt));
    // Same length as the placeholder, so nothing already laid out moves.
    std::copy(at.begin(), at.end(), out.begin() + static_cast<std::ptrdiff_t>(stripAt));
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
  }

 private:
  void Put16(Bytes& b, std::uint32_t v) const {
    if (fBig) {
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    } else {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  void Put32(Bytes& b, std::uint32_t v) const {
    if (fBig) {
      Put16(b, v >> 16);
      Put16(b, v & 0xFFFF);
    } else {
      Put16(b, v & 0xFFFF);
      Put16(b, v >> 16);
    }
  }
  bool fBig;
  std::map<int, TTag> fTags;
};

// --- reading ------------------------------------------------------------------------------

// The first page's tags of a classic TIFF: numeric values, and the raw bytes of each tag.
struct TPage {
  bool BigEndian = false;
  std::map<int, std::vector<std::uint64_t>> Values;
  std::map<int, Bytes> Raw;
  // Gives the first value; a missing tag and a tag without numeric values both give the fallback.
  std::uint64_t Get(int id, std::uint64_t fallback = 0) const {
    auto it = Values.find(id);
    return it == Values.end() || it->second.empty() ? fallback : it->second[0];
  }
};

// Gives nullopt for fewer than 8 bytes or when a tag's value runs past the end of the file. The
// first byte alone selects the byte order.
inline std::optional<TPage> ReadFirstPage(const Bytes& f) {
  if (f.size() < 8) return std::nullopt;
  TPage p;
  p.BigEndian = f[0] == 'M';
  const auto u16 = [&](std::size_t o) -> std::uint32_t {
    // Reading past the end yields 0, so a directory offset beyond the file gives zero entries and
    // an empty page.
    if (o + 2 > f.size()) return 0;
    return p.BigEndian ? (f[o] << 8 | f[o + 1]) : (f[o + 1] << 8 | f[o]);
  };
  const auto u32 = [&](std::size_t o) -> std::uint32_t {
    return p.BigEndian ? (u16(o) << 16 | u16(o + 2)) : (u16(o + 2) << 16 | u16(o));
  };
  const std::size_t ifd = u32(4);
  const std::uint32_t n = u16(ifd);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + std::size_t{i} * 12;
    const int id = static_cast<int>(u16(e));
    const int type = static_cast<int>(u16(e + 2));
    const std::uint32_t count = u32(e + 4);
    // Type 5 is a pair of 32-bit numbers, 8 bytes; types not named here count as one byte per
    // value.
    const int size = type == 3 ? 2 : (type == 4 ? 4 : (type == 5 ? 8 : 1));
    const std::size_t bytes = static_cast<std::size_t>(count) * size;
    // The entry holds the value itself up to 4 bytes, otherwise its offset.
    const std::size_t at = bytes <= 4 ? e + 8 : u32(e + 8);
    if (at + bytes > f.size()) return std::nullopt;
    p.Raw[id] = Bytes(f.begin() + static_cast<std::ptrdiff_t>(at),
                      f.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    // Creates the entry even for type 5, whose values stay empty; those bytes are found in Raw.
    auto& values = p.Values[id];
    for (std::uint32_t k = 0; k < count && type != 5; ++k) {
      if (type == 3)
        values.push_back(u16(at + std::size_t{k} * 2));
      else if (type == 4)
        values.push_back(u32(at + std::size_t{k} * 4));
      else
        values.push_back(f[at + k]);
    }
  }
  return p;
}

// The bytes of strip (or tile) i of the page.
inline Bytes Chunk(const Bytes& file, const TPage& p, std::size_t i, bool tiles = false) {
  // Throws std::out_of_range when the page lacks the tag. The caller must pass an i within the
  // lists and the same file bytes the page was read from.
  const auto& offsets = p.Values.at(tiles ? 324 : 273);
  const auto& counts = p.Values.at(tiles ? 325 : 279);
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offsets[i]),
               file.begin() + static_cast<std::ptrdiff_t>(offsets[i] + counts[i]));
}

// --- Pillow -------------------------------------------------------------------------------

// The pixels Pillow (through libtiff) decodes from the file, converted to mode; empty when it
// cannot.
inline Bytes PillowPixels(const test::TTempDir& dir, const std::string& tiff,
                          const std::string& mode) {
  const std::string raw = dir.File("pillow.raw");
  // Removes the dump of an earlier call, so old pixels cannot pass for this file's.
  std::remove(raw.c_str());
  const std::string script = std::string(SW_SOURCE_DIR) + "/tests/codecs/tiff/pillow_dump.py";
  // The arguments stand in single quotes, so paths may hold spaces but no single quote.
  if (!Run("/usr/bin/python3 '" + script + "' '" + tiff + "' '" + mode + "' '" + raw +
           "' >/dev/null 2>&1"))
    return {};
  return ReadFileBytes(raw);
}

}  // namespace sw::tifftest
