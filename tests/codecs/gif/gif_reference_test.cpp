// Frames read raw equal giflib's decoding of them; frames composed by the front end equal
// Pillow's composition. The files come from tests/data/gif (see make_fixtures.sh there) and from
// Pillow's writer at run time, with colour tables of every size.

#include <algorithm>

#include "tests/codecs/gif/gif_test_util.h"

namespace sw::giftest {
namespace {

// Pillow writes each picture with a global table of 2^bits entries (the palette used by its
// first frame) and a local one for the second frame, whose palette differs.
constexpr const char* kMakeTables = R"(
import sys
from PIL import Image
folder = sys.argv[1]
for bits in range(1, 9):
    n = 1 << bits
    frames = []
    for f in range(2):
        im = Image.new("P", (23, 9))
        im.putpalette([(i * 53 + 17 * c + 90 * f) % 256 for i in range(n) for c in range(3)])
        im.putdata([(x * 3 + y * 5 + f) % n for y in range(9) for x in range(23)])
        frames.append(im)
    frames[0].save(f"{folder}/tables{bits}.gif", save_all=True, append_images=frames[1:],
                   interlace=bits % 2 == 0, optimize=False, disposal=1)
)";

std::vector<std::string> Fixtures(const test::TTempDir& dir) {
  test::RunPythonIn(dir, kMakeTables, "'" + dir.Path().string() + "'");
  std::vector<std::string> files;
  for (const char* name : {"disposal.gif", "bigframe.gif", "one87.gif", "photo.gif"}) {
    files.push_back(DataFile(name));
  }
  for (int bits = 1; bits <= 8; ++bits)
    files.push_back(dir.File("tables" + std::to_string(bits) + ".gif"));
  return files;
}

TEST(GifReferenceTest, RawFramesEqualGiflibsDecoding) {
  if (!HaveGiflibTools()) GTEST_SKIP() << "giflib-tools is not installed";
  test::TTempDir dir("sw-gif");
  for (const std::string& file : Fixtures(dir)) {
    const Bytes bytes = ReadFileBytes(file);
    const Reference ref = DecodeWithReferences(dir, file);
    ASSERT_FALSE(ref.giflib.empty()) << file;
    for (int i = 0; i < static_cast<int>(ref.giflib.size()); ++i) {
      const auto raw = ReadRaw(bytes, i);
      ASSERT_FALSE(raw->aborted) << file << " frame " << i << ": " << raw->error.Message;
      EXPECT_EQ(raw->frames, static_cast<int>(ref.giflib.size())) << file;
      EXPECT_EQ(CountRGBDifferences(raw->bitmap, ref.giflib[static_cast<std::size_t>(i)]), 0)
          << file << " frame " << i;
    }
  }
}

// Pixels where our composition and Pillow's differ, over the area both cover. Two conventions
// differ and are accepted here:
// - a rectangle disposed to the background is transparent in ours (as the front end defines
//   it, and as browsers show it), while Pillow paints it opaque, in the colour of the disposed
//   frame's transparent index or else the background colour (fills lists those colours);
// - a frame larger than the logical screen widens our canvas to hold it, while Pillow cuts
//   it to the screen, so only the screen's area is compared.
int CountComposedDifferences(TSWBitmap& bitmap, const Pixels& p, const std::vector<TRGB>& fills) {
  if (bitmap.Width() < p.width || bitmap.Height() < p.height) return -1;
  TSWBitmap copy;
  copy.Allocate(bitmap.Width(), bitmap.Height(), sw24RGB);
  CopyAndConvertFormat(bitmap, copy);
  TSWBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
  int diffs = 0;
  for (int y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(copy.ScanLine(y));
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* q = p.At(x, y);
      const int a = alpha != nullptr ? alpha->ScanLine(y)[x] : 255;
      const bool pillowBackground = q[3] == 255 && std::find(fills.begin(), fills.end(),
                                                             TRGB{q[2], q[1], q[0]}) != fills.end();
      if (a == 0) {
        diffs += q[3] == 0 || pillowBackground ? 0 : 1;
      } else if (a != q[3] || row[x].r != q[0] || row[x].g != q[1] || row[x].b != q[2]) {
        ++diffs;
      }
    }
  }
  return diffs;
}

TEST(GifReferenceTest, ComposedFramesEqualPillowsComposition) {
  RegisterCodecs();
  test::TTempDir dir("sw-gif");
  for (const std::string& file : Fixtures(dir)) {
    const Reference ref = DecodeWithReferences(dir, file);
    std::vector<TRGB> fills;
    for (int i = 0; i < static_cast<int>(ref.pillow.size()); ++i) {
      const auto raw = ReadRaw(ReadFileBytes(file), i, false, true);
      fills.push_back(raw->params.GIF_Background);
      if (raw->params.GIF_FlagTranspColor) fills.push_back(raw->params.GIF_TranspColor);
    }
    for (int i = 0; i < static_cast<int>(ref.pillow.size()); ++i) {
      TImageIO io;
      io.SetGIFFrameCaching(swfcNone);
      ASSERT_TRUE(io.LoadFromFile(file + "::" + std::to_string(i), ioGIF))
          << file << " frame " << i << ": " << io.LastError().Message;
      EXPECT_EQ(io.Params().ImageCount(), static_cast<int>(ref.pillow.size()));
      const TIOParams& p = io.Params();
      EXPECT_EQ(io.SWBitmap()->Width(), std::max(p.GIF_WinWidth, p.OriginalWidth()));
      EXPECT_EQ(
          CountComposedDifferences(*io.SWBitmap(), ref.pillow[static_cast<std::size_t>(i)], fills),
          0)
          << file << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace sw::giftest
