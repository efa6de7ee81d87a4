/*
 * Registers the codecs before RunCli, whose answer becomes the exit status.
 */
#include <string>
#include <vector>

#include "cli/commands.h"
#include "codecs/register_codecs.h"

int main(int argc, char** argv) {
  sw::RegisterCodecs();
  std::vector<std::string> args(argv + 1, argv + argc);
  return sw::cli::RunCli(args);
}
