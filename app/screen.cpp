/*
 * Keeps the cursor on Qt's application-wide override stack and measures the primary screen.
 */
#include "app/screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace sw {

TCursor TScreen::Cursor() {
  return QGuiApplication::overrideCursor() ? crHourGlass : crDefault;
}

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == crDefault) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  } else if (QGuiApplication::overrideCursor()) {
    // Replaces the top entry instead of pushing another, so repeated calls keep one override.
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

static QSize PrimaryScreenPixels() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  // Qt's geometry is in logical pixels: 1280 at a ratio of 1.5 gives 1920.
  return screen->geometry().size() * screen->devicePixelRatio();
}

int TScreen::Width() {
  return PrimaryScreenPixels().width();
}
int TScreen::Height() {
  return PrimaryScreenPixels().height();
}

}  // namespace sw
