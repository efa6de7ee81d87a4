/*
 * Draws a contact sheet onto a canvas: a heading, then the cells row by row with their texts,
 * pictures and frames. The heading comes first because its height goes into the grid, and the grid
 * goes into the layout the cells share. Each cell is then either taken as a plan from reader
 * threads or worked out on the drawing thread. Both ways end in Advance, which keeps the column,
 * row and remaining count and turns the page. Finish closes the render on success, abort and
 * exception alike.
 */
#include "sheet/contact_sheet.h"

#include <memory>
#include <utility>
#include <vector>

#include "bitmap/sw_exception.h"
#include "imageio/image_io.h"
#include "sheet/cell_pipeline.h"
#include "sheet/cell_plan.h"
#include "sheet/sheet_layout.h"
#include "sheet/sheet_messages.h"
#include "sheet/shorten_text.h"

namespace sw {

namespace {

// Runs a clean-up when the scope ends, also by an exception.
template <typename F>
class ScopeExit {
 public:
  // The callable runs in a destructor, so it must not throw: an exception leaving it would end the
  // program.
  explicit ScopeExit(F f) : fF(std::move(f)) {}
  ~ScopeExit() { fF(); }
  // No copies, or the clean-up would run once for each of them.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F fF;
};

// One render, to be run once: the cell position and counters start at zero and are not reset by
// Run. It holds references to the source, host, canvas and arguments, which must outlive it.
class SheetRender {
 public:
  SheetRender(TSheetImageSource& source, TSheetHost& host, TCanvas& canvas,
              const TContactSheetArgs& args)
      : fSource(source),
        fHost(host),
        fCanvas(canvas),
        fArgs(args),
        fUnits{args.DpiX, args.DpiY},
        fPageNo(args.iPageNo) {}

  void Run();

 private:
  TSheetPageFrame Frame() const;
  int ImageIndex(int i);
  void DrawHeading();
  // What the cells of the page share; read when the page starts.
  void MakeLayout();
  void BeginPage(int from, int to);
  // Whether reader threads prepare the cells of the page of count images from render index first.
  bool StartPipeline(int first, int count, int total);
  std::vector<TCellJob> PageCells(int first, int count);
  TCellPlan TakePlan(int k);
  // Draws the cell of image idx in its turn on this thread.
  void DrawCell(int idx);
  void DrawCellWithoutPicture(int idx);
  // Draws a cell prepared ahead.
  void DrawPlan(const TCellPlan& plan);
  void DrawFrames(TPagePoint origin, bool hasImage, const TImagePlacement& placement);
  void DrawFrame(const TRect& r);
  void Advance();
  // Frees the working objects and raises the finish.
  void Finish();

  TSheetImageSource& fSource;
  TSheetHost& fHost;
  TCanvas& fCanvas;
  const TContactSheetArgs& fArgs;
  const TSheetUnits fUnits;
  // The page whose heading is shown. It goes up as pages turn, while fArgs.iPageNo stays the page
  // that was asked for.
  int fPageNo;
  bool fPrintSelection = false;
  // Working objects of the render.
  std::unique_ptr<TImageIO> fIO;
  std::unique_ptr<TSWBitmap> fWorking;
  TSWMTextTruncSide fTruncSide = swmtsLeft;
  TSheetGrid fGrid;
  TCellLayout fLayout;
  double fHeadingBand = 0;
  int fCol = 0;
  int fRow = 0;
  // Images still to be drawn, counting the current one until Advance; at 0 no further page is
  // begun.
  int fRemaining = 0;
  // True between the source's BeginPage and EndPage, so that Finish knows whether a page is still
  // open.
  bool fPageAnnounced = false;
  // Readers of this render alone, used when the arguments bring none; destroying them joins their
  // threads.
  std::unique_ptr<TCellPipeline> fPipeline;
  // Borrowed from the arguments. Finish leaves it alone, so its threads go on with the next page's
  // cells.
  TJobReaders* fJobReaders = nullptr;
  // Number in fJobReaders of this page's first cell: with 12 here, cell 3 of the page is plan 15.
  int fFirstPlan = 0;
};

TSheetPageFrame SheetRender::Frame() const {
  TSheetPageFrame f;
  f.PrintWidth = fArgs.PrintWidth;
  f.PrintHeight = fArgs.PrintHeight;
  f.Columns = fArgs.Columns;
  f.Rows = fArgs.Rows;
  f.HorizSpace = fArgs.HorizSpace;
  f.VertSpace = fArgs.VertSpace;
  f.MarginLeft = fArgs.MarginLeft;
  f.MarginTop = fArgs.MarginTop;
  f.MarginRight = fArgs.MarginRight;
  f.MarginBottom = fArgs.MarginBottom;
  return f;
}

// From render index to source index: with images 4 and 9 selected, 1 gives 9; without a selection
// it stays 1.
int SheetRender::ImageIndex(int i) {
  return fPrintSelection ? fSource.MultiSelectedImages(i) : i;
}

void SheetRender::Run() {
  // Later code divides by both counts. Thrown before the try, so Finish does not run for a render
  // that never started.
  if (fArgs.Columns == 0 || fArgs.Rows == 0) throw ESWException(msg::DivisionByZero);
  fHost.SetAborting(false);
  fHost.SetProgressTask(swtPrinting);
  try {
    fIO = std::make_unique<TImageIO>();
    fWorking = std::make_unique<TSWBitmap>();
    fTruncSide = fSource.HasGrid() ? fSource.TextTruncSide() : swmtsLeft;
    // Must come before MakeSheetGrid, which needs fHeadingBand, and before MakeLayout, which
    // copies the font this leaves on the canvas.
    DrawHeading();
    fGrid = MakeSheetGrid(Frame(), fHeadingBand);
    fPrintSelection = fArgs.PrintSelected && fSource.HasGrid();
    const int total = fPrintSelection ? fSource.MultiSelectedImagesCount() : fSource.ImageCount();
    const TPageImages page =
        PageImages(fArgs.iPageNo, fArgs.Columns, fArgs.Rows, total, fArgs.SinglePage);
    fRemaining = page.Count;
    const int last = page.First + page.Count;
    MakeLayout();
    bool ahead = false;
    for (int i = page.First; i < last; ++i) {
      // Holds for the first image, and again after Advance has turned a page.
      if (!fPageAnnounced) {
        BeginPage(i, last);
        ahead = StartPipeline(i, page.Count, total);
      }
      if (ahead) {
        // Plans are counted from the page's first image, in the order PageCells listed them.
        TCellPlan plan = TakePlan(i - page.First);
        // A skipped plan has nothing but its index, so the cell is worked out here at the position
        // Advance has kept.
        if (plan.Skipped)
          DrawCell(plan.Index);
        else
          DrawPlan(plan);
      } else {
        DrawCell(ImageIndex(i));
      }
      fHost.Progress(ProgressPercent(i - page.First, page.Count));
      // Asked after the cell, so the one in hand is completed before the render stops.
      if (fHost.Aborting()) break;
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

void SheetRender::Finish() {
  // Advance closes a page only when another follows, so the last page, or one cut short, is closed
  // here. The flag is cleared first so that a page is not ended twice.
  if (fPageAnnounced) {
    fPageAnnounced = false;
    fSource.EndPage();
  }
  fPipeline.reset();
  fIO.reset();
  fWorking.reset();
  fHost.Progress(100);
  fHost.FinishWork();
  fHost.SetProgressTask(swtUnknown);
}

void SheetRender::MakeLayout() {
  TCellLayout& l = fLayout;
  l.Units = fUnits;
  l.Grid = fGrid;
  l.ShowText = fArgs.ShowText;
  l.DropShadow = fArgs.DropShadow;
  l.BackgroundColor = fArgs.BackgroundColor.Value;
  // The same choice DrawCell makes when it asks for a bitmap, so prepared and directly drawn cells
  // get the same resolution.
  l.FullResolution = !fArgs.SinglePage;
  l.HasGrid = fSource.HasGrid();
  // The thumbnail sizes and text fonts are asked for only when texts will be drawn with a grid;
  // otherwise the defaults stay and are not read.
  if (l.HasGrid && l.ShowText) {
    l.TextScale = TextScale(fGrid.CellWidth, fGrid.CellHeight, fSource.ThumbWidth(),
                            fSource.ThumbHeight(), fUnits);
    for (TSWTextPosition p : {swtpTop, swtpBottom, swtpInfo}) l.GridFonts[p] = fSource.TextFont(p);
  }
  // This is the font as DrawHeading left it, bold and sized if there was a heading. Readers must
  // measure with it because cells without a grid are drawn in it.
  l.PageFont = fCanvas.Font;
  l.TruncSide = fTruncSide;
  l.Filter = fHost.PrintingFilterOnSubsampling();
  l.MaintainAR = fHost.PrintingMaintainAR();
  l.StreamRows = fArgs.StreamRows;
}

// Tells the source which images the page starting at render index from will draw.
void SheetRender::BeginPage(int from, int to) {
  // Widened before multiplying, as the product of two ints may not fit in an int. On a page of 3
  // by 4 with 30 images left, 12 are announced; with 5 left, 5.
  const long long cells = static_cast<long long>(fArgs.Columns) * fArgs.Rows;
  const long long onPage = std::min<long long>(to - from, std::max<long long>(cells, 1));
  std::vector<int> indexes;
  indexes.reserve(static_cast<std::size_t>(onPage));
  for (long long i = 0; i < onPage; ++i) indexes.push_back(ImageIndex(from + static_cast<int>(i)));
  fSource.BeginPage(indexes);
  fPageAnnounced = true;
}

// Reader threads prepare the cells of a single page ahead; the pages of a multi-page render
// are drawn cell by cell.
bool SheetRender::StartPipeline(int first, int count, int total) {
  const int readers = fSource.ConcurrentReaders();
  if (!fArgs.SinglePage || readers < 1) return false;
  // The host is captured, not this render: readers lent by the arguments keep the function after
  // the render is gone, so the host must outlive them.
  TSheetHost* host = &fHost;
  std::function<bool()> stop = [host] { return host->Aborting(); };
  if (fArgs.Readers == nullptr) {
    fPipeline = std::make_unique<TCellPipeline>(fSource, fLayout, PageCells(first, count), readers,
                                                std::move(stop));
    return true;
  }
  // At INT32_MAX adding one would overflow, so no next page is looked for.
  const TPageImages next =
      fArgs.iPageNo < INT32_MAX
          ? PageImages(fArgs.iPageNo + 1, fArgs.Columns, fArgs.Rows, total, fArgs.SinglePage)
          : TPageImages{};
  fJobReaders = fArgs.Readers;
  // The next page's cells are placed with this page's grid, as its own heading is not measured
  // yet. If that heading changes the layout or the origins, Page finds them different and has the
  // cells prepared again.
  fFirstPlan = fJobReaders->Page(fSource, fLayout, PageCells(first, count),
                                 PageCells(next.First, next.Count), readers, std::move(stop));
  return true;
}

std::vector<TCellJob> SheetRender::PageCells(int first, int count) {
  std::vector<TCellJob> cells;
  cells.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int k = 0; k < count; ++k) {
    // With 3 columns and 4 rows, cell 7 lands in column 1, row 2. This must follow the same order
    // as Advance, since skipped cells are placed by fCol and fRow.
    const int col = k % fArgs.Columns, row = (k / fArgs.Columns) % fArgs.Rows;
    cells.push_back({ImageIndex(first + k), CellOrigin(fGrid, col, row)});
  }
  return cells;
}

TCellPlan SheetRender::TakePlan(int k) {
  // Waits until a reader has filled the plan. Taking empties it, so asking twice for the same k
  // would wait for good.
  return fJobReaders != nullptr ? fJobReaders->Take(fFirstPlan + k) : fPipeline->Take(k);
}

void SheetRender::DrawHeading() {
  fHeadingBand = 0;
  std::string text = HeadingText(fArgs.Heading, fPageNo);
  // A reference to the canvas's own font: what is set here stays in force after the heading is
  // drawn.
  TFont& font = fCanvas.Font;
  if (!text.empty()) {
    font.Style |= fsBold;
    font.Height = HeadingFontHeight(fUnits, fArgs.PrintHeight, fArgs.HeadingHeight);
    font.Color = fArgs.HeadingColor.Value;
  }
  fHost.PrintPage(fPageNo, fArgs.DpiX, fArgs.DpiY, fArgs.PrintWidth, fArgs.PrintHeight, text, font);
  if (text.empty()) return;
  const double available = fArgs.PrintWidth - fArgs.MarginLeft - fArgs.MarginRight;
  text = ShortenText(fCanvas, text, fTruncSide, fUnits.TextWidth(available));
  const TSize extent = fCanvas.TextExtent(text);
  // The gap under the heading is the horizontal spacing.
  fHeadingBand = double(extent.cy) / fArgs.DpiY + fArgs.HorizSpace;
  fCanvas.TextOut(HeadingX(fUnits, available, extent.cx, fArgs.MarginLeft),
                  fUnits.Y(fArgs.MarginTop), text);
}

void SheetRender::DrawCell(int idx) {
  TSWBitmap* image = fSource.GetTSWBitmap(idx, !fArgs.SinglePage);
  if (image == nullptr) {
    DrawCellWithoutPicture(idx);
    return;
  }
  // Set up only once there is a picture, so each release matches a bitmap that was handed out,
  // even if the drawing throws.
  ScopeExit giveBack([&] {
    fSource.ReleaseBitmap(idx);
    fIO->SetAttachedSWBitmap(nullptr);
  });
  TSWBitmap& working = *fWorking;
  MakeCellImage(*image, fLayout, working);
  fIO->SetAttachedSWBitmap(&working);

  const TPagePoint origin = CellOrigin(fGrid, fCol, fRow);
  // Read after the picture was fetched, as a text that tells of the loaded picture can change with
  // its load.
  const std::array<std::string, 3> texts = {fSource.CellText(idx, swtpTop),
                                            fSource.CellText(idx, swtpBottom),
                                            fSource.CellText(idx, swtpInfo)};
  const TCellTexts placed = MeasureCellTexts(fCanvas, fLayout, texts, origin);
  DrawCellTexts(fCanvas, placed);
  TImagePlacement placement;
  if (!working.IsEmpty()) {
    const double room = fGrid.CellHeight - placed.Top - placed.Info - placed.Bottom;
    placement = FitImageInCell(working.Width(), working.Height(), fUnits, fGrid.CellWidth, room,
                               placed.Top, origin);
    fIO->SetPrintingFilterOnSubsampling(fHost.PrintingFilterOnSubsampling());
    fIO->PrintImagePosEx(working, fCanvas, fArgs.DpiX, fArgs.DpiY, placement.X, placement.Y,
                         placement.Width, placement.Height, 1.0, fHost.PrintingMaintainAR());
  }
  DrawFrames(origin, !working.IsEmpty(), placement);
  Advance();
}

// A picture that cannot be had (the store could keep it neither on disk nor in memory) leaves
// its cell without a picture, so that one picture does not cost the whole job its pages.
void SheetRender::DrawCellWithoutPicture(int idx) {
  fSource.ReportUnavailable(idx);
  const TPagePoint origin = CellOrigin(fGrid, fCol, fRow);
  const std::array<std::string, 3> texts = {fSource.CellText(idx, swtpTop),
                                            fSource.CellText(idx, swtpBottom),
                                            fSource.CellText(idx, swtpInfo)};
  DrawCellTexts(fCanvas, MeasureCellTexts(fCanvas, fLayout, texts, origin));
  DrawFrames(origin, false, TImagePlacement());
  // An empty cell still takes its place; without this step the cells after it would move up by
  // one.
  Advance();
}

void SheetRender::DrawPlan(const TCellPlan& plan) {
  // A reader's failure surfaces here, on the drawing thread and after the cells before it are
  // drawn; Run then finishes and passes it on.
  if (plan.Failure) std::rethrow_exception(plan.Failure);
  DrawCellTexts(fCanvas, plan.Texts);
  if (plan.Piece) fCanvas.Draw(plan.PiecePosition.X, plan.PiecePosition.Y, *plan.Piece);
  DrawFrames(plan.Origin, plan.HasImage, plan.Placement);
  Advance();
}

void SheetRender::DrawFrames(TPagePoint origin, bool hasImage, const TImagePlacement& placement) {
  if (fArgs.CellBorder) DrawFrame(CellFrame(fUnits, origin, fGrid.CellWidth, fGrid.CellHeight));
  // Cells without a picture have no placement to frame, but they do get the cell border.
  if (fArgs.ImageBorder && hasImage) DrawFrame(ImageFrame(fUnits, placement));
}

void SheetRender::DrawFrame(const TRect& r) {
  fCanvas.Pen.Color = fArgs.BorderColor.Value;
  fCanvas.Pen.Style = psSolid;
  // The frame is drawn over the picture, and a filled rectangle would cover it.
  fCanvas.Brush.Style = bsClear;
  fCanvas.Rectangle(r);
}

void SheetRender::Advance() {
  --fRemaining;
  if (++fCol < fArgs.Columns) return;
  fCol = 0;
  if (++fRow < fArgs.Rows) return;
  fRow = 0;
  // With 2 columns and 2 rows, 8 images make two pages: after the eighth nothing remains, so no
  // empty third page is begun.
  if (fArgs.SinglePage || fRemaining <= 0) return;
  // The cell size stays that of the first page; the heading band follows the new heading.
  ++fPageNo;
  fSource.EndPage();
  // Makes Run announce the next page before its first cell.
  fPageAnnounced = false;
  fHost.NewPage();
  DrawHeading();
  // The grid places the cells and the layout measures their texts, so both must take the new band,
  // or texts and frames would part.
  fGrid.HeadingBand = fHeadingBand;
  fLayout.Grid = fGrid;
  fLayout.PageFont = fCanvas.Font;
}

}  // namespace

void RenderContactSheet(TSheetImageSource& source, TSheetHost& host, TCanvas& canvas,
                        const TContactSheetArgs& args) {
  // Readers lent in args may go on using source after this returns.
  SheetRender(source, host, canvas, args).Run();
}

}  // namespace sw
