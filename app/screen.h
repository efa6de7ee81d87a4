#pragma once
// The screen object of the window: the application-wide cursor and the screen size in device
// pixels (the size of a contact-sheet page).

namespace sw {

enum TCursor { crDefault = 0, crHourGlass = -11 };

class TScreen {
 public:
  static TCursor Cursor();
  // crDefault removes every override, so a handler that restores the cursor always wins.
  static void SetCursor(TCursor cursor);
  static int Width();
  static int Height();
};

// The hourglass cursor for the life of a scope; the default cursor after it, also when the
// scope is left by an exception.
class THourGlassScope {
 public:
  THourGlassScope() { TScreen::SetCursor(crHourGlass); }
  ~THourGlassScope() { TScreen::SetCursor(crDefault); }
  THourGlassScope(const THourGlassScope&) = delete;
  THourGlassScope& operator=(const THourGlassScope&) = delete;
};

}  // namespace sw
