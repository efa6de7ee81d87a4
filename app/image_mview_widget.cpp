/*
 * Shows a TImageMView as a scrolling grid and turns Qt events into its gestures. fView holds the
 * entries and the selection, while fLayout holds cell geometry in content coordinates, which
 * ScrollTop() converts to viewport positions. Changes in the view come back through OnInvalidate
 * and RequestRepaint to the UI thread, and paintEvent then asks the view for pixels before
 * drawing. A fLayout.Count that differs from the view's image count marks the layout as stale, and
 * UpdateLayout must run before cell positions are used.
 */
#include "app/image_mview_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>

#include "app/qimage_bridge.h"
#include "imagelist/multi_bitmap.h"
#include "platform/exception_report.h"
#include "platform/message_queue.h"

namespace sw {

namespace {

// Serves both as the layout's gap and as the margin in Repaint; if the two differed, selection
// frames could be left partly unpainted.
constexpr int kCellGap = 4;

// Nothing may leave a Qt event handler.
template <typename F>
void Guard(F&& f) {
  try {
    f();
  } catch (...) {
    ShowExceptionReport(DescribeException(std::current_exception()));
  }
}

TMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

int ShiftKeysOf(Qt::KeyboardModifiers modifiers) {
  int keys = 0;
  if (modifiers & Qt::ShiftModifier) keys |= sskShift;
  if (modifiers & Qt::ControlModifier) keys |= sskCtrl;
  return keys;
}

// Writes gesture only when it returns true; for other keys the caller's value stays untouched.
bool KeyGesture(int key, TSWSelectGesture& gesture) {
  switch (key) {
    case Qt::Key_Left:
      gesture = sgKeyLeft;
      return true;
    case Qt::Key_Right:
      gesture = sgKeyRight;
      return true;
    case Qt::Key_Up:
      gesture = sgKeyUp;
      return true;
    case Qt::Key_Down:
      gesture = sgKeyDown;
      return true;
    case Qt::Key_Home:
      gesture = sgKeyHome;
      return true;
    case Qt::Key_End:
      gesture = sgKeyEnd;
      return true;
    default:
      return false;
  }
}

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

}  // namespace

// Must run on the UI thread, since fUiQueue is the queue of the constructing thread and repaints
// from other threads are posted to it.
TImageMViewWidget::TImageMViewWidget(QWidget* parent)
    : QAbstractScrollArea(parent),
      fUiQueue(TMessageQueue::ForCurrentThread()),
      fAlive(std::make_shared<TAlive>(TAlive{this})),
      fView(std::make_unique<TImageMView>()) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  fLayout.CellWidth = fView->ThumbWidth();
  fLayout.CellHeight = fView->ThumbHeight();
  fLayout.Gap = kCellGap;
  fView->OnInvalidate = [this](TObject*, int idx) { RequestRepaint(idx); };
  // The order matters: the text size decides the text height, which decides the image area of a
  // cell.
  TakeTextSizeFromFont();
  UpdateThumbnailArea();
  UpdateLayout();
}

TImageMViewWidget::~TImageMViewWidget() {
  // Cleared first, so that repaint tasks still queued find no widget. The view is then destroyed
  // while the other members still exist, because its OnInvalidate callback uses fUiQueue and
  // fAlive.
  fAlive->Widget = nullptr;
  fView.reset();
}

void TImageMViewWidget::Clear() {
  fView->Clear();
  // A cleared grid has displayed nothing yet, so the next paint reports when it shows all.
  fView->SetAllDisplayed(false);
  verticalScrollBar()->setValue(0);
  // A negative index stands for the whole grid: a new layout and a full update.
  Repaint(-1);
}

std::string TImageMViewWidget::Hint() const {
  return toolTip().toStdString();
}

void TImageMViewWidget::SetHint(const std::string& hint) {
  setToolTip(QString::fromStdString(hint));
}

// A cell whose image failed to load explains why, as "name: reason"; any other position shows the
// general hint. The status name stands in when the error has no message.
std::string TImageMViewWidget::ToolTipAt(const QPoint& pos) const {
  const int idx = CellAt(pos);
  const TSWIOError reason = idx >= 0 ? fView->ImageLoadError(idx) : TSWIOError();
  if (!reason.Failed()) return Hint();
  const std::string text = reason.Message.empty() ? IOStatusName(reason.Status) : reason.Message;
  return std::filesystem::path(fView->ImageFileName(idx)).filename().string() + ": " + text;
}

// Tooltips are handled here because the viewport's event carries the position in the coordinates
// CellAt expects. An empty text hides a tooltip still showing from another cell.
bool TImageMViewWidget::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const std::string text = ToolTipAt(help->pos());
  if (text.empty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(help->globalPos(), QString::fromStdString(text), viewport());
  }
  return true;
}

void TImageMViewWidget::SetBackground(TColor c) {
  fLook.Background = c;
  viewport()->update();
}

void TImageMViewWidget::SetThumbnailsBackground(TColor c) {
  fLook.ThumbnailsBackground = c;
  viewport()->update();
}

void TImageMViewWidget::SetThumbnailsBackgroundSelected(TColor c) {
  fLook.ThumbnailsBackgroundSelected = c;
  viewport()->update();
}

void TImageMViewWidget::SetThumbnailsBorderWidth(int w) {
  fLook.ThumbnailsBorderWidth = std::max(0, w);
  // The border takes room from the image area, so the size given to the view has to be computed
  // again before the repaint.
  UpdateThumbnailArea();
  viewport()->update();
}

void TImageMViewWidget::SetTextMargin(int m) {
  fLook.TextMargin = std::max(0, m);
  UpdateThumbnailArea();
  viewport()->update();
}

// The image area of a cell is what loaded pictures are reduced to.
void TImageMViewWidget::UpdateThumbnailArea() {
  // Cached here because paintEvent passes the same height to PaintThumbnails; anything that
  // changes the font or fLook's measures must come through this method.
  fTextHeight = TextLineHeight(CellTextFont(*fView, fLook));
  const TCellParts parts =
      SplitCell(Rect(0, 0, fLayout.CellWidth, fLayout.CellHeight), fTextHeight, fLook);
  fView->SetThumbnailImageSize(TSize{parts.Image.Width(), parts.Image.Height()});
}

// Answers viewport coordinates: a cell at content y 500 appears at 200 when scrolled by 300. A
// cell without a place gives an empty rectangle.
QRect TImageMViewWidget::CellRect(int idx) const {
  const TRect r = fLayout.CellRect(idx);
  if (r.IsEmpty()) return {};
  return ToQRect(r).translated(0, -ScrollTop());
}

int TImageMViewWidget::CellAt(const QPoint& pos) const {
  // With a stale layout a position could name the wrong entry, so no cell is reported until the
  // next UpdateLayout.
  if (fLayout.Count != fView->ImageCount()) return -1;
  return fLayout.CellAt(pos.x(), pos.y() + ScrollTop());
}

int TImageMViewWidget::ScrollTop() const {
  return verticalScrollBar()->value();
}

void TImageMViewWidget::ScrollToCell(int idx) {
  // Comes first because setValue clamps to the bar's range, which may still belong to an earlier
  // number of entries.
  UpdateLayout();
  verticalScrollBar()->setValue(fLayout.ScrollToShow(idx, ScrollTop(), viewport()->height()));
}

// --- repaint requests ----------------------------------------------------------------------

void TImageMViewWidget::RequestRepaint(int idx) {
  if (fUiQueue->IsOwnerThread()) {
    Repaint(idx);
    return;
  }
  // The task runs on the UI thread, which is also the only one that clears the pointer.
  fUiQueue->Post([alive = fAlive, idx] {
    if (alive->Widget != nullptr) alive->Widget->Repaint(idx);
  });
}

void TImageMViewWidget::Repaint(int idx) {
  // When the number of entries has changed, cells may have moved and the content height with them,
  // so updating a single cell is not enough.
  if (idx < 0 || fLayout.Count != fView->ImageCount()) {
    UpdateLayout();
    viewport()->update();
    return;
  }
  // The frame of a selected cell lies in the gap around it.
  viewport()->update(CellRect(idx).adjusted(-kCellGap, -kCellGap, kCellGap, kCellGap));
}

// --- layout --------------------------------------------------------------------------------

void TImageMViewWidget::UpdateLayout() {
  // Count and width must be set before anything below, as content height and cell places are
  // computed from them.
  fLayout.Count = fView->ImageCount();
  fLayout.AreaWidth = viewport()->width();
  QScrollBar* bar = verticalScrollBar();
  // Content 1000 high in a viewport of 400 scrolls from 0 to 600; content that fits gives 0 to 0,
  // which hides the bar.
  bar->setRange(0, std::max(0, fLayout.ContentHeight() - viewport()->height()));
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setSingleStep(std::max(1, fLayout.Pitch() / 4));
  PlaceEntries();
}

// Entries carry their cell's place for the loader and the composer, which read it under the
// loader lock.
void TImageMViewWidget::PlaceEntries() {
  std::lock_guard lock(fView->ThreadCS());
  for (int i = 0; i < fLayout.Count; ++i) {
    TSWImageInfo* info = fView->GetImageInfo(i);
    const TRect r = fLayout.CellRect(i);
    // These are content coordinates without the scroll offset, so scrolling does not require
    // placing the entries again.
    info->X = r.Left;
    info->Y = r.Top;
    // The running index of the entry, not the visual row it appears in; col stays 0 to match.
    info->row = i;
    info->col = 0;
  }
}

// --- painting ------------------------------------------------------------------------------

TSWPaintRequest TImageMViewWidget::MakePaintRequest(const QRect& painted, int& first,
                                                    int& last) const {
  const int top = ScrollTop();
  const int w = viewport()->width();
  const int h = viewport()->height();
  TSWPaintRequest request;
  request.ClientRect = Rect(0, top, w, top + h);
  // Both rectangles are in content coordinates. QRect's right and bottom are inclusive while
  // TRect's are exclusive, hence the + 1: scrolled by 300, painted rows 0 to 99 become 300 to 400.
  request.PaintRect =
      Rect(painted.left(), painted.top() + top, painted.right() + 1, painted.bottom() + 1 + top);
  fLayout.CellsIn(top, top + h, first, last);
  // Does nothing when last is below first, as with the caller's initial 0 and -1.
  for (int idx = first; idx <= last; ++idx) {
    request.VisibleCells.push_back(TSWPaintCell{idx, fLayout.CellRect(idx)});
  }
  request.CellsInClient = fLayout.RowsIn(h);
  return request;
}

void TImageMViewWidget::paintEvent(QPaintEvent* event) {
  Guard([&] {
    // Catches entries added or removed without a repaint request, and a viewport width that
    // changed, before any cell position is used.
    if (fLayout.Count != fView->ImageCount() || fLayout.AreaWidth != viewport()->width()) {
      UpdateLayout();
    }
    int first = 0;
    int last = -1;
    const TSWPaintRequest request = MakePaintRequest(event->rect(), first, last);
    // Asks for the pixels of the shown cells: the selected one is loaded now, the others in
    // the background, whose completions repaint their cells.
    fView->PaintCells(request);

    const int w = viewport()->width();
    const int h = viewport()->height();
    if (w <= 0 || h <= 0) return;
    // The buffer is kept between paints and set up again only when the viewport size changes.
    if (fBuffer.Width() != w || fBuffer.Height() != h) {
      fBuffer.SetPixelFormat(pf24bit);
      fBuffer.SetSize(w, h);
    }
    // Draws all visible cells even for a small update; Qt clips the copy below to the region being
    // repainted.
    PaintThumbnails(*fView, fLayout, ScrollTop(), first, last, fTextHeight, fLook, fBuffer);
    QPainter painter(viewport());
    painter.drawImage(0, 0, ToQImage(fBuffer));
  });
}

void TImageMViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width can change how many cells fit in a row, and a new height changes the scroll range.
  UpdateLayout();
}

void TImageMViewWidget::scrollContentsBy(int, int) {
  // Cell positions are derived from the scroll bar at paint time, so scrolling needs a new paint
  // but no new layout.
  viewport()->update();
}

void TImageMViewWidget::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  TakeTextSizeFromFont();
  UpdateThumbnailArea();
  viewport()->update();
}

// The names take the size of the widget's font (the window's, which it inherits); the view's
// own text font stays as it is, since the contact sheet copies it.
void TImageMViewWidget::TakeTextSizeFromFont() {
  const QFont f = font();
  int pixels = f.pixelSize();
  // pixelSize() is -1 for a font set in points. A point is 1/72 inch, so 9 points at 96 dpi give
  // 12 pixels.
  if (pixels <= 0) pixels = static_cast<int>(std::lround(f.pointSizeF() * logicalDpiY() / 72.0));
  fLook.TextPixels = std::max(0, pixels);
}

// --- gestures ------------------------------------------------------------------------------

void TImageMViewWidget::ShowSelected(int before) {
  const int now = fView->SelectedImage();
  // Scrolls only when the current image has changed, so clicking it again or deselecting it leaves
  // the scroll position alone.
  if (now >= 0 && now != before && fView->SelectedImageAlwaysVisible()) ScrollToCell(now);
}

void TImageMViewWidget::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  Guard([&] {
    const QPoint pos = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Lives until the end of the lambda, so OnMouseDown runs within it as well.
    TSWUserActionScope userAction(*fView);
    const int idx = CellAt(pos);
    // Other buttons and presses outside the cells leave the selection alone but still reach
    // OnMouseDown.
    if (event->button() == Qt::LeftButton && idx >= 0) {
      const int before = fView->SelectedImage();
      TSWSelectGesture gesture = sgClick;
      // Ctrl takes precedence when Shift is held too.
      if (mods & Qt::ControlModifier) {
        gesture = sgCtrlClick;
      } else if (mods & Qt::ShiftModifier) {
        gesture = sgShiftClick;
      }
      fView->HandleSelectGesture(gesture, idx);
      ShowSelected(before);
    }
    // Called after the gesture, so that a handler reading the selection, such as the selected
    // counter, sees the new state.
    if (OnMouseDown) {
      OnMouseDown(this, ButtonOf(event->button()), ShiftStateFromQt(mods, event->buttons()),
                  pos.x(), pos.y());
    }
  });
  event->accept();
}

void TImageMViewWidget::keyPressEvent(QKeyEvent* event) {
  TSWSelectGesture gesture = sgClick;
  if (!KeyGesture(event->key(), gesture)) {
    // Page keys scroll; everything else (Esc among them) goes on to the window.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
      QAbstractScrollArea::keyPressEvent(event);
    } else {
      // An ignored key event is passed by Qt to the parent widget.
      event->ignore();
    }
    return;
  }
  Guard([&] {
    const int before = fView->SelectedImage();
    // A key names no cell, hence -1. Modifiers travel separately here, whereas a mouse press
    // expresses them through the kind of gesture.
    fView->HandleSelectGesture(gesture, -1, ShiftKeysOf(event->modifiers()));
    ShowSelected(before);
  });
  // Outside Guard, so the key counts as handled even when the gesture failed and was reported.
  event->accept();
}

}  // namespace sw
