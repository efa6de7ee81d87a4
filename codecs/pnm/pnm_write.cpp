// PXMWriteStream: the raw forms P4, P5 and P6, and the registry entry.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/sw_color_rules.h"
#include "codecs/pnm/pnm_codec.h"
#include "imageio/file_types.h"

namespace sw {

namespace {

// The values index kHeads and kMaxima in Run and the row sizes in WriteRows, so the order here and
// in those three tables must stay the same.
enum TPXMForm { pfBits, pfGray, pfRGB16, pfRGB };

// The bitmap's format goes first: a 1-bit picture gives pfBits whatever the parameters say,
// because the other forms read its rows as TRGB. For 24-bit pictures the parameters decide, and a
// pair not listed, such as 8 bits with 4 samples, ends as pfRGB.
TPXMForm ChooseForm(const TSWBitmap& bitmap, const TIOParams& params) {
  const int bps = params.BitsPerSample;
  const int spp = params.SamplesPerPixel;
  if ((bps == 1 && spp == 1) || bitmap.PixelFormat() == sw1g) return pfBits;
  if (bps == 8 && spp == 1) return pfGray;
  if (bps == 16 && spp == 3 && bitmap.PixelFormat() == sw24RGB) return pfRGB16;
  return pfRGB;
}

class TPXMWriter {
 public:
  TPXMWriter(TStream& stream, TSWBitmap& bitmap, TIOParams& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress) {}

  void Run() {
    const TPXMForm form = ChooseForm(fBitmap, fParams);
    const TSWBitmap* source = &fBitmap;
    // A 1-bit file asked for a colour picture takes the library's conversion to black and white.
    std::unique_ptr<TSWBitmap> bits;
    // The converted bitmap belongs to bits, which has to live until WriteRows is done, since
    // source points to it.
    if (form == pfBits && fBitmap.PixelFormat() != sw1g) {
      bits = std::make_unique<TSWBitmap>(fBitmap);
      bits->SetPixelFormat(sw1g);
      source = bits.get();
    }
    static const char* const kHeads[] = {"P4 ", "P5 ", "P6 ", "P6 "};
    // P4 has no maximum value, hence the empty entry. A 24-bit picture of 640 x 480 without
    // comments gets "P6 640 480 255" and a line break.
    static const char* const kMaxima[] = {"", " 255", " 65535", " 255"};
    std::string header = kHeads[form];
    for (const std::string& comment : fParams.PXM_Comments) header += "\n# " + comment + "\n";
    header += std::to_string(source->Width()) + " " + std::to_string(source->Height()) +
              kMaxima[form] + "\n";
    if (!Write(header.data(), static_cast<std::int64_t>(header.size()))) return;
    WriteRows(*source, form);
  }

 private:
  bool Write(const void* data, std::int64_t count) {
    return CheckedWrite(fStream, fProgress, data, count);
  }

  void WriteRows(const TSWBitmap& bitmap, TPXMForm form) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    // A P4 row packs eight pixels to the byte and rounds up, so a width of 10 takes 2 bytes.
    const std::size_t sizes[] = {static_cast<std::size_t>((w + 7) / 8), static_cast<std::size_t>(w),
                                 static_cast<std::size_t>(w) * 6, static_cast<std::size_t>(w) * 3};
    std::vector<std::uint8_t> out(sizes[form]);
    const TGrayCoefs coefs = TGrayCoefs::FromSettings();
    for (int y = 0; y < h; ++y) {
      // The product is taken in 64 bits, so tall pictures do not overflow it. The last row still
      // gives less than 100, which is reported only after the loop.
      if (!ProgressStep(fProgress, static_cast<int>(std::int64_t{y} * 100 / h))) return;
      const std::uint8_t* row = bitmap.ScanLine(y);
      const auto* rgb = reinterpret_cast<const TRGB*>(row);
      switch (form) {
        case pfBits:
          // P4 stores black as 1, the reverse of the rows here, so each byte is inverted. That
          // turns zero padding into ones, which the mask then clears: for a width of 10, 0xFF00 >>
          // 2 is 0x3FC0, whose low byte 0xC0 keeps the two pixels.
          for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(~row[i]);
          // The bits past the width are padding, written as 0.
          if (w % 8 != 0) out.back() &= static_cast<std::uint8_t>(0xFF00 >> (w % 8));
          break;
        case pfGray:
          for (int x = 0; x < w; ++x) out[x] = Gray8(rgb[x], coefs);
          break;
        case pfRGB16:
          // v × 257 has v in both bytes.
          for (int x = 0; x < w; ++x) {
            // Index i / 2 takes each sample twice: 18 becomes the bytes 18 18, which is 4626, and
            // 255 becomes 65535, the maximum in the header. Equal bytes also make the byte order
            // irrelevant.
            const std::uint8_t c[3] = {rgb[x].r, rgb[x].g, rgb[x].b};
            for (int i = 0; i < 6; ++i) out[6 * x + i] = c[i / 2];
          }
          break;
        case pfRGB:
          for (int x = 0; x < w; ++x) {
            // Copying by member name gives the red, green, blue order of P6 whatever the layout of
            // TRGB.
            out[std::size_t{3} * x] = rgb[x].r;
            out[std::size_t{3} * x + 1] = rgb[x].g;
            out[std::size_t{3} * x + 2] = rgb[x].b;
          }
          break;
      }
      if (!Write(out.data(), static_cast<std::int64_t>(out.size()))) return;
    }
    ProgressStep(fProgress, 100);
  }

  TStream& fStream;
  TSWBitmap& fBitmap;
  TIOParams& fParams;
  TProgressRec& fProgress;
};

}  // namespace

// The format is checked before anything is written, so a refused bitmap leaves the stream as it
// was. Exceptions end here as a state of Progress; bad_alloc is caught first because the
// std::exception handler would otherwise take it and report an I/O error.
void PXMWriteStream(TStream& Stream, TSWBitmap& Bitmap, TIOParams& IOParams,
                    TProgressRec& Progress) {
  try {
    if (Bitmap.PixelFormat() != sw1g && Bitmap.PixelFormat() != sw24RGB) {
      FailWith(Progress, iosUnsupported, "the portable pixmap writer takes 1-bit or 24-bit images");
      return;
    }
    TPXMWriter(Stream, Bitmap, IOParams, Progress).Run();
  } catch (const std::bad_alloc&) {
    FailWith(Progress, iosOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    FailWith(Progress, iosIOError, e.what());
  }
}

void RegisterPXMCodec(TSWFileFormatRegistry& registry) {
  TSWCodec codec;
  // The registry passes paramsOnly last, while PXMReadStream takes it before the progress record.
  codec.Read = [](TStream& s, TSWBitmap& b, TIOParams& p, TProgressRec& r, bool paramsOnly) {
    PXMReadStream(s, b, p, paramsOnly, r);
  };
  codec.Write = PXMWriteStream;
  codec.Count = [](TStream&) { return 1; };
  codec.WriteAs24Or1 = true;
  registry.RegisterCodec(ioPXM, std::move(codec));
}

}  // namespace sw
