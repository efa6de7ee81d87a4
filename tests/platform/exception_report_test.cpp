/*
 * Checks that exception text reaches a replaceable report hook, with standard error as the
 * default, and that exceptions turn into readable messages. The installed hook carries over from
 * one test to the next, so each test that changes it keeps what the setter returned and puts that
 * back.
 */
#include "platform/exception_report.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sw {
namespace {

TEST(ExceptionReportTest, TheDefaultWritesOneLineToStandardError) {
  TExceptionReportHook saved = SetExceptionReportHook(nullptr);
  ::testing::internal::CaptureStderr();
  // The line break must come out as a space, or one report would spread over two lines.
  ShowExceptionReport("Range check error\nsecond line");
  const std::string written = ::testing::internal::GetCapturedStderr();
  SetExceptionReportHook(saved);
  EXPECT_EQ(written, "Application Error: Range check error second line\n");
}

TEST(ExceptionReportTest, AHookReplacesTheDefaultAndGivesBackThePreviousOne) {
  std::vector<std::string> first, second;
  TExceptionReportHook saved =
      SetExceptionReportHook([&](const std::string& d) { first.push_back(d); });
  ShowExceptionReport("one");
  TExceptionReportHook previous =
      SetExceptionReportHook([&](const std::string& d) { second.push_back(d); });
  ShowExceptionReport("two");
  ASSERT_TRUE(previous);
  // The hook handed back is still callable, so "three" lands in the first list.
  previous("three");
  SetExceptionReportHook(saved);
  EXPECT_EQ(first, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(ExceptionReportTest, DescribeExceptionGivesTheMessage) {
  EXPECT_EQ(DescribeException(std::make_exception_ptr(std::out_of_range("Range check error"))),
            "Range check error");
  EXPECT_EQ(DescribeException(std::make_exception_ptr(42)), "Unknown exception");
  EXPECT_EQ(DescribeException(nullptr), "");
}

}  // namespace
}  // namespace sw
