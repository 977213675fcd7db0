/*
 * Checks the table that gives shader keyword names their numbers, and the keyword sets that use
 * those numbers as bits. Each test gets a newly created table holding just the built-in names, 0
 * to 27, so the literal numbers expected below count on from 28. Parsing a text into a set interns
 * its names through the same table, so it can add entries too.
 */
#include "serialization/shader/keyword_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/reporting/report_once.h"
#include "serialization/tests/test_support.h"

namespace {

class KeywordNames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KeywordNameTable::Create()); }
  void TearDown() override {
    KeywordNameTable::Destroy();
    // The record of messages already reported outlives the table; left in place, it would silence
    // the refusal report when the same name is refused again in this process.
    ClearReportedMessageSet();
  }
};

TEST_F(KeywordNames, CreationNumbersTheBuiltInNamesAndNewNamesFollow) {
  KeywordNameTable* table = KeywordNameTable::Get();
  ASSERT_EQ(table->Count(), kBuiltinKeywordCount);
  std::set<std::string> names;
  for (int32_t number = 0; number < kBuiltinKeywordCount; ++number) {
    const char* name = KeywordNameTable::GetName(number);
    ASSERT_STRNE(name, "");
    EXPECT_EQ(InternName256(name), number);  // a known name keeps its number
    names.insert(name);
  }
  // 28 distinct strings: no two built-in numbers share a name.
  EXPECT_EQ(names.size(), 28u);
  EXPECT_EQ(InternName256("OUR_FIRST_KEYWORD"), 28);
  EXPECT_EQ(InternName256("OUR_FIRST_KEYWORD"), 28);
  EXPECT_EQ(table->Count(), 29);
  // A number not yet given out yields an empty string, not null.
  EXPECT_STREQ(KeywordNameTable::GetName(200), "");
}

TEST_F(KeywordNames, AFullTableRefusesNewNamesWithOneReportPerName) {
  // The suffix equals the number, K28 to K255, which is why K100 must resolve to 100 below.
  for (int32_t i = kBuiltinKeywordCount; i < kMaxKeywordCount; ++i) {
    ASSERT_EQ(InternName256(("K" + std::to_string(i)).c_str()), i);
  }
  ReportRecorder reports;
  // 255 is also K255's valid number, so the result alone doesn't show a refusal; the unchanged
  // count and the report do.
  EXPECT_EQ(InternName256("ONE_TOO_MANY"), 255);
  EXPECT_EQ(KeywordNameTable::Get()->Count(), 256);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.entries[0].text.find("256"), std::string::npos);
  EXPECT_NE(reports.entries[0].text.find("ONE_TOO_MANY"), std::string::npos);
  EXPECT_EQ(InternName256("ONE_TOO_MANY"), 255);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(InternName256("K100"), 100);  // known names still resolve
  // The refused name shares bit 255 with the name that owns it.
  ShaderKeywordSet set;
  ShaderKeywordSet::FromText("ONE_TOO_MANY", set);
  EXPECT_TRUE(set.Has(255));
  EXPECT_EQ(ShaderKeywordSet::CountBits(set), 1);
}

TEST_F(KeywordNames, ThreadsInterningTheSameNewNamesAgreeOnDenseNumbers) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks the names from its own starting point so that they race on every name.
      for (int k = 0; k < kNames; ++k) {
        // Thread 1 starts at name 25, thread 7 at 175; the modulo wraps, so each covers all 200.
        // Each writes only its own row of seen, which needs no lock.
        int i = (k + t * 25) % kNames;
        seen[t][i] = InternName256(("SHARED_" + std::to_string(i)).c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(KeywordNameTable::Get()->Count(), 228);
  std::set<int32_t> numbers;
  for (int i = 0; i < kNames; ++i) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << "name " << i;
    numbers.insert(seen[0][i]);
  }
  // 200 distinct numbers between 28 and 227 leave no gap.
  ASSERT_EQ(numbers.size(), 200u);
  EXPECT_EQ(*numbers.begin(), 28);
  EXPECT_EQ(*numbers.rbegin(), 227);
}

TEST_F(KeywordNames, TextFormsOfSets) {
  ShaderKeywordSet set;
  ShaderKeywordSet::FromText("  b   a  ", set);
  int32_t a = InternName256("a");
  int32_t b = InternName256("b");
  ShaderKeywordSet expected;
  expected.Set(a);
  expected.Set(b);
  EXPECT_EQ(set, expected);
  CoreString text;
  ShaderKeywordSet::ToText(set, text);
  EXPECT_STREQ(text.CStr(), "a b");

  // The set still holds a and b on the first pass, so parsing must replace the old bits.
  for (const char* blank : {"", " "}) {
    ShaderKeywordSet::FromText(blank, set);
    EXPECT_EQ(ShaderKeywordSet::CountBits(set), 0) << '"' << blank << '"';
  }
  ShaderKeywordSet::ToText(set, text);
  EXPECT_STREQ(text.CStr(), "");

  // A text longer than the stack buffer.
  std::string longText(2500, ' ');
  longText += "LONG_ONE";
  ShaderKeywordSet::FromText(longText.c_str(), set);
  EXPECT_EQ(ShaderKeywordSet::CountBits(set), 1);
  EXPECT_TRUE(set.Has(InternName256("LONG_ONE")));

  struct Case {
    std::vector<CoreString> names;
    // A space is added only once the text is non-empty: a leading empty name leaves no trace, a
    // middle one leaves two spaces.
    const char* joined;
  } cases[] = {{{"x", "", "y"}, "x  y"}, {{"", "x"}, "x"}, {{}, ""}};
  for (const Case& c : cases) {
    JoinWithSpaces(c.names, text);
    EXPECT_STREQ(text.CStr(), c.joined);
  }
  // Capitals sort before small letters; ignoring case would put al first.
  SortAndJoinNames({"zeta", "Alpha", "al"}, text);
  EXPECT_STREQ(text.CStr(), "Alpha al zeta");
}

}  // namespace
