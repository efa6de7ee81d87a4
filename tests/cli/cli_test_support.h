#pragma once
// Running the built sheetwright-cli and Pillow from tests, in a temporary folder of their own.

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace sw::cli::test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sw-cli-XXXXXX").string();
    fPath = ::mkdtemp(pattern.data());
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return (fPath / name).string(); }

 private:
  std::filesystem::path fPath;
};

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs a shell command line with standard output and error captured in files of dir.
inline TRun RunShell(const std::string& commandLine, const TTempDir& dir) {
  const std::string out = dir / ".stdout", err = dir / ".stderr";
  const std::string full =
      commandLine + " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  int raw = std::system(full.c_str());
  TRun run;
  run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

inline std::string CliCommandLine(const std::vector<std::string>& args) {
  std::string line = ShellQuote(SW_CLI_BINARY);
  for (const std::string& arg : args) line += " " + ShellQuote(arg);
  return line;
}

inline TRun RunCli(const std::vector<std::string>& args, const TTempDir& dir) {
  return RunShell(CliCommandLine(args), dir);
}

// Runs a Python program with Debian's interpreter (which has Pillow) and answers its output.
inline TRun RunPython(const std::string& program, const TTempDir& dir) {
  const std::string script = dir / ".script.py";
  std::ofstream(script) << program;
  return RunShell("/usr/bin/python3 " + ShellQuote(script), dir);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace sw::cli::test
