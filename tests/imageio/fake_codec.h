#pragma once
// A stand-in codec for the front-end tests. Its files are the format's magic bytes followed by a
// page count and, per page, width and height (16-bit little-endian) and one colour (blue, green,
// red) that fills the page. The reader picks page ImageIndex; the writer writes one page of the
// bitmap's top-left colour. Behaviour switches let a test make it fail, stall or report progress.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"

namespace sw::test {

struct FakePage {
  int width;
  int height;
  TRGB color;
};

inline std::vector<std::uint8_t> FakeMagic(TIOFileType type) {
  switch (type) {
    case ioJPEG:
      return {0xFF, 0xD8, 0xFF, 0xE0};
    case ioPNG:
      return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    case ioBMP:
      return {'B', 'M'};
    case ioTIFF:
      return {'I', 'I', '*', 0};
    default:
      return {'F', 'A', 'K', static_cast<std::uint8_t>(type)};
  }
}

inline std::vector<std::uint8_t> FakeFile(TIOFileType type, std::initializer_list<FakePage> pages) {
  std::vector<std::uint8_t> b = FakeMagic(type);
  b.push_back(static_cast<std::uint8_t>(pages.size()));
  for (const FakePage& p : pages) {
    for (int v : {p.width, p.height}) {
      b.push_back(static_cast<std::uint8_t>(v & 0xFF));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    b.push_back(p.color.b), b.push_back(p.color.g), b.push_back(p.color.r);
  }
  // Padding keeps the files above the detection size thresholds.
  b.resize(b.size() + 16, 0);
  return b;
}

// Switches shared by every fake codec of a test.
struct FakeBehaviour {
  // Progress percentages the reader reports, one ProgressStep each, before it decodes.
  std::vector<int> readProgress;
  // The reader keeps stepping until the abort flag is set.
  bool readUntilAborted = false;
  // The writer writes this many bytes and then reports failure (-1: write everything).
  int writeFailAfter = -1;
  bool writerThrows = false;
  // Called at the start of each read, on the reading thread.
  std::function<void()> onRead;
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
  std::atomic<bool> readFinished{false};
};

inline TSWReadImageStream FakeReader(TIOFileType type, FakeBehaviour& behaviour) {
  return [type, &behaviour](TStream& s, TSWBitmap& bitmap, TIOParams& params,
                            TProgressRec& progress, bool paramsOnly) {
    ++behaviour.reads;
    if (behaviour.onRead) behaviour.onRead();
    for (int per : behaviour.readProgress) {
      if (!ProgressStep(progress, per)) return;
    }
    while (behaviour.readUntilAborted && ProgressStep(progress, 1)) std::this_thread::yield();
    const std::vector<std::uint8_t> magic = FakeMagic(type);
    std::vector<std::uint8_t> head(magic.size() + 1);
    if (s.Read(head.data(), static_cast<std::int64_t>(head.size())) !=
            static_cast<std::int64_t>(head.size()) ||
        !std::equal(magic.begin(), magic.end(), head.begin())) {
      SetAborting(progress);
      return;
    }
    const int count = head.back();
    const int index = params.ImageIndex();
    std::uint8_t page[7] = {};
    for (int i = 0; i <= index; ++i) {
      if (index >= count || s.Read(page, 7) != 7) {
        SetAborting(progress);
        return;
      }
    }
    const int w = page[0] | page[1] << 8, h = page[2] | page[3] << 8;
    params.SetImageCount(count);
    params.SetWidth(w);
    params.SetHeight(h);
    if (!paramsOnly) {
      bitmap.Allocate(w, h, sw24RGB);
      bitmap.Fill(RGBColor(page[6], page[5], page[4]));
    }
    behaviour.readFinished = true;
  };
}

inline TSWWriteImageStream FakeWriter(TIOFileType type, FakeBehaviour& behaviour) {
  return [type, &behaviour](TStream& s, TSWBitmap& bitmap, TIOParams&, TProgressRec& progress) {
    ++behaviour.writes;
    if (behaviour.writerThrows) throw std::runtime_error("codec bug");
    const TRGB c = bitmap.Pixels(0, 0);
    const auto bytes = FakeFile(type, {{bitmap.Width(), bitmap.Height(), c}});
    std::int64_t n = static_cast<std::int64_t>(bytes.size());
    if (behaviour.writeFailAfter >= 0) n = behaviour.writeFailAfter;
    CheckedWrite(s, progress, bytes.data(), n);
    if (behaviour.writeFailAfter >= 0) SetAborting(progress);
  };
}

inline TSWCodec FakeCodec(TIOFileType type, FakeBehaviour& behaviour) {
  TSWCodec codec;
  codec.Read = FakeReader(type, behaviour);
  codec.Write = FakeWriter(type, behaviour);
  return codec;
}

// Reads a fake file's first page back: {width, height, colour}.
inline FakePage ReadFakePage(const std::vector<std::uint8_t>& bytes, TIOFileType type) {
  const std::size_t at = FakeMagic(type).size() + 1;
  if (bytes.size() < at + 7) return {0, 0, {}};
  return {bytes[at] | bytes[at + 1] << 8, bytes[at + 2] | bytes[at + 3] << 8,
          TRGB{bytes[at + 4], bytes[at + 5], bytes[at + 6]}};
}

// A stream that accepts only a few bytes, like a full disk.
class TRefusingStream : public TMemoryStream {
 public:
  explicit TRefusingStream(std::int64_t room) : fRoom(room) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    const std::int64_t n = std::min(count, fRoom);
    fRoom -= n;
    return TMemoryStream::Write(buffer, n);
  }

 private:
  std::int64_t fRoom;
};

}  // namespace sw::test
