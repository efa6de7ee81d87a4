/*
 * Implements layout and drag behaviour on top of plain Qt widgets. TAlignment hands out strips of
 * a rectangle, shrinking what is left after each one. TSplitter changes only the width of its left
 * control and then calls OnMoved, so the owner has to lay out again for the client control to
 * follow. TProgressBar keeps its own maximum and position and pushes both to Qt after each change.
 */
#include "app/form_controls.h"

#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <algorithm>

namespace sw {

QColor QColorFromTColor(TColor color) {
  const TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void TAlignment::Apply(const QRect& client) const {
  QRect rest = client;
  // One pass for each kind fixes the priority whatever the order of adding; within a pass,
  // controls added earlier lie further out.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (const auto& [control, align] : fControls) {
      if (align != pass) continue;
      switch (align) {
        case alTop: {
          // Limited to what is left, so a strip that does not fit is cut down instead of
          // overlapping its neighbours.
          const int h = std::min(control->height(), rest.height());
          control->setGeometry(rest.left(), rest.top(), rest.width(), h);
          rest.setTop(rest.top() + h);
          break;
        }
        case alBottom: {
          const int h = std::min(control->height(), rest.height());
          // QRect::bottom() is the last row inside the rectangle, hence the + 1. With rows 0 to 99
          // left and h 20, the strip starts at 80 and the rest ends at 79.
          control->setGeometry(rest.left(), rest.bottom() + 1 - h, rest.width(), h);
          rest.setBottom(rest.bottom() - h);
          break;
        }
        case alLeft: {
          const int w = std::min(control->width(), rest.width());
          control->setGeometry(rest.left(), rest.top(), w, rest.height());
          rest.setLeft(rest.left() + w);
          break;
        }
        case alRight: {
          const int w = std::min(control->width(), rest.width());
          control->setGeometry(rest.right() + 1 - w, rest.top(), w, rest.height());
          rest.setRight(rest.right() - w);
          break;
        }
        case alClient:
          control->setGeometry(rest);
          break;
        case alNone:
          break;
      }
    }
  }
}

TPanel::TPanel(QWidget* parent, const char* name, TColor color, bool bevel) : QFrame(parent) {
  setObjectName(name);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColorFromTColor(color));
  setPalette(pal);
  setAutoFillBackground(true);
  if (bevel) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
  }
}

void TPanel::AnchorTopRight(QWidget* child) {
  // In a panel 300 wide, a child whose last column is 279 is stored with distance 20. The panel
  // must have its design width by now, since the distance is measured only here.
  fRightAnchored.emplace_back(child, width() - child->geometry().right() - 1);
}

void TPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  for (const auto& [child, distance] : fRightAnchored) {
    child->move(width() - distance - child->width(), child->y());
  }
}

TLabel::TLabel(QWidget* parent, const char* name, const std::string& caption, int x, int y)
    : QLabel(parent) {
  setObjectName(name);
  move(x, y);
  SetCaption(caption);
}

void TLabel::SetCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
  adjustSize();
}

TProgressBar::TProgressBar(QWidget* parent, const char* name) : QProgressBar(parent) {
  setObjectName(name);
  setTextVisible(false);
  Show();
}

void TProgressBar::SetMax(int value) {
  fMax = std::max(0, value);
  // Lowering the maximum pulls the position along: position 80 becomes 50 after SetMax(50).
  fPosition = std::clamp(fPosition, 0, fMax);
  Show();
}

void TProgressBar::SetPosition(int value) {
  fPosition = std::clamp(value, 0, fMax);
  Show();
}

void TProgressBar::Show() {
  // Qt draws the range 0..0 as a busy bar, so a maximum of 0 is shown as 0..1 at value 0, while
  // Max() still answers 0.
  setRange(0, std::max(fMax, 1));
  setValue(fPosition);
}

TSplitter::TSplitter(QWidget* parent, const char* name, TColor color, QWidget* resized,
                     QWidget* client)
    : QWidget(parent), fResized(resized), fClient(client) {
  setObjectName(name);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColorFromTColor(color));
  setPalette(pal);
  setAutoFillBackground(true);
  setCursor(Qt::SplitHCursor);
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  fDragging = true;
  // Global coordinates, because the splitter itself moves during the drag and positions relative
  // to it would shift.
  fPressX = static_cast<int>(event->globalPosition().x());
  fStartWidth = fResized->width();
  // The limit is fixed at the press: a control 200 wide beside a client 500 wide may grow to 670.
  // The outer max keeps the bounds valid for std::clamp when both are narrow.
  fMaxWidth = std::max(MinSize, fStartWidth + fClient->width() - MinSize);
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!fDragging) return;
  const int dx = static_cast<int>(event->globalPosition().x()) - fPressX;
  const int w = std::clamp(fStartWidth + dx, MinSize, fMaxWidth);
  if (w == fResized->width()) return;
  fResized->resize(w, fResized->height());
  if (OnMoved) OnMoved();
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
  // Applies the release position first, in case the last move was not reported; this must come
  // before fDragging is cleared.
  mouseMoveEvent(event);
  fDragging = false;
}

}  // namespace sw
