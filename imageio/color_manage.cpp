/*
 * Converts a bitmap from its embedded ICC profile to sRGB with Little CMS, and builds an Adobe RGB
 * profile in memory. ApplyInputProfile opens the profile, lets ChooseLayout match its colour space
 * to the pixel format, creates the transform and runs it row by row, either in place or into a new
 * bitmap for CMYK. A failure comes back as a result with a reason, and the bitmap is then
 * unchanged. The IsApplied flag of the profile keeps the conversion from running twice.
 */
#include "imageio/color_manage.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_globals.h"

namespace sw {

namespace {

// Little CMS reports its errors to the context's handler; the first one is the reason kept.
struct TCmsErrors {
  std::string First;
};

// Later messages are dropped, so the reason shown is the one that came first.
void CollectError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* errors = static_cast<TCmsErrors*>(cmsGetContextUserData(context));
  if (errors != nullptr && errors->First.empty() && text != nullptr) errors->First = text;
}

// These closers release the Little CMS handles. Profiles and transforms made in a context must be
// closed before it, so the context has to be declared first.
struct TContextCloser {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct TProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
struct TTransformCloser {
  void operator()(void* t) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t)); }
};
struct TCurveCloser {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using TContext = std::unique_ptr<std::remove_pointer_t<cmsContext>, TContextCloser>;
using TProfile = std::unique_ptr<void, TProfileCloser>;
using TTransform = std::unique_ptr<void, TTransformCloser>;
using TCurve = std::unique_ptr<cmsToneCurve, TCurveCloser>;

// Blue, green, red bytes of sw24RGB with gray read from the first of them.
constexpr cmsUInt32Number kGrayOfBGR8 =
    COLORSPACE_SH(PT_GRAY) | EXTRA_SH(2) | CHANNELS_SH(1) | BYTES_SH(1);

TCurve SRGBCurve(cmsContext context) {
  // Type 4 takes the values as g, a, b, c, d: y = (a x + b)^g from d upwards and y = c x below it.
  // An input of 0.04 lies on the straight part and gives 0.04 / 12.92, about 0.0031; an input of 1
  // gives 1.
  const cmsFloat64Number params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return TCurve(cmsBuildParametricToneCurve(context, 4, params));
}

// Gray in the sRGB tone curve: where gray pixels go, so that they stay gray.
TProfile GraySRGBProfile(cmsContext context) {
  // The profile stores its own copy of the curve, so the curve can be freed on return.
  const TCurve curve = SRGBCurve(context);
  if (!curve) return nullptr;
  return TProfile(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve.get()));
}

const char* SpaceName(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigRgbData:
      return "RGB";
    case cmsSigGrayData:
      return "gray";
    case cmsSigCmykData:
      return "CMYK";
    default:
      return "an unsupported colour space";
  }
}

// The pixel layouts a profile of each colour space can convert.
struct TLayout {
  cmsUInt32Number In = 0;
  cmsUInt32Number Out = 0;
  bool GrayOut = false;    // into gray with the sRGB tone curve
  bool ToNewRGB = false;   // CMYK into a new 24-bit bitmap
  bool KeepAlpha = false;  // the fourth byte of sw32RGB passes through
};

// Answers false when the profile and the pixels do not go together, and layout then keeps its
// defaults. For layouts converted in place, In and Out must take the same number of bytes per
// pixel; gray in sw24RGB does so because its two spare bytes are counted as extra.
bool ChooseLayout(cmsColorSpaceSignature space, TSWPixelFormat pf, TLayout& layout) {
  if (space == cmsSigRgbData) {
    if (pf == sw24RGB)
      layout = {TYPE_BGR_8, TYPE_BGR_8};
    else if (pf == sw32RGB)
      layout = {TYPE_BGRA_8, TYPE_BGRA_8, false, false, true};
    else if (pf == sw48RGB)
      layout = {TYPE_RGB_16, TYPE_RGB_16};
    else
      return false;
    return true;
  }
  if (space == cmsSigGrayData) {
    if (pf == sw24RGB)
      layout = {kGrayOfBGR8, TYPE_BGR_8};
    else if (pf == sw8g)
      layout = {TYPE_GRAY_8, TYPE_GRAY_8, true};
    else if (pf == sw16g)
      layout = {TYPE_GRAY_16, TYPE_GRAY_16, true};
    else
      return false;
    return true;
  }
  // Stored CMYK of JPEG files is inverted (Adobe's convention), as the bitmap's own conversion
  // takes it.
  if (space == cmsSigCmykData && pf == swCMYK) {
    // Four bytes come in and three go out for each pixel, so the rows cannot be written back and a
    // new bitmap is needed.
    layout = {TYPE_CMYK_8_REV, TYPE_BGR_8, false, true};
    return true;
  }
  return false;
}

std::string PixelName(TSWPixelFormat pf) {
  switch (pf) {
    case sw8g:
    case sw16g:
      return "gray pixels";
    case swCMYK:
      return "CMYK pixels";
    case sw1g:
      return "bilevel pixels";
    case sw8p:
      return "palette pixels";
    default:
      return "colour pixels";
  }
}

std::size_t RowBytes(cmsUInt32Number format, int width) {
  // Little CMS has no room for 8 in the byte field and codes it as 0. For 100 pixels TYPE_BGRA_8
  // gives 1 x (3 + 1) x 100 = 400 bytes, and TYPE_RGB_16 gives 2 x 3 x 100 = 600.
  const std::size_t bytes = T_BYTES(format) == 0 ? 8 : T_BYTES(format);
  return bytes * (T_CHANNELS(format) + T_EXTRA(format)) * static_cast<std::size_t>(width);
}

void TransformRows(cmsHTRANSFORM transform, TSWBitmap& bitmap, const TLayout& layout,
                   TSWBitmap* target) {
  const int width = bitmap.Width();
  // Each row is converted into this buffer and copied afterwards, so the transform never
  // overwrites pixels it has yet to read. A null target means back into the source bitmap.
  std::vector<std::uint8_t> row(RowBytes(layout.Out, width));
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* src = bitmap.ScanLine(y);
    cmsDoTransform(transform, src, row.data(), static_cast<cmsUInt32Number>(width));
    std::memcpy(target != nullptr ? target->ScanLine(y) : src, row.data(), row.size());
  }
}

TSWColorManageResult NotApplied(std::string why) {
  return {false, std::move(why)};
}

}  // namespace

// The global setting is tested only here; ApplyInputProfile converts whether or not it is on.
bool ColorManagementWanted(const TIOParams& params) {
  return SWGlobalSettings().EnableCMS() && !params.InputICCProfile.Empty() &&
         !params.InputICCProfile.IsApplied;
}

TSWColorManageResult ApplyInputProfile(TSWBitmap& bitmap, TIOParams& params) {
  TIOICCProfile& profile = params.InputICCProfile;
  if (bitmap.IsEmpty() || profile.Empty() || profile.IsApplied) return {};
  // Declared before the context, whose error handler holds a pointer to it, so that it is
  // destroyed last.
  TCmsErrors errors;
  const TContext context(cmsCreateContext(nullptr, &errors));
  if (!context) return NotApplied("the colour profile could not be read: out of memory");
  cmsSetLogErrorHandlerTHR(context.get(), CollectError);
  // Adds the first Little CMS message in brackets, if there is one.
  const auto why = [&](const std::string& what) {
    return NotApplied(what + (errors.First.empty() ? std::string() : " (" + errors.First + ")"));
  };

  const TProfile input(cmsOpenProfileFromMemTHR(context.get(), profile.Raw.data(),
                                                static_cast<cmsUInt32Number>(profile.Raw.size())));
  if (!input) return why("the colour profile could not be read");
  const cmsColorSpaceSignature space = cmsGetColorSpace(input.get());
  const TSWPixelFormat pf = bitmap.PixelFormat();
  TLayout layout;
  if (!ChooseLayout(space, pf, layout)) {
    return NotApplied(std::string("the colour profile (") + SpaceName(space) + ") does not fit " +
                      PixelName(pf));
  }
  const TProfile output(layout.GrayOut ? GraySRGBProfile(context.get())
                                       : TProfile(cmsCreate_sRGBProfileTHR(context.get())));
  if (!output) return why("the sRGB profile could not be made");
  // Without this flag Little CMS skips the fourth byte, and the zeros of the row buffer would
  // replace the alpha values.
  const cmsUInt32Number flags = layout.KeepAlpha ? cmsFLAGS_COPY_ALPHA : 0;
  const TTransform transform(cmsCreateTransformTHR(
      context.get(), input.get(), layout.In, output.get(), layout.Out, INTENT_PERCEPTUAL, flags));
  if (!transform) return why("the colour profile cannot convert to sRGB");

  if (layout.ToNewRGB) {
    TSWBitmap rgb;
    if (!rgb.Allocate(bitmap.Width(), bitmap.Height(), sw24RGB))
      return NotApplied("not enough memory to apply the colour profile");
    TransformRows(transform.get(), bitmap, layout, &rgb);
    // The swap comes after the last row, so the caller's bitmap holds either the whole old picture
    // or the whole new one; rgb then frees the old pixels.
    bitmap.SwapImage(rgb);
  } else {
    TransformRows(transform.get(), bitmap, layout, nullptr);
  }
  // Also tells the WebP writer to leave the profile out, since it no longer describes the pixels.
  profile.IsApplied = true;
  return {true, {}};
}

const TIOByteBlock& AdobeRGBProfile() {
  // Built on the first call and kept for the life of the program, so the reference stays valid.
  // The block is empty if the profile could not be made, and later calls do not try again.
  static const TIOByteBlock bytes = [] {
    TIOByteBlock out;
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65
    const cmsCIExyYTRIPLE primaries = {
        {0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    // The exponent is 563 / 256 = 2.19921875. The three channels share one curve, which is
    // therefore freed once, after the profile has copied it.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const TProfile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only yields the size; the second one fills the block.
    if (profile && cmsSaveProfileToMem(profile.get(), nullptr, &size) && size > 0) {
      out.resize(size);
      if (!cmsSaveProfileToMem(profile.get(), out.data(), &size)) out.clear();
    }
    return out;
  }();
  return bytes;
}

}  // namespace sw
