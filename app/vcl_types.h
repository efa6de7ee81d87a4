#pragma once
// Small value types of the window's handlers: key codes, shift states, mouse buttons, close
// actions and cursors, in the toolkit's terms, with their conversion from Qt.

#include <Qt>

namespace sw {

constexpr int VK_ESCAPE = 27;

// Bit set of modifier keys and mouse buttons held during a key or mouse event.
enum TShiftStateFlag {
  ssShift = 1 << 0,
  ssAlt = 1 << 1,
  ssCtrl = 1 << 2,
  ssLeft = 1 << 3,
  ssRight = 1 << 4,
  ssMiddle = 1 << 5,
  ssDouble = 1 << 6,
};
using TShiftState = int;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Key code of the toolkit for a Qt key: letters and digits keep their character code; keys the
// window does not handle answer 0.
int VirtualKeyFromQt(int qtKey);
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {});

}  // namespace sw
