/*
 * Checks the collected error reasons and how a fatal error presents them. Because a fatal error
 * ends its process, those tests run a child and read its exit code, log and standard error; the
 * others call the functions directly. The reason text and the dialog switch outlast a single call,
 * so the direct tests put both back when done.
 */
#include "app/diagnostics/error_detail.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "app/tests/diagnostics/child_process.h"

namespace {
const std::string kLongReason(2047, 'y');

// The added line break lets the first line match as well. A last line without a line break does
// not count.
bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}
}  // namespace

TEST(ErrorDetailTest, SuppressedFatalErrorLogsTheReasonsAndExitsWithOne) {
  ChildResult child = RunDiagnosticsChild({"fatal", "suppressed"}, {});
  ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
  EXPECT_EQ(WEXITSTATUS(child.status), 1);
  // The log (standard output here) holds both reasons; the 5,000-character one cut to 2,047.
  EXPECT_TRUE(HasLine(child.output, "first reason: the library is missing")) << child.output;
  EXPECT_TRUE(HasLine(child.output, kLongReason));
  // One more "y" must not occur anywhere, which proves the cut at 2,047.
  EXPECT_EQ(child.output.find(kLongReason + "y"), std::string::npos);
  EXPECT_TRUE(HasLine(child.output, "fatal error: The program cannot start."));
  EXPECT_EQ(child.errors, "");  // nothing is shown
}

TEST(ErrorDetailTest, ShownFatalErrorPutsTheSummaryAboveTheReasons) {
  ChildResult child = RunDiagnosticsChild({"fatal", "shown"}, {});
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 1);
  // Each reason is indented by two spaces here, and the log line begins with "error:" instead of
  // "fatal error:".
  EXPECT_EQ(child.errors, "The program cannot start.\n  first reason: the library is missing\n  " + kLongReason + "\n");
  EXPECT_TRUE(HasLine(child.output, "error: The program cannot start."));
}

TEST(ErrorDetailTest, ReasonsCollectOnLinesOfTheirOwnUntilCleared) {
  ClearErrorDetail();
  EXPECT_EQ(GetErrorDetailText(), "");
  AppendErrorDetail("mode %dx%d refused", 800, 600);
  AppendErrorDetail("%s", "Fenster \xC3\xB6" "ffnen fehlgeschlagen");  // UTF-8 stays as it is
  EXPECT_EQ(GetErrorDetailText(), "mode 800x600 refused\r\nFenster \xC3\xB6" "ffnen fehlgeschlagen");
  ClearErrorDetail();
  EXPECT_EQ(GetErrorDetailText(), "");
  AppendErrorDetail("again");
  EXPECT_EQ(GetErrorDetailText(), "again");  // the first entry after clearing has no line break
  ClearErrorDetail();
}

TEST(ErrorDetailTest, SystemErrorTexts) {
  EXPECT_EQ(FormatSystemErrorText(ENOENT), "No such file or directory");
  CoreString unknown = FormatSystemErrorText(99999);
  // An unknown code has no fixed wording, so only the number is required.
  EXPECT_NE(std::string(unknown.CStr()).find("99999"), std::string::npos);
  SetErrorDialogsSuppressed(true);
  EXPECT_TRUE(AreErrorDialogsSuppressed());
  SetErrorDialogsSuppressed(false);
  EXPECT_FALSE(AreErrorDialogsSuppressed());
}
