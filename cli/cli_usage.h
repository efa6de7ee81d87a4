#pragma once
// The help texts of sheetwright-cli.

#include <string_view>

namespace sw::cli {

inline constexpr std::string_view kProgramName = "sheetwright-cli";

std::string_view MainUsage();
std::string_view SheetUsage();
std::string_view ConvertUsage();
std::string_view InfoUsage();
std::string_view PrintUsage();

}  // namespace sw::cli
