/*
 * Runs the frame pipeline with a recorder in every slot and compares the recorded sequence with
 * the expected order, then checks frame pacing against a simulated time. Hooks, the fixed-step
 * query, the world flag and the message service are global state, so tests put back what they
 * replace. Recorders append to one shared list, which is cleared before a frame is compared with a
 * fresh expectation.
 */
#include "app/frame/frame_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "app/content/streamed_archive_load.h"
#include "app/frame_clock.h"
#include "app/tests/test_frame_clock.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/message_service_interface.h"

namespace {

std::vector<int> gCalls;
int gFixedStepsLeft = 0;

// A hook takes no arguments and cannot be told its slot, so each slot gets its own instance with
// the number built in.
template <int Slot>
void Record() {
  gCalls.push_back(Slot);
}

// The sequence 0, 1, 2 and so on expands to one recorder for each slot, so the array index equals
// the number recorded.
template <int... Slots>
constexpr std::array<FrameHook, sizeof...(Slots)> MakeRecorders(std::integer_sequence<int, Slots...>) {
  return {&Record<Slots>...};
}
const auto kRecorders = MakeRecorders(std::make_integer_sequence<int, kFrameHookSlotCount>());

// The pipeline asks before each fixed step and stops at the first no. Starting from 2, the answers
// are yes, yes, no.
bool TwoFixedSteps() {
  if (gFixedStepsLeft == 0) return false;
  --gFixedStepsLeft;
  return true;
}

// Every slot records itself; the frame clock is replaced by a query that answers yes twice.
class FramePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFrameHooks();
    for (int slot = 0; slot < kFrameHookSlotCount; ++slot) SetFrameHook(slot, kRecorders[slot]);
    SetFixedStepQuery(&TwoFixedSteps);
    gFixedStepsLeft = 2;
    gCalls.clear();
  }
  void TearDown() override {
    ClearFrameHooks();
    SetFixedStepQuery(nullptr);
  }
};

// The order is not simply numeric: 3 runs before 2, 67 and 68 run before 64, and 99 stands where
// 87 would be. Slots 32 to 42 repeat as a block for each fixed step. That makes 88 calls plus 11
// for each step, or 110 for two.
std::vector<int> ExpectedFrame(int fixedSteps) {
  std::vector<int> order = {0, 1, 3, 2};
  for (int slot = 4; slot <= 31; ++slot) order.push_back(slot);
  for (int step = 0; step < fixedSteps; ++step) {
    for (int slot = 32; slot <= 42; ++slot) order.push_back(slot);
  }
  for (int slot = 43; slot <= 63; ++slot) order.push_back(slot);
  for (int slot : {67, 68, 64, 65, 66}) order.push_back(slot);
  for (int slot = 69; slot <= 86; ++slot) order.push_back(slot);
  order.push_back(99);
  for (int slot = 88; slot <= 98; ++slot) order.push_back(slot);
  return order;
}

TEST_F(FramePipelineTest, OneFrameCallsEverySlotInTheFixedOrder) {
  RunFramePipeline();
  EXPECT_EQ(gCalls, ExpectedFrame(2));

  // A frame shorter than the fixed delta runs the fixed-step group zero times.
  gCalls.clear();
  // The previous frame used up both yes answers, so the query now says no at once.
  RunFramePipeline();
  EXPECT_EQ(gCalls, ExpectedFrame(0));
}

// A program that does not run the world: the frame's world-only work is skipped, the rest runs.
TEST_F(FramePipelineTest, WithoutTheWorldRunningTheFrameSaysSoAndTheWorldOnlyWorkIsSkipped) {
  RunFramePipeline();
  EXPECT_TRUE(IsWorldRunningThisFrame());
  SetGlobalModeFlag(false);
  gCalls.clear();
  // The first frame spent the steps; without a refill the comparison with two fixed steps would
  // fail.
  gFixedStepsLeft = 2;
  RunFramePipeline();
  // The flag is restored before the checks, yet the next line still expects false: the answer
  // belongs to the frame that ran, not to the flag's present value.
  SetGlobalModeFlag(true);
  EXPECT_FALSE(IsWorldRunningThisFrame());
  EXPECT_EQ(gCalls, ExpectedFrame(2)) << "the slots themselves still run; world-only work checks the flag";
  RunFramePipeline();
  EXPECT_TRUE(IsWorldRunningThisFrame());
}

void ClearSlot50() {
  // Records its own slot number as the replaced recorder would, so only slot 50 differs from the
  // usual order.
  gCalls.push_back(5);
  SetFrameHook(50, nullptr);
}
void SetSlot51() {
  gCalls.push_back(6);
  // 1051 is no slot number in the expected order, so it shows that the new entry ran and not the
  // old one.
  SetFrameHook(51, &Record<1051>);
}

TEST_F(FramePipelineTest, EntriesAreReadAtTheMomentOfTheirCall) {
  SetFrameHook(5, &ClearSlot50);
  SetFrameHook(6, &SetSlot51);
  RunFramePipeline();
  std::vector<int> expected;
  for (int slot : ExpectedFrame(2)) {
    if (slot == 50) continue;
    expected.push_back(slot == 51 ? 1051 : slot);
  }
  EXPECT_EQ(gCalls, expected);
}

void ReenterPipeline() {
  gCalls.push_back(10);
  // The outer frame is still in progress here. Were this call carried out, its slots would appear
  // in the middle of the recorded order.
  RunFramePipeline();
}

TEST_F(FramePipelineTest, ANestedFrameIsReportedAndRunsNothing) {
  SetFrameHook(10, &ReenterPipeline);
  ReportCapture reports;
  RunFramePipeline();
  EXPECT_EQ(gCalls, ExpectedFrame(2));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("another frame runs"), std::string::npos);
  // The refused call left the running frame untouched: the next frame runs normally.
  gCalls.clear();
  RunFramePipeline();
  // The fixed steps are spent, so this frame makes 88 calls. Slot 10 still tries to nest, and that
  // adds nothing to the list.
  EXPECT_EQ(gCalls.size(), ExpectedFrame(0).size());
}

TEST(FrameHooks, PacingRateFallsBackToTheDefaultAndIsCapped) {
  const struct {
    int32_t asked;
    float paced;
  } cases[] = {{-1, 60.0f}, {0, 60.0f}, {30, 30.0f}, {1000, 1000.0f}, {5000, 1000.0f}};
  for (const auto& c : cases) {
    SetTargetFrameRate(c.asked);
    EXPECT_EQ(GetFramePacingRate(), c.paced) << c.asked;
  }
  // The rate is global, so it goes back to the value that selects the default of 60.
  SetTargetFrameRate(-1);
}

TEST(FrameHooks, ShellEntriesLeaveModuleSlotsEmpty) {
  ClearFrameHooks();
  InstallFrameHooks();
  EXPECT_NE(GetFrameHook(0), nullptr);
  EXPECT_NE(GetFrameHook(97), nullptr);
  EXPECT_EQ(GetFrameHook(17), &PruneFinishedStreamedArchiveLoads);  // finished archive downloads
  EXPECT_EQ(GetFrameHook(kSlotGlobalIllumination), nullptr);
  EXPECT_EQ(GetFrameHook(kSlotVrEndOfFrame), nullptr);
  ClearFrameHooks();
}

// A cluster service whose two pacing queries answer as told.
class PacingQueries final : public MessageServiceInterface {
 public:
  PacingQueries(bool master, bool idle) : master_(master), idle_(idle) {}
  void StartFromCommandLine() override {}
  void Step() override {}
  bool IsMaster() override { return master_; }
  bool IsEndpointIdle() override { return idle_; }
  void Shutdown() override {}
  int32_t GetNodeId() override { return 0; }
  void SetNodeId(int32_t) override {}

 private:
  bool master_, idle_;
};

// Simulated time: sleeping only moves the clock forward and adds to the total slept, so nothing
// really waits. The time source's functions capture nothing and reach both values as globals.
double gPacingNow = 10.0;
double gPacingSlept = 0.0;
const FrameClockTimeSource kPacingTime = {[] { return gPacingNow; }, [](double seconds) {
                                            gPacingSlept += seconds;
                                            gPacingNow += seconds;
                                          }};

TEST(FrameHooks, ASynchronisedClusterSlaveIsNotPacedAndItsClockStillAdvances) {
  FrameClock clock(kMemoryTagDefault, 0);
  StartShellFramesOnClock(clock, &kPacingTime);
  const struct {
    bool service, master, idle, paced;
  } cases[] = {{false, false, false, true},  // no cluster service
               {true, true, false, true},    // the master paces itself
               {true, false, true, true},    // a slave that stopped following
               {true, false, false, false}};  // a slave following the master
  for (const auto& c : cases) {
    PacingQueries queries(c.master, c.idle);
    // The service lives for one pass of the loop, so its pointer is replaced in the next pass and
    // cleared after the last.
    SetMessageServiceInterface(c.service ? &queries : nullptr);
    const int32_t frames = clock.frameCount;
    gPacingSlept = 0.0;
    // A millisecond after the first frame, the second must wait for its interval when paced.
    GetFrameHook(0)();
    // At the default rate of 60 a frame lasts about 16.7 ms, so a paced second frame has about
    // 15.7 ms left to sleep.
    gPacingNow += 0.001;
    GetFrameHook(0)();
    EXPECT_EQ(gPacingSlept > 0.0, c.paced) << c.service << c.master << c.idle;
    // Both calls count as frames whether or not they were paced.
    EXPECT_EQ(clock.frameCount, frames + 2);
  }
  SetMessageServiceInterface(nullptr);
  // The clock is local to this test, so the shell frames must let go of it before it is destroyed.
  StopShellFramesOnClock();
}

}  // namespace
