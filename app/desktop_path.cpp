/*
 * Resolves the desktop folder from the environment, a configuration file and the file system, in
 * that order of preference. GetDesktopPath strips the trailing slashes of HOME, reads the file and
 * hands its text to ParseUserDirsDesktop, which touches no files itself. A file that cannot be
 * opened reads as empty text, so it ends in the same fallback as a file without the setting.
 */
#include "app/desktop_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace sw {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text between the double quotes of a shell-quoted value, with backslash escapes undone.
std::optional<std::string> Unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  std::string out;
  // Starts after the opening quote and stops at the first unescaped one; whatever follows that
  // quote on the line is ignored.
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<std::string> ParseUserDirsDesktop(const std::string& text, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
  std::optional<std::string> result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view view(line);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (!view.starts_with(kKey)) continue;
    const std::optional<std::string> value = Unquote(view.substr(kKey.size()));
    // A malformed line is skipped, so it does not undo a valid assignment found earlier.
    if (!value) continue;
    constexpr std::string_view kHome = "$HOME";
    const std::string_view v(*value);
    // $HOME must end the value or be followed by '/', so "$HOMEWORK/x" is refused. With home
    // "/home/u", "$HOME/Desk" gives "/home/u/Desk".
    if (v.starts_with(kHome) && (v.size() == kHome.size() || v[kHome.size()] == '/')) {
      result = home + std::string(v.substr(kHome.size()));
    } else if (v.starts_with('/')) {
      result = std::string(v);
    }
    // Like a shell sourcing the file, a later assignment wins.
  }
  return result;
}

std::string GetDesktopPath() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) throw std::runtime_error("Could not find Desktop folder location.");
  while (!home.empty() && home.back() == '/') home.pop_back();  // "/" becomes the empty prefix

  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  // A configured folder is returned without testing that it exists; only the fallback below is
  // tested.
  if (auto desktop = ParseUserDirsDesktop(ReadFile(config + "/user-dirs.dirs"), home)) {
    return WithTrailingSlash(*desktop);
  }
  if (IsDirectory(home + "/Desktop")) return WithTrailingSlash(home + "/Desktop");
  return WithTrailingSlash(home);
}

}  // namespace sw
