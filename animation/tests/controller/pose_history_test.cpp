// The pose history's ring of snapshots: a bounded ring overwrites its oldest slot, an unbounded one
// appends, seeking picks the snapshot in force, and recording before a capture is refused.
#include <gtest/gtest.h>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/controller_memory.h"
#include "animation/controller/controller_memory_flattening.h"
#include "animation/controller/pose_history.h"
#include "foundation/tests/report_capture.h"

namespace {

// The x position carries the number of the record, so a snapshot found later tells which call to
// Record made it.
RootStateRecord MarkedRoot(float x) {
  RootStateRecord record{};
  record.previousRoot.position = Vector4f{x, 0, 0, 0};
  record.firstFrame = 1;
  return record;
}

TEST(PoseHistory, ThreeSlotsAfterFiveRecordsHoldTheLastThreeAndSeekPicksTheSnapshotInForce) {
  PoseHistory history(kMemoryTagDefault);
  ASSERT_TRUE(history.Start(3));
  for (int i = 1; i <= 5; ++i) {
    const RootStateRecord root = MarkedRoot(static_cast<float>(i));
    // No controller memory is recorded here, which is why Seek must hand back a null memory below.
    history.Record(1.0f, &root, nullptr);
  }
  EXPECT_EQ(history.GetSnapshotCount(), 3u);
  // Slot order: records 4, 5, 3; the oldest in slot 2, the newest in slot 1.
  const float slotRecords[] = {4.0f, 5.0f, 3.0f};
  for (size_t slot = 0; slot < 3; ++slot) {
    EXPECT_FLOAT_EQ(history.GetSlot(slot).rootState->previousRoot.position.x, slotRecords[slot]) << slot;
  }
  // Records 1 to 3 fill slots 0 to 2, then 4 and 5 overwrite slots 0 and 1, so the first index is
  // greater than the last and readers have to wrap round.
  EXPECT_EQ(history.GetFirstIndex(), 2);
  EXPECT_EQ(history.GetLastIndex(), 1);
  // Records 1..5 at times 0..4: the ring keeps records 3, 4, 5 (times 2, 3, 4).
  EXPECT_FLOAT_EQ(history.GetStartTime(), 2.0f);
  EXPECT_FLOAT_EQ(history.GetStopTime(), 4.0f);
  EXPECT_FLOAT_EQ(history.GetCurrentTime(), 4.0f);

  struct Case {
    float time;
    float found;
    float rootX;  // the record whose root the snapshot holds
  } cases[] = {{-5.0f, 2.0f, 3.0f}, {2.0f, 2.0f, 3.0f}, {3.5f, 3.0f, 4.0f}, {100.0f, 4.0f, 5.0f}};
  // A time before the start gives the oldest snapshot and one past the end the newest. In between,
  // the latest one not after the time counts: 3.5 finds time 3, which is record 4.
  for (const Case& c : cases) {
    RootStateRecord* root = nullptr;
    ControllerMemory* memory = nullptr;
    EXPECT_FLOAT_EQ(history.Seek(c.time, &root, &memory), c.found) << c.time;
    ASSERT_NE(root, nullptr);
    EXPECT_FLOAT_EQ(root->previousRoot.position.x, c.rootX) << c.time;
    EXPECT_EQ(memory, nullptr);
    // Seek also moves the current time to the snapshot found, not to the time asked for.
    EXPECT_FLOAT_EQ(history.GetCurrentTime(), c.found);
  }
  // Recording after a seek continues from the snapshot sought, overwriting the next slot.
  const RootStateRecord sixth = MarkedRoot(6.0f);
  RootStateRecord* root = nullptr;
  ControllerMemory* memory = nullptr;
  history.Seek(2.0f, &root, &memory);
  history.Record(0.5f, &sixth, nullptr);
  // The step is added to the time sought, 2.0 + 0.5, and not to the former end of 4.0.
  EXPECT_FLOAT_EQ(history.GetCurrentTime(), 2.5f);
}

TEST(PoseHistory, AnUnboundedCaptureAppendsAndARecordBeforeAnyCaptureIsRefused) {
  PoseHistory history(kMemoryTagDefault);
  const RootStateRecord root = MarkedRoot(1.0f);
  {
    // Kept in its own block, so this capture has ended before the second one below begins
    // counting.
    ReportCapture reports;
    history.Record(1.0f, &root, nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(ReportCapture::Reports()[0].line, kPoseHistoryNotStartedLine);
    EXPECT_EQ(ReportCapture::Reports()[0].flags & kReportWarning, kReportWarning);
  }
  EXPECT_EQ(history.GetSnapshotCount(), 0u);
  RootStateRecord* found = nullptr;
  ControllerMemory* memory = nullptr;
  // An empty history answers 0 whatever time is asked for.
  EXPECT_FLOAT_EQ(history.Seek(1.0f, &found, &memory), 0.0f);
  EXPECT_EQ(found, nullptr) << "nothing recorded: the outputs stay";

  // Zero slots asks for an unbounded capture, which appends instead of overwriting.
  ASSERT_TRUE(history.Start(0));
  EXPECT_EQ(history.GetRingSize(), 0);
  for (int i = 0; i < 12; ++i) history.Record(0.25f, &root, nullptr);
  EXPECT_EQ(history.GetSnapshotCount(), 12u);
  EXPECT_FLOAT_EQ(history.GetStartTime(), 0.0f);
  // The first record stands at time 0 and its step is not counted, so twelve records of 0.25 end
  // at 11 * 0.25 = 2.75.
  EXPECT_FLOAT_EQ(history.GetStopTime(), 2.75f);

  ReportCapture reports;
  // Asking for too many slots still starts the capture, with the ring cut to the maximum and one
  // report.
  ASSERT_TRUE(history.Start(kPoseHistoryMaxSlots + 1));
  EXPECT_EQ(history.GetRingSize(), kPoseHistoryMaxSlots);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(ReportCapture::Reports()[0].line, kPoseHistoryTooManySlotsLine);
}

TEST(PoseHistory, AnUnboundedCaptureStopsAtTheSlotLimitWithOneWarning) {
  PoseHistory history(kMemoryTagDefault);
  ASSERT_TRUE(history.Start(0));
  const RootStateRecord root = MarkedRoot(1.0f);
  // Fills the history exactly to its limit. The capture is made only afterwards, so it counts just
  // what the surplus records report.
  for (int i = 0; i < kPoseHistoryMaxSlots; ++i) history.Record(0.5f, &root, nullptr);
  ReportCapture reports;
  for (int i = 0; i < 3; ++i) history.Record(0.5f, &root, nullptr);
  EXPECT_EQ(history.GetSnapshotCount(), static_cast<size_t>(kPoseHistoryMaxSlots));
  // Refused records must not move the time on either: the last snapshot stays at one step less
  // than the slot count.
  EXPECT_FLOAT_EQ(history.GetStopTime(), 0.5f * (kPoseHistoryMaxSlots - 1));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(ReportCapture::Reports()[0].flags & kReportWarning, kReportWarning);
  // A new capture records again.
  ASSERT_TRUE(history.Start(0));
  history.Record(0.5f, &root, nullptr);
  EXPECT_EQ(history.GetSnapshotCount(), 1u);
}

TEST(PoseHistory, ACompactMemoryIsCopiedWholeAndTheRingWritesItsSlotsAgain) {
  RegionBlobAllocator allocator(kMemoryTagDefault);
  PageAllocator pages;
  StateRingShape shape;
  shape.machineCount = 2;
  ControllerDefinition* definition = BuildStateRingController(shape, pages);
  ASSERT_NE(definition, nullptr);
  ControllerMemory* live = CreateControllerMemory(definition, allocator);
  ASSERT_NE(live, nullptr);
  uint32_t bytes = 0;
  // Flattening puts the memory into one block and gives its size, which Record needs to copy the
  // block whole.
  ControllerMemory* compact = FlattenControllerMemory(live, allocator, &bytes, false);
  ASSERT_NE(compact, nullptr);
  {
    PoseHistory history(kMemoryTagDefault);
    ASSERT_TRUE(history.Start(3));
    for (int i = 1; i <= 5; ++i) {
      // The same compact block is changed and recorded five times, so the snapshots can differ
      // only if each holds its own copy.
      RecordArrayElement<StateMachineMemory>(compact->stateMachines, 1)->currentTime = static_cast<float>(i);
      const RootStateRecord root = MarkedRoot(static_cast<float>(i));
      history.Record(1.0f, &root, compact, bytes);
    }
    RootStateRecord* root = nullptr;
    ControllerMemory* memory = nullptr;
    // Record i stands at time i - 1, so time 3 finds record 4. Its slot held record 1 before,
    // which shows that a slot already holding a memory is written anew.
    EXPECT_FLOAT_EQ(history.Seek(3.0f, &root, &memory), 3.0f);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(memory, compact);
    EXPECT_EQ(memory->stateMachineCount, 2u);
    // The copy's offsets lead into its own block.
    const StateMachineMemory* machine = RecordArrayElement<StateMachineMemory>(memory->stateMachines, 1);
    EXPECT_FLOAT_EQ(machine->currentTime, 4.0f);
    EXPECT_EQ(machine->rebindClips, 1);
    EXPECT_FLOAT_EQ(root->previousRoot.position.x, 4.0f);
    // The machine must lie inside the copy's own bytes; an offset that still led to the recorded
    // block would fall outside this range.
    EXPECT_GT(reinterpret_cast<const uint8_t*>(machine), reinterpret_cast<const uint8_t*>(memory));
    EXPECT_LT(reinterpret_cast<const uint8_t*>(machine), reinterpret_cast<const uint8_t*>(memory) + bytes);
  }
  // The history has been destroyed with its block by now. The compact memory is a single
  // allocation and goes back in one call, while the live one has its own release function.
  allocator.Free(compact);
  FreeControllerMemory(live, allocator);
}

}  // namespace
