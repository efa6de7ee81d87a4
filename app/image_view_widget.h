#pragma once
// TImageViewWidget: the large view of one picture. It owns the picture (a TSWBitmap) and a
// reader/writer front end attached to it, so that loading through IO() changes what is shown.
// The picture is drawn centred and fitted to the widget with its aspect kept, never larger than
// its own size, with our own rendering.

#include <QFrame>
#include <memory>

#include "app/view_geometry.h"
#include "bitmap/sw_bitmap.h"
#include "imageio/image_io.h"
#include "platform/graphics.h"

namespace sw {

class TImageViewWidget : public QFrame {
  Q_OBJECT

 public:
  explicit TImageViewWidget(QWidget* parent);
  ~TImageViewWidget() override;

  // The shown picture; call Update after changing it.
  TSWBitmap& IEBitmap() { return fBitmap; }
  const TSWBitmap& IEBitmap() const { return fBitmap; }
  // The front end whose bitmap is the shown picture.
  TImageIO& IO() { return *fIO; }

  // Nothing shown and the front end's parameters back to their defaults.
  void Clear();
  // Nothing shown; the parameters stay.
  void Blank();
  // Shows the picture as it is now.
  void Update();
  void Refresh() { Update(); }

  // Kept for the form; the picture is always a TSWBitmap here.
  bool LegacyBitmap() const { return fLegacyBitmap; }
  void SetLegacyBitmap(bool v) { fLegacyBitmap = v; }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor c);

  // Where the picture is drawn, in widget coordinates; empty when nothing is shown.
  QRect ImageRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TRect ImageArea() const;
  void RenderBuffer();

  TSWBitmap fBitmap;
  std::unique_ptr<TImageIO> fIO;
  bool fLegacyBitmap = false;
  TColor fBackground = clBtnFace;
  TBitmap fBuffer;
  bool fBufferValid = false;
};

}  // namespace sw
