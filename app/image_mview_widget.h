#pragma once
// The thumbnail grid of the main window: one column of cells showing the entries of an image
// list. For now it is the empty, correctly placed frame of the grid.

#include <QFrame>

namespace sw {

class TImageMViewWidget : public QFrame {
 public:
  explicit TImageMViewWidget(QWidget* parent);
};

}  // namespace sw
