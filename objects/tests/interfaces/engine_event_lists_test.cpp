/*
 * Exercises the process-wide table of callback lists: subscribing before main, adding while a list
 * is being walked, the entry limit, user data, removal, and the camera and report lists. The table
 * outlives each test, so the fixture copies it in SetUp and writes the copy back in TearDown, even
 * after a test has cleared it. Recording callbacks append to gCalls, which shows who ran and in
 * what order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/callback_list_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/tests/test_classes.h"

namespace {

std::vector<std::string> gCalls;

int32_t SubscribedBeforeMain() { return 0; }

// A static initialiser that subscribes, as module class registration does: the table must already be
// usable, and nothing may clear it afterwards.
const bool kSubscribedBeforeMain = GetEngineEventList(kEventListGraphicsReady).Add(&SubscribedBeforeMain);

// Every test starts from the table as the program left it and gives it back unchanged.
class EngineEventListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<CallbackListTable>(GetCallbackListTable());
    gCalls.clear();
  }
  void TearDown() override { GetCallbackListTable() = *saved_; }
  std::unique_ptr<CallbackListTable> saved_;
};

TEST_F(EngineEventListsTest, StaticInitialisersMaySubscribe) {
  EXPECT_TRUE(kSubscribedBeforeMain);
  EXPECT_TRUE(ContainsCallback(GetEngineEventList(kEventListGraphicsReady), &SubscribedBeforeMain));
  // Clearing is explicit only.
  GetCallbackListTable().Construct();
  // Construct also drops the entry made before main; TearDown brings it back.
  for (const CallbackList& list : GetCallbackListTable().lists) EXPECT_EQ(list.count, 0u);
}

int32_t Late() {
  gCalls.push_back("late");
  return 2;
}
int32_t Early() {
  gCalls.push_back("early");
  GetEngineEventList(kEventListQuitRequested).Add(&Late);
  return 1;
}

TEST_F(EngineEventListsTest, ACallbackAddedDuringTheWalkIsCalledInTheSameWalk) {
  CallbackList& list = GetEngineEventList(kEventListQuitRequested);
  ASSERT_TRUE(list.Add(&Early));
  // Early adds Late behind itself during the walk, and the walk goes on to it. The result 2 is
  // Late's return value, not the sum 1 + 2.
  EXPECT_EQ(list.InvokeAll(), 2);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"early", "late"}));
}

int32_t Nothing() { return 0; }

TEST_F(EngineEventListsTest, TheSixtyFifthAddIsRefusedWithAnError) {
  CallbackList& list = GetEngineEventList(kEventListRunFrame);
  // The same function may be added repeatedly, so 64 equal entries fill the list.
  for (uint32_t i = 0; i < CallbackList::kMaxEntries; ++i) ASSERT_TRUE(list.Add(&Nothing));
  // Starts after the list is full, so it sees just the report of the refused add.
  ReportCapture capture;
  EXPECT_FALSE(list.Add(&Nothing));
  EXPECT_EQ(list.count, 64u);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportDataError);
}

void Recorder(void* userData, int32_t a, const char* b, int32_t c, int32_t d) {
  gCalls.push_back(std::string(static_cast<const char*>(userData)) + " " + std::to_string(a) + b + std::to_string(c) +
                   std::to_string(d));
}
void PlainRecorder(int32_t a, const char* b, int32_t c, int32_t d) {
  gCalls.push_back("plain " + std::to_string(a) + b + std::to_string(c) + std::to_string(d));
}

TEST_F(EngineEventListsTest, FiringPassesUserDataFirstAndRemoveTakesTheFirstMatch) {
  CallbackList& list = *GetCameraEventList(3);
  char first[] = "first";
  char second[] = "second";
  // A callback that takes user data goes in the second argument, with its data in the third; one
  // without goes in the first.
  list.Add(nullptr, ToCallbackFunction(&Recorder), first);
  list.Add(ToCallbackFunction(&PlainRecorder), nullptr, nullptr);
  list.Add(nullptr, ToCallbackFunction(&Recorder), second);
  InvokeAllWith4(list, 1, "x", 2, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"first 1x23", "plain 1x23", "second 1x23"}));

  // Recorder is in the list twice: only its first entry goes.
  list.Remove(&Recorder);
  // Remove was given no user data: it matched on the function and took the entry added with
  // "first".
  gCalls.clear();
  InvokeAllWith4(list, 4, "y", 5, 6);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"plain 4y56", "second 4y56"}));
}

TEST_F(EngineEventListsTest, CameraEventsFireOnlyTheListsThatHaveSubscribers) {
  GetCallbackListTable().Construct();
  EXPECT_EQ(GetCameraEventSubscriberMask(), 0u);
  EXPECT_EQ(GetCameraEventList(-1), nullptr);
  EXPECT_EQ(GetCameraEventList(10), nullptr);
  // Camera event n is list 36 + n, so events 0 to 9 are lists 36 to 45, and the numbers just
  // outside give null.
  EXPECT_EQ(GetCameraEventList(0), &GetEngineEventList(36));
  EXPECT_EQ(GetCameraEventList(9), &GetEngineEventList(45));

  GetCameraEventList(5)->Add(ToCallbackFunction(&PlainRecorder), nullptr, nullptr);
  GetCameraEventList(9)->Add(ToCallbackFunction(&PlainRecorder), nullptr, nullptr);
  // Bits are numbered by camera event, not by list.
  EXPECT_EQ(GetCameraEventSubscriberMask(), (1u << 5) | (1u << 9));
}

TEST_F(EngineEventListsTest, SubscribingOnceAddsOneEntry) {
  CallbackList& list = GetEngineEventList(kEventListCameraCullingLights);
  EXPECT_TRUE(AddCallbackOnce(list, &Nothing));
  // True means subscribed, also when the entry was there already and nothing is added.
  EXPECT_TRUE(AddCallbackOnce(list, &Nothing));
  EXPECT_EQ(list.count, 1u);
}

TEST_F(EngineEventListsTest, TheReportListenersAreListFortySix) {
  // Both accessors must reach the same list object, or listeners added through one would be missed
  // by the other.
  EXPECT_EQ(&GetReportCallbackList(), &GetCallbackListTable().lists[46]);
  EXPECT_EQ(&GetEngineEventList(kEventListReport), &GetReportCallbackList());
  EXPECT_EQ(&GetBackgroundWorkerWakeCallbackList(), &GetEngineEventList(kEventListBackgroundWorkerWake));
}

}  // namespace
