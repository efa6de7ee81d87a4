/*
 * Renders the icon from one set of vector shapes at each listed pixel size, so that no size is
 * scaled from another bitmap. DrawIcon paints in 16-unit coordinates and CreateApplicationIcon
 * collects the results in a single QIcon.
 */
#include "app/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace sw {
namespace {

QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const double u = size / 16.0;  // drawn on a 16-unit grid
  p.scale(u, u);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawRect(QRectF(2.5, 1.5, 12.5, 14));  // the sheet's shadow
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(128, 0, 0), 1.0));
  p.drawRect(QRectF(1.5, 0.5, 12.5, 14));
  p.setPen(Qt::NoPen);
  static constexpr std::array<QRgb, 9> kThumbs = {0x3b7dd8, 0xe0a030, 0x4caf50, 0xd84b3b, 0x8e5bd1,
                                                  0x2aa6a0, 0xf0c419, 0x5d6d7e, 0xc2185b};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // QColor built from a QRgb ignores the alpha byte, so these entries, which have none set,
      // still paint opaque. Row 1, column 2 takes entry 5 and lands at x 10.2, y 6.
      p.setBrush(QColor(kThumbs[row * 3 + col]));
      p.drawRect(QRectF(3 + col * 3.6, 2 + row * 4.0, 2.8, 2.8));
    }
  }
  return image;
}

}  // namespace

QIcon CreateApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(DrawIcon(size)));
  return icon;
}

}  // namespace sw
