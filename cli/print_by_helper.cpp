// sheetwright-cli print: the command line is checked here, then the process becomes
// sheetwright-print, the same commands with Qt's print support, found beside this program (never
// on the search path). The other commands so start without loading Qt.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/print_options.h"

namespace sw::cli {

namespace {

constexpr const char* kPrintProgram = "sheetwright-print";

std::filesystem::path PrintProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path() / kPrintProgram;
}

}  // namespace

int RunPrint(std::span<const std::string> args) {
  ParsePrintOptions(args);
  const std::filesystem::path program = PrintProgram();
  std::error_code error;
  if (program.empty() || !std::filesystem::is_regular_file(program, error))
    throw ECliFailure("print: this sheetwright-cli was built without Qt's print support");
  std::vector<std::string> words{program.string(), "print"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(argv[0], argv.data());
  throw ECliFailure("print: cannot start " + program.string() + ": " + std::strerror(errno));
}

}  // namespace sw::cli
