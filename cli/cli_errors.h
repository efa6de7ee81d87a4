#pragma once
// Exit statuses of sheetwright-cli and the error that marks a mistake in the command line.

#include <stdexcept>

namespace sw::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A mistake in the command line: reported with a hint to --help, exit status 2.
class ECliUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the work itself (a file that cannot be read or written): exit status 1.
class ECliFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sw::cli
