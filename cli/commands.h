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
// In sheetwright-cli, print hands the command line to sheetwright-print (print_by_helper.cpp).
int RunPrint(std::span<const std::string> args);

using TCommandRun = int (*)(std::span<const std::string> args);

// Dispatches argv (without the program name) to a command, prints errors as one line
// "sheetwright-cli: ..." on standard error and answers the exit status. print runs the print
// command (sheetwright-print runs it itself).
int RunCli(std::span<const std::string> args, TCommandRun print = RunPrint);

}  // namespace sw::cli
