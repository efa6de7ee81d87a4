#pragma once
// Per-image input/output parameters: what a codec read from a file and what it will write.

#include <memory>

#include "bitmap/sw_types.h"

namespace sw {

class TSWBitmap;

class TIOParams {
 public:
  TIOParams();
  ~TIOParams();
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  void Assign(const TIOParams& source);

  int DpiX() const { return fDpiX; }
  int DpiY() const { return fDpiY; }
  void SetDpiX(int v);
  void SetDpiY(int v);

 private:
  int fDpiX = 300;
  int fDpiY = 300;
};

}  // namespace sw
