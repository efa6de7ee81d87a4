#pragma once
// The resampling core on TSWBitmap, shared by Resample, GetAtSize, the rendering operations and
// the thumbnail code: it picks the kernel for the filter and pixel format and runs it on rows.

#include <functional>
#include <memory>

#include "bitmap/sw_types.h"
#include "platform/types.h"

namespace sw {

class TSWBitmap;

// Receives the percentage of a resample whenever it changes.
using TResamplePercent = std::function<void(int percent)>;

// The filter that actually runs when a source of format pf is resampled with f.
TResampleFilter EffectiveFilter(TSWPixelFormat pf, TResampleFilter f);

// The pixel format that resampling source (format sourceFormat) with filter produces.
TSWPixelFormat ResampledFormat(TSWPixelFormat sourceFormat, TResampleFilter filter);

// Resamples source into dest (reallocated to destWidth x destHeight, with source's origin and
// row alignment). The alpha channel of source, when withAlpha, is resampled alongside with the
// same filter and keeps its Full flag. Both sizes must be at least 1 and source not empty.
void ResampleBitmap(const TSWBitmap& source, TSWBitmap& dest, int destWidth, int destHeight,
                    TResampleFilter filter, const TResamplePercent& progress = {},
                    bool withAlpha = true);

// The target size of Resample(NewWidth, NewHeight, ..., MaintainAspectRatio) for an image of
// width x height; false when the image is to be left as it is (both sizes negative).
bool ResampleTargetSize(int width, int height, int NewWidth, int NewHeight,
                        bool MaintainAspectRatio, TSize& target);

// A sw24RGB copy of source (its pixels only), or null when it cannot be allocated.
std::unique_ptr<TSWBitmap> CopyAs24RGB(const TSWBitmap& source);

// The largest size of width x height that fits inside boxWidth x boxHeight (at least 1 x 1).
TSize FitInside(int width, int height, int boxWidth, int boxHeight);

}  // namespace sw
