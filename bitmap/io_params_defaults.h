#pragma once
// The library-wide defaults that every parameter record takes at each reset. They belong to the
// library-wide settings: set them once at start; a change reaches records at their next reset.

#include "bitmap/io_params_enums.h"
#include "bitmap/io_params_groups.h"

namespace sw {

struct TIOParamDefaults {
  int JPEG_Quality = 80;
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  bool EnableAdjustOrientation = false;
  bool PSD_LoadLayers = false;
  TSWDicomRange DICOM_Range = swdrAdjust;
  TIORAWGroup RAW;

  friend bool operator==(const TIOParamDefaults&, const TIOParamDefaults&) = default;
};

// A snapshot of the current defaults, and their replacement (both thread-safe).
TIOParamDefaults IOParamDefaults();
void SetIOParamDefaults(const TIOParamDefaults& defaults);

}  // namespace sw
