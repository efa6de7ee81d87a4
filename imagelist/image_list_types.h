#pragma once
// Enumerations, option sets and event types of the image list and the thumbnail view.

#include <cstdint>
#include <functional>
#include <string>

#include "bitmap/sw_types.h"
#include "imagelist/date_time.h"
#include "platform/object.h"

namespace sw {

class TIOParams;
class TSWBitmap;
class TBitmap;

// What the pixels of an entry show.
enum TSWSourceType { swstDefault, swstFileIcon, swstFolderIcon, swstDeviceIcon, swstCustomImage };

// What an entry's stored image holds: the full image, a reduced copy, or nothing beyond the
// display copy.
enum TSWStoreType { swtNormal, swtThumb, swtFastThumb };

// Kinds of text an entry's top, bottom or info line can be made of.
enum TSWImageMViewDefaultText {
  swdtNone,
  swdtFilename,
  swdtFilenameNoExt,
  swdtFilePath,
  swdtImageDimensions,
  swdtImageDimAndSize,
  swdtFileSize,
  swdtFileCreateDate,
  swdtFileCreateDateTime,
  swdtFileCreateDateAndSize,
  swdtFileEditDate,
  swdtFileEditDateTime,
  swdtFileEditDateAndSize,
  swdtFileType,
  swdtFileExt,
  swdtCustom,
};

// The three text lines of a cell.
enum TSWTextPosition { swtpTop, swtpBottom, swtpInfo };

// When an inserted entry becomes the selected one.
enum TSWMSelectMode { imsNever, imsAuto, imsAlways };

// Kinds of files a folder fill takes (short form of FillFromDirectory).
enum TSWFolderFileTypes { swfAllImages, swfAllImagesAndVideos, swfAllFiles, swfCustom };

// The last operation applied to the per-image parameters, for the owning view to follow.
enum TSWParamsUpdate {
  swpuNone,
  swpuInsert,
  swpuDelete,
  swpuMove,
  swpuSwap,
  swpuMoveGroup,
  swpuClear,
  swpuAllocate,
};

// How cells show their images (bit set TSWThumbnailOptionsEx).
enum TSWThumbnailOptionEx {
  swtxOnlyShowIcons,
  swtxShowIconForUnknownFormat,
  swtxShowIconWhileLoading,
  swtxEnableInternalIcons,
  swtxStretchSmallImages,
  swtxAutoPadThumbnailColumns,
  swtxCenterSingleFrame,
  swtxShowPreviewWhileDragging,
};
using TSWThumbnailOptionsEx = std::uint32_t;
constexpr TSWThumbnailOptionsEx ThumbOption(TSWThumbnailOptionEx o) {
  return 1u << o;
}
inline constexpr TSWThumbnailOptionsEx kDefaultThumbnailOptionsEx =
    ThumbOption(swtxShowIconForUnknownFormat) | ThumbOption(swtxShowIconWhileLoading) |
    ThumbOption(swtxEnableInternalIcons) | ThumbOption(swtxStretchSmallImages) |
    ThumbOption(swtxAutoPadThumbnailColumns) | ThumbOption(swtxCenterSingleFrame) |
    ThumbOption(swtxShowPreviewWhileDragging);

// Loading options (bit set TSWIOOptionsEx).
enum TSWIOOptionEx { swixLoadOnlyByFileExt, swixWantParams, swixRemoveCorrupted };
using TSWIOOptionsEx = std::uint32_t;
constexpr TSWIOOptionsEx IOOption(TSWIOOptionEx o) {
  return 1u << o;
}

// What deferring a large file also allows.
enum TSWLargeImageMethod { swliDelayed, swliThumbnail };

// Options of multi-selection (bit set TSWMultiSelectionOptions).
enum TSWMultiSelectionOption { swmoLeaveOneSelected, swmoForceCTRLKey };
using TSWMultiSelectionOptions = std::uint32_t;
constexpr TSWMultiSelectionOptions MultiSelectOption(TSWMultiSelectionOption o) {
  return 1u << o;
}

// Which side of a too-long text gives way to "...": swmtsLeft keeps the beginning.
enum TSWMTextTruncSide { swmtsLeft, swmtsRight };

// Sort orders the view records; the fill records swsbFilename without reordering anything.
enum TSWSortBy { swsbNone, swsbFilename };

// User gestures that change the selection, reported by the widget.
enum TSWSelectGesture {
  sgClick,       // plain click on a cell
  sgCtrlClick,   // click with Ctrl held: toggles the cell in a multi-selection
  sgShiftClick,  // click with Shift held: selects the range from the anchor
  sgKeyLeft,
  sgKeyRight,
  sgKeyUp,
  sgKeyDown,
  sgKeyHome,
  sgKeyEnd,
};
// Modifier keys held during a key gesture (bit set).
enum TSWShiftKey { sskShift = 1, sskCtrl = 2 };

// --- events (the first argument is always the sender) ------------------------------------------
using TSWImageIndexEvent = std::function<void(TObject* Sender, int idx)>;
using TSWListChangedEvent = std::function<void(TObject* Sender, int idx)>;
using TSWImageAddEvent = std::function<void(
    TObject* Sender, int idx, const std::string& sFilename, bool IsFolder, bool IsHiddenFile,
    std::int64_t FileSizeBytes, TDateTime CreateDate, TDateTime EditDate, bool& Allow)>;
using TSWGetLoadFilenameEvent =
    std::function<void(TObject* Sender, int idx, std::string& Filename)>;
using TSWCreateParamsEvent = std::function<void(TObject* Sender, int idx, TIOParams& Params)>;
// The host paints Bitmap (24 bits, the thumbnail image size) for an entry that cannot be loaded
// and sets Handled to keep it.
using TSWWrongImageEvent =
    std::function<void(TObject* Sender, TSWBitmap& Bitmap, int idx, bool& Handled)>;
using TSWGetTextEvent =
    std::function<void(TObject* Sender, int idx, TSWTextPosition Position, std::string& Text)>;
// Host-supplied images (entries with ID >= 0): the host fills Bitmap.
using TSWImageIDRequestEvent = std::function<void(TObject* Sender, int ID, TBitmap& Bitmap)>;
using TSWImageIDRequestExEvent = std::function<void(TObject* Sender, int ID, TSWBitmap& Bitmap)>;

}  // namespace sw
