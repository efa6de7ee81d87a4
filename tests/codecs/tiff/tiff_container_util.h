#pragma once
// Helpers of the TIFF tests: files built entry by entry (either byte order, classic or
// BigTIFF), runs of our reader and writer over bytes, and libtiff's tiffdump and tiffinfo as
// the independent readers of what we write.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/tiff/tiff_codec.h"
#include "imageio/progress.h"
#include "platform/stream.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace sw::tifftest {

using Bytes = std::vector<std::uint8_t>;
using TempDir = test::TTempDir;

inline Bytes ReadFile(const std::string& path) {
  return test::ReadAll(path);
}
inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
inline std::string FixtureDir() {
  return std::string(SW_SOURCE_DIR) + "/tests/data/tiff";
}

// A shell command's standard output, its standard error appended after a marker line when
// asked; status receives the exit status.
inline std::string Shell(const std::string& command, int& status) {
  return test::ReadCommand(command, status);
}

// One entry of a built file: numbers in the entry's type (a RATIONAL takes two numbers per
// value), or raw value bytes; Count and Field, when set, are written as they are instead.
struct TEntry {
  TEntry(std::uint16_t tag, std::uint16_t type, std::vector<std::uint64_t> values)
      : Tag(tag), Type(type), Values(std::move(values)) {}
  static TEntry RawBytes(std::uint16_t tag, std::uint16_t type, Bytes raw) {
    TEntry e(tag, type, {});
    e.Raw = std::move(raw);
    return e;
  }
  // An entry with a count and a value field of our choosing (the values may lie anywhere).
  static TEntry Forged(std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                       std::uint64_t field) {
    TEntry e(tag, type, {});
    e.Count = count;
    e.Field = field;
    return e;
  }

  std::uint16_t Tag = 0;
  std::uint16_t Type = 3;
  std::vector<std::uint64_t> Values;
  Bytes Raw;
  std::optional<std::uint64_t> Count;
  std::optional<std::uint64_t> Field;
};

inline int TypeBytes(std::uint16_t type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;
    default:
      return 1;
  }
}

// Builds a file piece by piece: data first, then directories that point at it.
class TTiffBuilder {
 public:
  explicit TTiffBuilder(bool little = true, bool big = false) : fLittle(little), fBig(big) {
    fOut = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    Put(big ? 43 : 42, 2);
    if (big) {
      Put(8, 2);
      Put(0, 2);
      Put(0, 8);
    } else {
      Put(0, 4);
    }
  }

  // Appends bytes at an even offset; answers the offset.
  std::uint64_t Append(const Bytes& bytes) {
    if (fOut.size() % 2) fOut.push_back(0);
    const std::uint64_t at = fOut.size();
    fOut.insert(fOut.end(), bytes.begin(), bytes.end());
    return at;
  }

  // Writes a directory (values that do not fit first); answers its offset.
  std::uint64_t Directory(const std::vector<TEntry>& entries, std::uint64_t next = 0) {
    const int fieldSize = fBig ? 8 : 4;
    std::vector<Bytes> fields;
    for (const TEntry& e : entries) {
      Bytes value = e.Raw.empty() ? Encode(e) : e.Raw;
      Bytes field;
      if (e.Field) {
        field = Number(*e.Field, fieldSize);
      } else if (static_cast<int>(value.size()) <= fieldSize) {
        field = value;
        field.resize(static_cast<std::size_t>(fieldSize), 0);
      } else {
        field = Number(Append(value), fieldSize);
      }
      fields.push_back(field);
    }
    if (fOut.size() % 2) fOut.push_back(0);
    const std::uint64_t at = fOut.size();
    Put(entries.size(), fBig ? 8 : 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TEntry& e = entries[i];
      const std::uint64_t count =
          e.Count ? *e.Count
                  : (e.Raw.empty() ? e.Values.size() / (e.Type == 5 || e.Type == 10 ? 2 : 1)
                                   : e.Raw.size() / static_cast<std::size_t>(TypeBytes(e.Type)));
      Put(e.Tag, 2);
      Put(e.Type, 2);
      Put(count, fBig ? 8 : 4);
      fOut.insert(fOut.end(), fields[i].begin(), fields[i].end());
    }
    fNextAt[at] = fOut.size();
    Put(next, fBig ? 8 : 4);
    return at;
  }

  void SetFirst(std::uint64_t offset) { Patch(fBig ? 8 : 4, offset, fBig ? 8 : 4); }
  void SetNext(std::uint64_t directory, std::uint64_t next) {
    Patch(fNextAt.at(directory), next, fBig ? 8 : 4);
  }
  const Bytes& Bytes_() const { return fOut; }
  Bytes Take() { return fOut; }

  Bytes Number(std::uint64_t v, int size) const {
    Bytes b(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
      const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
      b[static_cast<std::size_t>(fLittle ? i : size - 1 - i)] = byte;
    }
    return b;
  }

 private:
  Bytes Encode(const TEntry& e) const {
    Bytes out;
    const bool rational = e.Type == 5 || e.Type == 10;
    const int size = rational ? 4 : TypeBytes(e.Type);
    for (std::uint64_t v : e.Values) {
      const Bytes n = Number(v, size);
      out.insert(out.end(), n.begin(), n.end());
    }
    return out;
  }
  void Put(std::uint64_t v, int size) {
    const Bytes n = Number(v, size);
    fOut.insert(fOut.end(), n.begin(), n.end());
  }
  void Patch(std::uint64_t at, std::uint64_t v, int size) {
    const Bytes n = Number(v, size);
    std::copy(n.begin(), n.end(), fOut.begin() + static_cast<std::ptrdiff_t>(at));
  }

  bool fLittle;
  bool fBig;
  Bytes fOut;
  std::map<std::uint64_t, std::uint64_t> fNextAt;
};

// A one-page 8-bit gray or RGB file with its pixels in strips of rowsPerStrip rows.
inline Bytes StripFile(int width, int height, int samples, int rowsPerStrip,
                       const std::function<std::uint8_t(int x, int y, int s)>& value,
                       bool little = true, bool big = false,
                       const std::vector<TEntry>& extra = {}) {
  TTiffBuilder b(little, big);
  std::vector<std::uint64_t> offsets, counts;
  for (int y0 = 0; y0 < height; y0 += rowsPerStrip) {
    Bytes strip;
    for (int y = y0; y < std::min(height, y0 + rowsPerStrip); ++y)
      for (int x = 0; x < width; ++x)
        for (int s = 0; s < samples; ++s) strip.push_back(value(x, y, s));
    offsets.push_back(b.Append(strip));
    counts.push_back(strip.size());
  }
  const std::uint16_t longType = big ? 16 : 4;
  std::vector<TEntry> entries = {
      {256, 4, {static_cast<std::uint64_t>(width)}},
      {257, 4, {static_cast<std::uint64_t>(height)}},
      {258, 3, std::vector<std::uint64_t>(static_cast<std::size_t>(samples), 8)},
      {259, 3, {1}},
      {262, 3, {static_cast<std::uint64_t>(samples >= 3 ? 2 : 1)}},
      {273, longType, offsets},
      {277, 3, {static_cast<std::uint64_t>(samples)}},
      {278, 4, {static_cast<std::uint64_t>(rowsPerStrip)}},
      {279, longType, counts},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& c) { return a.Tag < c.Tag; });
  b.SetFirst(b.Directory(entries));
  return b.Take();
}

// One run of our reader over bytes.
struct TLoad {
  TSWBitmap bitmap;
  TIOParams params;
  std::atomic<bool> aborting{false};
  TSWIOError error;
  bool ok = false;

  explicit TLoad(int index = 0) { params.SetImageIndex(index); }
  TLoad& Run(const Bytes& bytes, bool paramsOnly = false) {
    TSpanStream stream(bytes);
    TProgressRec progress;
    progress.Aborting = &aborting;
    progress.Error = &error;
    TIFFReadStream(stream, bitmap, params, progress, paramsOnly);
    ok = !aborting.load();
    return *this;
  }
};

// Our writer's output for a bitmap.
inline Bytes WriteTiff(TSWBitmap& bitmap, TIOParams& params, TSWIOError* error = nullptr) {
  TMemoryStream out;
  std::atomic<bool> aborting{false};
  TSWIOError err;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Error = &err;
  TIFFWriteStream(out, false, bitmap, params, progress);
  if (error != nullptr) *error = err;
  return aborting.load() ? Bytes() : out.TakeBytes();
}

// One directory as tiffdump prints it: tag → (type, count, values as text).
struct TDumpEntry {
  int Type = 0;
  std::uint64_t Count = 0;
  std::string Values;
};
using TDump = std::map<int, TDumpEntry>;

// Every directory of the main chain (or the one at offset) as tiffdump lists it.
inline std::vector<TDump> TiffDump(const std::string& file, std::int64_t offset = -1) {
  int status = 0;
  const std::string command = "tiffdump -m 100000 " +
                              (offset >= 0 ? "-o " + std::to_string(offset) + " " : std::string()) +
                              "'" + file + "' 2>/dev/null";
  std::istringstream in(Shell(command, status));
  std::vector<TDump> dirs;
  std::string text;
  while (std::getline(in, text)) {
    if (text.rfind("Directory ", 0) == 0) {
      dirs.emplace_back();
      continue;
    }
    // NAME (TAG or 0xHEX) TYPE (CODE) COUNT<VALUES>
    const std::size_t open1 = text.find(" (");
    const std::size_t close1 = text.find(')', open1);
    const std::size_t open2 = text.find(" (", close1);
    const std::size_t close2 = text.find(')', open2);
    const std::size_t lt = text.find('<', close2);
    if (dirs.empty() || open1 == std::string::npos || close1 == std::string::npos ||
        open2 == std::string::npos || close2 == std::string::npos || lt == std::string::npos ||
        text.back() != '>')
      continue;
    const std::string name = text.substr(0, open1);
    const std::string paren = text.substr(open1 + 2, close1 - open1 - 2);
    const int tag = paren.rfind("0x", 0) == 0 ? std::stoi(name) : std::stoi(paren);
    TDumpEntry entry;
    entry.Type = std::stoi(text.substr(open2 + 2, close2 - open2 - 2));
    entry.Count = std::stoull(text.substr(close2 + 1, lt - close2 - 1));
    entry.Values = text.substr(lt + 1, text.size() - lt - 2);
    dirs.back()[tag] = entry;
  }
  return dirs;
}

// Whether tiffinfo reads every directory of the file without a warning or an error.
inline std::string TiffInfoComplaints(const std::string& file) {
  int status = 0;
  const std::string out = Shell("tiffinfo -D '" + file + "' 2>&1 >/dev/null", status);
  if (status != 0) return "exit status " + std::to_string(status) + ": " + out;
  return out;
}

// Numbers of a tiffdump value list ("8 8 8", "72.5", "0x1 0x2").
inline std::vector<double> DumpNumbers(const std::string& values) {
  std::vector<double> out;
  std::istringstream in(values);
  std::string word;
  while (in >> word) out.push_back(std::strtod(word.c_str(), nullptr));
  return out;
}

}  // namespace sw::tifftest
