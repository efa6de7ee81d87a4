// The selection: the selection step, the operations on it, batches and user gestures.

#include <algorithm>

#include "imagelist/image_mview.h"

namespace sw {

// --- events ------------------------------------------------------------------------------------

void TSWCustomMView::RaiseImageSelect(int idx) {
  // The gate on HandlingUserAction() holds back the per-image events whenever it returns false;
  // NotifySelectionChanged and TellListeners have no such gate.
  if (HandlingUserAction() && OnImageSelect) OnImageSelect(this, idx);
}

void TSWCustomMView::RaiseImageDeselect(int idx) {
  if (HandlingUserAction() && OnImageDeselect) OnImageDeselect(this, idx);
}

void TSWCustomMView::NotifySelectionChanged() {
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TSWCustomMView::TellListeners(int idx) {
  if (OnBitmapChange) OnBitmapChange(this, idx);
}

// --- the selected indexes ----------------------------------------------------------------------

bool TSWCustomMView::RemoveSelectedIndex(int idx) {
  std::lock_guard lock(fSelectionLock);
  const auto it = std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx);
  if (it == fMultiSelectedImages.end()) return false;
  fMultiSelectedImages.erase(it);
  return true;
}

// Keeps the list free of duplicates by a linear search. The sort flag is set even when idx was
// already there, which costs at most one needless sort.
void TSWCustomMView::AddSelectedIndex(int idx) {
  std::lock_guard lock(fSelectionLock);
  if (std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) ==
      fMultiSelectedImages.end()) {
    fMultiSelectedImages.push_back(idx);
  }
  fMultiSelectedNeedSorting = true;
}

bool TSWCustomMView::InMultiSelection(int idx) const {
  std::lock_guard lock(fSelectionLock);
  return std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) !=
         fMultiSelectedImages.end();
}

int TSWCustomMView::MultiSelectionSize() const {
  std::lock_guard lock(fSelectionLock);
  return static_cast<int>(fMultiSelectedImages.size());
}

// The list is swapped out under the lock and the events are raised after it is released, so a
// handler can call methods that take fSelectionLock. fSelectedImage is left as it was; callers
// that need it reset do so themselves.
void TSWCustomMView::RemoveAllSelected() {
  std::vector<int> removed;
  {
    std::lock_guard lock(fSelectionLock);
    removed.swap(fMultiSelectedImages);
    fMultiSelectedNeedSorting = false;
  }
  for (int idx : removed) RaiseImageDeselect(idx);
}

// Raises no events and tells no listeners. fSelectAnchor survives, so a later range can still
// start from it.
void TSWCustomMView::ClearSelectionQuietly() {
  {
    std::lock_guard lock(fSelectionLock);
    fMultiSelectedImages.clear();
    fMultiSelectedNeedSorting = false;
  }
  fSelectedImage = -1;
  fLastSelected = -1;
}

// Renumbers everything at or after the inserted position. With idx 2, a list of {1, 2, 5} becomes
// {1, 3, 6}. The relative order does not change, so the sort flag stays valid.
void TSWCustomMView::ShiftSelectionAfterInsert(int idx) {
  std::lock_guard lock(fSelectionLock);
  for (int& v : fMultiSelectedImages) {
    if (v >= idx) ++v;
  }
  const int selected = fSelectedImage.load();
  if (selected >= idx) fSelectedImage = selected + 1;
  if (fLastSelected >= idx) ++fLastSelected;
  if (fSelectAnchor >= idx) ++fSelectAnchor;
}

bool TSWCustomMView::Selectable(int idx) const {
  const TSWImageInfo* info = GetImageInfo(idx);
  return info != nullptr && !info->Filtered;
}

// --- the selection step ------------------------------------------------------------------------

void TSWCustomMView::SelectionStep(int idx) {
  // An idx of -1 is let through and means "select nothing". Any other index outside the list, or
  // one that is not selectable, leaves the state untouched.
  if (idx < -1 || idx >= ImageCount()) return;
  if (idx >= 0 && !Selectable(idx)) return;
  const int previous = SelectedImage();
  if (!fEnableMultiSelect && previous >= 0) Invalidate(previous);

  if (fEnableMultiSelect) {
    if (!fMultiSelecting) {
      RemoveAllSelected();
    } else if (fBatchDepth == 0 && idx >= 0 && InMultiSelection(idx)) {
      // With swmoLeaveOneSelected, toggling the only selected image does not remove it; the step
      // carries on and makes it current again.
      const bool keepLastOne =
          (fMultiSelectionOptions & MultiSelectOption(swmoLeaveOneSelected)) != 0 &&
          MultiSelectionSize() == 1;
      if (!keepLastOne) {
        RemoveSelectedIndex(idx);
        RaiseImageDeselect(idx);
        // A plain toggle ends here with no current image, though others may remain in the list. An
        // inclusive step goes on instead, and AddSelectedIndex puts idx back at the end.
        if (!fSelectInclusive) {
          fSelectedImage = -1;
          TellListeners(-1);
          RaiseImageSelect(-1);
          return;
        }
      }
    }
    if (idx >= 0) AddSelectedIndex(idx);
  }
  if (idx >= 0) fLastSelected = idx;

  // Inside a batch there is no current image; fLastSelected remembers the candidate that
  // EndSelectImages picks up.
  if (fBatchDepth > 0) {
    fSelectedImage = -1;
    return;
  }
  fSelectedImage = idx;
  TellListeners(idx);
  if (idx >= 0) RaiseImageSelect(idx);
}

void TSWCustomMView::SetSelectedImage(int idx) {
  // While fMultiSelecting is set, the current image must still reach SelectionStep, otherwise a
  // Ctrl+click on it could not toggle it off.
  if (idx == SelectedImage() && !fMultiSelecting) return;
  if (idx < -1 || idx >= ImageCount()) return;
  SelectionStep(idx);
  if (fBatchDepth > 0) return;  // the batch repaints and notifies once at its end
  Invalidate();
  NotifySelectionChanged();
}

// Turning multi-selection on seeds the list with the current image, so that both agree. Turning it
// off empties the list and keeps the current image. No events are raised either way.
void TSWCustomMView::SetEnableMultiSelect(bool v) {
  if (v == fEnableMultiSelect) return;
  fEnableMultiSelect = v;
  std::lock_guard lock(fSelectionLock);
  fMultiSelectedImages.clear();
  const int selected = fSelectedImage.load();
  if (v && selected >= 0) fMultiSelectedImages.push_back(selected);
}

// --- reading the selection -----------------------------------------------------------------

int TSWCustomMView::MultiSelectedImagesCount() const {
  if (!fEnableMultiSelect) return SelectedImage() != -1 ? 1 : 0;
  return MultiSelectionSize();
}

// The caller must hold fSelectionLock. Sorting waits until the list is read, so adding many images
// costs one sort; without auto-sort the list stays in the order of selection.
void TSWCustomMView::SortSelectionLocked() const {
  if (fMultiSelectedNeedSorting && fMultiSelectedImagesAutoSort) {
    std::sort(fMultiSelectedImages.begin(), fMultiSelectedImages.end());
    fMultiSelectedNeedSorting = false;
  }
}

int TSWCustomMView::MultiSelectedImages(int i) const {
  if (!fEnableMultiSelect) return i == 0 ? SelectedImage() : -1;
  std::lock_guard lock(fSelectionLock);
  SortSelectionLocked();
  if (i < 0 || i >= static_cast<int>(fMultiSelectedImages.size())) return -1;
  return fMultiSelectedImages[static_cast<std::size_t>(i)];
}

// Hands out a copy, so the caller can walk it without the lock while the selection changes.
std::vector<int> TSWCustomMView::MultiSelectedImagesList() const {
  if (!fEnableMultiSelect) {
    const int selected = SelectedImage();
    return selected == -1 ? std::vector<int>{} : std::vector<int>{selected};
  }
  std::lock_guard lock(fSelectionLock);
  SortSelectionLocked();
  return fMultiSelectedImages;
}

bool TSWCustomMView::IsSelected(int idx) const {
  // The sign test matters: with nothing selected SelectedImage() is -1, and without it
  // IsSelected(-1) would be true.
  return idx >= 0 && (idx == SelectedImage() || InMultiSelection(idx));
}

// --- changing the selection ----------------------------------------------------------------

void TSWCustomMView::SetMultiSelectedImagesList(const std::vector<int>& indexes) {
  // Clearing first also sets the current image to -1, so SelectImage does not skip an index for
  // being current already.
  Deselect(-1);
  BeginSelectImages(true);
  for (int idx : indexes) SelectImage(idx);
  EndSelectImages();
}

// Adds to the selection without removing the others, unlike SetSelectedImage, to which
// single-selection mode falls back.
void TSWCustomMView::SelectImage(int idx) {
  if (!Selectable(idx) || idx == SelectedImage()) return;
  if (!fEnableMultiSelect) {
    SetSelectedImage(idx);
    return;
  }
  AddSelectedIndex(idx);
  fLastSelected = idx;
  if (fBatchDepth > 0) return;
  fSelectedImage = idx;
  TellListeners(idx);
  RaiseImageSelect(idx);
  Invalidate();
  NotifySelectionChanged();
}

void TSWCustomMView::UnselectImage(int idx) {
  Deselect(idx);
}

void TSWCustomMView::Deselect(int idx) {
  if (idx == -1) {
    // Has to be read before the clearing below; it decides whether there is any change to report.
    const bool hadSelection = SelectedImage() != -1 || MultiSelectionSize() > 0;
    RemoveAllSelected();
    fSelectedImage = -1;
    fLastSelected = -1;
    if (!hadSelection) return;
    TellListeners(-1);
  } else {
    if (!IsSelected(idx)) return;
    // The removal runs first in the condition. The second test covers single-selection mode, where
    // the image is current but not in the list.
    if (RemoveSelectedIndex(idx) || idx == SelectedImage()) RaiseImageDeselect(idx);
    if (idx == SelectedImage()) {
      fSelectedImage = -1;
      TellListeners(-1);
    }
  }
  if (fBatchDepth > 0) return;
  Invalidate();
  NotifySelectionChanged();
}

void TSWCustomMView::ToggleSelectImage(int idx) {
  if (IsSelected(idx)) {
    UnselectImage(idx);
  } else {
    SelectImage(idx);
  }
}

// Indexes are added in ascending order, hence the cleared sort flag. In single-selection mode only
// the last selectable image ends up selected. Images dropped from the old list raise no deselect
// event.
void TSWCustomMView::SelectAll() {
  int last = -1;
  {
    std::lock_guard lock(fSelectionLock);
    fMultiSelectedImages.clear();
    for (int i = 0; i < ImageCount(); ++i) {
      if (!Selectable(i)) continue;
      if (fEnableMultiSelect) fMultiSelectedImages.push_back(i);
      last = i;
    }
    fMultiSelectedNeedSorting = false;
  }
  fLastSelected = last;
  if (fBatchDepth > 0) return;
  fSelectedImage = last;
  TellListeners(last);
  if (last >= 0) RaiseImageSelect(last);
  Invalidate();
  NotifySelectionChanged();
}

void TSWCustomMView::BeginSelectImages(bool AddToSelection) {
  // Batches nest, and only the outermost call saves fMultiSelecting and clears the list; an inner
  // call's AddToSelection has no effect.
  if (fBatchDepth++ > 0) return;
  fBatchSavedMultiSelecting = fMultiSelecting;
  if (!AddToSelection) {
    RemoveAllSelected();
    fLastSelected = -1;
  }
  fMultiSelecting = true;
}

void TSWCustomMView::EndSelectImages() {
  // A call without a matching begin does nothing. After two begins the depth is 2: the first end
  // lowers it to 1 and returns, the second reaches 0 and finishes the batch.
  if (fBatchDepth == 0 || --fBatchDepth > 0) return;
  fMultiSelecting = fBatchSavedMultiSelecting;
  int last = -1;
  if (fEnableMultiSelect) {
    // The last image selected may have been deselected again within the batch; then the last entry
    // in the list becomes current.
    last = InMultiSelection(fLastSelected) ? fLastSelected : -1;
    if (last == -1) {
      std::lock_guard lock(fSelectionLock);
      if (!fMultiSelectedImages.empty()) last = fMultiSelectedImages.back();
    }
  } else {
    last = fLastSelected;
  }
  fSelectedImage = last;
  TellListeners(last);
  if (last >= 0) RaiseImageSelect(last);
  Invalidate();
  NotifySelectionChanged();
}

// --- user gestures -------------------------------------------------------------------------

void TSWCustomMView::ClickSelect(int idx) {
  if (idx < 0 || idx >= ImageCount()) return;
  fSelectAnchor = idx;
  // SetSelectedImage would return early for the current image, so this case calls SelectionStep
  // directly, and repaints and notifies itself.
  if (idx == SelectedImage() && MultiSelectedImagesCount() > 1) {
    // A plain click on the current image of a multi-selection keeps only that image.
    SelectionStep(idx);
    Invalidate();
    NotifySelectionChanged();
    return;
  }
  SetSelectedImage(idx);
}

void TSWCustomMView::CtrlClickSelect(int idx) {
  if (idx < 0 || idx >= ImageCount()) return;
  fSelectAnchor = idx;
  fMultiSelecting = true;
  fSelectInclusive = false;
  SetSelectedImage(idx);
  fMultiSelecting = false;
}

void TSWCustomMView::SelectRange(int from, int to) {
  if (to < 0 || to >= ImageCount()) return;
  // Without a usable start, such as -1 when nothing is selected, the range shrinks to the single
  // image at its end.
  if (from < 0 || from >= ImageCount()) from = to;
  RemoveAllSelected();
  const int step = from <= to ? 1 : -1;
  // Stops short of the end, which SelectionStep adds last and makes current. From 5 to 2 the loop
  // adds 5, 4 and 3, and the step handles 2.
  for (int i = from; i != to; i += step) {
    if (Selectable(i)) AddSelectedIndex(i);
  }
  // Without this flag SelectionStep would clear the range just built.
  fMultiSelecting = true;
  fSelectInclusive = true;
  SelectionStep(to);
  fMultiSelecting = false;
  fSelectInclusive = false;
  Invalidate();
  NotifySelectionChanged();
}

void TSWCustomMView::MoveSelectionByKey(int target, bool extend) {
  if (ImageCount() == 0) return;
  // Moves past either end stop there: Up from image 2 with 5 columns gives -3, which becomes 0.
  target = std::clamp(target, 0, ImageCount() - 1);
  if (extend && fEnableMultiSelect) {
    // The anchor does not move here, so repeated steps grow or shrink one range. With the anchor
    // at 3 and image 5 current, Shift+Right selects 3 to 6, and Shift+Left then selects 3 to 5.
    SelectRange(fSelectAnchor >= 0 ? fSelectAnchor : SelectedImage(), target);
  } else {
    ClickSelect(target);
  }
}

void TSWCustomMView::HandleSelectGesture(TSWSelectGesture gesture, int idx, int shiftKeys) {
  // Must live for the whole gesture, since the select and deselect events are raised from the
  // calls below.
  TSWUserActionScope userAction(*this);
  const bool forceCtrl = (fMultiSelectionOptions & MultiSelectOption(swmoForceCTRLKey)) != 0;
  const bool multi = fEnableMultiSelect;
  const int current = SelectedImage();
  const int columns = fGridWidth > 0 ? fGridWidth : 1;
  const bool extend = (shiftKeys & sskShift) != 0;
  switch (gesture) {
    case sgClick:
      if (multi && forceCtrl) {
        CtrlClickSelect(idx);
      } else {
        ClickSelect(idx);
      }
      break;
    case sgCtrlClick:
      if (multi) {
        CtrlClickSelect(idx);
      } else {
        ClickSelect(idx);
      }
      break;
    case sgShiftClick:
      if (multi) {
        SelectRange(fSelectAnchor >= 0 ? fSelectAnchor : current, idx);
      } else {
        ClickSelect(idx);
      }
      break;
    case sgKeyLeft:
      MoveSelectionByKey(current < 0 ? 0 : current - 1, extend);
      break;
    case sgKeyRight:
      MoveSelectionByKey(current < 0 ? 0 : current + 1, extend);
      break;
    case sgKeyUp:
      MoveSelectionByKey(current < 0 ? 0 : current - columns, extend);
      break;
    case sgKeyDown:
      MoveSelectionByKey(current < 0 ? 0 : current + columns, extend);
      break;
    case sgKeyHome:
      MoveSelectionByKey(0, extend);
      break;
    case sgKeyEnd:
      MoveSelectionByKey(ImageCount() - 1, extend);
      break;
  }
}

}  // namespace sw
