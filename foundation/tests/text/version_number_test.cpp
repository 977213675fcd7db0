/*
 * Checks how version texts are parsed into five numbers and how these are ordered. Parsing always
 * yields a value; a bad character is made known through a report, which ReportCapture counts and
 * keeps.
 */
#include "foundation/text/version_number.h"

#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"

namespace {

// A plain copy of the five fields, so that one EXPECT_EQ compares them together and prints them
// through the operators below.
struct Fields {
  int32_t major, minor, patch, releaseKind, build;
};
Fields Of(const VersionNumber& v) { return {v.major, v.minor, v.patch, v.releaseKind, v.build}; }
bool operator==(const Fields& a, const Fields& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.releaseKind == b.releaseKind &&
         a.build == b.build;
}
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "(" << f.major << "," << f.minor << "," << f.patch << "," << f.releaseKind << "," << f.build << ")";
}

TEST(VersionNumberTest, ParsesFieldsAndReportsTheFirstBadCharacter) {
  struct Case {
    const char* text;
    Fields fields;
    const char* reported;  // the character named by the report, null when none
  } cases[] = {
      {"3.4.2p2", {3, 4, 2, 3, 2}, nullptr},
      {"4021.1.0f3", {4021, 1, 0, 2, 3}, nullptr},
      {"3.4.0x", {3, 4, 0, 4, 0}, nullptr},
      {"3.4.0x7", {3, 4, 0, 4, 0}, nullptr},  // no build number after x
      {"1.2", {1, 2, 0, 2, 0}, nullptr},
      {"", {0, 0, 0, 2, 0}, nullptr},
      {"5.6.7a1 trailing", {5, 6, 7, 0, 1}, nullptr},
      {"1.2b", {1, 2, 0, 0, 0}, "'b'"},
      {"3.4.2q1", {3, 4, 2, 0, 0}, "'q'"},
      {"v1.2", {0, 0, 0, 0, 0}, "'v'"},
      {"1.\xFF", {1, 0, 0, 0, 0}, "0xFF"},
  };
  for (const Case& c : cases) {
    ReportCapture reports;
    EXPECT_EQ(Of(ParseVersionNumber(c.text)), c.fields) << c.text;
    if (c.reported == nullptr) {
      EXPECT_EQ(reports.Count(), 0u) << c.text;
    } else {
      // Fatal on purpose, since Last() needs a report to return.
      ASSERT_EQ(reports.Count(), 1u) << c.text;
      EXPECT_NE(reports.Last().find(c.reported), std::string::npos) << reports.Last();
    }
  }
}

TEST(VersionNumberTest, OrderFollowsTheFieldsAndLettersIgnoreCase) {
  EXPECT_EQ(ParseVersionNumber("3.4.2F1"), ParseVersionNumber("3.4.2f1"));
  // Fields are compared from left to right, so "3.4.2p9" is older than "3.4.3a1". "1.2" equals
  // "1.2.0f1" up to the build number, where 0 is below 1.
  struct Case {
    const char* older;
    const char* newer;
  } cases[] = {{"3.4.2f1", "3.4.2p1"}, {"3.4.2b9", "3.4.2f1"}, {"3.4.2a5", "3.4.2b1"}, {"3.4.2p9", "3.4.3a1"},
               {"3.9.9", "4.0.0a1"},   {"1.2", "1.2.0f1"},     {"2.0.0p3", "2.0.0x"}};
  for (const Case& c : cases) {
    VersionNumber older = ParseVersionNumber(c.older);
    VersionNumber newer = ParseVersionNumber(c.newer);
    EXPECT_TRUE(VersionNumber::IsLess(older, newer)) << c.older << " < " << c.newer;
    EXPECT_FALSE(VersionNumber::IsLess(newer, older)) << c.newer << " < " << c.older;
  }
  VersionNumber same = ParseVersionNumber("3.4.2f1");
  EXPECT_FALSE(VersionNumber::IsLess(same, same));
}

}  // namespace
