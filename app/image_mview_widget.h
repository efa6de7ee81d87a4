#pragma once
// TImageMViewWidget: the thumbnail grid of the main window, the visual side of a TImageMView.
// It lays the entries out as cells in one column, scrolls them, tells the view which cells each
// paint shows (which drives the view's loading), draws them with our own rendering and turns
// clicks and keys into the view's selection gestures.
//
// Threads. The widget lives on the user-interface thread. The view asks for repaints through
// OnInvalidate from any thread (background loads finish on reader threads); those requests
// are posted to the UI thread's message queue and dropped there once the widget is gone.

#include <QAbstractScrollArea>
#include <functional>
#include <memory>
#include <string>

#include "app/thumbnail_painter.h"
#include "app/vcl_types.h"
#include "app/view_geometry.h"
#include "imagelist/image_mview.h"
#include "platform/graphics.h"

namespace sw {

class TMessageQueue;

using TMouseEvent =
    std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

class TImageMViewWidget : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TImageMViewWidget(QWidget* parent);
  // Frees the view first: its loader threads end before the widget goes.
  ~TImageMViewWidget() override;

  TImageMView& View() { return *fView; }
  const TImageMView& View() const { return *fView; }

  // Empties the grid: the view is cleared and the next paint counts as a fresh display.
  void Clear();

  // The tooltip of the grid.
  std::string Hint() const;
  void SetHint(const std::string& hint);
  // The tooltip at a viewport point: why the picture of the cell there could not be loaded (or
  // only in part), else the grid's hint.
  std::string ToolTipAt(const QPoint& pos) const;

  TGridLook& Look() { return fLook; }
  TColor Background() const { return fLook.Background; }
  void SetBackground(TColor c);
  TColor ThumbnailsBackground() const { return fLook.ThumbnailsBackground; }
  void SetThumbnailsBackground(TColor c);
  TColor ThumbnailsBackgroundSelected() const { return fLook.ThumbnailsBackgroundSelected; }
  void SetThumbnailsBackgroundSelected(TColor c);
  int ThumbnailsBorderWidth() const { return fLook.ThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int w);
  int TextMargin() const { return fLook.TextMargin; }
  void SetTextMargin(int m);

  // Geometry, in viewport coordinates: the cell of entry idx (empty outside the list) and the
  // entry under a point (-1 for none).
  QRect CellRect(int idx) const;
  int CellAt(const QPoint& pos) const;
  // Scrolls as little as needed to show the cell of entry idx.
  void ScrollToCell(int idx);

  // The platform's mouse event, raised after the press has changed the selection.
  TMouseEvent OnMouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // Any thread.
  void RequestRepaint(int idx);
  // UI thread.
  void Repaint(int idx);
  void UpdateLayout();
  void PlaceEntries();
  int ScrollTop() const;
  TSWPaintRequest MakePaintRequest(const QRect& painted, int& first, int& last) const;
  void ShowSelected(int before);
  void UpdateThumbnailArea();
  void TakeTextSizeFromFont();

  // What posted repaints find on the UI thread: the widget, or null once it is destroyed.
  struct TAlive {
    TImageMViewWidget* Widget;
  };

  std::shared_ptr<TMessageQueue> fUiQueue;
  std::shared_ptr<TAlive> fAlive;
  std::unique_ptr<TImageMView> fView;
  TGridLayout fLayout;
  TGridLook fLook;
  int fTextHeight = 0;
  TBitmap fBuffer;
};

}  // namespace sw
