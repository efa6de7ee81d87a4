#pragma once
// Enumerations of the per-image input/output parameters. Members keep their order: the ordinals
// are stored in files and compared by the codecs.

#include <cstdint>

namespace sw {

enum TIOTIFFCompression {
  ioTIFF_UNCOMPRESSED,
  ioTIFF_CCITT1D,
  ioTIFF_G3FAX1D,
  ioTIFF_G3FAX2D,
  ioTIFF_G4FAX,
  ioTIFF_LZW,
  ioTIFF_OLDJPEG,
  ioTIFF_JPEG,
  ioTIFF_PACKBITS,
  ioTIFF_ZIP,
  ioTIFF_DEFLATE,
  ioTIFF_UNKNOWN,
};

enum TIOTIFFPhotometInterpret {
  ioTIFF_WHITEISZERO,
  ioTIFF_BLACKISZERO,
  ioTIFF_RGB,
  ioTIFF_RGBPALETTE,
  ioTIFF_TRANSPMASK,
  ioTIFF_CMYK,
  ioTIFF_YCBCR,
  ioTIFF_CIELAB,
};

enum TIOByteOrder { ioBigEndian, ioLittleEndian };

// GIF disposal methods.
enum TSWGIFAction { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };

enum TIOJPEGColorspace { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGCromaSubsampling { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJPEGScale { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };

enum TIOJ2000ColorSpace { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TIOJ2000ScalableBy { ioJ2000_Rate, ioJ2000_Resolution };

enum TIOPCXCompression { ioPCX_UNCOMPRESSED, ioPCX_RLE };

enum TIOBMPVersion {
  ioBMP_BM,
  ioBMP_BM3,
  ioBMP_BMOS2V1,
  ioBMP_BMOS2V2,
  ioBMP_V3,
  ioBMP_V4,
  ioBMP_V5,
};
enum TIOBMPCompression { ioBMP_UNCOMPRESSED, ioBMP_RLE };

enum TIOICOFormat { swifICO, swifPNG };

enum TIOPNGFilter {
  ioPNG_FILTER_NONE,
  ioPNG_FILTER_SUB,
  ioPNG_FILTER_PAETH,
  ioPNG_FILTER_UP,
  ioPNG_FILTER_AVG,
  ioPNG_FILTER_ALL,
};

enum TSWDicomRange { swdrAdjust, swdrSetBlackWhite };
enum TSWDicomCompression { swdcUncompressed, swdcRLE, swdcJPEG, swdcJ2000 };

enum TIOPSCompression { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };

enum TIOPDFCompression {
  ioPDF_UNCOMPRESSED,
  ioPDF_RLE,
  ioPDF_G4FAX,
  ioPDF_G3FAX2D,
  ioPDF_JPEG,
  ioPDF_LZW,
};
enum TIOPDFPaperLayout { ioPortrait, ioLandscape };
// Bit set of page-placement options of the PDF writer; no option is defined yet.
using TIOPDFImageOptions = std::uint32_t;

// Named page sizes of the PostScript and PDF writers; iopUnknown stands for any other size.
enum TIOPaperSize {
  iopUnknown,
  iopA0,
  iopA1,
  iopA2,
  iopA3,
  iopA4,
  iopA5,
  iopA6,
  iopB5,
  iopLetter,
  iopLegal,
  iopLedger,
  iopTabloid,
};

enum TSWRAWHighlight { swRAWHighlightClip, swRAWHighlightUnclip, swRAWHighlightBlend };
enum TSWRAWInterpolation {
  swRAWInterpolationLinear,
  swRAWInterpolationVNG,
  swRAWInterpolationPPG,
  swRAWInterpolationAHD,
};
enum TSWRAWOutputColorSpace { swrcsRaw, swrcsSRGB, swrcsAdobe, swrcsWide, swrcsProPhoto, swrcsXYZ };
enum TSWRAWEmbeddedJpegLoading { swrlDefault, swrlLargest, swrlSmallest };
// The coding of a written High Efficiency Image File: HEVC (HEIC) or AV1 (AVIF).
enum TSWHEIFCodec { swhcHEVC, swhcAV1 };

enum TIOBMPRAWChannelOrder { coRGB, coBGR };
enum TIOBMPRAWPlanes { plInterleaved, plPlanar };
enum TIOBMPRAWDataFormat { dfBinary, dfTextDecimal, dfTextHex };

// Kinds of metadata that ResetInfo clears; a TSWMetaInfoItemSet is a bit set of them.
enum TSWMetaInfoItems {
  swrAnnotations,
  swrDicomTags,
  swrEXIF,
  swrICC,
  swrIPTC,
  swrJPEGMarkers,
  swrXMP,
  swrOtherTextMeta,
  swrOtherResources,
};
using TSWMetaInfoItemSet = std::uint32_t;
constexpr TSWMetaInfoItemSet MetaInfoBit(TSWMetaInfoItems item) {
  return 1u << item;
}
template <typename... I>
constexpr TSWMetaInfoItemSet MetaInfoItems(I... items) {
  return (MetaInfoBit(items) | ... | 0u);
}

enum TSWDpiAction { dpiResetToDefault, dpiCheckValidity };

}  // namespace sw
