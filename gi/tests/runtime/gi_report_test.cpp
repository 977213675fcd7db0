/*
 * Exercises the report-handler registry: which handlers run, in what order, with what text, and
 * what the reporter gets back. The handlers are instantiations of one template that append their
 * calls to gCalls, which the tests then read, often as a string of letters from Order().
 * Registrations and gCalls both outlast a single test, so the fixture empties the list before each
 * one and unregisters the handlers after it.
 */
#include "gi/runtime/platform/gi_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
  char handler;
  uint32_t severity;
  uint32_t reserved;
  std::string text;
};
std::vector<Call> gCalls;

// A handler is a plain function pointer with no user data, so its letter and result are compiled
// in, giving each letter its own function to register.
template <char kName, bool kResult>
bool Handler(uint32_t severity, uint32_t reserved, const char* text) {
  gCalls.push_back({kName, severity, reserved, text});
  return kResult;
}

constexpr GiReportHandler kA = &Handler<'a', true>;
constexpr GiReportHandler kB = &Handler<'b', true>;
constexpr GiReportHandler kC = &Handler<'c', true>;
constexpr GiReportHandler kD = &Handler<'d', true>;
constexpr GiReportHandler kE = &Handler<'e', true>;
constexpr GiReportHandler kRefuses = &Handler<'r', false>;
// Sees the runtime's warnings.
constexpr GiReportHandler kWarnings = &Handler<'w', true>;

class GiReports : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  void TearDown() override {
    // Handlers a test never registered just return false here. A new handler constant must join
    // this list, or its registration leaks into later tests.
    for (GiReportHandler handler : {kA, kB, kC, kD, kE, kRefuses, kWarnings}) {
      GiUnregisterReportHandler(handler, kGiAllSeverities);
    }
  }
  static std::string Order() {
    std::string order;
    for (const Call& call : gCalls) order += call.handler;
    return order;
  }
};

TEST_F(GiReports, WithoutHandlersAReportIsAccepted) { EXPECT_TRUE(GiReport(kGiSeverityError, "nobody %d", 1)); }

TEST_F(GiReports, HandlersRunNewestFirstAndTheResultIsTheirAnd) {
  ASSERT_TRUE(GiRegisterReportHandler(kRefuses, kGiSeverityError));
  ASSERT_TRUE(GiRegisterReportHandler(kA, kGiSeverityError));
  // kRefuses registered first and so runs last; true from kA and false from kRefuses give false.
  EXPECT_FALSE(GiReport(kGiSeverityError, "value %d of %s", 3, "x"));
  EXPECT_EQ(Order(), "ar");
  EXPECT_EQ(gCalls[0].text, "value 3 of x");
  EXPECT_EQ(gCalls[0].severity, kGiSeverityError);
  EXPECT_EQ(gCalls[0].reserved, 0u);
  gCalls.clear();
  EXPECT_TRUE(GiReport(kGiSeverityInfo, "other severity"));
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(GiReports, ReRegisteringMovesToNewestWithOneWarning) {
  ASSERT_TRUE(GiRegisterReportHandler(kWarnings, kGiSeverityWarning));
  ASSERT_TRUE(GiRegisterReportHandler(kA, kGiSeverityDebug));
  ASSERT_TRUE(GiRegisterReportHandler(kB, kGiSeverityDebug));
  ASSERT_TRUE(GiRegisterReportHandler(kA, kGiSeverityDebug));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].handler, 'w');
  EXPECT_EQ(gCalls[0].severity, kGiSeverityWarning);
  gCalls.clear();
  GiReport(kGiSeverityDebug, "once each");
  // Appending a duplicate would give "aba", and leaving kA in place "ba".
  EXPECT_EQ(Order(), "ab");
}

TEST_F(GiReports, AFifthHandlerIsRefusedAndOtherSeveritiesStillServed) {
  ASSERT_TRUE(GiRegisterReportHandler(kWarnings, kGiSeverityWarning));
  for (GiReportHandler handler : {kA, kB, kC, kD}) ASSERT_TRUE(GiRegisterReportHandler(handler, kGiSeverityInfo));
  // False means at least one severity refused: Info already holds four handlers, yet Fatal still
  // takes kE, as the last report shows.
  EXPECT_FALSE(GiRegisterReportHandler(kE, kGiSeverityInfo | kGiSeverityFatal));
  EXPECT_EQ(Order(), "w");  // one full-list warning
  gCalls.clear();
  GiReport(kGiSeverityInfo, "full");
  EXPECT_EQ(Order(), "dcba");
  gCalls.clear();
  GiReport(kGiSeverityFatal, "served");
  EXPECT_EQ(Order(), "e");
}

TEST_F(GiReports, RemovalFindsOnlyRegisteredHandlers) {
  EXPECT_FALSE(GiUnregisterReportHandler(kA, kGiAllSeverities));
  EXPECT_FALSE(GiRegisterReportHandler(nullptr, kGiAllSeverities));
  for (GiReportHandler handler : {kA, kB, kC}) ASSERT_TRUE(GiRegisterReportHandler(handler, kGiSeverityError));
  EXPECT_TRUE(GiUnregisterReportHandler(kA, kGiSeverityError));
  EXPECT_FALSE(GiUnregisterReportHandler(kA, kGiSeverityError));
  // Removing kA from a, b, c leaves c, b, and walking that from the end calls b before c.
  GiReport(kGiSeverityError, "left");
  // The newest took the removed one's place.
  EXPECT_EQ(Order(), "bc");
}

TEST_F(GiReports, AnUnknownMaskWarnsNamingItAndGoesToTheFirstSeverity) {
  ASSERT_TRUE(GiRegisterReportHandler(kWarnings, kGiSeverityWarning));
  ASSERT_TRUE(GiRegisterReportHandler(kA, kGiSeverityDebug));
  GiReport(0x40, "stray");
  // The warning is delivered before the stray report, which reaches kA through its Debug
  // registration with the severity still 0x40.
  ASSERT_EQ(Order(), "wa");
  EXPECT_NE(gCalls[0].text.find("0x40"), std::string::npos) << gCalls[0].text;
  EXPECT_EQ(gCalls[1].text, "stray");
  EXPECT_EQ(gCalls[1].severity, 0x40u);
}

TEST_F(GiReports, LongTextIsCutAndTerminated) {
  ASSERT_TRUE(GiRegisterReportHandler(kA, kGiSeverityError));
  const std::string longText(20000, 'x');
  GiReport(kGiSeverityError, "%s", longText.c_str());
  ASSERT_EQ(gCalls.size(), 1u);
  // One byte of the buffer goes to the terminator.
  EXPECT_EQ(gCalls[0].text.size(), static_cast<size_t>(kGiReportBufferSize - 1));
}

TEST_F(GiReports, AContextPrefixesItsThreadsReportsWhileItLivesAndNests) {
  ASSERT_TRUE(GiRegisterReportHandler(kA, kGiSeverityError));
  {
    const GiReportContext outer("system 1");
    GiReport(kGiSeverityError, "first %d", 1);
    {
      // The inner context replaces the outer prefix instead of adding to it, and its end brings
      // "system 1" back.
      const GiReportContext inner("its transfer");
      GiReport(kGiSeverityError, "second");
    }
    GiReport(kGiSeverityError, "third");
    // A context as long as the buffer leaves the text cut, still terminated.
    const std::string longContext(20000, 'c');
    // Declared after longContext, so it is destroyed first and the string outlives it.
    const GiReportContext huge(longContext.c_str());
    GiReport(kGiSeverityError, "lost");
  }
  GiReport(kGiSeverityError, "plain");
  ASSERT_EQ(gCalls.size(), 5u);
  EXPECT_EQ(gCalls[0].text, "system 1: first 1");
  EXPECT_EQ(gCalls[1].text, "its transfer: second");
  EXPECT_EQ(gCalls[2].text, "system 1: third");
  EXPECT_EQ(gCalls[3].text, std::string(kGiReportBufferSize - 1, 'c'));
  EXPECT_EQ(gCalls[4].text, "plain");
}

}  // namespace
