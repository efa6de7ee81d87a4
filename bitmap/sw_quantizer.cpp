/*
 * Chooses a palette of at most colorCount entries for a bitmap and maps colours to its indexes.
 * The constructor picks one of several routes: a gray ramp, the bitmap's own palette, its distinct
 * colours when they fit, or a reduction by neural network or colour boxes. The route taken is
 * remembered in fGrayscale, fNetwork and fBoxes, and GetRGBIndex tests them in that order before
 * falling back to the exact palette, so indexes agree with the colour map that was filled.
 */
#include "bitmap/sw_quantizer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_boxquant.h"
#include "bitmap/sw_globals.h"
#include "bitmap/sw_neuquant.h"
#include "bitmap/sw_pixel_source.h"

namespace sw {

namespace {

TSWPixelSource ColorsOf(const TSWBitmap& bitmap) {
  // Holds the bitmap by reference, so the source must not outlive it.
  return TSWPixelSource(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat(),
                        [&bitmap](int row) { return bitmap.ScanLine(row); });
}

bool IsGray48(const TSWBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += sizeof(TRGB48)) {
      TRGB48 c;
      std::memcpy(&c, p, sizeof c);
      // Compares all 16 bits, so a pixel whose channels differ only in their low bytes counts as
      // coloured, which the conversion to TRGB would hide.
      if (c.r != c.g || c.g != c.b) return false;
    }
  }
  return true;
}

bool IsGrayColors(const TSWPixelSource& source) {
  std::vector<TRGB> row(std::size_t(source.Width()));
  for (int y = 0; y < source.Height(); ++y) {
    source.ReadRow(y, row);
    for (const TRGB& c : row)
      if (c.r != c.g || c.g != c.b) return false;
  }
  return true;
}

bool IsGrayPalette(const TSWBitmap& bitmap) {
  // Only entries in use decide, and the palette length bounds them.
  const int used = std::min(bitmap.PaletteUsed(), bitmap.GetPaletteLen());
  for (int i = 0; i < used; ++i) {
    const TRGB c = bitmap.Palette(i);
    if (c.r != c.g || c.g != c.b) return false;
  }
  return true;
}

}  // namespace

int QuantizerMethod(int algorithm, int colorCount) {
  if (algorithm == 0 || algorithm == 1) return algorithm;
  // For other settings the count decides: 127 colours take method 1, the boxes, and 128 take
  // method 0, the network.
  return colorCount < 128 ? 1 : 0;
}

bool IsGrayBitmap(const TSWBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case sw8p:
      return IsGrayPalette(bitmap);
    case sw48RGB:
      return IsGray48(bitmap);
    case sw24RGB:
    case sw32RGB:
    case swCMYK:
      return IsGrayColors(ColorsOf(bitmap));
    default:
      // The remaining formats have no colours to examine and count as gray.
      return true;
  }
}

TSWQuantizer::TSWQuantizer(const TSWBitmap& source, bool alwaysSubsample, int colorCount,
                           std::span<TRGB> colorMap)
    : fColorCount(colorCount) {
  if (colorCount < 1 || colorCount > 256)
    throw std::invalid_argument("colour count must be 1..256");
  if (colorMap.size() < std::size_t(colorCount))
    throw std::invalid_argument("colour map shorter than the colour count");
  // Entries past colorCount stay untouched, while those within it that no route fills keep the
  // default colour.
  colorMap = colorMap.first(std::size_t(colorCount));
  std::fill(colorMap.begin(), colorMap.end(), TRGB{});

  const TSWPixelFormat format = source.PixelFormat();
  const bool colorFormat = TSWPixelSource::IsColorFormat(format);
  // A format without colour rows has nothing to reduce: it takes the ramp even when subsampling
  // is forced.
  const bool noColors = format != sw8p && !colorFormat;
  if (noColors || (!alwaysSubsample && IsGrayBitmap(source))) {
    MakeGrayRamp(colorMap);
  } else if (format == sw8p) {
    std::vector<TRGB> palette;
    // A longer palette is cut to its first colorCount entries; GetRGBIndex sends the colours lost
    // this way to the nearest one kept.
    const int entries = std::min(colorCount, source.GetPaletteLen());
    for (int i = 0; i < entries; ++i) palette.push_back(source.Palette(i));
    UsePalette(std::move(palette), colorMap);
  } else {
    ReduceColors(source, colorMap);
  }
}

TSWQuantizer::~TSWQuantizer() = default;

void TSWQuantizer::MakeGrayRamp(std::span<TRGB> colorMap) {
  fGrayscale = true;
  fFoundColorCount = fColorCount;
  // Trunc(i × 255 ÷ (n − 1) + 0.5) in integers; a one-entry ramp is black.
  const int steps = fColorCount - 1;
  for (int i = 0; i < fColorCount; ++i) {
    // Adding steps before dividing by twice steps rounds to nearest: four entries give 0, 85, 170
    // and 255. The zero test avoids dividing by zero for a single entry.
    const int level = steps == 0 ? 0 : (510 * i + steps) / (2 * steps);
    const auto v = std::uint8_t(level);
    colorMap[std::size_t(i)] = TRGB{v, v, v};
  }
}

void TSWQuantizer::UsePalette(std::vector<TRGB> palette, std::span<TRGB> colorMap) {
  fPalette = std::move(palette);
  fFoundColorCount = int(fPalette.size());
  for (std::size_t i = 0; i < fPalette.size(); ++i) {
    colorMap[i] = fPalette[i];
    fIndex.Insert(fPalette[i], int(i));
  }
}

void TSWQuantizer::ReduceColors(const TSWBitmap& source, std::span<TRGB> colorMap) {
  const TSWPixelSource colors = ColorsOf(source);
  std::vector<TRGB> distinct = CollectDistinctColors(colors, fColorCount);
  // Colours that fit are kept exactly, and neither reduction method runs.
  if (int(distinct.size()) <= fColorCount) {
    UsePalette(std::move(distinct), colorMap);
    return;
  }
  const TSWGlobalSettings& settings = SWGlobalSettings();
  fMethod = QuantizerMethod(settings.ColorReductionAlgorithm(), fColorCount);
  const std::vector<TRGB>* palette;
  // Exactly one of fNetwork and fBoxes gets created here, and that object must stay alive because
  // GetRGBIndex searches it later.
  if (fMethod == 0) {
    fNetwork = std::make_unique<TSWNeuQuant>(fColorCount);
    fNetwork->Learn(
        colors, TSWNeuQuant::SamplingFactor(settings.ColorReductionQuality(), colors.PixelCount()));
    palette = &fNetwork->Palette();
  } else {
    fBoxes = std::make_unique<TSWBoxQuant>(colors, fColorCount);
    palette = &fBoxes->Palette();
  }
  fFoundColorCount = int(palette->size());
  std::copy(palette->begin(), palette->end(), colorMap.begin());
}

int TSWQuantizer::GetRGBIndex(TRGB color) const {
  // Reads red alone, as the channels of a gray are equal. With 16 entries, level 200 gives 12, and
  // level 255 gives the last index for any count.
  if (fGrayscale) return color.r * fColorCount / 256;
  if (fNetwork) return fNetwork->IndexOf(color);
  if (fBoxes) return fBoxes->IndexOf(color);
  const int exact = fIndex.Find(color);
  if (exact >= 0) return exact;
  // Reached for colours outside the stored palette; a negative search result becomes index 0.
  return std::max(0, NearestColorIndex(fPalette, color));
}

}  // namespace sw
