// TImageMView::FillFromDirectory: appends one entry per accepted entry of a folder listing.

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/sw_exception.h"
#include "imageio/format_registry.h"
#include "imagelist/dir_content.h"
#include "imagelist/folder_fill_rules.h"
#include "imagelist/image_mview.h"
#include "imagelist/list_messages.h"

namespace sw {

namespace {

// The arguments of one FillFromDirectory call. That method initializes the fields by position, so
// their order here and there has to agree.
struct TFillRequest {
  std::string Folder;  // without trailing "/" (the root stays "/")
  int Limit;
  bool AllowUnknownFormats;
  std::string ExcludeExtensions;
  bool DetectFileFormat;
  std::string FilterMask;
  bool IncludeVideoFiles;
  bool LoadOnDemand;
  TSWImageMViewDefaultText DefaultTopText;
  TSWImageMViewDefaultText DefaultInfoText;
  TSWImageMViewDefaultText DefaultBottomText;
  bool bShowHiddenFiles;
  bool bShowFolders;
  std::string FilenameFilter;
};

// "/photos//" becomes "/photos". An empty text stays empty and is then refused by
// IsExistingFolder.
std::string WithoutTrailingSlashes(const std::string& directory) {
  std::string folder = directory;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// stat follows symbolic links, so a link to a folder is accepted as a folder.
bool IsExistingFolder(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root already ends in "/", so a second one would give "//name".
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Carries out one fill. Run takes entries from a TSWDirContent one at a time, passes them through
// AcceptsFile and HostAllows, and appends those that remain with Add. The exclusion list, the
// masks and the name filter are parsed once in the constructor and reused for each entry.
class TFolderFill {
 public:
  TFolderFill(TImageMView& view, const TFillRequest& request)
      : fView(view),
        fRequest(request),
        fExcluded(SplitExtensionList(request.ExcludeExtensions)),
        fMasks(SplitExtensionList(request.FilterMask)),
        fNameFilter(request.FilenameFilter) {}

  // The listing and the final selection; the caller does what follows in every case.
  void Run() {
    // Clears an abort request left from earlier work, which would otherwise end this fill at the
    // first accepted entry.
    if (fView.HasMIO()) fView.MIO().SetAborting(false);
    // Progress needs a total, and that costs an extra pass over the folder, so it is counted only
    // when there is a handler to report to and images are not loaded on demand.
    const bool reportProgress = !fRequest.LoadOnDemand && fView.OnProgress();
    const int total = reportProgress ? CountEntries() : 0;

    TSWDirContent listing(Pattern(), true);
    std::string name;
    int examined = 0;
    int added = 0;
    while (listing.GetItem(name, true, fRequest.bShowFolders, fRequest.bShowHiddenFiles)) {
      // A folder may gain entries after it was counted; the percentage stays within 100.
      if (reportProgress && total > 0) {
        fView.OnProgress()(&fView, FillProgressPercent(examined, total));
      }
      // Counts rejected entries too, whereas total stops at Limit. With Limit 10 in a folder of 50
      // files examined can pass total, and the percentage then stays at 100.
      ++examined;
      const std::string path = JoinPath(fRequest.Folder, name);
      // Folder entries, including links resolved to folders, skip the format, extension and name
      // tests.
      if (!listing.IsDir() && !AcceptsFile(listing, name, path)) continue;
      // Tested before HostAllows, so the host is not asked about an entry that no longer fits.
      // Entries the host refuses do not use up the limit. Limit 0 adds nothing, and a negative one
      // means no limit.
      if (fRequest.Limit >= 0 && added >= fRequest.Limit) break;
      if (fView.HasMIO() && fView.MIO().Aborting()) break;
      if (!HostAllows(listing, path)) continue;
      Add(listing, path);
      ++added;
    }
    // Also runs after a break, so a fill ended by the limit or by an abort still selects an entry.
    SelectLastEntry();
  }

 private:
  // TSWDirContent takes "*.*" as every name, even one without a point. The extension masks are
  // applied later, in AcceptsFile.
  std::string Pattern() const { return JoinPath(fRequest.Folder, "*.*"); }

  // The progress denominator: a listing without link resolution, up to Limit entries.
  int CountEntries() const {
    TSWDirContent listing(Pattern(), false);
    std::string name;
    int count = 0;
    // The limit is tested first, so no further entry is read once the count has reached it.
    while ((fRequest.Limit < 0 || count < fRequest.Limit) &&
           listing.GetItem(name, true, fRequest.bShowFolders, fRequest.bShowHiddenFiles)) {
      ++count;
    }
    return count;
  }

  // The format condition, then the exclusions, the masks and the name filter, in this order.
  bool AcceptsFile(const TSWDirContent& listing, const std::string& name,
                   const std::string& path) const {
    if (!HasAcceptedFormat(listing, name, path)) return false;
    // In small letters, like the items of both lists. A name without a point gives an empty
    // string, which matches an item written as "".
    const std::string ext = FillExtension(name);
    // Exclusion comes before the masks, so an extension found in both lists is refused.
    if (Contains(fExcluded, ext)) return false;
    if (!fMasks.empty() && !Contains(fMasks, ext)) return false;
    return fNameFilter.Matches(name);
  }

  bool HasAcceptedFormat(const TSWDirContent& listing, const std::string& name,
                         const std::string& path) const {
    if (fRequest.AllowUnknownFormats) return true;
    // IsRegularFile is tested first so that dangling links are not opened. Detection can only add
    // files: when the content is not recognized, the name still decides below.
    if (fRequest.DetectFileFormat && listing.IsRegularFile() &&
        SniffFileFormat(path, snContentOnly) != ioUnknown) {
      return true;
    }
    return IsReadableFileName(name, fRequest.IncludeVideoFiles);
  }

  bool HostAllows(const TSWDirContent& listing, const std::string& path) {
    if (!fView.OnImageAdd) return true;
    // Starts as true, so a handler that leaves it alone accepts the entry.
    bool allow = true;
    fView.OnImageAdd(&fView, fView.ImageCount(), path, listing.IsDir(), listing.IsHidden(),
                     listing.FileSizeBytes(), listing.CreateDate(), listing.EditDate(), allow);
    return allow;
  }

  void Add(const TSWDirContent& listing, const std::string& path) {
    // Appends at the end. The size and dates set below come from the listing's current entry, so
    // this has to run before the next GetItem overwrites them.
    const int idx = fView.InsertImageEx(fView.ImageCount(), path, fRequest.LoadOnDemand,
                                        fRequest.DefaultTopText, fRequest.DefaultInfoText,
                                        fRequest.DefaultBottomText, false, listing.IsDir());
    fView.SetImageFileSize(idx, listing.FileSizeBytes());
    fView.SetImageCreateDate(idx, listing.CreateDate());
    fView.SetImageEditDate(idx, listing.EditDate());
  }

  // Entries that were there before the fill count too: the last shown entry is selected.
  void SelectLastEntry() {
    // Steps back over filtered entries; last ends at -1 when the list is empty or everything in it
    // is filtered out.
    int last = fView.ImageCount() - 1;
    while (last >= 0 && fView.ImageFiltered(last)) --last;
    fView.SelectionStep(last);
  }

  TImageMView& fView;
  // Held by reference, so the request has to outlive this object.
  const TFillRequest& fRequest;
  const std::vector<std::string> fExcluded;
  const std::vector<std::string> fMasks;
  const TSWFilenameFilter fNameFilter;
};

// Painting resumes and the selection is announced whether the listing ended or raised.
void EndFill(TImageMView& view) {
  view.EndUpdate();
  view.NotifySelectionChanged();
}

}  // namespace

void TImageMView::FillFromDirectory(
    const std::string& Directory, int Limit, bool AllowUnknownFormats,
    const std::string& ExcludeExtensions, bool DetectFileFormat, const std::string& FilterMask,
    bool IncludeVideoFiles, bool LoadOnDemand, TSWImageMViewDefaultText DefaultTopText,
    TSWImageMViewDefaultText DefaultInfoText, TSWImageMViewDefaultText DefaultBottomText,
    bool bShowHiddenFiles, bool bShowFolders, const std::string& FilenameFilter) {
  const TFillRequest request{WithoutTrailingSlashes(Directory),
                             Limit,
                             AllowUnknownFormats,
                             ExcludeExtensions,
                             DetectFileFormat,
                             FilterMask,
                             IncludeVideoFiles,
                             LoadOnDemand,
                             DefaultTopText,
                             DefaultInfoText,
                             DefaultBottomText,
                             bShowHiddenFiles,
                             bShowFolders,
                             FilenameFilter};
  // Checked before BeginUpdate, so this exception leaves no update open and the current task
  // unchanged.
  if (!IsExistingFolder(request.Folder)) {
    throw ESWException(std::string(msg::InvalidPath) + request.Folder);
  }

  BeginUpdate();
  SetCurrentTask(swtFilling);
  try {
    TFolderFill(*this, request).Run();
  } catch (...) {
    // The task is reset here too, so that a failed fill leaves no view busy "filling".
    SetCurrentTask(swtUnknown);
    EndFill(*this);
    throw;
  }
  // A fill cut short by the limit or an abort gets here as well; only an exception skips the
  // sorting and the final events.
  EndFill(*this);
  SetSortOrder(swsbFilename, false, false);
  if (!LoadOnDemand) {
    // The loop reports before it handles an entry, so with 4 entries its last report is 75; this
    // one completes the progress.
    if (OnProgress()) OnProgress()(this, 100);
    if (OnFinishWork()) OnFinishWork()(this);
  }
  SetCurrentTask(swtUnknown);
}

// The short form, which turns a file type choice into arguments of the full form. FilterMask
// counts only for swfCustom.
void TImageMView::FillFromDirectory(const std::string& Directory, TSWFolderFileTypes FileTypes,
                                    const std::string& FilterMask, bool LoadOnDemand,
                                    TSWImageMViewDefaultText DefaultTopText,
                                    TSWImageMViewDefaultText DefaultInfoText,
                                    TSWImageMViewDefaultText DefaultBottomText,
                                    bool bShowHiddenFiles, bool bShowFolders) {
  // With unknown formats allowed, HasAcceptedFormat takes every file, so for swfCustom the mask
  // alone selects and the video flag has no effect.
  const bool allFiles = FileTypes == swfAllFiles || FileTypes == swfCustom;
  const bool videos = FileTypes != swfAllImages;
  const std::string mask = FileTypes == swfCustom ? CustomMaskToFilterMask(FilterMask) : "";
  // No limit (-1), no excluded extensions, no detection by content and no name filter.
  FillFromDirectory(Directory, -1, allFiles, "", false, mask, videos, LoadOnDemand, DefaultTopText,
                    DefaultInfoText, DefaultBottomText, bShowHiddenFiles, bShowFolders, "");
}

}  // namespace sw
