// The selection: the selection step, its operations and batches, user gestures and the events
// they raise, and reading the selection from another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "imagelist/image_mview.h"

namespace sw {
namespace {

// Drives a six-entry view with multi-select on and checks the list of selected indexes, the
// current image and the events raised. The fixture logs select and deselect events in order with
// their index and counts change notifications apart, because program calls raise the latter while
// the log stays empty. Gestures go through HandleSelectGesture and do fill the log, so several
// tests clear it first to look at one gesture alone. The last test reads the selection from a
// second thread while the main one keeps changing it.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.SetEnableMultiSelect(true);
    for (int i = 0; i < 6; ++i) view.InsertImageEx(i, "/p/" + std::to_string(i) + ".png", true);
    // InsertImageEx into an empty view makes entry 0 current. Clearing that before the handlers
    // are attached lets each test start with nothing selected, an empty log and a count of zero.
    view.SetSelectedImage(-1);
    view.OnImageSelect = [this](TObject*, int idx) {
      log.push_back("select " + std::to_string(idx));
    };
    view.OnImageDeselect = [this](TObject*, int idx) {
      log.push_back("deselect " + std::to_string(idx));
    };
    view.OnSelectionChanged = [this](TObject*) { ++selectionChanged; };
  }
  std::vector<int> Selected() const { return view.MultiSelectedImagesList(); }

  TSWCustomMView view;
  std::vector<std::string> log;
  int selectionChanged = 0;
};

TEST_F(SelectionTest, ProgramCallsRaiseOnlySelectionChanged) {
  view.SetSelectedImage(3);
  EXPECT_EQ(view.SelectedImage(), 3);
  EXPECT_EQ(Selected(), std::vector<int>{3});
  view.SetSelectedImage(1);  // no gesture: the selection is replaced
  EXPECT_EQ(Selected(), std::vector<int>{1});
  view.SetSelectedImage(1);  // the same value does nothing
  EXPECT_EQ(selectionChanged, 2);
  view.SetSelectedImage(-1);
  EXPECT_EQ(view.MultiSelectedImagesCount(), 0);
  EXPECT_EQ(view.MultiSelectedImages(0), -1);
  view.SetSelectedImage(-2);  // out of range values are ignored
  view.SetSelectedImage(6);
  EXPECT_EQ(view.SelectedImage(), -1);
  // Three changes count: to 3, to 1 and to -1. The repeated 1 and the ignored -2 and 6 add none.
  EXPECT_EQ(selectionChanged, 3);
  EXPECT_TRUE(log.empty());
}

TEST_F(SelectionTest, SelectedIndexesReadAscending) {
  view.BeginSelectImages();
  for (int idx : {4, 0, 5, 2}) view.SetSelectedImage(idx);
  EXPECT_EQ(view.SelectedImage(), -1);  // collected until the batch ends
  view.EndSelectImages();
  EXPECT_EQ(view.SelectedImage(), 2);  // the last one selected
  EXPECT_EQ(view.MultiSelectedImagesCount(), 4);
  const int expected[] = {0, 2, 4, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view.MultiSelectedImages(i), expected[i]) << i;
  EXPECT_EQ(view.MultiSelectedImages(4), -1);
  EXPECT_EQ(view.MultiSelectedImages(-1), -1);
  EXPECT_EQ(selectionChanged, 1);  // one notification for the whole batch
  EXPECT_TRUE(log.empty());

  view.SetMultiSelectedImagesAutoSort(false);
  // With sorting off the list keeps the order given, and its last element, 1, becomes the current
  // image.
  view.SetMultiSelectedImagesList({3, 1});
  EXPECT_EQ(Selected(), (std::vector<int>{3, 1}));
  EXPECT_EQ(view.SelectedImage(), 1);
}

TEST_F(SelectionTest, SelectUnselectToggleAndAll) {
  // With multi-select on, SelectImage adds to the selection, where SetSelectedImage outside a
  // batch replaces it.
  view.SelectImage(2);
  view.SelectImage(4);
  view.SelectImage(4);  // the current image: ignored
  EXPECT_EQ(Selected(), (std::vector<int>{2, 4}));
  EXPECT_EQ(view.SelectedImage(), 4);
  EXPECT_TRUE(view.IsSelected(2));
  EXPECT_FALSE(view.IsSelected(3));
  view.ToggleSelectImage(2);
  EXPECT_EQ(Selected(), std::vector<int>{4});
  view.ToggleSelectImage(3);
  EXPECT_EQ(Selected(), (std::vector<int>{3, 4}));
  view.UnselectImage(3);
  EXPECT_EQ(view.SelectedImage(), -1);
  // Given -1, Deselect empties the whole selection instead of removing one index.
  view.Deselect(-1);
  EXPECT_EQ(view.MultiSelectedImagesCount(), 0);
  EXPECT_TRUE(log.empty());

  TSWCustomMView five;
  five.SetEnableMultiSelect(true);
  for (int i = 0; i < 5; ++i) five.InsertImage(i);
  five.SelectAll();
  EXPECT_EQ(five.MultiSelectedImagesCount(), 5);
  EXPECT_EQ(five.SelectedImage(), 4);
}

TEST_F(SelectionTest, FilteredEntriesAreNeverSelected) {
  // The flag is set directly on the entry and before any selection. Index 2 must then be refused
  // when set or added by itself, and skipped when everything is selected.
  view.GetImageInfo(2)->Filtered = true;
  view.SetSelectedImage(2);
  EXPECT_EQ(view.SelectedImage(), -1);
  view.SelectImage(2);
  EXPECT_FALSE(view.IsSelected(2));
  view.SelectAll();
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 3, 4, 5}));
}

// A new view has multi-select off, so the list functions answer from the current image alone: a
// count of 0 or 1, that index at position 0 and -1 beyond it. SelectImage(1) therefore replaces 2
// instead of joining it.
TEST_F(SelectionTest, WithoutMultiSelectOneImageCounts) {
  TSWCustomMView single;
  for (int i = 0; i < 3; ++i) single.InsertImage(i);
  EXPECT_EQ(single.MultiSelectedImagesCount(), 0);
  single.SetSelectedImage(2);
  EXPECT_EQ(single.MultiSelectedImagesCount(), 1);
  EXPECT_EQ(single.MultiSelectedImages(0), 2);
  EXPECT_EQ(single.MultiSelectedImages(1), -1);
  single.SelectImage(1);
  EXPECT_EQ(single.MultiSelectedImagesList(), std::vector<int>{1});
}

TEST_F(SelectionTest, ClicksRaiseSelectAndDeselect) {
  view.HandleSelectGesture(sgClick, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"select 1"}));
  log.clear();
  view.HandleSelectGesture(sgClick, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"deselect 1", "select 3"}));
  EXPECT_EQ(Selected(), std::vector<int>{3});
  // The flag holds only while a gesture is being handled and must be down again on return.
  EXPECT_FALSE(view.HandlingUserAction());
}

TEST_F(SelectionTest, CtrlClickOnASelectedIndexRemovesIt) {
  bool multiSelectingInHandler = false;
  // Replaces the fixture's handler to sample MultiSelecting during the event, since the flag is
  // false again once the gesture has returned. The fixture's deselect handler stays in place.
  view.OnImageSelect = [&](TObject*, int idx) {
    log.push_back("select " + std::to_string(idx));
    multiSelectingInHandler = view.MultiSelecting();
  };
  view.HandleSelectGesture(sgClick, 1);
  view.HandleSelectGesture(sgCtrlClick, 4);
  EXPECT_TRUE(multiSelectingInHandler);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
  EXPECT_EQ(view.SelectedImage(), 4);
  log.clear();
  view.HandleSelectGesture(sgCtrlClick, 1);  // already selected, gesture not inclusive
  EXPECT_EQ(log, (std::vector<std::string>{"deselect 1", "select -1"}));
  // Index 4 was current and is still selected, yet removing 1 leaves no current image; the event
  // reports that as "select -1".
  EXPECT_EQ(view.SelectedImage(), -1);
  EXPECT_EQ(Selected(), std::vector<int>{4});
  EXPECT_FALSE(view.MultiSelecting());

  // A plain click on the current image of a multi-selection keeps only that one.
  view.HandleSelectGesture(sgCtrlClick, 2);
  log.clear();
  view.HandleSelectGesture(sgClick, 2);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  // The click drops 4 and 2 first and then selects 2 again, so handlers see 2 leave and come back
  // although it ends up selected.
  EXPECT_EQ(log, (std::vector<std::string>{"deselect 4", "deselect 2", "select 2"}));
}

TEST_F(SelectionTest, LeaveOneSelectedKeepsTheLastIndex) {
  view.SetMultiSelectionOptions(MultiSelectOption(swmoLeaveOneSelected));
  view.HandleSelectGesture(sgClick, 2);
  // Without the option this Ctrl-click would remove 2 and leave nothing selected.
  view.HandleSelectGesture(sgCtrlClick, 2);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(view.SelectedImage(), 2);
}

TEST_F(SelectionTest, ShiftClickAndKeysSelectRanges) {
  // A plain click sets the anchor at 1. Each Shift-click replaces the range instead of extending
  // it, so going from 4 to 0 drops 2, 3 and 4.
  view.HandleSelectGesture(sgClick, 1);
  view.HandleSelectGesture(sgShiftClick, 4);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(view.SelectedImage(), 4);
  view.HandleSelectGesture(sgShiftClick, 0);  // from the same anchor, the other way
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
  EXPECT_EQ(view.SelectedImage(), 0);

  view.HandleSelectGesture(sgClick, 2);
  log.clear();
  // Key gestures pass -1 as the index because their target follows from the current image: one
  // column down from 2 is 3.
  view.HandleSelectGesture(sgKeyDown, -1);  // one column
  EXPECT_EQ(view.SelectedImage(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"deselect 2", "select 3"}));
  view.HandleSelectGesture(sgKeyRight, -1, sskShift);
  EXPECT_EQ(Selected(), (std::vector<int>{3, 4}));
  view.HandleSelectGesture(sgKeyEnd, -1);
  EXPECT_EQ(Selected(), std::vector<int>{5});
  view.HandleSelectGesture(sgKeyRight, -1);  // stays on the last entry
  EXPECT_EQ(view.SelectedImage(), 5);
  view.HandleSelectGesture(sgKeyHome, -1);
  EXPECT_EQ(view.SelectedImage(), 0);
  // With three columns, Down adds 3 to the index and Up takes it off again: 0 to 3 and back.
  view.SetGridWidth(3);
  view.HandleSelectGesture(sgKeyDown, -1);
  EXPECT_EQ(view.SelectedImage(), 3);
  view.HandleSelectGesture(sgKeyUp, -1);
  EXPECT_EQ(view.SelectedImage(), 0);
}

TEST_F(SelectionTest, InsertAndDeleteKeepTheirSelectionRules) {
  view.HandleSelectGesture(sgClick, 2);
  log.clear();
  view.DeleteImage(2);  // a program call: no select events
  EXPECT_TRUE(log.empty());
  // Five entries remain, so 2 is still a valid index and now names the entry that was at 3 before.
  EXPECT_EQ(view.SelectedImage(), 2);
  view.Clear();
  EXPECT_EQ(view.SelectedImage(), -1);
  EXPECT_TRUE(log.empty());
  view.InsertImageEx(0, "/p/x.png", true);
  EXPECT_EQ(view.SelectedImage(), 0);
}

TEST_F(SelectionTest, SelectionIsReadSafelyFromAnotherThread) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const std::vector<int> snapshot = view.MultiSelectedImagesList();
      for (std::size_t i = 1; i < snapshot.size(); ++i) {
        // The strict order holds because sorting is on unless a test turns it off; comparing with
        // >= also catches an index listed twice.
        if (snapshot[i - 1] >= snapshot[i]) ++bad;  // ascending, no duplicates
      }
      // The selection may change between these calls, so the count and the first index are checked
      // against their own limits, not against the snapshot.
      const int n = view.MultiSelectedImagesCount();
      if (n < 0 || n > 6) ++bad;
      const int first = view.MultiSelectedImages(0);
      if (first < -1 || first > 5) ++bad;
    }
  });
  for (int round = 0; round < 300; ++round) {
    // Each index is taken modulo 6 and so names an existing entry. Round 1 selects 1, adds 2 and
    // then Shift-clicks 5.
    view.SetSelectedImage(round % 6);
    view.SelectImage((round * 7 + 1) % 6);
    view.HandleSelectGesture(sgShiftClick, (round * 5) % 6);
    if (round % 10 == 0) view.SelectAll();
  }
  // Must come before the join, as the reader loops until it sees the flag.
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace sw
