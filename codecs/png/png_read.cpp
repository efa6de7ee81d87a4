// PNGReadStream: libpng's transforms chosen from the parameters, rows moved into the bitmap and
// its alpha channel.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "bitmap/sw_exception.h"
#include "codecs/png/png_codec.h"
#include "codecs/png/png_engine.h"
#include "codecs/png/png_messages.h"
#include "codecs/png/png_metadata.h"
#include "codecs/png/png_rows.h"

namespace sw {

namespace {

// The best deflate can do is 1032 bytes out of one, so an image whose rows need more than that
// many times the bytes left in the stream cannot be complete there.
constexpr std::int64_t kMaxDeflateRatio = 1032;
constexpr std::int64_t kDeflateSlack = 4096;

enum TRowKind {
  rkStraight,  // libpng writes the bitmap row itself
  rkRGBA,      // split into the bitmap row and the alpha row
  rkPalette1,  // bits looked up in the two-entry colour map
};

int SamplesOfColorType(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // gray, palette
  }
}

class TPngReader {
 public:
  TPngReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {
    fErrorInfo.Aborting = progress.Aborting;
  }
  ~TPngReader() { fEngine.RestoreStreamPosition(); }

  // False on failure; the rows read so far stay in the bitmap.
  bool Run(bool paramsOnly);
  // Every row of every pass was read: what fails afterwards does not fail the load.
  bool EndReached() const { return fEndReached; }

 private:
  void ReadText();
  void SetTransforms();
  void FillParams();
  TSWPixelFormat ChoosePixelFormat() const;
  bool Plausible() const;
  bool Allocate(TSWPixelFormat pf);
  bool ReadPixels();
  bool ReadRow(int pass, int y);
  void SplitRGBA(int y, int firstX, int stepX);
  void ExpandPalette1(int y, int firstX, int stepX);
  void ClearRowsFrom(int y);
  void BuildPaletteAlpha();

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
  TSWPNGErrorInfo fErrorInfo;
  TSWNativePngR fEngine;
  TSWPngHeader fHeader;
  bool fNative = false;
  int fPasses = 1;
  TRowKind fRowKind = rkStraight;
  std::vector<std::uint8_t> fRow;
  TSWBitmap* fAlpha = nullptr;
  bool fEndReached = false;
};

bool TPngReader::Run(bool paramsOnly) {
  ApplyPngMetadata(ScanPngMetadata(fStream), fParams);
  if (!fEngine.Decomp_create(fErrorInfo)) return false;
  fEngine.Decomp_setReadFunction(fStream);
  if (!fEngine.Decomp_readInfo()) return false;
  fHeader = fEngine.Decomp_getIHDR();
  ReadText();
  fParams.PNG_Background = fEngine.Decomp_getBackground(fParams.PNG_Background);
  SetTransforms();
  fPasses = fEngine.Decomp_setInterlaceHandling();
  if (!fEngine.Decomp_readUpdateInfo()) return false;
  FillParams();
  if (paramsOnly) return true;

  const TSWPixelFormat pf = ChoosePixelFormat();
  if (!Plausible() || !Allocate(pf)) return false;
  const bool ok = ReadPixels();
  BuildPaletteAlpha();
  if (!ok) return false;
  fEndReached = true;
  return fEngine.Decomp_readEnd();
}

void TPngReader::ReadText() {
  fParams.PNG_TextKeys.clear();
  fParams.PNG_TextValues.clear();
  for (auto& [key, text] : fEngine.Decomp_getText()) {
    fParams.PNG_TextKeys.push_back(std::move(key));
    fParams.PNG_TextValues.push_back(std::move(text));
  }
}

void TPngReader::SetTransforms() {
  const int depth = fHeader.BitDepth;
  const int type = fHeader.ColorType;
  fNative = fParams.NativePixelFormat && (depth == 8 || depth == 16) &&
            (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY);
  if (fNative) {
    if (depth == 16) fEngine.Decomp_setSwap();
    return;
  }
  if (type == PNG_COLOR_TYPE_PALETTE && depth >= 2 && depth <= 8) fEngine.Decomp_setExpand();
  if (type == PNG_COLOR_TYPE_GRAY && depth >= 2 && depth <= 7) fEngine.Decomp_setExpand();
  if (depth == 16) fEngine.Decomp_setStrip16();
  if (depth >= 2 && depth <= 7) fEngine.Decomp_setPacking();
  if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1)
    fEngine.Decomp_setGrayToRGB();
  if (depth > 1) {
    fEngine.Decomp_setBGR();
    fEngine.Decomp_setTRNStoAlpha();
  }
}

void TPngReader::FillParams() {
  const int width = static_cast<int>(fHeader.Width);
  const int height = static_cast<int>(fHeader.Height);
  fParams.SetImageCount(1);
  fParams.SetWidth(width);
  fParams.SetHeight(height);
  fParams.SetOriginalWidth(width);
  fParams.SetOriginalHeight(height);
  fParams.BitsPerSample = fHeader.BitDepth;
  fParams.SamplesPerPixel = SamplesOfColorType(fHeader.ColorType);
  if (fHeader.ColorType == PNG_COLOR_TYPE_PALETTE) {
    fParams.BitsPerSample = 8;
    fParams.ColorMap = fEngine.Decomp_getPalette();
  }
  const double dpiX = fEngine.Decomp_getXPixelsPerMeter() / 100.0 * 2.54;
  const double dpiY = fEngine.Decomp_getYPixelsPerMeter() / 100.0 * 2.54;
  fParams.UpdateDpi(dpiY, dpiX);
  fParams.PNG_Interlaced = fEngine.Decomp_getInterlaceType() != PNG_INTERLACE_NONE;
}

TSWPixelFormat TPngReader::ChoosePixelFormat() const {
  if (fHeader.BitDepth == 1 && fHeader.ColorType != PNG_COLOR_TYPE_PALETTE) return sw1g;
  if (fNative && fEngine.Decomp_getChannels() == 1) {
    if (fHeader.ColorType == PNG_COLOR_TYPE_PALETTE) return sw8p;
    return fHeader.BitDepth == 16 ? sw16g : sw8g;
  }
  return sw24RGB;
}

bool TPngReader::Plausible() const {
  const std::int64_t bits =
      std::int64_t{fHeader.Width} * fHeader.BitDepth * SamplesOfColorType(fHeader.ColorType);
  const std::int64_t rawBytes = std::int64_t{fHeader.Height} * ((bits + 7) / 8);
  return rawBytes <= fEngine.StreamBytes() * kMaxDeflateRatio + kDeflateSlack;
}

bool TPngReader::Allocate(TSWPixelFormat pf) {
  const int width = static_cast<int>(fHeader.Width);
  const int height = static_cast<int>(fHeader.Height);
  if (!fBitmap.Allocate(width, height, pf)) return false;
  const std::size_t rowBytes = fEngine.Decomp_getRowBytes();
  const int channels = fEngine.Decomp_getChannels();
  if (channels == 4) {
    fRowKind = rkRGBA;
    if (rowBytes != std::size_t(width) * 4) return false;
    fAlpha = fBitmap.GetAlphaChannel();
    if (fAlpha == nullptr) throw ESWException(msg::CannotLoadPNGIntoAlphaChannel);
    fAlpha->SetFull(false);
  } else if (fHeader.ColorType == PNG_COLOR_TYPE_PALETTE && fHeader.BitDepth == 1) {
    fRowKind = rkPalette1;
    if (rowBytes != (std::size_t(width) + 7) / 8) return false;
  } else {
    fRowKind = rkStraight;
    const std::size_t expected = (std::size_t(width) * BitsPerPixel(pf) + 7) / 8;
    if (rowBytes != expected) return false;
  }
  if (fRowKind != rkStraight) fRow.resize(rowBytes);
  if (pf == sw8p) {
    const std::vector<TRGB>& map = fParams.ColorMap;
    for (int i = 0; i < std::min<int>(256, static_cast<int>(map.size())); ++i)
      fBitmap.SetPalette(i, map[std::size_t(i)]);
  }
  // Pixels that a broken interlaced file never reaches must not show old memory.
  if (fPasses > 1) fBitmap.Fill(0);
  return true;
}

bool TPngReader::ReadPixels() {
  const int height = static_cast<int>(fHeader.Height);
  const double step = 100.0 / (double(height) * fPasses);
  std::int64_t done = 0;
  for (int pass = 0; pass < fPasses; ++pass) {
    for (int y = 0; y < height; ++y) {
      if (!ReadRow(pass, y)) {
        if (fPasses == 1) ClearRowsFrom(y);
        return false;
      }
      ++done;
      if (!ProgressStep(fProgress, static_cast<int>(double(done) * step))) {
        if (fPasses == 1) ClearRowsFrom(y + 1);
        return false;
      }
    }
  }
  return true;
}

bool TPngReader::ReadRow(int pass, int y) {
  if (fRowKind == rkStraight) return fEngine.Decomp_readRows(fBitmap.GetScanline(y));
  if (!fEngine.Decomp_readRows(fRow.data())) return false;
  int firstX = 0;
  int stepX = 1;
  if (fPasses > 1) {
    // libpng writes only the pixels of the pass; the rest of fRow is stale.
    if (!PNG_ROW_IN_INTERLACE_PASS(y, pass)) return true;
    firstX = PNG_PASS_START_COL(pass);
    stepX = 1 << PNG_PASS_COL_SHIFT(pass);
  }
  if (fRowKind == rkRGBA) {
    SplitRGBA(y, firstX, stepX);
  } else {
    ExpandPalette1(y, firstX, stepX);
  }
  return true;
}

void TPngReader::SplitRGBA(int y, int firstX, int stepX) {
  std::uint8_t* rgb = fBitmap.GetScanline(y);
  std::uint8_t* alpha = fAlpha->GetScanline(y);
  const std::uint8_t* src = fRow.data();
  const int width = static_cast<int>(fHeader.Width);
  if (stepX == 1) {
    SplitBGRARow(src, rgb, alpha, width);
    return;
  }
  for (int x = firstX; x < width; x += stepX) {
    const std::uint8_t* s = src + std::size_t(x) * 4;
    std::uint8_t* d = rgb + std::size_t(x) * 3;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    alpha[x] = s[3];
  }
}

void TPngReader::ExpandPalette1(int y, int firstX, int stepX) {
  const std::vector<TRGB>& map = fParams.ColorMap;
  const TRGB clear = map.size() > 0 ? map[0] : TRGB{};
  const TRGB set = map.size() > 1 ? map[1] : TRGB{};
  auto* dst = reinterpret_cast<TRGB*>(fBitmap.GetScanline(y));
  const int width = static_cast<int>(fHeader.Width);
  for (int x = firstX; x < width; x += stepX) {
    const bool bit = (fRow[std::size_t(x) >> 3] >> (7 - (x & 7))) & 1;
    dst[x] = bit ? set : clear;
  }
}

void TPngReader::ClearRowsFrom(int y) {
  const auto length = static_cast<std::size_t>(fBitmap.RowLen());
  for (int row = y; row < static_cast<int>(fHeader.Height); ++row)
    std::memset(fBitmap.GetScanline(row), 0, length);
}

void TPngReader::BuildPaletteAlpha() {
  if (!fNative || fHeader.ColorType != PNG_COLOR_TYPE_PALETTE) return;
  const std::vector<std::uint8_t> trns = fEngine.Decomp_getTRNS();
  if (trns.empty()) return;
  std::uint8_t lookup[256];
  for (int i = 0; i < 256; ++i) lookup[i] = i < static_cast<int>(trns.size()) ? trns[i] : 255;
  TSWBitmap* alpha = fBitmap.GetAlphaChannel();
  if (alpha == nullptr) throw ESWException(msg::CannotLoadPNGIntoAlphaChannel);
  const int width = static_cast<int>(fHeader.Width);
  for (int y = 0; y < static_cast<int>(fHeader.Height); ++y) {
    const std::uint8_t* index = fBitmap.ScanLine(y);
    std::uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < width; ++x) a[x] = lookup[index[x]];
  }
  alpha->SyncFull();
}

}  // namespace

void PNGReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress) {
  TPngReader reader(Stream, Bitmap, IOParams, Progress);
  bool ok = false;
  try {
    ok = reader.Run(ParamsOnly);
  } catch (const std::exception&) {
    ok = false;
  }
  if (reader.EndReached()) {
    if (Progress.Aborting != nullptr) Progress.Aborting->store(false);
  } else if (!ok) {
    SetAborting(Progress);
  }
}

bool PNGIsSignature(TStream& Stream) {
  std::uint8_t signature[8] = {};
  try {
    const std::int64_t start = Stream.Position();
    const std::int64_t n = Stream.Read(signature, 8);
    Stream.SetPosition(start);
    return n == 8 && png_sig_cmp(signature, 0, 4) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace sw
