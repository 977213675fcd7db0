/*
 * Counts what a listener hears to check that ReportMessageOnce passes each combination of text,
 * flags and object on once until the remembered set is cleared.
 */
#include "foundation/reporting/report_once.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> gReports;
void Listen(const CoreString* message, const CoreString*, int32_t, uint8_t) { gReports.push_back(message->CStr()); }
}  // namespace

TEST(ReportOnceTest, EachKeyOnceUntilCleared) {
  ASSERT_TRUE(AddReportListener(&Listen));
  gReports.clear();
  ReportMessageOnce("texture too large", kReportWarning, 5);
  ReportMessageOnce("texture too large", kReportWarning, 5);
  EXPECT_EQ(gReports.size(), 1u);
  ReportMessageOnce("texture too large", kReportError, 5);  // other flags
  ReportMessageOnce("texture too large", kReportWarning, -7);  // another object
  ReportMessageOnce("texture too small", kReportWarning, 5);
  EXPECT_EQ(gReports.size(), 4u);
  // Repeats the second key with object -7 above, so the count stays at 4.
  ReportMessageOnce("texture too large", kReportWarning, -7);
  EXPECT_EQ(gReports.size(), 4u);

  ClearReportedMessageSet();
  // Clearing forgot this key, so it counts as new.
  ReportMessageOnce("texture too large", kReportWarning, 5);
  EXPECT_EQ(gReports.size(), 5u);
  DestroyReportedMessageSet();
  RemoveReportListener(&Listen);
}
