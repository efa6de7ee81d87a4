// PNGReadStream: libpng's transforms chosen from the parameters, rows moved into the bitmap and
// its alpha channel.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>

#include "bitmap/sw_channel_rows.h"
#include "bitmap/sw_exception.h"
#include "bitmap/sw_globals.h"
#include "codecs/png/png_codec.h"
#include "codecs/png/png_engine.h"
#include "codecs/png/png_messages.h"
#include "codecs/png/png_metadata.h"
#include "imageio/color_manage.h"
#include "imageio/row_sink.h"
#include "platform/checked_size.h"

namespace sw {

namespace {

// The best deflate can do is 1032 bytes out of one, so an image whose rows need more than that
// many times the bytes left in the stream cannot be complete there.
constexpr std::int64_t kMaxDeflateRatio = 1032;
// Keeps very small images from being refused: the estimate allows this many bytes even before the
// stream's size counts.
constexpr std::int64_t kDeflateSlack = 4096;
// Rows handed to a row sink at a time.
constexpr int kStreamedRows = 16;

// How a decoded row gets to its destination. The last two kinds are first decoded into fRow and
// converted from there.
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

// Decodes one PNG. Run does the work in a fixed order and may be called once; EndReached and
// RowsWouldStream only mean something after it. The stream, bitmap, parameters and progress record
// are held by reference and must outlive the reader.
class TPngReader {
 public:
  TPngReader(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {
    // The engine gets the caller's own abort flag, not a copy of its value.
    fErrorInfo.Aborting = progress.Aborting;
  }
  ~TPngReader() { fEngine.RestoreStreamPosition(); }

  // False on failure, with the reason recorded; the rows read so far stay in the bitmap and
  // the rows not reached are white.
  bool Run(bool paramsOnly);
  // Every row of every pass was read: what fails afterwards does not fail the load.
  bool EndReached() const { return fEndReached; }
  // After Run(true): a load with a row sink would hand the rows to it.
  bool RowsWouldStream();

 private:
  void ReadText(TPngMetadata& metadata);
  void SetTransforms();
  void FillParams();
  TSWPixelFormat ChoosePixelFormat() const;
  bool Plausible();
  bool ChooseRowKind(TSWPixelFormat pf);
  bool Allocate(TSWPixelFormat pf);
  // The bitmap would be opaque 24-bit colour, filled once from the top row down.
  bool RowsCanStream(TSWPixelFormat pf) const;
  bool StreamPixels();
  bool ReadStreamedRow(std::uint8_t* dst);
  void StreamWhiteRows(std::span<std::uint8_t* const> rows, int count);
  bool ReadPixels();
  bool ReadRow(int y);
  void SplitRGBA(int y);
  void ExpandPalette1(std::uint8_t* dst);
  void JoinRow(int y);
  void WhitenRowsFrom(int y);
  std::uint8_t WhitestIndex() const;
  void BuildPaletteAlpha();
  // Records why libpng stopped: the input ended (rows done of the pass, when reading pixels),
  // the stream failed, or libpng's own message.
  bool EngineFailed(const char* step);
  bool PixelsCutShort(int pass, int y);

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

// The metadata scan comes first because it needs the stream at the signature and gives it back
// there. The engine then reads the header, the transforms are set, and only after that are the
// pixel format and row layout chosen, since both are asked of the engine in its transformed state.
bool TPngReader::Run(bool paramsOnly) {
  TPngMetadata metadata = ScanPngMetadata(fStream, SWGlobalSettings().MaxMetadataBytes());
  ApplyPngMetadata(metadata, fParams);
  if (!fEngine.Decomp_create(fErrorInfo))
    return FailWith(fProgress, iosOutOfMemory, "libpng could not be started");
  fEngine.Decomp_setReadFunction(fStream);
  if (!fEngine.Decomp_readInfo()) return EngineFailed("header");
  fHeader = fEngine.Decomp_getIHDR();
  ReadText(metadata);
  fParams.PNG_Background = fEngine.Decomp_getBackground(fParams.PNG_Background);
  // Must come before Decomp_readUpdateInfo, which makes libpng work out the channels and row size
  // that the transforms lead to.
  SetTransforms();
  fPasses = fEngine.Decomp_setInterlaceHandling();
  if (!fEngine.Decomp_readUpdateInfo()) return EngineFailed("header");
  FillParams();
  if (paramsOnly) return true;

  const TSWPixelFormat pf = ChoosePixelFormat();
  // All the checks run before Allocate, so a refused image costs no bitmap. ChooseRowKind also has
  // to precede RowsCanStream, which reads the row kind.
  if (!CheckPixelLimit(fProgress, fHeader.Width, fHeader.Height) || !Plausible() ||
      !ChooseRowKind(pf))
    return false;
  // BeginRows is asked last, once the rows are known to be streamable. If the sink declines, the
  // load goes on into the bitmap.
  if (fProgress.Rows != nullptr && RowsCanStream(pf) &&
      fProgress.Rows->BeginRows(static_cast<int>(fHeader.Width),
                                static_cast<int>(fHeader.Height))) {
    if (!StreamPixels()) return false;
    // Set before the trailing chunks are read, so a failure among them returns false without
    // making PNGReadStream treat the load as failed.
    fEndReached = true;
    return fEngine.Decomp_readEnd();
  }
  if (!Allocate(pf)) return false;
  const bool ok = ReadPixels();
  // Runs before ok is tested, so that a picture cut short gets its alpha as well.
  BuildPaletteAlpha();
  if (!ok) return false;
  fEndReached = true;
  return fEngine.Decomp_readEnd();
}

// Moves the strings out of the scan result, so Texts holds nothing useful afterwards. The lists
// are cleared first and thus describe this image only.
void TPngReader::ReadText(TPngMetadata& metadata) {
  fParams.PNG_TextKeys.clear();
  fParams.PNG_TextValues.clear();
  for (auto& [key, text] : metadata.Texts) {
    fParams.PNG_TextKeys.push_back(std::move(key));
    fParams.PNG_TextValues.push_back(std::move(text));
  }
}

// The state of the input decides first. libpng's message is searched for its cause only if the
// stream neither failed nor ended, and a message that matches neither word counts as invalid data.
bool TPngReader::EngineFailed(const char* step) {
  const TSWPngInputState& input = fEngine.InputState();
  if (input.Failed)
    return FailWith(fProgress, iosIOError, std::string("cannot read: ") + input.Message);
  if (input.Ended)
    return FailWith(fProgress, iosTruncated, std::string("the file ends inside the ") + step);
  std::string message = fErrorInfo.Message;
  if (fErrorInfo.Warning[0] != '\0') message += std::string(" (") + fErrorInfo.Warning + ")";
  if (message.find("user limit") != std::string::npos)
    return FailWith(fProgress, iosOverLimit, message);
  if (message.find("memory") != std::string::npos)
    return FailWith(fProgress, iosOutOfMemory, message);
  return FailWith(fProgress, iosInvalid, message.empty() ? std::string("libpng failed") : message);
}

// The image data ended before the rows did: the stream ran out, or the last IDAT chunk did.
bool TPngReader::PixelsCutShort(int pass, int y) {
  const TSWPngInputState& input = fEngine.InputState();
  // A stream that failed is not a short file and goes to EngineFailed, unless libpng itself
  // reported that the image data ran out.
  const bool cut = (input.Ended && !input.Failed) ||
                   std::string_view(fErrorInfo.Message) == "Not enough image data";
  if (!cut) return EngineFailed("image data");
  const std::int64_t height = fHeader.Height;
  // In a single pass y is the number of finished rows. In an interlaced file it is only the place
  // within one pass, so the pass is named too: index 2 of 7 reads "pass 3 of 7".
  if (fPasses == 1) return ReportTruncated(fProgress, y, height);
  return FailWith(fProgress, iosTruncated,
                  "cut short in interlace pass " + std::to_string(pass + 1) + " of " +
                      std::to_string(fPasses) + ", at row " + std::to_string(y) + " of " +
                      std::to_string(height));
}

// Leaves one of three results: native gray or palette samples, untouched 1-bit rows, or 8-bit
// colour in BGR order with an alpha byte where the file has transparency. ChoosePixelFormat and
// ChooseRowKind rely on these forms.
void TPngReader::SetTransforms() {
  const int depth = fHeader.BitDepth;
  const int type = fHeader.ColorType;
  fNative = fParams.NativePixelFormat && (depth == 8 || depth == 16) &&
            (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY);
  if (fNative) {
    // PNG stores 16-bit samples with the high byte first; the swap puts the low byte first.
    if (depth == 16) fEngine.Decomp_setSwap();
    return;
  }
  // A 1-bit image with a transparent colour takes the path of the deeper ones, so that its
  // transparent pixels get alpha 0 as the PNG standard says; without tRNS it keeps its form.
  const bool transforms = depth > 1 || fEngine.Decomp_hasTRNS();
  if (type == PNG_COLOR_TYPE_PALETTE && transforms) fEngine.Decomp_setExpand();
  // Gray of 1, 2 or 4 bits is scaled to 8 bits here, so that the conversion to RGB below starts
  // from whole bytes.
  if (type == PNG_COLOR_TYPE_GRAY && transforms && depth <= 7) fEngine.Decomp_setExpand();
  if (depth == 16) fEngine.Decomp_setStrip16();
  if (depth >= 2 && depth <= 7) fEngine.Decomp_setPacking();
  if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && transforms)
    fEngine.Decomp_setGrayToRGB();
  if (transforms) {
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
    // Palette images report 8 bits whatever the index depth, since the entries of the colour map
    // have 8 bits per component.
    fParams.BitsPerSample = 8;
    fParams.ColorMap = fEngine.Decomp_getPalette();
  }
  // Pixels per metre to pixels per inch: 2835 / 100 * 2.54 is about 72.
  const double dpiX = fEngine.Decomp_getXPixelsPerMeter() / 100.0 * 2.54;
  const double dpiY = fEngine.Decomp_getYPixelsPerMeter() / 100.0 * 2.54;
  fParams.UpdateDpi(dpiY, dpiX);
  fParams.PNG_Interlaced = fEngine.Decomp_getInterlaceType() != PNG_INTERLACE_NONE;
}

TSWPixelFormat TPngReader::ChoosePixelFormat() const {
  // The channel count tells the two 1-bit gray cases apart. With tRNS the transforms have turned
  // the row into four channels, and it falls through to 24-bit colour.
  if (fHeader.BitDepth == 1 && fHeader.ColorType != PNG_COLOR_TYPE_PALETTE &&
      fEngine.Decomp_getChannels() == 1)
    return sw1g;
  if (fNative && fEngine.Decomp_getChannels() == 1) {
    if (fHeader.ColorType == PNG_COLOR_TYPE_PALETTE) return sw8p;
    return fHeader.BitDepth == 16 ? sw16g : sw8g;
  }
  // Also the format for 1-bit palette images, whose bits are expanded to colours row by row, and
  // for images with alpha, whose fourth byte goes to the alpha channel.
  return sw24RGB;
}

// Estimates the raw size from the header and compares it with what the remaining bytes could
// inflate to. A 10000 x 10000 image of 8-bit RGB has rows of 30,000 bytes, 300,000,000 in all, and
// so needs about 290,694 bytes in the stream. A size the checked arithmetic gives no value for is
// refused too.
bool TPngReader::Plausible() {
  const auto bits = CheckedProduct(
      {std::int64_t{fHeader.Width}, fHeader.BitDepth, SamplesOfColorType(fHeader.ColorType)});
  const auto rawBytes = bits ? CheckedMul(fHeader.Height, (*bits + 7) / 8) : std::nullopt;
  const auto most =
      CheckedAdd(CheckedMul(fEngine.StreamBytes(), kMaxDeflateRatio).value_or(0), kDeflateSlack);
  if (rawBytes && most && *rawBytes <= *most) return true;
  return FailWith(fProgress, iosInvalid,
                  "the file holds " + std::to_string(fEngine.StreamBytes()) +
                      " bytes, too few for " + std::to_string(fHeader.Width) + " \u00d7 " +
                      std::to_string(fHeader.Height) + " pixels");
}

bool TPngReader::RowsWouldStream() {
  const TSWPixelFormat pf = ChoosePixelFormat();
  // The order matters: ChooseRowKind sets fRowKind, which RowsCanStream then reads.
  return ChooseRowKind(pf) && RowsCanStream(pf);
}

bool TPngReader::RowsCanStream(TSWPixelFormat pf) const {
  // Interlaced rows are revisited by later passes, and rkRGBA rows need an alpha channel beside
  // them, so neither can be handed on row by row. Colour management also keeps the rows in the
  // bitmap.
  return pf == sw24RGB && fPasses == 1 && fRowKind != rkRGBA && !ColorManagementWanted(fParams);
}

// libpng writes as many bytes as its row size says, so that size must match the destination
// exactly before any row is read. For 10 pixels that means 40 bytes as RGBA, 2 bytes as a 1-bit
// palette and 30 bytes as straight 24-bit colour.
bool TPngReader::ChooseRowKind(TSWPixelFormat pf) {
  const int width = static_cast<int>(fHeader.Width);
  const std::size_t rowBytes = fEngine.Decomp_getRowBytes();
  const int channels = fEngine.Decomp_getChannels();
  const auto badLayout = [&] {
    return FailWith(fProgress, iosUnsupported,
                    "libpng rows of " + std::to_string(rowBytes) + " bytes do not fit the bitmap");
  };
  if (channels == 4) {
    fRowKind = rkRGBA;
    if (rowBytes != std::size_t(width) * 4) return badLayout();
  } else if (fHeader.ColorType == PNG_COLOR_TYPE_PALETTE && fHeader.BitDepth == 1 &&
             channels == 1) {
    fRowKind = rkPalette1;
    if (rowBytes != (std::size_t(width) + 7) / 8) return badLayout();
  } else {
    fRowKind = rkStraight;
    const std::size_t expected = (std::size_t(width) * BitsPerPixel(pf) + 7) / 8;
    if (rowBytes != expected) return badLayout();
  }
  // Straight rows are decoded in place and need no buffer.
  if (fRowKind != rkStraight) fRow.resize(rowBytes);
  return true;
}

bool TPngReader::Allocate(TSWPixelFormat pf) {
  const int width = static_cast<int>(fHeader.Width);
  const int height = static_cast<int>(fHeader.Height);
  if (!fBitmap.Allocate(width, height, pf))
    return ReportAllocationFailure(fProgress, width, height);
  // fAlpha is set only for this row kind. It stays null for the others, which is what
  // WhitenRowsFrom tests.
  if (fRowKind == rkRGBA) {
    fAlpha = fBitmap.GetAlphaChannel();
    if (fAlpha == nullptr) throw ESWException(msg::CannotLoadPNGIntoAlphaChannel);
    fAlpha->SetFull(false);
  }
  // In this format the bitmap holds bare indices, so it needs the file's colours; entries past 256
  // are ignored.
  if (pf == sw8p) {
    const std::vector<TRGB>& map = fParams.ColorMap;
    for (int i = 0; i < std::min<int>(256, static_cast<int>(map.size())); ++i)
      fBitmap.SetPalette(i, map[std::size_t(i)]);
  }
  // An interlaced file cut short leaves rows that no pass reached.
  if (fPasses > 1) WhitenRowsFrom(0);
  return true;
}

// The rows as ReadPixels leaves them in the bitmap: those before a cut, then white ones.
bool TPngReader::StreamPixels() {
  const int height = static_cast<int>(fHeader.Height);
  const std::size_t rowBytes = std::size_t{fHeader.Width} * 3;
  std::vector<std::uint8_t> strip(rowBytes * kStreamedRows);
  std::array<std::uint8_t*, kStreamedRows> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = strip.data() + i * rowBytes;
  TRowSink& sink = *fProgress.Rows;
  const double step = 100.0 / height;
  // Rows decoded but not yet handed over. They go out when the strip is full or the image ends: 40
  // rows leave as 16, 16 and 8.
  int held = 0;
  for (int y = 0; y < height; ++y) {
    if (!ReadStreamedRow(rows[std::size_t(held)])) {
      // The rows already held go first, then white ones make up the full height. A cut at row 20
      // of 40 hands over the 4 held rows and then 20 white ones; a cut right after a full strip
      // makes the first call with zero rows.
      sink.TakeRows(rows.data(), held);
      StreamWhiteRows(rows, height - y);
      return PixelsCutShort(0, y);
    }
    if (++held == kStreamedRows || y + 1 == height) {
      sink.TakeRows(rows.data(), held);
      held = 0;
    }
    if (!ProgressStep(fProgress, static_cast<int>(double(y + 1) * step))) return false;
  }
  return true;
}

// Handles two row kinds only, because RowsCanStream has ruled out rkRGBA.
bool TPngReader::ReadStreamedRow(std::uint8_t* dst) {
  if (fRowKind == rkStraight) return fEngine.Decomp_readRows(dst);
  if (!fEngine.Decomp_readRows(fRow.data())) return false;
  ExpandPalette1(dst);
  return true;
}

// Overwrites the strip, so the rows held in it must have been handed over before. The same white
// buffers then serve each batch.
void TPngReader::StreamWhiteRows(std::span<std::uint8_t* const> rows, int count) {
  const std::size_t rowBytes = std::size_t{fHeader.Width} * 3;
  for (std::uint8_t* row : rows) std::memset(row, 0xFF, rowBytes);
  while (count > 0) {
    const int n = std::min(count, static_cast<int>(rows.size()));
    fProgress.Rows->TakeRows(rows.data(), n);
    count -= n;
  }
}

bool TPngReader::ReadPixels() {
  const int height = static_cast<int>(fHeader.Height);
  // A row counts once per pass: with 100 rows and 7 passes there are 700 steps, and row 350 brings
  // the progress to 50.
  const double step = 100.0 / (double(height) * fPasses);
  std::int64_t done = 0;
  for (int pass = 0; pass < fPasses; ++pass) {
    for (int y = 0; y < height; ++y) {
      if (!ReadRow(y)) {
        // Only for a single pass. In an interlaced file these rows already hold the coarse picture
        // of earlier passes, or the white laid down by Allocate, and whitening would wipe it out.
        if (fPasses == 1) WhitenRowsFrom(y);
        return PixelsCutShort(pass, y);
      }
      ++done;
      if (!ProgressStep(fProgress, static_cast<int>(double(done) * step))) {
        // Row y was decoded before the stop, so the white begins one row below it.
        if (fPasses == 1) WhitenRowsFrom(y + 1);
        return false;
      }
    }
  }
  return true;
}

// Interlaced rows are read in libpng's display form: each pass paints its pixels over the
// blocks they stand for, so that a file cut short after the first pass still shows the whole
// picture, coarse, and each pass sharpens it. Rows in a converted form are first joined back
// from the bitmap, since libpng paints only part of them.
bool TPngReader::ReadRow(int y) {
  const bool display = fPasses > 1;
  // The bitmap row itself is libpng's buffer here, so the pixels of earlier passes are already in
  // place and nothing has to be joined.
  if (fRowKind == rkStraight) return fEngine.Decomp_readRows(fBitmap.GetScanline(y), display);
  if (display) JoinRow(y);
  if (!fEngine.Decomp_readRows(fRow.data(), display)) return false;
  if (fRowKind == rkRGBA) {
    SplitRGBA(y);
  } else {
    ExpandPalette1(fBitmap.GetScanline(y));
  }
  return true;
}

// The inverse of SplitRGBA and ExpandPalette1: rebuilds in fRow the row as libpng left it after
// the previous pass.
void TPngReader::JoinRow(int y) {
  const int width = static_cast<int>(fHeader.Width);
  const std::uint8_t* rgb = fBitmap.GetScanline(y);
  std::uint8_t* dst = fRow.data();
  if (fRowKind == rkRGBA) {
    const std::uint8_t* alpha = fAlpha->GetScanline(y);
    for (int x = 0; x < width; ++x, rgb += 3, dst += 4) {
      dst[0] = rgb[0];
      dst[1] = rgb[1];
      dst[2] = rgb[2];
      dst[3] = alpha[x];
    }
    return;
  }
  const std::vector<TRGB>& map = fParams.ColorMap;
  const TRGB set = map.size() > 1 ? map[1] : TRGB{};
  const auto* px = reinterpret_cast<const TRGB*>(rgb);
  std::fill(fRow.begin(), fRow.end(), std::uint8_t{0});
  for (int x = 0; x < width; ++x) {
    // The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x80 >> 2 = 0x20. If both
    // entries have the same colour, a painted pixel is read back as set, which expands to that
    // colour again.
    if (px[x] == set) dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
}

void TPngReader::SplitRGBA(int y) {
  // fRow is in BGRA order because SetTransforms asked for BGR, so the colour bytes are in the
  // bitmap's order already.
  SplitBGRARow(fRow.data(), fBitmap.GetScanline(y), fAlpha->GetScanline(y),
               static_cast<int>(fHeader.Width));
}

void TPngReader::ExpandPalette1(std::uint8_t* row) {
  const std::vector<TRGB>& map = fParams.ColorMap;
  // A map with fewer than two entries is filled up with default colours, so neither bit value
  // reads past its end.
  const TRGB clear = map.size() > 0 ? map[0] : TRGB{};
  const TRGB set = map.size() > 1 ? map[1] : TRGB{};
  auto* dst = reinterpret_cast<TRGB*>(row);
  const int width = static_cast<int>(fHeader.Width);
  for (int x = 0; x < width; ++x) {
    // Bits are taken from the high end: x = 10 reads byte 1, shifted right by 5.
    const bool bit = (fRow[std::size_t(x) >> 3] >> (7 - (x & 7))) & 1;
    dst[x] = bit ? set : clear;
  }
}

// Rows not decoded are white and opaque, like paper.
void TPngReader::WhitenRowsFrom(int y) {
  const auto length = static_cast<std::size_t>(fBitmap.RowLen());
  // A palette bitmap holds indices, where 0xFF would mean entry 255 and not white. In the gray and
  // 24-bit formats all bits set is white.
  const std::uint8_t white = fBitmap.PixelFormat() == sw8p ? WhitestIndex() : 0xFF;
  for (int row = y; row < static_cast<int>(fHeader.Height); ++row) {
    std::memset(fBitmap.GetScanline(row), white, length);
    if (fAlpha != nullptr)
      std::memset(fAlpha->GetScanline(row), 0xFF, static_cast<std::size_t>(fAlpha->RowLen()));
  }
}

// Compares the sums of the three components: (200, 200, 200) with 600 beats (255, 255, 0) with
// 510. On a tie the lower index stays, and an empty map gives 0.
std::uint8_t TPngReader::WhitestIndex() const {
  const std::vector<TRGB>& map = fParams.ColorMap;
  std::size_t best = 0;
  for (std::size_t i = 1; i < std::min<std::size_t>(map.size(), 256); ++i) {
    if (map[i].r + map[i].g + map[i].b > map[best].r + map[best].g + map[best].b) best = i;
  }
  return static_cast<std::uint8_t>(best);
}

// Needed for native palette images only, because there libpng hands out plain indices. On the
// other paths it has already turned tRNS into an alpha byte.
void TPngReader::BuildPaletteAlpha() {
  if (!fNative || fHeader.ColorType != PNG_COLOR_TYPE_PALETTE) return;
  const std::vector<std::uint8_t> trns = fEngine.Decomp_getTRNS();
  if (trns.empty()) return;
  std::uint8_t lookup[256];
  // tRNS may be shorter than the palette, and the entries it leaves out are opaque: with 3 values,
  // index 3 and up get 255.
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

// Lets no standard exception out: each becomes a recorded failure. The abort flag is then settled
// by how far the reader got, not by the result alone.
void PNGReadStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams, bool ParamsOnly,
                   TProgressRec& Progress) {
  TPngReader reader(Stream, Bitmap, IOParams, Progress);
  bool ok = false;
  try {
    ok = reader.Run(ParamsOnly);
  } catch (const std::bad_alloc&) {
    ok = ReportAllocationFailure(Progress, IOParams.Width(), IOParams.Height());
  } catch (const std::exception& e) {
    ok = FailWith(Progress, iosInvalid, e.what());
  }
  // Once all rows are in, a bad trailing chunk must not spoil the load, so the flag is cleared
  // even if Run returned false. A successful load of the parameters alone takes neither branch and
  // leaves the flag as it was.
  if (reader.EndReached()) {
    if (Progress.Aborting != nullptr) Progress.Aborting->store(false);
  } else if (!ok) {
    SetAborting(Progress);
  }
}

// A trial run up to the header: Run(true) returns before anything is allocated, so the bitmap
// stays unused, and failures go to a progress record of its own. IOParams is filled as in a load
// of the parameters alone.
bool PNGStreamsRows(TStream& Stream, TIOParams& IOParams) {
  TQuietProgress quiet;
  TProgressRec& progress = quiet.Rec;
  TSWBitmap unused;
  TPngReader reader(Stream, unused, IOParams, progress);
  try {
    return reader.Run(true) && reader.RowsWouldStream();
  } catch (const std::exception&) {
    return false;
  }
}

bool PNGIsSignature(TStream& Stream) {
  std::uint8_t signature[8] = {};
  try {
    const std::int64_t start = Stream.Position();
    const std::int64_t n = Stream.Read(signature, 8);
    Stream.SetPosition(start);
    // Eight bytes must be present, but only the first four are compared. The position is restored
    // before this test, so a stream that is too short is put back as well.
    return n == 8 && png_sig_cmp(signature, 0, 4) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace sw
