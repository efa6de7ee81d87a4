#pragma once
// The soft drop shadow of a cell image: a blurred copy of the picture's outline in the shadow
// colour, shifted behind the picture, on a canvas that may grow to hold it.

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/sw_bitmap.h"
#include "platform/types.h"

namespace sw {

struct TSoftShadowParams {
  double Radius = 3.0;
  int OffsetX = 3;
  int OffsetY = 3;
  bool Growth = true;
  TColor Color = clBlack;
  int Intensity = 100;       // 0..100
  int AlphaThreshold = 128;  // alpha below it counts as outside the picture
};

// The Gaussian of standard deviation radius as integer weights summing to about 65536.
struct TShadowKernel {
  int K = 1;                 // the weights reach from -K to K
  std::vector<int> Weights;  // Weights[d + K] for d = -K .. K

  int Weight(int d) const { return d < -K || d > K ? 0 : Weights[d + K]; }
};
TShadowKernel ShadowKernel(double radius);

// Pixels by which the canvas grows in width and in height (0 without growth).
int ShadowGrowth(const TSoftShadowParams& params);

// The rows of MakeShadowedImage for an opaque sw24RGB picture of width x height, one at a time,
// so that the picture's rows can come as they are decoded.
class TOpaqueShadowRows {
 public:
  TOpaqueShadowRows(int width, int height, const TSoftShadowParams& params, TColor background);
  // Of the result.
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Rows PictureTop() .. PictureTop() + height - 1 hold the picture's rows.
  int PictureTop() const { return fTop; }
  // Row y of the result (Width() pixels) into out; picture is the picture's row y - PictureTop(),
  // null on the rows outside it.
  void MakeRow(int y, const std::uint8_t* picture, std::uint8_t* out) const;

 private:
  int Blurred(long long x, long long y) const;
  void Frame(TRGB* row, int y, int from, int to) const;

  int fPictureWidth;
  int fOffsetX;
  int fOffsetY;
  int fWidth = 0;
  int fHeight = 0;
  int fLeft = 0;
  int fTop = 0;
  std::vector<int> fProfile;
  std::vector<std::int64_t> fDown;
  TRGB fBackground{};
  std::array<TRGB, 256> fMerged{};
  std::vector<std::uint8_t> fOpaqueRow;  // empty on white
};

// The image processor's shadow step on image (made sw24RGB first when it is not): afterwards
// the image has an alpha channel and, with growth, is larger by ShadowGrowth in both directions
// with the picture centred.
void AddSoftShadow(TSWBitmap& image, const TSoftShadowParams& params);

// The image as the cell drawing fits it: source (unchanged) converted to sw24RGB, given its
// shadow and merged onto background, without alpha channel, into out. A picture without
// transparency takes a path whose cost grows with its border rather than its area; the pixels
// are the same as those of AddSoftShadow followed by RemoveAlphaChannel(true, background).
void MakeShadowedImage(const TSWBitmap& source, const TSoftShadowParams& params, TColor background,
                       TSWBitmap& out);

}  // namespace sw
