// The timed call scheduler on a clock of the test's own: the order of due calls, targets that are
// gone, calls scheduled or cancelled during a pass, repeats, the frame limit and teardown.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tests/updates/lifecycle_test_support.h"
#include "objects/updates/timed_call_scheduler.h"

namespace {

// Time stands still unless a test writes these fields, and the three times and the frame count
// move independently of each other.
class TestClock : public TimedCallClock {
 public:
  double GetCurrentTime() override { return now; }
  double GetFixedStepTime() override { return fixedStep; }
  double GetFrameTime() override { return frame; }
  int32_t GetFrameCount() override { return frameCount; }
  double now = 0;
  double fixedStep = 0;
  double frame = 0;
  int32_t frameCount = 0;
};

// A call's user data: its label, what the callback answers and what it does besides.
struct Call {
  explicit Call(std::string text, uint32_t answer = 0, std::function<void()> then = {})
      : label(std::move(text)), result(answer), action(std::move(then)) {}
  std::string label;
  uint32_t result;
  std::function<void()> action;
};
std::vector<std::string> gRan;
std::vector<std::string> gFreed;

// The label is logged before the action runs, so a call that triggers others appears ahead of them
// in gRan.
uint32_t RunCall(Object*, void* userData) {
  Call* call = static_cast<Call*>(userData);
  gRan.push_back(call->label);
  if (call->action) call->action();
  return call->result;
}
// Records the release and deletes nothing: the Calls are local variables of the tests.
void Free(void* userData) { gFreed.push_back(static_cast<Call*>(userData)->label); }

constexpr uint32_t kFrame = kTimedCallFramePhase;

class TimedCallTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    gRan.clear();
    gFreed.clear();
    // Due times are computed from this clock, so it has to be in place before anything is
    // scheduled.
    SetTimedCallClock(&clock_);
    scheduler_ = static_cast<TimedCallScheduler*>(
        CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    ASSERT_NE(scheduler_, nullptr);
    SetGlobalSlot(kSlotTimedCallScheduler, scheduler_);
    target_ = NewNode("target");
  }
  void TearDown() override {
    // The teardown test cleans up and destroys the scheduler itself. The cleanup makes
    // GetTimedCallScheduler return null, which prevents a second destruction here.
    if (GetTimedCallScheduler() != nullptr) {
      scheduler_->CleanupBeforeDestroy();
      DestroyObjectNow(scheduler_);
    }
    // clock_ dies with the fixture, so the global pointer must not outlive it.
    SetTimedCallClock(nullptr);
    LifecycleTest::TearDown();
  }
  // The scheduler holds a plain pointer to call. A test must leave nothing pending when its Calls
  // go out of scope, because the cleanup in TearDown passes pending user data to Free, which reads
  // the label. A target of 0 selects target_, and a failed assertion leaves only this helper, not
  // the test.
  void Schedule(Call& call, float delay, uint32_t flags = kFrame, float interval = 0, GlobalObjectId target = 0) {
    ASSERT_NE(ScheduleTimedCall(&RunCall, target != 0 ? target : target_->GetObjectId(), delay, &call, interval, &Free,
                                flags),
              nullptr);
  }

  TestClock clock_;
  TimedCallScheduler* scheduler_ = nullptr;
  Entity* target_ = nullptr;
};

TEST_F(TimedCallTest, DueCallsRunByTimeAndEqualTimesInSchedulingOrder) {
  Call late{"late"}, first{"first"}, second{"second"}, third{"third"};
  // Scheduled first but due last: at time 3 the three calls due at 1 must run before this one, due
  // at 2.
  Schedule(late, 2.0f);
  Schedule(first, 1.0f);
  Schedule(second, 1.0f);
  Schedule(third, 1.0f);
  clock_.now = 0.5;
  scheduler_->Tick(kFrame);
  EXPECT_TRUE(gRan.empty());
  clock_.now = 3.0;
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan, (std::vector<std::string>{"first", "second", "third", "late"}));
  EXPECT_EQ(scheduler_->GetCallCount(), 0u);
}

TEST_F(TimedCallTest, CallOfDestroyedTargetIsDroppedWithItsFreeFunction) {
  // It would answer 1, but the callback never runs, so the release seen below can come only from
  // dropping the call.
  Call call{"gone", 1};
  Schedule(call, 0.0f);
  DestroyObject(target_, true);
  scheduler_->Tick(kFrame);
  EXPECT_TRUE(gRan.empty());
  EXPECT_EQ(gFreed, (std::vector<std::string>{"gone"}));
  EXPECT_EQ(scheduler_->GetCallCount(), 0u);
}

TEST_F(TimedCallTest, OneShotFreesOnlyWhenCallbackAnswersOne) {
  Call keep{"keep", 0}, release{"release", 1};
  Schedule(keep, 0.0f);
  Schedule(release, 0.0f);
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan, (std::vector<std::string>{"keep", "release"}));
  // The answer 0 means the scheduler must leave the user data alone, even though the call itself
  // is finished.
  EXPECT_EQ(gFreed, (std::vector<std::string>{"release"}));
}

TEST_F(TimedCallTest, PhasesAndPassesDecideWhatRuns) {
  Call fixed{"fixed"}, inner{"inner"};
  // With no delay inner is due as soon as it is scheduled, so only the rule about passes can hold
  // it back.
  Call outer{"outer", 0, [&] { Schedule(inner, 0.0f); }};
  Schedule(fixed, 0.0f, kTimedCallFixedPhase);
  Schedule(outer, 0.0f);
  scheduler_->Tick(kFrame);
  // The fixed-step call waits for its phase; the call scheduled during the pass for the next pass.
  EXPECT_EQ(gRan, (std::vector<std::string>{"outer"}));
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan, (std::vector<std::string>{"outer", "inner"}));
  scheduler_->Tick(kTimedCallFixedPhase);
  EXPECT_EQ(gRan, (std::vector<std::string>{"outer", "inner", "fixed"}));
}

TEST_F(TimedCallTest, TimeBaseFollowsTheFlags) {
  clock_.now = 10;
  clock_.fixedStep = 4;
  clock_.frame = 6;
  Call both{"both"}, fixed{"fixed"}, frame{"frame"}, start{"start"};
  const uint32_t all = kTimedCallFixedPhase | kTimedCallFramePhase | kTimedCallFrameStartPhase;
  Schedule(both, 1.0f, kTimedCallFixedPhase | kTimedCallFramePhase);  // due 5: the smaller clock
  Schedule(fixed, 1.5f, kTimedCallFixedPhase);                        // due 5.5
  Schedule(frame, 0.0f, kTimedCallFramePhase);                        // due 6
  Schedule(start, -3.5f, kTimedCallFrameStartPhase);                  // due 6.5: the current time
  // Due times were fixed at scheduling, so setting the clock back from 10 to 5.9 does not shift
  // them. Ticking with all phases leaves the time as the only filter: 5 and 5.5 are due, 6 and 6.5
  // are not.
  clock_.now = 5.9;
  scheduler_->Tick(all);
  EXPECT_EQ(gRan, (std::vector<std::string>{"both", "fixed"}));
  clock_.now = 6.5;
  scheduler_->Tick(all);
  EXPECT_EQ(gRan, (std::vector<std::string>{"both", "fixed", "frame", "start"}));
}

TEST_F(TimedCallTest, CancellingTheNextCallFromACallbackKeepsThePassGoing) {
  Call second{"second"}, third{"third"};
  // All three calls share target and function. The predicate compares each call's user data with
  // the filter &second, so just that one is cancelled, while the pass is still inside first.
  Call first{"first", 0, [&] { scheduler_->Cancel(target_->GetObjectId(), &RunCall, [](void* data, void* filter) {
                               return data == filter;
                             }, &second); }};
  Schedule(first, 0.0f);
  Schedule(second, 0.0f);
  Schedule(third, 0.0f);
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan, (std::vector<std::string>{"first", "third"}));
  // A cancelled call still goes through its free function although its callback never ran.
  EXPECT_EQ(gFreed, (std::vector<std::string>{"second"}));
}

TEST_F(TimedCallTest, RepeatingCallRunsEveryIntervalUntilCancelled) {
  Call tick{"tick"};
  // Due at 0 + 1 = 1 and then at 2 and 3. Once the clock reads 3, two runs are outstanding and
  // each of the two following passes performs one.
  Schedule(tick, 1.0f, kFrame, 1.0f);
  clock_.now = 1.0;
  scheduler_->Tick(kFrame);
  // Two intervals are due at once: the copy lands behind the pass's resume position (the schedule's
  // end), so the pass does not meet it again; the next pass does.
  clock_.now = 3.0;
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan.size(), 2u);
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan.size(), 3u);
  // Every repetition uses the same user data, so it must stay valid until the call is cancelled.
  EXPECT_TRUE(gFreed.empty());
  // With a null predicate the user data is not compared, so target and function are enough for a
  // match.
  EXPECT_TRUE(scheduler_->IsScheduled(target_->GetObjectId(), &RunCall, nullptr, nullptr));
  scheduler_->CancelMatching(target_->GetObjectId(), &RunCall, nullptr);
  EXPECT_FALSE(scheduler_->IsScheduled(target_->GetObjectId(), &RunCall, nullptr, nullptr));
  EXPECT_EQ(gFreed, (std::vector<std::string>{"tick"}));
}

TEST_F(TimedCallTest, NotThisFrameWaitsForTheNextFrame) {
  Call call{"call"};
  clock_.frameCount = 7;
  Schedule(call, 0.0f, kFrame | kTimedCallNotThisFrame);
  scheduler_->Tick(kFrame);
  // The second pass in frame 7 shows that the frame count holds the call back, not the number of
  // passes. The call is due by time from the start.
  scheduler_->Tick(kFrame);
  EXPECT_TRUE(gRan.empty());
  clock_.frameCount = 8;
  scheduler_->Tick(kFrame);
  EXPECT_EQ(gRan, (std::vector<std::string>{"call"}));
}

TEST_F(TimedCallTest, ScheduledDestructionRunsAtTheNextFramePass) {
  // The id is read up front because target_ must not be dereferenced once the object is destroyed.
  const GlobalObjectId id = target_->GetObjectId();
  ASSERT_NE(ScheduleDestroyObject(target_, 0.0f), nullptr);
  // Even a delay of zero does not destroy at once; the object stays registered until a pass runs.
  EXPECT_NE(FindRegisteredObjectById(id), nullptr);
  scheduler_->Tick(kFrame);
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
}

TEST_F(TimedCallTest, TeardownRunsMarkedCallsOfLiveTargetsAndFreesEveryCall) {
  Entity* gone = NewNode("gone");
  Call marked{"marked"}, plain{"plain"}, orphan{"orphan"};
  // The clock stays at 0, so none of the three calls is due when the cleanup begins.
  Schedule(marked, 5.0f, kFrame | kTimedCallRunAtTeardown);
  Schedule(plain, 1.0f);
  Schedule(orphan, 2.0f, kFrame | kTimedCallRunAtTeardown, 0, gone->GetObjectId());
  DestroyObject(gone, true);
  scheduler_->CleanupBeforeDestroy();
  // orphan carries the same mark, but its target is gone, so it may only be freed.
  EXPECT_EQ(gRan, (std::vector<std::string>{"marked"}));
  // The order follows the due times 1, 2 and 5. All three would answer 0, so at teardown the
  // release does not depend on a callback's answer.
  EXPECT_EQ(gFreed, (std::vector<std::string>{"plain", "orphan", "marked"}));
  EXPECT_EQ(scheduler_->GetCallCount(), 0u);
  EXPECT_EQ(GetTimedCallScheduler(), nullptr);
  // TearDown skips the scheduler once the cleanup has run, so the test has to destroy it.
  DestroyObjectNow(scheduler_);
}

}  // namespace
