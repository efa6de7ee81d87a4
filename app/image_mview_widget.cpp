#include "app/image_mview_widget.h"

#include <QPalette>

#include "app/form_controls.h"

namespace sw {

TImageMViewWidget::TImageMViewWidget(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColorFromTColor(clBtnFace));
  setPalette(pal);
  setAutoFillBackground(true);
}

}  // namespace sw
