/*
 * Translates between stored fields and friendlier values for two kinds of data. Paper names go
 * through one table: the PostScript and PDF setters write its width and height, and the getters in
 * the header search the same table to find the name again, so the name itself is not stored. GPS
 * coordinates are split into degrees, minutes and seconds by the setters and joined by the
 * getters, with the sign carried by the reference letter alone.
 */
#include "bitmap/io_params_groups.h"

#include <cmath>

#include "bitmap/io_params_exif.h"

namespace sw {

namespace {

struct PaperEntry {
  TIOPaperSize size;
  int width;  // points, portrait
  int height;
};

constexpr PaperEntry kPapers[] = {
    {iopA0, 2384, 3370},   {iopA1, 1684, 2384},   {iopA2, 1191, 1684},    {iopA3, 842, 1191},
    {iopA4, 595, 842},     {iopA5, 420, 595},     {iopA6, 298, 420},      {iopB5, 499, 709},
    {iopLetter, 612, 792}, {iopLegal, 612, 1008}, {iopLedger, 1224, 792}, {iopTabloid, 792, 1224},
};

// The sign comes from the first letter of ref, and an empty ref counts as positive. For example
// 33, 51, 30 with "S" gives -(33 + 0.85 + 0.00833), about -33.8583.
double FromDegreesMinutesSeconds(double d, double m, double s, const std::string& ref,
                                 char negativeRef) {
  const double value = d + m / 60.0 + s / 3600.0;
  return !ref.empty() && ref[0] == negativeRef ? -value : value;
}

// Drops the sign, so the caller must store it in the reference field. 12.5 becomes 12, 30, 0;
// seconds keep their fraction.
void ToDegreesMinutesSeconds(double value, double& d, double& m, double& s) {
  value = std::fabs(value);
  d = std::floor(value);
  const double minutes = (value - d) * 60.0;
  m = std::floor(minutes);
  s = (minutes - m) * 60.0;
}

}  // namespace

TSize PaperSizeInPoints(TIOPaperSize size) {
  for (const PaperEntry& e : kPapers)
    if (e.size == size) return {e.width, e.height};
  return {};
}

// The match is exact, so 595 x 841 is iopUnknown.
TIOPaperSize PaperSizeOf(int width, int height) {
  for (const PaperEntry& e : kPapers)
    if ((e.width == width && e.height == height) || (e.width == height && e.height == width))
      return e.size;
  return iopUnknown;
}

void TIOPSGroup::SetPS_PaperSize(TIOPaperSize size) {
  const TSize points = PaperSizeInPoints(size);
  // A width of 0 marks a size that is not in the table; the current paper size then stays.
  if (points.cx == 0) return;
  PS_PaperWidth = points.cx;
  PS_PaperHeight = points.cy;
}

void TIOPDFGroup::SetPDF_PaperSize(TIOPaperSize size) {
  const TSize points = PaperSizeInPoints(size);
  if (points.cx == 0) return;
  PDF_PaperWidth = points.cx;
  PDF_PaperHeight = points.cy;
}

double TIOEXIFGroup::EXIF_GPSLatitude() const {
  return FromDegreesMinutesSeconds(EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes,
                                   EXIF_GPSLatitudeSeconds, EXIF_GPSLatitudeRef, 'S');
}

void TIOEXIFGroup::SetEXIF_GPSLatitude(double degrees) {
  ToDegreesMinutesSeconds(degrees, EXIF_GPSLatitudeDegrees, EXIF_GPSLatitudeMinutes,
                          EXIF_GPSLatitudeSeconds);
  // Zero counts as north.
  EXIF_GPSLatitudeRef = degrees < 0 ? "S" : "N";
}

double TIOEXIFGroup::EXIF_GPSLongitude() const {
  return FromDegreesMinutesSeconds(EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes,
                                   EXIF_GPSLongitudeSeconds, EXIF_GPSLongitudeRef, 'W');
}

void TIOEXIFGroup::SetEXIF_GPSLongitude(double degrees) {
  ToDegreesMinutesSeconds(degrees, EXIF_GPSLongitudeDegrees, EXIF_GPSLongitudeMinutes,
                          EXIF_GPSLongitudeSeconds);
  EXIF_GPSLongitudeRef = degrees < 0 ? "W" : "E";
}

}  // namespace sw
