#pragma once
// The large view of the selected image. For now it is the empty, correctly placed frame of the
// view.

#include <QFrame>

namespace sw {

class TImageViewWidget : public QFrame {
 public:
  explicit TImageViewWidget(QWidget* parent);
};

}  // namespace sw
