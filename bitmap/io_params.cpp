#include "bitmap/io_params.h"

namespace sw {

TIOParams::TIOParams() = default;
TIOParams::~TIOParams() = default;

void TIOParams::Assign(const TIOParams& source) {
  fDpiX = source.fDpiX;
  fDpiY = source.fDpiY;
}

void TIOParams::SetDpiX(int v) { fDpiX = v <= 1 ? 300 : v; }
void TIOParams::SetDpiY(int v) { fDpiY = v <= 1 ? 300 : v; }

}  // namespace sw
