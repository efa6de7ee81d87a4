#pragma once
// The print command itself, on Qt's print support (sheetwright-print only).

#include <span>
#include <string>

namespace sw::cli {

int RunPrintInProcess(std::span<const std::string> args);

}  // namespace sw::cli
