#pragma once
// One page of a PostScript document: which data a bitmap gets, where it lands on the paper, the
// lines that set up the image operator and the encoded data block.

#include <string>

#include "bitmap/io_params_enums.h"
#include "bitmap/sw_types.h"
#include "imageio/progress.h"

namespace sw {
class TIOParams;
class TSWBitmap;
}  // namespace sw

namespace sw::ps {

enum TPageData { pdColourRLE, pdColourJPEG, pdBilevelRLE, pdBilevelG4, pdBilevelG3 };

// The fax encodings are for 1-bit images and JPEG for colour; anything else is run-length.
TPageData PageDataOf(TSWPixelFormat pf, TIOPSCompression compression);

// The image of W x H pixels fitted into the paper with its aspect ratio, in points.
struct TPageFit {
  int Width = 1;
  int Height = 1;
};
TPageFit FitToPaper(int W, int H, int paperWidth, int paperHeight);

// The lines between the image matrix and "%%BeginData:", each ending in CR LF.
std::string DataSourceLines(TPageData kind, int W, int H);

// Appends the data block of bitmap (sw1g or sw24RGB) to out, reporting progress by row; answers
// false when the progress record aborts or the encoder fails.
bool BuildPageData(TPageData kind, TSWBitmap& bitmap, const TIOParams& params, std::string& out,
                   TProgressRec& progress);

}  // namespace sw::ps
