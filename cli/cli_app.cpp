/*
 * Turns the words of the command line into one command call and an exit status. RunCli answers the
 * general help, looks the first word up in kCommands and gives the remaining words to Dispatch,
 * which prints that command's help or runs it. A usage error is caught in Dispatch, where the
 * command's name is known for the hint; other standard exceptions reach RunCli and become status
 * 1.
 */
#include <cstdio>
#include <exception>
#include <string_view>

#include "cli/cli_errors.h"
#include "cli/cli_usage.h"
#include "cli/commands.h"

namespace sw::cli {

namespace {

struct TCommand {
  std::string_view Name;
  TCommandRun Run;
  std::string_view (*Usage)();
};

constexpr TCommand kCommands[] = {
    {"sheet", RunSheet, SheetUsage},
    {"convert", RunConvert, ConvertUsage},
    {"info", RunInfo, InfoUsage},
    {"print", RunPrint, PrintUsage},
};

bool AsksForHelp(std::span<const std::string> args) {
  for (const std::string& word : args) {
    // Words after "--" are operands, so there "-h" can be a file name.
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

void PrintError(std::string_view message) {
  // Flushes pending output first, so that it appears before the error when both streams go to one
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", kProgramName.data(), static_cast<int>(message.size()),
               message.data());
}

int UsageError(std::string_view message, std::string_view command) {
  PrintError(message);
  std::string hint = command.empty()
                         ? std::string(kProgramName) + " --help"
                         : std::string(kProgramName) + " " + std::string(command) + " --help";
  std::fprintf(stderr, "Try '%s' for more information.\n", hint.c_str());
  return kExitUsage;
}

int Dispatch(const TCommand& command, std::span<const std::string> args) {
  if (AsksForHelp(args)) {
    std::fputs(command.Usage().data(), stdout);
    return kExitSuccess;
  }
  try {
    return command.Run(args);
  } catch (const ECliUsage& e) {
    return UsageError(e.what(), command.Name);
  }
}

}  // namespace

int RunCli(std::span<const std::string> args, TCommandRun print) {
  try {
    if (args.empty()) return UsageError("missing COMMAND", {});
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
      std::fputs(MainUsage().data(), stdout);
      return kExitSuccess;
    }
    // Iterates by value because the table is constexpr and the next lines may replace Run: the
    // caller's print function takes the place of RunPrint.
    for (TCommand command : kCommands) {
      if (first != command.Name) continue;
      if (command.Run == RunPrint) command.Run = print;
      return Dispatch(command, args.subspan(1));
    }
    return UsageError("unknown command '" + first + "'", {});
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}

}  // namespace sw::cli
