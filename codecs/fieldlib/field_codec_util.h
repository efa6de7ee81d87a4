#pragma once
// What the codecs over outside libraries share: the stream's bytes in memory (the libraries
// decode from a buffer), the size of a reduced load, and the finishing touches of a read.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "imageio/progress.h"
#include "platform/stream.h"
#include "platform/types.h"

namespace sw {

class TIOParams;
class TSWBitmap;

// The bytes from the stream's position to its end; the position ends there. Fails (answering
// nullopt) with iosIOError when the stream cannot be read, or iosOutOfMemory.
std::optional<std::vector<std::uint8_t>> ReadRestOfStream(TStream& stream, TProgressRec& progress,
                                                          std::string_view format);

// A reduced load asks for LoadToWidth × LoadToHeight (both positive; 0 × 0 otherwise). Taken
// before the reader sets the size, which also sets these fields.
TSize RequestedBox(const TIOParams& params);
// The size that fits the box with the aspect kept, when it is smaller than the picture; else
// the picture's own size.
TSize ReducedLoadSize(TSize box, int width, int height);

// Rows from `from` to the end become opaque white (the part of a picture cut short).
void WhitenRowsFrom(TSWBitmap& bitmap, int from);

// Splits rows of blue, green, red, alpha quadruples into the bitmap (sw24RGB) and its alpha
// channel, which is created here.
void StoreBGRARows(TSWBitmap& bitmap, const std::uint8_t* bgra, std::int64_t stride, int firstRow,
                   int rowCount);

// Turns the picture upright by its EXIF orientation when the parameters ask for it, updating
// the orientation (then 1) and the size.
void ApplyOrientationIfAsked(TSWBitmap& bitmap, TIOParams& params);

// Copies the bitmap (any format the front end hands over: sw24RGB, with or without alpha)
// into a top-down buffer of blue, green, red(, alpha) bytes with no padding.
std::vector<std::uint8_t> TopDownBGR(TSWBitmap& bitmap, bool withAlpha);

// Runs work(firstRow, endRow) over bands of rows, on several threads when the picture is large
// enough for that to pay (copying a decoder's output into the bitmap is otherwise a pass of its
// own next to the decoding).
void ForRowBands(int rows, std::int64_t pixels, const std::function<void(int, int)>& work);

// Whether the block is at most the library's metadata limit.
bool MetadataFits(std::size_t bytes);

}  // namespace sw
