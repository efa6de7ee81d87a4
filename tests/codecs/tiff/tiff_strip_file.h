#pragma once
// A one-strip little-endian TIFF written by hand around given strip bytes, the strip bytes read
// back out of a file that libtiff's tools wrote, and tiffcp run between the two: the coders'
// tests check our strips against libtiff's own codecs this way.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace sw::tifftest {

using Bytes = std::vector<std::uint8_t>;

struct TStripImage {
  int Width = 0, Height = 0;
  int Bits = 8, Samples = 1;
  int Photometric = 1;  // 0 white-is-zero (a set bit is black), 1 black-is-zero, 2 RGB
  int Compression = 1;
  int Predictor = 1;
  int SampleFormat = 1;
  int FillOrder = 1;
  std::uint32_t T4Options = 0, T6Options = 0;
  int ExtraSamples = 0;  // 2: unassociated alpha as the last sample
};

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes TIFFAround(const TStripImage& image, const Bytes& strip) {
  struct Entry {
    std::uint16_t Tag, Type;
    std::uint32_t Count, Value;
  };
  std::vector<Entry> entries = {
      {256, 4, 1, static_cast<std::uint32_t>(image.Width)},
      {257, 4, 1, static_cast<std::uint32_t>(image.Height)},
      {258, 3, 1, static_cast<std::uint32_t>(image.Bits)},
      {259, 3, 1, static_cast<std::uint32_t>(image.Compression)},
      {262, 3, 1, static_cast<std::uint32_t>(image.Photometric)},
      {266, 3, 1, static_cast<std::uint32_t>(image.FillOrder)},
      {273, 4, 1, 0},  // patched below
      {277, 3, 1, static_cast<std::uint32_t>(image.Samples)},
      {278, 4, 1, static_cast<std::uint32_t>(image.Height)},
      {279, 4, 1, static_cast<std::uint32_t>(strip.size())},
      {284, 3, 1, 1},
  };
  if (image.Compression == 3) entries.push_back({292, 4, 1, image.T4Options});
  if (image.Compression == 4) entries.push_back({293, 4, 1, image.T6Options});
  if (image.Predictor != 1)
    entries.push_back({317, 3, 1, static_cast<std::uint32_t>(image.Predictor)});
  if (image.ExtraSamples)
    entries.push_back({338, 3, 1, static_cast<std::uint32_t>(image.ExtraSamples)});
  if (image.SampleFormat != 1) {
    entries.push_back({339, 3, 1, static_cast<std::uint32_t>(image.SampleFormat)});
  }
  // Bits per sample of several samples as an array after the directory.
  const std::uint32_t ifdOffset = 8;
  const std::uint32_t ifdSize = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  std::uint32_t extra = ifdOffset + ifdSize;
  Bytes tail;
  for (Entry& e : entries) {
    if (e.Tag == 258 && image.Samples > 1) {
      e.Count = static_cast<std::uint32_t>(image.Samples);
      if (image.Samples > 2) {
        e.Value = extra + static_cast<std::uint32_t>(tail.size());
        for (int s = 0; s < image.Samples; ++s) {
          tail.push_back(static_cast<std::uint8_t>(image.Bits));
          tail.push_back(0);
        }
      } else {
        e.Value = static_cast<std::uint32_t>(image.Bits) | static_cast<std::uint32_t>(image.Bits)
                                                               << 16;
      }
    }
  }
  const std::uint32_t stripOffset = extra + static_cast<std::uint32_t>(tail.size());
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(e.Tag);
    put16(e.Type);
    put32(e.Count);
    put32(e.Tag == 273 ? stripOffset : e.Value);
  }
  put32(0);
  out.insert(out.end(), tail.begin(), tail.end());
  out.insert(out.end(), strip.begin(), strip.end());
  return out;
}

// The tags of the first directory (first value of each) and the bytes of its strips joined, of
// a little-endian file.
struct TReadStrips {
  std::map<int, std::uint32_t> Tags;
  Bytes Data;
};

inline TReadStrips StripsOf(const Bytes& file) {
  TReadStrips result;
  auto u16 = [&](std::size_t p) {
    return static_cast<std::uint32_t>(file.at(p) | file.at(p + 1) << 8);
  };
  auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
  EXPECT_EQ(file.at(0), 'I');
  const std::size_t ifd = u32(4);
  const std::uint32_t n = u16(ifd);
  std::vector<std::uint32_t> offsets, counts;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + std::size_t{i} * 12;
    const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    const std::size_t size = type == 3 ? 2 : 4;
    const std::size_t at = count * size > 4 ? u32(e + 8) : e + 8;
    auto value = [&](std::uint32_t k) {
      return size == 2 ? u16(at + std::size_t{k} * 2) : u32(at + std::size_t{k} * 4);
    };
    result.Tags[static_cast<int>(tag)] = value(0);
    if (tag == 273 || tag == 279) {
      for (std::uint32_t k = 0; k < count; ++k) (tag == 273 ? offsets : counts).push_back(value(k));
    }
  }
  EXPECT_EQ(offsets.size(), counts.size());
  for (std::size_t s = 0; s < offsets.size() && s < counts.size(); ++s) {
    result.Data.insert(result.Data.end(), file.begin() + offsets[s],
                       file.begin() + offsets[s] + counts[s]);
  }
  return result;
}

// tiffcp with the arguments from in to out; false (and a test failure) when it fails or warns.
inline bool TiffCp(const std::string& args, const std::string& in, const std::string& out) {
  const std::string log = out + ".log";
  const std::string command = "tiffcp " + args + " '" + in + "' '" + out + "' 2>'" + log + "'";
  const int rc = std::system(command.c_str());
  const Bytes messages = ReadFileBytes(log);
  EXPECT_EQ(rc, 0) << command << ": " << std::string(messages.begin(), messages.end());
  EXPECT_TRUE(messages.empty()) << command << ": " << std::string(messages.begin(), messages.end());
  return rc == 0;
}

}  // namespace sw::tifftest
