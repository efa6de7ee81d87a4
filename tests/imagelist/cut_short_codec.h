#pragma once
// A stand-in codec for pictures cut short, registered as the Photoshop type (".psd", which
// nothing else here reads), and the fixture that writes its files.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "imageio/format_registry.h"
#include "imageio/progress.h"
#include "imagelist/image_mview.h"
#include "tests/support/temp_dir.h"

namespace sw::test {

constexpr TRGB kRed{0, 0, 255};
constexpr TRGB kWhite{255, 255, 255};

// Its files are "CUTS",
// width and height (16-bit little-endian) and the number of rows present; the reader fills
// those rows red, leaves the rest white and reports the cut as a codec does.
class CutShortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSWCodec codec;
    codec.Read = [](TStream& s, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                    bool paramsOnly) {
      std::uint8_t head[10] = {};
      if (s.Read(head, 10) != 10 || head[0] != 'C' || head[1] != 'U') {
        FailWith(progress, iosInvalid, "not a cut-short test file");
        return;
      }
      const int w = head[4] | head[5] << 8, h = head[6] | head[7] << 8,
                rows = head[8] | head[9] << 8;
      params.SetWidth(w);
      params.SetHeight(h);
      if (paramsOnly) return;
      bitmap.Allocate(w, h, sw24RGB);
      bitmap.Fill(clWhite);
      // Row pointers, as a codec writes them.
      for (int y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<TRGB*>(bitmap.ScanLine(y));
        std::fill(row, row + w, kRed);
      }
      if (rows < h) ReportTruncated(progress, rows, h);
    };
    FileFormats().RegisterCodec(ioPSD, std::move(codec));
  }
  void TearDown() override { FileFormats().RemoveFileFormat(ioPSD); }

  std::string Cut(const std::string& name, int w, int h, int rows) {
    std::vector<std::uint8_t> bytes = {'C', 'U', 'T', 'S'};
    for (int v : {w, h, rows}) {
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    bytes.resize(64, 0);
    return dir.Write(name, bytes);
  }
  std::string Broken(const std::string& name) {
    return dir.Write(name, std::vector<std::uint8_t>(64, 'x'));
  }

  // Red at the top row and white at the bottom one of the entry's working copy.
  void ExpectRowsPresent(TSWCustomMView& view, int idx) {
    TSWBitmap* copy = view.GetTSWBitmap(idx, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Pixels(copy->Width() / 2, 0) == kRed);
    const TRGB bottom = copy->Pixels(copy->Width() / 2, copy->Height() - 1);
    EXPECT_TRUE(bottom == kWhite) << int(bottom.r) << " " << int(bottom.g) << " " << int(bottom.b);
    view.ReleaseBitmap(idx, false);
  }

  TTempDir dir;
};

}  // namespace sw::test
