#pragma once
// Loads a file twice through the front end, once with a row sink that keeps every row it is
// handed, and tells whether the rows are exactly the whole load's bitmap.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/row_sink.h"

namespace sw::test {

class TRowCapture final : public TRowSink {
 public:
  bool BeginRows(int width, int height) override {
    Width = width, Height = height;
    return true;
  }
  void TakeRows(const std::uint8_t* const* rows, int count) override {
    for (int i = 0; i < count; ++i) Rows.emplace_back(rows[i], rows[i] + std::ptrdiff_t{3} * Width);
  }
  int Width = 0, Height = 0;
  std::vector<std::vector<std::uint8_t>> Rows;
};

struct TStreamedLoad {
  bool Offered = false;
  bool Loaded = false;
  TSWIOStatus Status = iosOk;
};

inline TStreamedLoad LoadThroughSink(const std::string& path, TRowCapture& rows) {
  TImageIO io;
  io.SetRowSink(&rows);
  TStreamedLoad load;
  load.Loaded = io.LoadFromFile(path, true);
  load.Offered = rows.Height > 0;
  load.Status = io.LastError().Status;
  return load;
}

// The streamed rows match the whole load row for row (which must be 24-bit colour), and both
// loads end alike.
inline void ExpectRowsOfWholeLoad(const std::string& path, const TRowCapture& rows,
                                  const TStreamedLoad& streamed) {
  TImageIO io;
  const bool loaded = io.LoadFromFile(path, true);
  EXPECT_EQ(streamed.Loaded, loaded);
  EXPECT_EQ(streamed.Status, io.LastError().Status);
  TSWBitmap& bitmap = *io.SWBitmap();
  ASSERT_EQ(bitmap.PixelFormat(), sw24RGB);
  ASSERT_FALSE(bitmap.HasAlphaChannel());
  ASSERT_EQ(rows.Width, bitmap.Width());
  ASSERT_EQ(rows.Height, bitmap.Height());
  ASSERT_EQ(static_cast<int>(rows.Rows.size()), bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y)
    ASSERT_EQ(std::memcmp(rows.Rows[y].data(), bitmap.ScanLine(y), rows.Rows[y].size()), 0)
        << "row " << y;
}

}  // namespace sw::test
