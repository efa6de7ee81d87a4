#pragma once
// TIFF predictors on one row in the file's stored layout.
//
// Horizontal differencing (2) works on 8-, 16- and 32-bit samples with any number of samples per
// pixel; 16- and 32-bit samples are in the file's byte order. Other depths are left as stored.
// The floating-point predictor (3) works on 16-, 24-, 32- and 64-bit values. It only restores
// the stored values: replacing infinities and NaNs by 1 and clamping to 0..1 is the sample
// converter's business, not the predictor's.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sw {

// Whether ApplyHorizontalPredictor / UndoHorizontalPredictor handle that depth.
bool HorizontalPredictorSupports(int bits);

void UndoHorizontalPredictor(std::span<std::uint8_t> row, int width, int spp, int bits,
                             bool bigEndian);
void ApplyHorizontalPredictor(std::span<std::uint8_t> row, int width, int spp, int bits,
                              bool bigEndian);

// bytesPerSample 2, 3, 4 or 8. The values come out in the file's byte order (bigEndian), as
// the rest of the stored layout. scratch: width * spp * bytesPerSample bytes, kept by the caller
// so that no row allocates.
void UndoFloatPredictor(std::span<std::uint8_t> row, int width, int spp, int bytesPerSample = 4,
                        bool bigEndian = false, std::vector<std::uint8_t>* scratch = nullptr);
void ApplyFloatPredictor(std::span<std::uint8_t> row, int width, int spp, int bytesPerSample = 4,
                         bool bigEndian = false, std::vector<std::uint8_t>* scratch = nullptr);

}  // namespace sw
