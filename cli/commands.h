#pragma once
// The commands of sheetwright-cli. Each answers its exit status; a mistake in the
// command line raises ECliUsage, a failure of the work ECliFailure (or the library's own
// exception).

#include <span>
#include <string>

namespace sw::cli {

int RunSheet(std::span<const std::string> args);
int RunConvert(std::span<const std::string> args);
int RunInfo(std::span<const std::string> args);
int RunPrint(std::span<const std::string> args);

// Dispatches argv (without the program name) to a command, prints errors as one line
// "sheetwright-cli: ..." on standard error and answers the exit status.
int RunCli(std::span<const std::string> args);

}  // namespace sw::cli
