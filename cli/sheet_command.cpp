#include "cli/cli_errors.h"
#include "cli/cli_options.h"
#include "cli/commands.h"

namespace sw::cli {

int RunSheet(std::span<const std::string> args) {
  ParseSheetOptions(args);
  throw ECliFailure("sheet: not built yet");
}

}  // namespace sw::cli
