#pragma once
// Rows of a picture handed out while a reader decodes them, for a caller that needs the picture
// only on its way to something smaller and so never has to hold it whole.

#include <cstdint>

namespace sw {

class TRowSink {
 public:
  virtual ~TRowSink() = default;
  // Offered by a reader that can hand out the final pixels of a width x height picture as
  // sw24RGB rows (blue, green, red), every adjustment of the load already made. True: the rows
  // follow and the reader leaves its bitmap as it is; false: the reader fills the bitmap as it
  // would without a sink.
  virtual bool BeginRows(int width, int height) = 0;
  // The next count rows, top row first; the pointers are valid during the call only. A reader
  // that stops early (a cut file, a failure, an abort) hands out no more rows.
  virtual void TakeRows(const std::uint8_t* const* rows, int count) = 0;
};

}  // namespace sw
