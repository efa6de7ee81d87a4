#include "sheet/contact_sheet.h"

#include <utility>
#include <vector>

#include "bitmap/sw_exception.h"
#include "imageio/image_io.h"
#include "sheet/sheet_layout.h"
#include "sheet/sheet_messages.h"
#include "sheet/shorten_text.h"
#include "sheet/soft_shadow.h"

namespace sw {

namespace {

// Runs a clean-up when the scope ends, also by an exception.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : fF(std::move(f)) {}
  ~ScopeExit() { fF(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F fF;
};

// The shadow of every cell image: radius 3, towards the bottom right, on a grown canvas.
TSoftShadowParams CellShadow() {
  TSoftShadowParams p;
  p.Radius = 3.0;
  p.OffsetX = 3;
  p.OffsetY = 3;
  p.Growth = true;
  p.Color = clBlack;
  p.Intensity = 100;
  p.AlphaThreshold = 128;
  return p;
}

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
  void BeginPage(int from, int to);
  void DrawCell(int idx);
  // Draws the texts of image idx in the cell at origin; answers the heights of the top, info and
  // bottom texts in units.
  struct TextHeights {
    double Top = 0;
    double Bottom = 0;
    double Info = 0;
  };
  TextHeights DrawTexts(int idx, TPagePoint origin);
  void DrawFrame(const TRect& r);
  void Advance();
  // Frees the working objects and raises the finish.
  void Finish();

  TSheetImageSource& fSource;
  TSheetHost& fHost;
  TCanvas& fCanvas;
  const TContactSheetArgs& fArgs;
  const TSheetUnits fUnits;
  int fPageNo;
  bool fPrintSelection = false;
  // Working objects of the render.
  std::unique_ptr<TImageIO> fIO;
  std::unique_ptr<TSWBitmap> fWorking;
  TSWMTextTruncSide fTruncSide = swmtsLeft;
  TSheetGrid fGrid;
  double fHeadingBand = 0;
  int fCol = 0;
  int fRow = 0;
  int fRemaining = 0;
  bool fPageAnnounced = false;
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

int SheetRender::ImageIndex(int i) {
  return fPrintSelection ? fSource.MultiSelectedImages(i) : i;
}

void SheetRender::Run() {
  if (fArgs.Columns == 0 || fArgs.Rows == 0) throw ESWException(msg::DivisionByZero);
  fHost.SetAborting(false);
  fHost.SetProgressTask(swtPrinting);
  try {
    fIO = std::make_unique<TImageIO>();
    fWorking = std::make_unique<TSWBitmap>();
    fTruncSide = fSource.HasGrid() ? fSource.TextTruncSide() : swmtsLeft;
    DrawHeading();
    fGrid = MakeSheetGrid(Frame(), fHeadingBand);
    fPrintSelection = fArgs.PrintSelected && fSource.HasGrid();
    const int total = fPrintSelection ? fSource.MultiSelectedImagesCount() : fSource.ImageCount();
    const TPageImages page =
        PageImages(fArgs.iPageNo, fArgs.Columns, fArgs.Rows, total, fArgs.SinglePage);
    fRemaining = page.Count;
    const int last = page.First + page.Count;
    for (int i = page.First; i < last; ++i) {
      if (!fPageAnnounced) BeginPage(i, last);
      DrawCell(ImageIndex(i));
      fHost.Progress(ProgressPercent(i - page.First, page.Count));
      if (fHost.Aborting()) break;
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

void SheetRender::Finish() {
  if (fPageAnnounced) {
    fPageAnnounced = false;
    fSource.EndPage();
  }
  fIO.reset();
  fWorking.reset();
  fHost.Progress(100);
  fHost.FinishWork();
  fHost.SetProgressTask(swtUnknown);
}

// Tells the source which images the page starting at render index from will draw.
void SheetRender::BeginPage(int from, int to) {
  const long long cells = static_cast<long long>(fArgs.Columns) * fArgs.Rows;
  const long long onPage = std::min<long long>(to - from, std::max<long long>(cells, 1));
  std::vector<int> indexes;
  indexes.reserve(static_cast<std::size_t>(onPage));
  for (long long i = 0; i < onPage; ++i) indexes.push_back(ImageIndex(from + static_cast<int>(i)));
  fSource.BeginPage(indexes);
  fPageAnnounced = true;
}

void SheetRender::DrawHeading() {
  fHeadingBand = 0;
  std::string text = HeadingText(fArgs.Heading, fPageNo);
  TFont& font = fCanvas.Font;
  if (!text.empty()) {
    font.Style |= fsBold;
    font.Height = HeadingFontHeight(fUnits, fArgs.PrintHeight, fArgs.HeadingHeight);
    font.Color = fArgs.HeadingColor;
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
  if (image == nullptr) throw ESWException(msg::BitmapIsUnavailable);
  ScopeExit giveBack([&] {
    fSource.ReleaseBitmap(idx);
    fIO->SetAttachedSWBitmap(nullptr);
  });
  TSWBitmap& working = *fWorking;
  if (fArgs.DropShadow)
    MakeShadowedImage(*image, CellShadow(), fArgs.BackgroundColor, working);
  else
    working.AssignEx(*image, false);
  fIO->SetAttachedSWBitmap(&working);

  const TPagePoint origin = CellOrigin(fGrid, fCol, fRow);
  const TextHeights texts = DrawTexts(idx, origin);
  if (!working.IsEmpty()) {
    const double room = fGrid.CellHeight - texts.Top - texts.Info - texts.Bottom;
    const TImagePlacement place = FitImageInCell(working.Width(), working.Height(), fUnits,
                                                 fGrid.CellWidth, room, texts.Top, origin);
    fIO->SetPrintingFilterOnSubsampling(fHost.PrintingFilterOnSubsampling());
    fIO->PrintImagePosEx(working, fCanvas, fArgs.DpiX, fArgs.DpiY, place.X, place.Y, place.Width,
                         place.Height, 1.0, fHost.PrintingMaintainAR());
    if (fArgs.CellBorder) DrawFrame(CellFrame(fUnits, origin, fGrid.CellWidth, fGrid.CellHeight));
    if (fArgs.ImageBorder) DrawFrame(ImageFrame(fUnits, place));
  } else if (fArgs.CellBorder) {
    DrawFrame(CellFrame(fUnits, origin, fGrid.CellWidth, fGrid.CellHeight));
  }
  Advance();
}

SheetRender::TextHeights SheetRender::DrawTexts(int idx, TPagePoint origin) {
  TextHeights heights;
  if (!fArgs.ShowText) return heights;
  const bool grid = fSource.HasGrid();
  const double scale = grid ? TextScale(fGrid.CellWidth, fGrid.CellHeight, fSource.ThumbWidth(),
                                        fSource.ThumbHeight(), fUnits)
                            : 1.0;
  for (TSWTextPosition position : {swtpTop, swtpBottom, swtpInfo}) {
    std::string text = fSource.CellText(idx, position);
    if (text.empty()) continue;
    if (grid) {
      const TFont font = fSource.TextFont(position);
      fCanvas.Font = font;
      fCanvas.Font.Height = ScaledFontHeight(font.Height, scale);
    }
    text = ShortenText(fCanvas, text, fTruncSide, fUnits.TextWidth(fGrid.CellWidth));
    const TSize extent = fCanvas.TextExtent(text);
    const int x = CellTextX(fUnits, fGrid.CellWidth, extent.cx, origin);
    const double height = double(extent.cy) / fArgs.DpiY;
    int y = 0;
    switch (position) {
      case swtpTop:
        y = TopTextY(fUnits, origin);
        heights.Top = height;
        break;
      case swtpBottom:
        y = BottomTextY(fUnits, fGrid.CellHeight, extent.cy, origin);
        heights.Bottom = height;
        break;
      case swtpInfo:
        y = InfoTextY(fUnits, fGrid.CellHeight, extent.cy, heights.Bottom, origin);
        heights.Info = height;
        break;
    }
    fCanvas.TextOut(x, y, text);
  }
  return heights;
}

void SheetRender::DrawFrame(const TRect& r) {
  fCanvas.Pen.Color = fArgs.BorderColor;
  fCanvas.Pen.Style = psSolid;
  fCanvas.Brush.Style = bsClear;
  fCanvas.Rectangle(r);
}

void SheetRender::Advance() {
  --fRemaining;
  if (++fCol < fArgs.Columns) return;
  fCol = 0;
  if (++fRow < fArgs.Rows) return;
  fRow = 0;
  if (fArgs.SinglePage || fRemaining <= 0) return;
  // The cell size stays that of the first page; the heading band follows the new heading.
  ++fPageNo;
  fSource.EndPage();
  fPageAnnounced = false;
  fHost.NewPage();
  DrawHeading();
  fGrid.HeadingBand = fHeadingBand;
}

}  // namespace

void RenderContactSheet(TSheetImageSource& source, TSheetHost& host, TCanvas& canvas,
                        const TContactSheetArgs& args) {
  SheetRender(source, host, canvas, args).Run();
}

}  // namespace sw
