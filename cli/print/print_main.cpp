// sheetwright-print: the commands of sheetwright-cli with the print command run here, where Qt's
// print support is linked; sheetwright-cli becomes this program for print.

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/print/print_in_process.h"
#include "codecs/register_codecs.h"

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  std::vector<std::string> args(argv + 1, argv + argc);
  return sw::cli::RunCli(args, sw::cli::RunPrintInProcess);
}
