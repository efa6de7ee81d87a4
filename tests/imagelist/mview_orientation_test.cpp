// The view's orientation setting starts as the library default, so that thumbnails turn
// upright as soon as a program turns EnableAdjustOrientation on there.

#include <gtest/gtest.h>

#include "bitmap/io_params.h"
#include "bitmap/io_params_defaults.h"
#include "imagelist/image_mview.h"

namespace sw {
namespace {

TEST(MViewOrientation, ThumbnailLoadsFollowTheLibraryDefault) {
  const TIOParamDefaults saved = IOParamDefaults();
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "default on" : "default off");
    TIOParamDefaults defaults = saved;
    defaults.EnableAdjustOrientation = on;
    SetIOParamDefaults(defaults);
    TSWCustomMView view;
    view.SetStoreType(swtThumb);
    EXPECT_EQ(view.EnableAdjustOrientation(), on);
    TIOParams params;
    params.SetEnableAdjustOrientation(!on);
    view.PrepareLoadingParams(params, 0, false, false);
    EXPECT_EQ(params.EnableAdjustOrientation(), on);
    EXPECT_EQ(params.JPEG_EnableAdjustOrientation, on);
  }
  SetIOParamDefaults(saved);
}

}  // namespace
}  // namespace sw
