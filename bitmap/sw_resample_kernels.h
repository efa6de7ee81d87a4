#pragma once
// Resampling kernels on plain rows, independent of TSWBitmap so that they can be tested and
// benchmarked alone. Rows are reached through callbacks called once per row, in ascending
// order, so a row pointer only has to stay valid until the next call (file-backed bitmaps).
// Samples of 16-bit formats are native (little-endian) 16-bit words.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/sw_types.h"

namespace sw {

// Row y (0 = top) of the source; valid until the next call.
using TRowReader = std::function<const std::uint8_t*(int y)>;
// Row y (0 = top) of the destination, to be filled; valid until the next call.
using TRowWriter = std::function<std::uint8_t*(int y)>;
// Called after each row of work with the number of rows done so far.
using TRowsDone = std::function<void(int rowsDone)>;

// The order in which the two-pass kernels read source rows and write destination rows. Images
// stored bottom-up are read fastest from the bottom: memory is then read in ascending order.
enum TRowOrder { roTopDown, roBottomUp };

struct TPlaneSize {
  int Width = 0;
  int Height = 0;
};

// ---- rfFastLinear -------------------------------------------------------------------------

// One axis of the fast linear filter. Reducing: destination index i averages source indexes
// First[i] .. First[i] + Count[i] - 1. Enlarging: it interpolates between First[i] and
// Next[i] with fraction Frac[i] (which may be negative at the leading edge).
struct TFastLinearAxis {
  bool Enlarge = false;
  std::vector<int> First;
  std::vector<int> Count;
  std::vector<std::uint64_t> Reciprocal;  // floor(2^32 / Count) + 1, 0 when Count is too big
  std::vector<int> Next;
  std::vector<double> Frac;
};
TFastLinearAxis MakeFastLinearAxis(int sourceSize, int destSize);

// Separable box-average / linear-interpolation resampling of interleaved 8-bit samples with
// Channels samples per pixel (1, 3 or 4). With ExpandGray (Channels == 1 only) each result is
// written three times, producing 24-bit rows from a gray source. Progress counts the source
// rows of the horizontal pass, then the destination rows of the vertical pass.
void FastLinearResample(int channels, bool expandGray, TPlaneSize source, const TRowReader& src,
                        TPlaneSize dest, const TRowWriter& dst, const TRowsDone& progress = {},
                        TRowOrder order = roTopDown);

// FastLinearResample of 24-bit rows fed one source row at a time, top row first: each
// destination row is written as soon as the source rows it needs have come, so that neither
// image is ever held whole. The pixels are those of FastLinearResample(3, false, ...).
class TFastLinearRows {
 public:
  TFastLinearRows(TPlaneSize source, TPlaneSize dest, TRowWriter dst);
  ~TFastLinearRows();
  TFastLinearRows(const TFastLinearRows&) = delete;
  TFastLinearRows& operator=(const TFastLinearRows&) = delete;

  // The next source row (source.Width pixels); rows beyond the last are ignored.
  void Push(const std::uint8_t* row);
  int RowsPushed() const;

 private:
  struct TState;
  std::unique_ptr<TState> fState;
};

// ---- Kernel filters and interpolation -----------------------------------------------------

using TKernel = double (*)(double x);

struct TKernelInfo {
  TKernel Kernel = nullptr;
  double Support = 0;
};
// The kernel of rfTriangle .. rfLinear and of rfBilinear/rfBicubic (Keys cubic, a = -0.5);
// Kernel is null for the filters that are not kernel based.
TKernelInfo KernelOf(TResampleFilter filter);
bool IsKernelFilter(TResampleFilter filter);  // rfTriangle .. rfLinear

// Contribution lists of one axis: destination index i takes Count[i] source samples from
// First[i] with weights Weights[Offset[i] ..], normalised to a sum of 1.
struct TContributions {
  std::vector<int> First;
  std::vector<int> Count;
  std::vector<int> Offset;
  std::vector<float> Weights;
};
// Filtered rescaling: pixel centres map onto each other, the kernel is widened by the scale
// when reducing, and samples outside the image are left out (the rest renormalised).
TContributions MakeFilterContributions(int sourceSize, int destSize, TKernelInfo kernel);
// Interpolation: the kernel keeps its width and the edge samples are repeated outward.
TContributions MakeInterpolationContributions(int sourceSize, int destSize, TKernelInfo kernel);

enum TSampleType { stByte, stWord };

// Separable convolution with the given contributions, through one float intermediate of
// source height x destination width. Results are rounded and clamped to the sample range.
void ConvolveResample(TSampleType sampleType, int channels, bool expandGray, TPlaneSize source,
                      const TRowReader& src, TPlaneSize dest, const TRowWriter& dst,
                      const TContributions& horizontal, const TContributions& vertical,
                      const TRowsDone& progress = {}, TRowOrder order = roTopDown);

// ---- Nearest neighbour and projection -----------------------------------------------------

// Destination pixel (i, j) takes source pixel (min(i*W div w, W-1), min(j*H div h, H-1)).
// bitsPerPixel is 1 (most significant bit first) or a multiple of 8.
void NearestResample(int bitsPerPixel, TPlaneSize source, const TRowReader& src, TPlaneSize dest,
                     const TRowWriter& dst, const TRowsDone& progress = {});

// Projection of 24-bit rows onto 1-bit rows that keeps thin lines: with blackOnWhite each
// destination pixel starts white and turns black when any covered source pixel is dark (all
// samples below 128); otherwise it starts black and turns white on any light pixel (all above
// 128).
void ProjectResample(bool blackOnWhite, TPlaneSize source, const TRowReader& src, TPlaneSize dest,
                     const TRowWriter& dst, const TRowsDone& progress = {});

// Expands a 1-bit row (1 = white) into 8-bit gray (0 / 255) or 24-bit (0,0,0 / 255,255,255).
void ExpandBitsToGray(const std::uint8_t* bits, int width, std::uint8_t* gray);
void ExpandBitsToRGB(const std::uint8_t* bits, int width, std::uint8_t* rgb);

}  // namespace sw
