#include "foundation/containers/callback_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"

namespace {

std::vector<std::string> gCalls;
CallbackList* gList = nullptr;

int32_t ReturnFive() {
  gCalls.push_back("five");
  return 5;
}
int32_t ReturnSeven() {
  gCalls.push_back("seven");
  return 7;
}
int32_t NameFromData(void* userData) {
  gCalls.push_back(static_cast<const char*>(userData));
  return 1;
}
int32_t RemoveItself() {
  gCalls.push_back("remover");
  gList->Remove(RemoveItself);
  return 2;
}
int32_t AddFive() {
  gCalls.push_back("adder");
  gList->Remove(AddFive);
  gList->Add(ReturnFive);
  return 3;
}

std::vector<uint32_t> gReportedFlags;
void RecordReport(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
  gReportedFlags.push_back(flags);
}

class CallbackListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gList = &list_;
  }
  CallbackList list_;
};

// A list at namespace scope is constant-initialised: usable by static constructors.
constinit CallbackList gStaticList;

TEST_F(CallbackListTest, EmptyListIsAllZeros) {
  unsigned char zeros[sizeof(CallbackList)] = {};
  EXPECT_EQ(std::memcmp(&gStaticList, zeros, sizeof gStaticList), 0);
  EXPECT_EQ(list_.count, 0u);
  EXPECT_EQ(list_.entries[63].function, nullptr);
  EXPECT_EQ(list_.InvokeAll(), 0);
}

TEST_F(CallbackListTest, InvokesInOrderInBothFormsAndReturnsTheLastResult) {
  char first[] = "first";
  list_.Add(ReturnFive);
  list_.Add(NameFromData, first);
  list_.Add(ReturnFive);  // the same function twice gives two entries
  list_.Add(ReturnSeven);
  EXPECT_EQ(list_.count, 4u);
  EXPECT_EQ(list_.entries[1].takesUserData, 1);
  EXPECT_EQ(list_.InvokeAll(), 7);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"five", "first", "five", "seven"}));
}

TEST_F(CallbackListTest, RemoveTakesTheFirstMatchAndKeepsTheOrder) {
  char a[] = "a", b[] = "b";
  list_.Add(ReturnFive);
  list_.Add(NameFromData, a);
  list_.Add(ReturnSeven);
  list_.Add(NameFromData, b);
  list_.Remove(NameFromData);  // user data is not compared: the first entry goes
  EXPECT_EQ(list_.count, 3u);
  list_.InvokeAll();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"five", "seven", "b"}));
  EXPECT_EQ(list_.entries[3].function, nullptr);  // the vacated slot is cleared

  list_.Remove(RemoveItself);  // absent: nothing changes
  EXPECT_EQ(list_.count, 3u);
}

TEST_F(CallbackListTest, ChangesDuringTheWalk) {
  // An entry that removes itself moves the later ones down: the next one waits for the next walk,
  // and the walk never reads past the count.
  list_.Add(ReturnFive);
  list_.Add(RemoveItself);
  list_.Add(ReturnSeven);
  list_.Add(NameFromData, const_cast<char*>("last"));
  list_.InvokeAll();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"five", "remover", "last"}));
  EXPECT_EQ(list_.count, 3u);
  gCalls.clear();
  list_.InvokeAll();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"five", "seven", "last"}));

  // An entry added during the walk is called in the same walk.
  CallbackList other;
  gList = &other;
  gCalls.clear();
  other.Add(AddFive);
  other.Add(ReturnSeven);
  EXPECT_EQ(other.InvokeAll(), 5);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"adder", "five"}));
  // (seven moved down into the adder's slot and waits for the next walk)
}

TEST_F(CallbackListTest, SixtyFifthEntryIsRefusedWithAReport) {
  struct Guarded {
    CallbackList list;
    uint64_t guard;
  };
  Guarded guarded{};
  guarded.guard = 0x5A5A5A5A5A5A5A5Aull;
  for (uint32_t i = 0; i < CallbackList::kMaxEntries; ++i) ASSERT_TRUE(guarded.list.Add(ReturnFive));

  gReportedFlags.clear();
  SetReportHandler(RecordReport);
  SetLogFilterHook([](int, const char*, va_list) { return false; });
  EXPECT_FALSE(guarded.list.Add(ReturnSeven));
  EXPECT_FALSE(guarded.list.Add(nullptr, nullptr, nullptr));
  SetReportHandler(nullptr);
  SetLogFilterHook(nullptr);

  EXPECT_EQ(guarded.list.count, 64u);
  EXPECT_EQ(guarded.guard, 0x5A5A5A5A5A5A5A5Aull);
  EXPECT_EQ(gReportedFlags, (std::vector<uint32_t>{kReportDataError, kReportDataError}));
  for (const CallbackEntry& entry : guarded.list.entries) {
    EXPECT_EQ(entry.function, ToCallbackFunction(ReturnFive));
  }
}

TEST_F(CallbackListTest, InvokeAllWithPassesArgumentsAfterTheUserData) {
  static int sum;
  sum = 0;
  list_.Add(ToCallbackFunction(+[](int a, int b) { sum += a * b; }), nullptr, nullptr);
  list_.Add(nullptr, ToCallbackFunction(+[](void* data, int a, int b) { sum += *static_cast<int*>(data) + a + b; }),
            &sum);
  list_.InvokeAllWith<void, int, int>(3, 4);
  EXPECT_EQ(sum, 12 + 12 + 3 + 4);
}

}  // namespace
