#pragma once
// The soft drop shadow of a cell image: a blurred copy of the picture's outline in the shadow
// colour, shifted behind the picture, on a canvas that may grow to hold it.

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
