#pragma once
// TSWQuantizer: reduces the colours of one bitmap to a palette of at most 256 entries, written
// into the caller's colour map on construction, and then tells the palette index of any colour.
// Gray images get a gray ramp, palette images keep their palette, images with few colours keep
// them exactly; the rest go through a Kohonen network (method 0) or histogram boxes (method 1),
// chosen by the library-wide ColorReductionAlgorithm.

#include <memory>
#include <span>
#include <vector>

#include "bitmap/sw_color_list.h"
#include "platform/types.h"

namespace sw {

class TSWBitmap;
class TSWNeuQuant;
class TSWBoxQuant;

class TSWQuantizer {
 public:
  // Fills colorMap[0 .. colorCount-1] (colorCount 1..256; std::invalid_argument otherwise or
  // when colorMap is shorter). Entries past FoundColorCount() are black. The gray test is made
  // only when alwaysSubsample is false.
  TSWQuantizer(const TSWBitmap& source, bool alwaysSubsample, int colorCount,
               std::span<TRGB> colorMap);
  ~TSWQuantizer();
  TSWQuantizer(const TSWQuantizer&) = delete;
  TSWQuantizer& operator=(const TSWQuantizer&) = delete;

  // The palette index for a colour of the source; a colour that the palette does not hold
  // exactly gets its nearest entry.
  int GetRGBIndex(TRGB color) const;
  int FoundColorCount() const { return fFoundColorCount; }
  bool IsGrayscale() const { return fGrayscale; }
  // 0 network, 1 boxes, -1 exact list, gray ramp or the source's own palette.
  int Method() const { return fMethod; }

 private:
  void MakeGrayRamp(std::span<TRGB> colorMap);
  void UsePalette(std::vector<TRGB> palette, std::span<TRGB> colorMap);
  void ReduceColors(const TSWBitmap& source, std::span<TRGB> colorMap);

  int fColorCount;
  int fFoundColorCount = 0;
  bool fGrayscale = false;
  int fMethod = -1;
  std::vector<TRGB> fPalette;  // exact list or the source's palette
  TSWColorIndexMap fIndex;     // colour → first position in fPalette
  std::unique_ptr<TSWNeuQuant> fNetwork;
  std::unique_ptr<TSWBoxQuant> fBoxes;
};

// The method for more distinct colours than colorCount: algorithm 0 or 1 forces it, anything
// else (-1, automatic) takes the boxes for fewer than 128 colours and the network otherwise.
int QuantizerMethod(int algorithm, int colorCount);

// True when the quantizer would treat the bitmap as gray: every pixel of an sw24RGB, sw32RGB or
// sw48RGB image (every used palette entry of an sw8p image) has equal red, green and blue, with
// no tolerance; CMYK images are judged by their colours, every other format is gray.
bool IsGrayBitmap(const TSWBitmap& bitmap);

}  // namespace sw
