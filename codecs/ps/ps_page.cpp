#include "codecs/ps/ps_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "codecs/fax/fax_codec.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/ps/ps_filters.h"

namespace sw::ps {

namespace {

const char kCRLF[] = "\r\n";

int RowProgress(int row, int height) {
  return static_cast<int>(static_cast<std::int64_t>(row) * 100 / height);
}

// The most text that n bytes in the given number of pieces can become: run-length data grows by
// at most a third (a pair, a single byte, a pair, ...), ASCII85 by a quarter plus a line break
// per 75 characters, and each piece ends with 6 bytes. Reserved at once, the text is never
// copied as it grows; the room it does not use is never touched and costs no memory.
std::size_t WorstText(std::size_t n, std::size_t pieces) {
  return n / 1000 * 1712 + n % 1000 * 2 + 16 * pieces + 64;
}

// One piece per channel and row: each readstring of the page's procedures opens its own
// filters, so each piece closes its run-length data and its ASCII85 text.
bool BuildColourRLE(const TSWBitmap& bitmap, std::string& out, TProgressRec& progress) {
  const int w = bitmap.Width(), h = bitmap.Height();
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(w) * 3);
  out.reserve(out.size() +
              WorstText(3 * static_cast<std::size_t>(w) * h, 3 * static_cast<std::size_t>(h)));
  std::uint8_t* red = planes.data();
  std::uint8_t* green = red + w;
  std::uint8_t* blue = green + w;
  for (int y = 0; y < h; ++y) {
    if (!ProgressStep(progress, RowProgress(y, h))) return false;
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      blue[x] = p[0];
      green[x] = p[1];
      red[x] = p[2];
    }
    for (const std::uint8_t* plane : {red, green, blue}) {
      TASCII85Encoder text(out);
      TRunLengthEncoder rle(text);
      rle.Put({plane, static_cast<std::size_t>(w)});
      rle.Finish();
      text.Finish();
    }
  }
  return true;
}

bool BuildBilevelRLE(const TSWBitmap& bitmap, std::string& out, TProgressRec& progress) {
  const int h = bitmap.Height();
  const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.Width()) + 7) / 8;
  out.reserve(out.size() + WorstText(rowBytes * static_cast<std::size_t>(h), 1));
  TASCII85Encoder text(out);
  TRunLengthEncoder rle(text);
  for (int y = 0; y < h; ++y) {
    if (!ProgressStep(progress, RowProgress(y, h))) return false;
    rle.Put({bitmap.ScanLine(y), rowBytes});
  }
  rle.Finish();
  text.Finish();
  return true;
}

// The rows as they stand: the coders take a set bit for black, so the bitmap's white (1) is the
// fax's black, which "/BlackIs1 true" decodes back to 1, white. The T.4 rows are all coded
// one-dimensionally (each with its tag bit), as the declared "/K 1" allows no 2-D row between.
bool BuildBilevelFax(const TSWBitmap& bitmap, bool g4, std::string& out, TProgressRec& progress) {
  const int h = bitmap.Height();
  const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.Width()) + 7) / 8;
  TFaxParams fax;
  fax.Scheme = g4 ? fxT6 : fxT4TwoD;
  fax.Width = bitmap.Width();
  fax.K = 1;
  std::vector<std::uint8_t> coded;
  TFaxEncoder encoder(fax, coded);
  for (int y = 0; y < h; ++y) {
    if (!ProgressStep(progress, RowProgress(y, h))) return false;
    encoder.EncodeRow({bitmap.ScanLine(y), rowBytes});
  }
  encoder.Finish();
  coded.resize((coded.size() + 3) / 4 * 4, 0);
  out.reserve(out.size() + WorstText(coded.size(), 1));
  TASCII85Encoder text(out);
  text.Put(coded);
  text.Finish();
  return true;
}

// The JPEG settings of params without their markers: metadata has no reader inside a page, and
// the data must be the three-component YCbCr stream that "false 3 colorimage" decodes.
bool BuildColourJPEG(TSWBitmap& bitmap, const TIOParams& params, std::string& out,
                     TProgressRec& progress) {
  TIOParams settings;
  settings.JPEG_Quality = params.JPEG_Quality;
  settings.JPEG_DCTMethod = params.JPEG_DCTMethod;
  settings.JPEG_CromaSubsampling = params.JPEG_CromaSubsampling;
  settings.JPEG_OptimalHuffman = params.JPEG_OptimalHuffman;
  settings.JPEG_Smooth = params.JPEG_Smooth;
  settings.JPEG_Progressive = params.JPEG_Progressive;
  settings.JPEG_ColorSpace = ioJPEG_YCbCr;
  settings.SetDpiX(params.DpiX());
  settings.SetDpiY(params.DpiY());
  TMemoryStream jpeg;
  JPEGWriteStream(jpeg, bitmap, settings, progress);
  if (IsAborting(progress)) return false;
  TASCII85Encoder text(out);
  text.Put(jpeg.Bytes());
  text.Finish();
  return true;
}

}  // namespace

TPageData PageDataOf(TSWPixelFormat pf, TIOPSCompression compression) {
  if (pf == sw1g) {
    switch (compression) {
      case ioPS_G4FAX:
        return pdBilevelG4;
      case ioPS_G3FAX2D:
        return pdBilevelG3;
      default:
        return pdBilevelRLE;
    }
  }
  return compression == ioPS_JPEG ? pdColourJPEG : pdColourRLE;
}

TPageFit FitToPaper(int W, int H, int paperWidth, int paperHeight) {
  const double s = std::min(double(paperWidth) / W, double(paperHeight) / H);
  // Halves go to the even neighbour, as everywhere in the page layout.
  auto side = [](double v, int paper) {
    const double r = std::nearbyint(v);
    return static_cast<int>(std::clamp(r, 1.0, double(std::max(paper, 1))));
  };
  return {side(W * s, paperWidth), side(H * s, paperHeight)};
}

std::string DataSourceLines(TPageData kind, int W, int H) {
  const std::string w = std::to_string(W);
  std::string s;
  auto line = [&s](const std::string& text) { s += text + kCRLF; };
  switch (kind) {
    case pdColourJPEG:
      line("currentfile /ASCII85Decode filter << >> /DCTDecode filter");
      line("false 3");
      break;
    case pdColourRLE:
      for (const char* c : {"r", "g", "b"}) line(std::string("/") + c + "str " + w + " string def");
      for (const char* c : {"r", "g", "b"})
        line(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + c +
             "str readstring pop}");
      line("true 3");
      break;
    case pdBilevelRLE:
      line("currentfile /ASCII85Decode filter /RunLengthDecode filter");
      break;
    case pdBilevelG4:
    case pdBilevelG3:
      line(std::string("currentfile /ASCII85Decode filter << /K ") +
           (kind == pdBilevelG4 ? "-1" : "1") + " /BlackIs1 true /Columns " + w + " /Rows " +
           std::to_string(H) +
           " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
           "/CCITTFaxDecode filter");
      break;
  }
  return s;
}

bool BuildPageData(TPageData kind, TSWBitmap& bitmap, const TIOParams& params, std::string& out,
                   TProgressRec& progress) {
  switch (kind) {
    case pdColourJPEG:
      return BuildColourJPEG(bitmap, params, out, progress);
    case pdColourRLE:
      return BuildColourRLE(bitmap, out, progress);
    case pdBilevelG4:
    case pdBilevelG3:
      return BuildBilevelFax(bitmap, kind == pdBilevelG4, out, progress);
    case pdBilevelRLE:
      return BuildBilevelRLE(bitmap, out, progress);
  }
  return false;
}

}  // namespace sw::ps
