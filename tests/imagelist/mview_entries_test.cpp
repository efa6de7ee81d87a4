// Entries of the view: neutral values outside the list, insertion, deletion, clearing and the
// per-image parameters kept in step.

#include <gtest/gtest.h>

#include <filesystem>

#include "bitmap/io_params.h"
#include "bitmap/sw_bitmap.h"
#include "bitmap/sw_exception.h"
#include "imagelist/image_mio.h"
#include "imagelist/image_mview.h"
#include "tests/imagelist/list_test_util.h"

namespace sw {
namespace {

using test::ListTest;

// Checks the bookkeeping of the view's entries, mostly with paths that do not exist: an entry
// inserted on demand reads no file, so names, selection and events can be tested without images.
// The view, its multi-bitmap list and its MIO component work on the same entries and parameters,
// and the tests change one side and read the other. Where pixels matter, a fake image is written,
// and behaviour.reads tells how often the codec was called.
class EntriesTest : public ListTest {
 protected:
  TSWCustomMView view;
};

TEST_F(EntriesTest, OutsideTheListGettersAnswerNeutralValuesAndSettersDoNothing) {
  Fill(view, {"/p/a.png", "/p/b.png"});
  // One index before the list, the first one past its end (2) and one far beyond, so an off-by-one
  // in the range check shows up as well.
  for (int idx : {-1, view.ImageCount(), 1000}) {
    SCOPED_TRACE(idx);
    EXPECT_EQ(view.GetImageInfo(idx), nullptr);
    EXPECT_EQ(view.GetTSWBitmap(idx), nullptr);
    EXPECT_EQ(view.GetBitmap(idx), nullptr);
    EXPECT_EQ(view.ImageFileName(idx), "");
    EXPECT_EQ(view.ImageTag(idx), -1);
    EXPECT_EQ(view.ImageID(idx), -1);
    EXPECT_EQ(view.ImageFileSize(idx), -1);
    EXPECT_EQ(view.ImageWidth(idx), 0);
    EXPECT_EQ(view.ImageHeight(idx), 0);
    EXPECT_EQ(view.ImageOriginalWidth(idx), 0);
    EXPECT_EQ(view.ImageOriginalHeight(idx), 0);
    EXPECT_EQ(view.ImageBitCount(idx), 0);
    EXPECT_EQ(view.ImageTopText(idx), "");
    EXPECT_EQ(view.ImageUserPointer(idx), nullptr);
    EXPECT_EQ(view.ImageCreateDate(idx), 0);
    EXPECT_FALSE(view.IsSelected(idx));
    EXPECT_FALSE(view.ObtainImageNow(idx, false));
    view.SetImageTag(idx, 7);
    view.SetImageFileName(idx, "x");
    view.SetImageFileSize(idx, 9);
    view.ReleaseBitmap(idx, true);
    view.EnsureImageLoaded(idx);
    view.DeleteImage(idx);
    // Copying is the exception to the silent rule: the caller's target would stay unfilled, so a
    // bad index throws and names itself in the message.
    try {
      TSWBitmap target;
      view.CopyToSWBitmap(idx, target);
      ADD_FAILURE() << "no exception";
    } catch (const ESWException& e) {
      EXPECT_EQ(std::string(e.what()), "Index out of bounds (" + std::to_string(idx) + ")");
    }
  }
  EXPECT_EQ(view.ImageCount(), 2);
  // The setters above wrote tag 7 and size 9 outside the range; neither value may have landed in
  // an entry that exists.
  EXPECT_EQ(view.ImageTag(0), 0);
  EXPECT_EQ(view.ImageFileSize(1), 0);
  EXPECT_EQ(behaviour.reads, 0);  // nothing was loaded
}

TEST_F(EntriesTest, FileNameSettingResetsTheIdAndMarksFrames) {
  view.InsertImage(0);
  // The id needs a value other than -1 first, or the reset by the new file name could not be seen.
  view.SetImageID(0, 12);
  view.SetImageFileName(0, "/p/a.tif");
  EXPECT_EQ(view.ImageID(0), -1);
  EXPECT_FALSE(view.ImageOnDemand(0));
  // The suffix "::3" names a frame inside the file. It turns loading on demand on, which the same
  // name without a suffix did not do.
  view.SetImageFileName(0, "/p/a.tif::3");
  EXPECT_TRUE(view.ImageOnDemand(0));
  EXPECT_EQ(view.ImageBackground(0), view.Background());
  EXPECT_EQ(view.ImageDelayTime(0), 100);
}

TEST_F(EntriesTest, InsertImageExSelectsOnlyIntoAnEmptyView) {
  std::vector<std::string> events;
  view.OnCreateImage = [&](TObject*, int idx) {
    events.push_back("create " + std::to_string(idx));
  };
  view.OnImageAdded = [&](TObject*, int idx) {
    // The name is read from inside the event, which shows that the entry is already complete when
    // the host hears of it.
    events.push_back("added " + std::to_string(idx) + " " + view.ImageFileName(idx));
  };
  int selectEvents = 0;
  view.OnImageSelect = [&](TObject*, int) { ++selectEvents; };

  EXPECT_EQ(view.InsertImageEx(0, "/p/a.png", true), 0);
  EXPECT_EQ(view.SelectedImage(), 0);
  EXPECT_EQ(view.InsertImageEx(1, "/p/b.png", true), 1);
  EXPECT_EQ(view.InsertImageEx(99, "/p/c.png", true), 2);  // a large index appends
  EXPECT_EQ(view.SelectedImage(), 0);
  EXPECT_EQ(view.InsertImageEx(3, "/p/d.png", true, swdtNone, swdtNone, swdtFilename, true), 3);
  EXPECT_EQ(view.SelectedImage(), 3);  // asked for
  EXPECT_EQ(selectEvents, 0);          // program calls raise no select event
  EXPECT_EQ(view.FilteredCount(), 4);
  EXPECT_EQ(events.front(), "create 0");
  EXPECT_EQ(events[1], "added 0 /p/a.png");  // the name is set between the two events
  EXPECT_TRUE(view.ImageOnDemand(2));
  EXPECT_FALSE(view.HasImage(2));
  EXPECT_EQ(behaviour.reads, 0);

  TSWCustomMView never;
  // With this mode even the first entry of an empty view, which is normally selected, leaves the
  // selection at -1.
  never.SetSelectMode(imsNever);
  never.InsertImageEx(0, "/p/a.png", true);
  EXPECT_EQ(never.SelectedImage(), -1);
}

TEST_F(EntriesTest, InsertingBeforeTheSelectionKeepsItOnItsEntry) {
  view.SetEnableMultiSelect(true);
  Fill(view, {"/p/a.png", "/p/b.png", "/p/c.png"});
  view.SetSelectedImage(1);
  // Entry b stood at 1 and moves to 2. The selected index and the multi-selection list both hold
  // indexes, so both have to be shifted together.
  view.InsertImageEx(0, "/p/new.png", true);
  EXPECT_EQ(view.SelectedImage(), 2);
  EXPECT_EQ(view.ImageFileName(view.SelectedImage()), "/p/b.png");
  EXPECT_EQ(view.MultiSelectedImagesList(), std::vector<int>{2});
}

TEST_F(EntriesTest, InsertImageExLoadsAtOnceWhenNotOnDemand) {
  const std::string file = Image("a.png", 7, 5, test::kGreen);
  view.InsertImageEx(0, file, false);
  EXPECT_EQ(behaviour.reads, 1);
  EXPECT_TRUE(view.HasImage(0));
  EXPECT_FALSE(view.ImageOnDemand(0));
  EXPECT_EQ(view.ImageOriginalWidth(0), 7);
}

TEST_F(EntriesTest, DeleteImageMovesTheSelection) {
  // Each row starts from a new view with five entries, 0 to 4, and gives the selected index, the
  // deleted index and the selected index afterwards.
  const struct {
    int selected;
    int deleted;
    int expected;
  } cases[] = {
      {4, 4, 3},    // the selected last entry: the new last entry
      {2, 2, 2},    // the selected entry: the one that moved into its place
      {3, 1, 2},    // after the deleted one: one lower
      {1, 3, 1},    // before it: unchanged
      {-1, 2, -1},  // nothing selected: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted);
    TSWCustomMView v;
    v.SetEnableMultiSelect(true);
    Fill(v, {"/p/0.png", "/p/1.png", "/p/2.png", "/p/3.png", "/p/4.png"});
    v.SetSelectedImage(c.selected);
    // The index starts at -2 because -1 already means "no entry"; an event that was never raised
    // stays distinguishable.
    int destroyed = -2, changed = 0, selectionChanged = 0;
    v.OnDestroyImage = [&](TObject*, int idx) { destroyed = idx; };
    v.OnChanged = [&](TObject*, int) { ++changed; };
    v.OnSelectionChanged = [&](TObject*) { ++selectionChanged; };
    v.DeleteImage(c.deleted);
    EXPECT_EQ(v.ImageCount(), 4);
    EXPECT_EQ(destroyed, c.deleted);
    EXPECT_EQ(v.SelectedImage(), c.expected);
    EXPECT_EQ(v.MultiSelectedImagesCount(), c.expected == -1 ? 0 : 1);
    EXPECT_EQ(v.FilteredCount(), 4);
    EXPECT_GE(changed, 1);
    // Once in every row, even where the selected index keeps its number or nothing was selected at
    // all. Handlers may rely on a single call for one deletion.
    EXPECT_EQ(selectionChanged, 1);
    for (int i = 0; i < v.ImageCount(); ++i) {
      // Names below the gap stay and those above move down by one: with entry 1 deleted, index 1
      // shows "/p/2.png".
      const int original = i < c.deleted ? i : i + 1;
      EXPECT_EQ(v.ImageFileName(i), "/p/" + std::to_string(original) + ".png");
    }
  }
}

TEST_F(EntriesTest, ClearEmptiesEverything) {
  const std::string a = Image("a.png", 4, 4, test::kRed);
  view.SetEnableMultiSelect(true);
  Fill(view, {a, a, a});
  view.SelectAll();
  // Loading one entry puts pixels into the store, so that the store has something to lose when the
  // view is cleared.
  ASSERT_NE(view.GetTSWBitmap(1), nullptr);
  view.ReleaseBitmap(1, false);
  std::vector<int> destroyed;
  view.OnDestroyImage = [&](TObject*, int idx) { destroyed.push_back(idx); };
  view.Clear();
  EXPECT_EQ(view.ImageCount(), 0);
  EXPECT_EQ(view.SelectedImage(), -1);
  EXPECT_EQ(view.MultiSelectedImagesCount(), 0);
  EXPECT_EQ(view.FilteredCount(), 0);
  // Entries go from last to first, so the reported indexes are those the entries had before the
  // clearing began.
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(view.SWMBitmap().ParamsList().Count(), 0);
  EXPECT_EQ(view.SWMBitmap().ImageList().ImageCount(), 0);
  // The view is usable again.
  Fill(view, {a});
  EXPECT_EQ(view.SelectedImage(), 0);
  EXPECT_EQ(view.ImageWidth(0), 4);
}

TEST_F(EntriesTest, ParametersFollowTheEntries) {
  Fill(view, {"/p/a.png", "/p/b.png"});
  TIOMultiParams& params = view.SWMBitmap().ParamsList();
  EXPECT_EQ(params.Count(), 2);
  EXPECT_FALSE(params.HasParams(0));  // made on first request only
  // The request creates the slot of entry b. Its quality of 33 then works as a marker: the
  // insertion at 0 carries it to slot 2, the deletion brings it back to slot 1.
  view.GetMIO().Params(1).JPEG_Quality = 33;
  view.InsertImage(0);
  EXPECT_EQ(params.Count(), 3);
  EXPECT_EQ(params.LastOperation(), swpuInsert);
  EXPECT_EQ(view.GetMIO().Params(2).JPEG_Quality, 33);
  view.DeleteImage(0);
  EXPECT_EQ(params.LastOperation(), swpuDelete);
  EXPECT_EQ(view.GetMIO().Params(1).JPEG_Quality, 33);
  // Compared by address: the component and the list must hand out the same object, or a setting
  // made through one would be lost to the other.
  EXPECT_EQ(&view.GetMIO().Params(1), &view.SWMBitmap().Params(1));
}

// Uses the parameter list alone, without a view. A slot made on request takes its compression
// settings from the slot directly before it, if that one is filled: slot 1 gets 42 from slot 0,
// while slot 3 starts from the defaults. The second half names the slots a to d and follows them
// through the rearranging calls.
TEST(MultiParams, NewSlotsTakeTheCompressionOfThePreviousOne) {
  TIOMultiParams list;
  list.Params(0).JPEG_Quality = 42;
  list.Params(0).Width();  // geometry is not a compression setting
  list.Params(0).SetWidth(640);
  EXPECT_EQ(list.Params(1).JPEG_Quality, 42);
  EXPECT_EQ(list.Params(1).Width(), 0);
  EXPECT_EQ(list.Params(3).JPEG_Quality, TIOParams().JPEG_Quality);  // slot 2 was empty
  EXPECT_EQ(list.Count(), 4);

  list.Params(2).Filename = "c";
  list.Params(0).Filename = "a";
  list.Params(1).Filename = "b";
  list.Params(3).Filename = "d";
  // Reads with ParamsOpt, which leaves an empty slot empty; Params would create it and the "-"
  // would never appear.
  const auto names = [&] {
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
      s += list.ParamsOpt(i) ? list.ParamsOpt(i)->Filename : "-";
    return s;
  };
  // The target counts after the slot has been taken out: a leaves "abcd", and in "bcd" it goes to
  // position 2.
  list.Move(0, 2);
  EXPECT_EQ(names(), "bcad");
  list.Swap(0, 3);
  EXPECT_EQ(names(), "dcab");
  // Here the target counts before the removal: 4 is the end of "dcab". Slots d and a are taken out
  // and put behind "cb" in their old order.
  list.MoveGroup({0, 2}, 4);
  EXPECT_EQ(names(), "cbda");
  list.Insert(1);
  EXPECT_EQ(names(), "c-bda");
  EXPECT_EQ(list.LastOperation(), swpuInsert);
  EXPECT_EQ(list.LastIndex(), 1);
  // A smaller count cuts the list off at the end: of "c-bda" the first two slots remain, the empty
  // one included.
  list.Allocate(2);
  EXPECT_EQ(names(), "c-");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.LastOperation(), swpuClear);
}

TEST_F(EntriesTest, MioReadsThroughTheView) {
  view.SetEnableMultiSelect(true);
  Fill(view, {"/p/a.png", "/p/b.png", "/p/c.png"});
  int progress = -1;
  // This handler is set before the test first asks for the component, the finish handler after it.
  // Calls made on the component have to reach both.
  view.SetOnProgress([&](TObject*, int per) { progress = per; });
  TImageMIO& mio = view.GetMIO();
  EXPECT_EQ(&mio, &view.MIO());
  EXPECT_EQ(mio.AttachedMView(), &view);
  EXPECT_EQ(mio.ImageCount(), 3);
  EXPECT_EQ(&mio.SWMBitmap(), &view.SWMBitmap());
  mio.OnProgress(&mio, 40);
  EXPECT_EQ(progress, 40);
  bool finished = false;
  view.SetOnFinishWork([&](TObject*) { finished = true; });  // kept in step afterwards
  mio.OnFinishWork(&mio);
  EXPECT_TRUE(finished);
  EXPECT_EQ(mio.ImageText(2, swtpBottom), "c.png");
  // Set as 2, 0 but kept in ascending order, so the first selected image is entry 0.
  view.SetMultiSelectedImagesList({2, 0});
  EXPECT_EQ(mio.MultiSelectedImagesCount(), 2);
  EXPECT_EQ(mio.MultiSelectedImages(0), 0);
  EXPECT_EQ(mio.MultiSelectedImagesList(), (std::vector<int>{0, 2}));
  // The task goes the other way, from the component to the view.
  mio.SetProgressTask(swtPrinting);
  EXPECT_EQ(view.CurrentTask(), swtPrinting);
}

TEST_F(EntriesTest, MioWithoutAViewUsesItsOwnList) {
  const std::string file = Image("a.png", 6, 3, test::kBlue);
  TImageMIO mio;
  EXPECT_EQ(mio.AttachedMView(), nullptr);
  TSWCustomMultiBitmap& list = mio.SWMBitmap();
  list.InsertImage(0);
  // The entry is filled in by hand, and nothing is read until GetTSWBitmap below asks for the
  // pixels.
  list.GetImageInfo(0)->Filename = file;
  list.GetImageInfo(0)->BottomText = "bottom";
  EXPECT_EQ(mio.ImageCount(), 1);
  EXPECT_EQ(mio.ImageText(0, swtpBottom), "bottom");
  // A selection belongs to a view; without one the component reports none instead of failing.
  EXPECT_EQ(mio.MultiSelectedImagesCount(), 0);
  TSWBitmap* copy = mio.GetTSWBitmap(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Width(), 6);
  EXPECT_TRUE(test::AllPixels(*copy, test::kBlue));
  EXPECT_EQ(copy->Params().Width(), 6);  // the entry's parameters come with the copy
  mio.ReleaseBitmap(0);
}

// The sheet entry points belong to the composer above this folder: without one attached they
// fail with a reason instead of drawing nothing.
TEST_F(EntriesTest, MioWithoutAComposerRefusesSheets) {
  Fill(view, {"/p/a.png"});
  TImageMIO& mio = view.MIO();
  EXPECT_EQ(mio.Composer(), nullptr);
  try {
    mio.PrintImagesToFile(dir.File("out.jpg"), 80, 64, 64, 6, 6, 6, 6, false, 12, 12, false, true,
                          true, clWhite, clBlack, "", 5, clBlack, -1, false);
    FAIL() << "no exception";
  } catch (const ESWException& e) {
    EXPECT_STREQ(e.what(), "No contact-sheet composer is attached");
  }
  EXPECT_THROW(mio.PageCount(false, 6, 6), ESWException);
  // The refusal has to come before the output file is created, so that no empty file is left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
}

}  // namespace
}  // namespace sw
