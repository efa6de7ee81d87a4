#pragma once
// What the window shows of a running contact-sheet job, told from the composer's progress and
// finish reports. The composer reports per page: after each cell the share of the page drawn
// before it, then 100 and a finish when the page is drawn, then the share of pages done once
// the page is saved; at the very end 100 and a finish again. Those per-page figures move back
// and forth and a finish comes after every page; counted here, they give the cells drawn and
// the pages saved over the whole job. UI thread only.

#include <string>
#include <vector>

namespace sw {

class TSheetJobProgress {
 public:
  // A job of `images` cells on pages of `cellsPerPage`, written to fileName, fileName's _2 ...
  void Start(int images, int cellsPerPage, const std::string& fileName);
  void Progress(int per);
  void FinishWork();

  int CellsDrawn() const { return fCells; }
  int PagesSaved() const { return fPagesSaved; }
  int Pages() const { return fPages; }
  bool AllPagesSaved() const { return fPagesSaved >= fPages; }
  // The files of the pages saved so far, and the folder that holds them.
  std::vector<std::string> SavedFiles() const;
  std::string Folder() const;

 private:
  enum TStage { jsCells, jsPageDrawn, jsPageSaved };

  TStage fStage = jsCells;
  int fImages = 0;
  int fPages = 0;
  int fCells = 0;
  int fPagesSaved = 0;
  std::string fFileName;
};

// The status line's tooltip after a job: how many pages went where.
std::string DescribeSavedPages(const TSheetJobProgress& job);

}  // namespace sw
