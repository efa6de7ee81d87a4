/*
 * Shows one picture through an off-screen buffer the size of the widget. Update marks that buffer
 * stale and schedules a paint; paintEvent renders it again only if it is stale or its size
 * differs, then copies the exposed part to the screen. Code that changes the bitmap directly must
 * call Update, or the old rendering stays visible.
 */
#include "app/image_view_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <exception>

#include "app/qimage_bridge.h"
#include "platform/exception_report.h"

namespace sw {

// fBitmap is declared before fIO, so it exists when the front end attaches to it and is destroyed
// after it.
TImageViewWidget::TImageViewWidget(QWidget* parent)
    : QFrame(parent), fIO(std::make_unique<TImageIO>(fBitmap)) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // Qt no longer erases behind the widget, so RenderBuffer has to fill the whole area, frame
  // included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reached with Tab; a click on the picture leaves the focus where it was, so that the arrow
  // keys still move through the grid.
  setFocusPolicy(Qt::TabFocus);
}

TImageViewWidget::~TImageViewWidget() = default;

void TImageViewWidget::Clear() {
  fBitmap.FreeImage(true);
  fIO->Params().SetDefaultParams();
  Update();
}

void TImageViewWidget::Blank() {
  fBitmap.FreeImage(true);
  Update();
}

void TImageViewWidget::Update() {
  fBufferValid = false;
  update();
}

void TImageViewWidget::SetBackground(TColor c) {
  fBackground = c;
  Update();
}

TRect TImageViewWidget::ImageArea() const {
  const QRect r = contentsRect();
  // Right and Bottom lie one past the last pixel: left 1 and width 98 give 99, where
  // QRect::right() would give 98.
  return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

QRect TImageViewWidget::ImageRect() const {
  if (fBitmap.IsEmpty()) return {};
  const TRect r = FitPictureRect(fBitmap.Width(), fBitmap.Height(), ImageArea());
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

void TImageViewWidget::RenderBuffer() {
  const int w = width();
  const int h = height();
  if (fBuffer.Width() != w || fBuffer.Height() != h) {
    fBuffer.SetPixelFormat(pf24bit);
    fBuffer.SetSize(w, h);
  }
  TCanvas& canvas = fBuffer.Canvas();
  canvas.Brush.Color = ColorToRGB(fBackground);
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(Rect(0, 0, w, h));
  if (!fBitmap.IsEmpty()) {
    const TRect at = FitPictureRect(fBitmap.Width(), fBitmap.Height(), ImageArea());
    if (!at.IsEmpty()) {
      fBitmap.RenderToCanvas(canvas, at, false, ColorToRGB(fBackground), 0.0, rfFastLinear);
    }
  }
  fBufferValid = true;
}

void TImageViewWidget::paintEvent(QPaintEvent* event) {
  try {
    if (!fBufferValid || fBuffer.Width() != width() || fBuffer.Height() != height()) {
      RenderBuffer();
    }
    QPainter painter(this);
    painter.drawImage(event->rect(), ToQImage(fBuffer), event->rect());
  } catch (...) {
    // Makes the next paint render afresh; no repaint is requested here, so a lasting failure does
    // not loop.
    fBufferValid = false;
    ShowExceptionReport(DescribeException(std::current_exception()));
  }
  QFrame::paintEvent(event);  // the frame over the picture
}

void TImageViewWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fBufferValid = false;
}

}  // namespace sw
