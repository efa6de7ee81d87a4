/*
 * Delivers exception descriptions to an installed hook, or to standard error when there is none.
 * The hook lives in one process-wide slot whose mutex covers only reading and replacing it.
 * ShowExceptionReport holds its own reference during the call, so another thread may replace the
 * hook meanwhile.
 */
#include "platform/exception_report.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace sw {
namespace {

struct THookSlot {
  std::mutex Mutex;
  std::shared_ptr<const TExceptionReportHook> Hook;
};

THookSlot& HookSlot() {
  static THookSlot slot;
  return slot;
}

void WriteToStandardError(const std::string& description) {
  std::string line = "Application Error: " + description;
  // Line breaks in the message become spaces, so each report stays on one line.
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ShowExceptionReport(const std::string& description) {
  std::shared_ptr<const TExceptionReportHook> hook;
  {
    THookSlot& slot = HookSlot();
    std::lock_guard lock(slot.Mutex);
    hook = slot.Hook;
  }
  // Called outside the lock: the window's hook waits for the user, and may itself report.
  if (hook)
    (*hook)(description);
  else
    WriteToStandardError(description);
}

TExceptionReportHook SetExceptionReportHook(TExceptionReportHook hook) {
  // An empty function is stored as a null pointer, which is what ShowExceptionReport tests to
  // choose standard error.
  auto shared = hook ? std::make_shared<const TExceptionReportHook>(std::move(hook)) : nullptr;
  THookSlot& slot = HookSlot();
  std::lock_guard lock(slot.Mutex);
  std::shared_ptr<const TExceptionReportHook> previous = std::exchange(slot.Hook, shared);
  return previous ? *previous : TExceptionReportHook{};
}

std::string DescribeException(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace sw
