// Pages drawn with reader threads loading ahead are byte for byte those drawn with images
// loaded one at a time, over the sample folder (JPEG, PNG with transparency, BMP, tiny
// pictures, a file that is no picture at all).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sheet/mio_sheet_site.h"
#include "tests/sheet/sheet_view_util.h"

namespace sw {
namespace {

using namespace sw::test;

std::vector<std::string> SampleFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(SW_SOURCE_DIR) + "/samples"))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The pages of the sample folder (and a second copy of it, for three pages) with jobs threads.
std::vector<std::vector<std::uint8_t>> Pages(int jobs, const std::string& extension,
                                             bool selected) {
  std::vector<std::string> files = SampleFiles();
  const std::vector<std::string> again = files;
  files.insert(files.end(), again.begin(), again.end());
  auto view = ViewOf(files);
  if (selected) {
    view->SetEnableMultiSelect(true);
    view->Deselect(-1);
    for (int i = 3; i < view->ImageCount(); i += 2) view->SelectImage(i);
  }
  view->MIO().SetJobs(jobs);
  TTempDir out;
  PrintLikeTheWindow(view->MIO(), out.File("sheet" + extension), selected);
  std::vector<std::vector<std::uint8_t>> pages;
  for (const std::string& name : out.Entries()) {
    std::ifstream in(out.File(name), std::ios::binary);
    pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return pages;
}

TEST(SheetParallel, ReaderThreadsGiveTheSamePages) {
  ASSERT_GT(SampleFiles().size(), 36u);
  const auto sequential = Pages(1, ".png", false);
  ASSERT_EQ(sequential.size(), 3u);
  for (int jobs : {2, 8, 0}) EXPECT_TRUE(Pages(jobs, ".png", false) == sequential) << jobs;
}

TEST(SheetParallel, SelectionAndJpegPagesToo) {
  const auto sequential = Pages(1, ".jpg", true);
  ASSERT_EQ(sequential.size(), 2u);
  EXPECT_TRUE(Pages(6, ".jpg", true) == sequential);
}

// The images are loaded off the drawing thread, also with a single reader: that one takes
// the same path as many.
TEST(SheetParallel, ImagesAreLoadedOnReaderThreads) {
  for (int jobs : {1, 4}) {
    auto view = ViewOf(SampleFiles());
    std::mutex lock;
    std::set<std::thread::id> threads;
    view->OnImageLoaded = [&](TObject*, int) {
      std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
    };
    view->MIO().SetJobs(jobs);
    TTempDir out;
    PrintLikeTheWindow(view->MIO(), out.File("s.png"));
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << jobs;
  }
}

}  // namespace
}  // namespace sw

namespace sw {
namespace {

TEST(SheetParallel, JobsAreHonouredUpToTheCores) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_EQ(SheetReaderThreads(0), cores);
  EXPECT_EQ(SheetReaderThreads(1), 1);
  EXPECT_EQ(SheetReaderThreads(2), std::min(2, cores));
  EXPECT_EQ(SheetReaderThreads(cores + 40), cores);
}

}  // namespace
}  // namespace sw
