#pragma once
// The few behaviours of the form designer's controls that Qt widgets lack: aligned children
// (top, bottom, left and client strips in creation order), panels whose children keep their
// distance to the right edge, auto-sized labels, and a splitter that resizes its neighbour.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace sw {

QColor QColorFromTColor(TColor color);

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Lays out aligned controls of one parent: every top control takes a full-width strip of its own
// height from what is left, then every bottom one, then left and right controls take the remaining
// height at their own width, and the client control fills the rest.
class TAlignment {
 public:
  void Add(QWidget* control, TAlign align) { fControls.emplace_back(control, align); }
  void Apply(const QRect& client) const;

 private:
  std::vector<std::pair<QWidget*, TAlign>> fControls;
};

// A panel with a flat background colour and an optional raised bevel.
class TPanel : public QFrame {
 public:
  TPanel(QWidget* parent, const char* name, TColor color, bool bevel);
  // Keeps the child at its current distance from the right edge when the panel is resized.
  void AnchorTopRight(QWidget* child);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<std::pair<QWidget*, int>> fRightAnchored;  // child, distance to the right edge
};

// A label that sizes itself to its caption, as the toolkit's labels do.
class TLabel : public QLabel {
 public:
  TLabel(QWidget* parent, const char* name, const std::string& caption, int x, int y);
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption);
};

// A progress bar with the toolkit's rules: the position is kept within 0 .. Max (a value
// outside is clamped, not ignored), and a maximum of 0 shows an empty bar rather than a busy one.
class TProgressBar : public QProgressBar {
 public:
  TProgressBar(QWidget* parent, const char* name);
  int Max() const { return fMax; }
  void SetMax(int value);
  int Position() const { return fPosition; }
  void SetPosition(int value);

 private:
  void Show();

  int fMax = 100;
  int fPosition = 0;
};

// A vertical bar between a left-aligned control and the client control: dragging it changes the
// width of the left control, keeping both at least MinSize wide; OnMoved re-aligns the parent.
class TSplitter : public QWidget {
 public:
  TSplitter(QWidget* parent, const char* name, TColor color, QWidget* resized, QWidget* client);
  static constexpr int MinSize = 30;
  std::function<void()> OnMoved;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* fResized;
  QWidget* fClient;
  bool fDragging = false;
  int fPressX = 0;
  int fStartWidth = 0;
  int fMaxWidth = 0;
};

}  // namespace sw
