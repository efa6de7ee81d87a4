/*
 * Keeps job-wide counts of drawn cells and saved pages with a small state machine. Start resets
 * it, FinishWork marks a page as drawn, and Progress decides from that mark whether a report means
 * a saved page or another cell.
 */
#include "app/sheet_job_progress.h"

#include <algorithm>
#include <filesystem>

#include "sheet/sheet_layout.h"

namespace sw {

namespace {

// A tooltip stays readable; the rest of a long job's pages are only counted.
constexpr int kListedFiles = 10;

}  // namespace

void TSheetJobProgress::Start(int images, int cellsPerPage, const std::string& fileName) {
  fStage = jsCells;
  fImages = std::max(0, images);
  // Rounds up, so a partly filled page counts: 25 images at 12 a page give (25 + 11) / 12 = 3.
  fPages = cellsPerPage > 0 ? (fImages + cellsPerPage - 1) / cellsPerPage : 0;
  fCells = 0;
  fPagesSaved = 0;
  fFileName = fileName;
}

void TSheetJobProgress::Progress(int per) {
  if (per >= 100) return;  // a page drawn, or the end: the finish that follows says which
  switch (fStage) {
    case jsPageDrawn:
      ++fPagesSaved;
      fStage = jsPageSaved;
      break;
    case jsCells:
    case jsPageSaved:
      fCells = std::min(fCells + 1, fImages);
      fStage = jsCells;
      break;
  }
}

void TSheetJobProgress::FinishWork() {
  // The page counts as saved only at the next report below 100, so the job's closing finish, with
  // no report after it, adds none.
  fStage = jsPageDrawn;
}

std::vector<std::string> TSheetJobProgress::SavedFiles() const {
  std::vector<std::string> files;
  for (int p = 0; p < fPagesSaved; ++p) files.push_back(PageFileName(fFileName, p));
  return files;
}

std::string TSheetJobProgress::Folder() const {
  const std::filesystem::path folder = std::filesystem::absolute(fFileName).parent_path();
  return folder.string();
}

std::string DescribeSavedPages(const TSheetJobProgress& job) {
  const std::vector<std::string> files = job.SavedFiles();
  if (files.empty()) return "No page was written.";
  std::string text = std::to_string(files.size()) + (files.size() == 1 ? " page" : " pages") +
                     " written to " + job.Folder() + ":";
  // With 13 files, ten names are listed and the last line reads "and 3 more".
  const int listed = std::min<int>(kListedFiles, static_cast<int>(files.size()));
  for (int i = 0; i < listed; ++i) {
    text += "\n" + std::filesystem::path(files[i]).filename().string();
  }
  if (listed < static_cast<int>(files.size())) {
    text += "\nand " + std::to_string(files.size() - listed) + " more";
  }
  return text;
}

}  // namespace sw
