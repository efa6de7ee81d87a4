#include "app/image_view_widget.h"

#include <QPalette>

#include "app/form_controls.h"

namespace sw {

TImageViewWidget::TImageViewWidget(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColorFromTColor(clBtnFace));
  setPalette(pal);
  setAutoFillBackground(true);
}

}  // namespace sw
