#pragma once
// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs (in $XDG_CONFIG_HOME, else
// ~/.config), else ~/Desktop when it exists, else the home folder; always with a trailing '/'.

#include <optional>
#include <string>

namespace sw {

// Raises std::runtime_error "Could not find Desktop folder location." when HOME is not set.
std::string GetDesktopPath();

// The value of XDG_DESKTOP_DIR in the text of a user-dirs.dirs file, with "$HOME" replaced by
// home; none when the file does not set it in one of the two allowed forms ("$HOME/..." or an
// absolute path, in double quotes).
std::optional<std::string> ParseUserDirsDesktop(const std::string& text, const std::string& home);

}  // namespace sw
