#pragma once
// The application's standard exception report: what the user sees of an exception that no
// handler caught. The window replaces the default with its message box.

#include <exception>
#include <functional>
#include <string>

namespace sw {

using TExceptionReportHook = std::function<void(const std::string& description)>;

// Shows the application's standard exception report and returns when it was dismissed.
// Default: one line on standard error. May be called from any thread.
void ShowExceptionReport(const std::string& description);
// Installs hook (an empty one restores the default); returns the previous hook.
TExceptionReportHook SetExceptionReportHook(TExceptionReportHook hook);

// The description the report shows for an exception: its message, or a generic text for an
// exception that carries none.
std::string DescribeException(const std::exception_ptr& error);

}  // namespace sw
