// The runtime side of a system synchronisation against the recording context: what one added and
// one removed system go through, in order, and what each refusal of the runtime leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "foundation/text/guid_text.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Each test builds its own manager over the recording world, and the checks read that world's call
// log beside the manager's maps. The lighting table built here describes one system under both its
// keys, so a system synchronised under other keys has no entry in it.
class GiSystemChangesTest : public ::testing::Test, public GiRecordingFixture {
 protected:
  GiSystemChangesTest() {
    // The system's texture record: an atlas of 16 texels a side.
    LightingBlock block{};
    // This width sets the row stride the outputs are checked for: 16 texels of 4 bytes give 64
    // bytes, although the system itself is 6 texels wide.
    block.carried[0] = 16;
    table_.blocks.PushBack(block);
    LightingSystem system{};
    system.hash = GiHashOfKey(runtimeKey_);
    system.secondaryHash = GiHashOfKey(dataKey_);
    // Index 0 is the block pushed just above, the single one in the table.
    system.blockIndex = 0;
    table_.systems.PushBack(system);
    world.scene.description = &table_;
  }
  // The system's stored data (6 x 3 texels, a blob of its own) and its wanted record, synchronised.
  void AddTheSystem(GiEngineManager& manager) {
    AddGiSystemEntry(manager, dataKey_, runtimeKey_, 6, 3);
    GiSystemData* entry = manager.dataStore.FindSystem(dataKey_);
    entry->blob = GiAllocate(8, 16, __FILE__, __LINE__, "test");
    entry->blobByteSize = 8;
    manager.wantedSystems.Add({dataKey_, runtimeKey_});
    // Clearing the log after the set-up lets the tests search it from index 0 and meet just the
    // calls of this synchronisation.
    world.log.clear();
    manager.SyncSystems(manager.wantedSystems, true);
  }
  // Counts the reports whose flags are exactly the error flag and whose text holds the data key's
  // hex digits. Together with a total report count of 1 this shows that the one report made is the
  // one naming the key.
  size_t ErrorsNamingTheDataKey(const ReportCapture& reports) const {
    const std::string digits = GuidToHexString(dataKey_.bytes).CStr();
    size_t naming = 0;
    for (const CapturedReport& report : reports.reports) {
      naming += report.flags == kReportError && report.text.find(digits) != std::string::npos ? 1 : 0;
    }
    return naming;
  }

  // The two keys differ so that a mix-up shows: calls logged per system end in 11, the runtime
  // key, while the data store and the system records are searched by the data key.
  const GiHashKey dataKey_ = GiTestKey(1);
  const GiHashKey runtimeKey_ = GiTestKey(11);
  LightingDataTable table_;
};

TEST_F(GiSystemChangesTest, AnAddedSystemIsCreatedAddedGivenItsOutputsThenItsSkyKeyAndAwaitsItsInputs) {
  GiEngineManager manager(GiRecordingHooks());
  AddTheSystem(manager);
  const GiSystemData* entry = manager.dataStore.FindSystem(dataKey_);
  ASSERT_NE(entry, nullptr);

  // Each search starts one past the previous hit, so the steps must appear in this order but other
  // calls may stand between them. Starting at -1 makes the first search begin at index 0; after a
  // hit at 4 the next begins at 5.
  long at = -1;
  for (const char* step : {"CreateSystem 11", "AddSystem 11", "CreateSystemOutput 11", "AttachSystemOutput 11",
                           "ApplySkyKeyIfChanged(0, 8) 11", "RequestRefresh(-1)"}) {
    const long next = world.IndexOf(step, static_cast<size_t>(at + 1));
    EXPECT_GT(next, at) << step;
    at = next;
  }
  ASSERT_EQ(world.createdSystems.size(), 1u);
  // Pointers are compared, not contents: the runtime is handed the stored object and blob
  // themselves.
  EXPECT_EQ(world.createdSystems[0].iwObject, entry->iwObject);
  EXPECT_EQ(world.createdSystems[0].blob, entry->blob);
  EXPECT_EQ(world.createdSystems[0].flag, 1);

  ASSERT_EQ(world.createdOutputs.size(), 1u);
  const GiRecordingWorld::CreatedOutput& output = world.createdOutputs[0];
  EXPECT_EQ(output.sgObject, entry->sgObject);
  EXPECT_EQ(output.flags, 6);
  for (int32_t index = 0; index < 2; ++index) {
    const GiOutputDescriptor& d = output.descriptors[index];
    EXPECT_EQ(d.kind, 3);
    // The stride follows the 16-texel atlas, not the system's own width, which would give 6 * 4 =
    // 24.
    EXPECT_EQ(d.rowBytes, 16 * 4);
    EXPECT_EQ(d.width, 6);
    EXPECT_EQ(d.height, 3);
    // The output textures are not made yet: the preparation answers no address.
    EXPECT_EQ(d.firstTexel, nullptr);
    EXPECT_EQ(d.colourSpace, GetColorSpaceSetting());
    EXPECT_EQ(d.texelFormat, 5);
    EXPECT_EQ(d.outputIndex, index);
  }

  // Systems waiting for inputs are listed by runtime key, whereas the records below are found by
  // data key; the key map leads from the runtime key back to the data key.
  ASSERT_EQ(manager.pendingInputSystems.size, 1u);
  EXPECT_EQ(manager.pendingInputSystems[0], runtimeKey_);
  const GiKeyPairRecord* record = manager.systemRecords.Find(dataKey_);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->runtimeKey, runtimeKey_);
  EXPECT_EQ(manager.systemKeyMap.at(runtimeKey_), dataKey_);
  auto* system = static_cast<GiEngineSystem*>(manager.systemMap.at(runtimeKey_));
  // An attached output makes the current output non-null at once, while the output set stays null
  // at this stage.
  EXPECT_NE(system->CurrentOutput(), nullptr);
  EXPECT_EQ(system->OutputSet(), nullptr);

  // Unchanged: nothing enters or leaves the runtime.
  world.log.clear();
  // The same wanted set a second time must find the system already recorded and leave it alone.
  manager.SyncSystems(manager.wantedSystems, true);
  for (const char* call : {"CreateSystem 11", "AddSystem 11", "RemoveSystem 11 0", "CreateSystemOutput 11"}) {
    EXPECT_EQ(world.CountOf(call), 0u) << call;
  }
}

TEST_F(GiSystemChangesTest, ARemovedSystemReleasesItsCurrentOutputLeavesTheRuntimeAndOnlyThenLosesItsData) {
  GiEngineManager manager(GiRecordingHooks());
  AddTheSystem(manager);
  // Taken before the removal, because the system map is empty afterwards; later the pointer is
  // just compared, never followed.
  GiRuntimeObject* current = static_cast<GiEngineSystem*>(manager.systemMap.at(runtimeKey_))->CurrentOutput();
  ASSERT_NE(current, nullptr);
  // The hook writes a line during the runtime's Synchronize that tells whether the store still has
  // the data at that moment.
  world.onSynchronize = [&] {
    world.Log(manager.dataStore.FindSystem(dataKey_) != nullptr ? "data held" : "data gone");
  };
  // An empty wanted set is what turns the next synchronisation into a removal.
  manager.wantedSystems.Clear();
  world.log.clear();
  manager.SyncSystems(manager.wantedSystems, true);
  // The hook refers to this test's local manager, so it is taken off while that manager is still
  // alive.
  world.onSynchronize = nullptr;

  const long release = world.IndexOf("ReleaseSystemOutputs 1");
  const long remove = world.IndexOf("RemoveSystem 11 0");
  ASSERT_GE(release, 0);
  // With the release known to be at 0 or later, this also proves that the removal was logged at
  // all.
  EXPECT_LT(release, remove);
  // The Synchronize after the removal still found the data; the data went after it.
  const long sync = world.IndexOf("Synchronize", static_cast<size_t>(remove));
  ASSERT_GT(sync, remove);
  // The hook's line directly follows the Synchronize entry, hence the index one past it.
  EXPECT_EQ(world.log[static_cast<size_t>(sync) + 1], "data held");
  ASSERT_EQ(world.releasedOutputs.size(), 1u);
  EXPECT_EQ(world.releasedOutputs[0], std::vector<GiRuntimeObject*>{current});
  EXPECT_EQ(manager.dataStore.FindSystem(dataKey_), nullptr);
  EXPECT_EQ(manager.systemRecords.Size(), 0u);
  EXPECT_TRUE(manager.systemMap.empty());
  EXPECT_TRUE(manager.systemKeyMap.empty());
  // The recording context files its systems by the first byte of their runtime key.
  EXPECT_EQ(world.context->systems.count(runtimeKey_.bytes[0]), 0u);
}

TEST_F(GiSystemChangesTest, ARefusedSystemIsDestroyedByTheContextAndReportedOnce) {
  CountingGiAllocator counting;
  // The allocator is installed before the manager exists, and the inner scope ends the manager
  // before the final count is read.
  GiSetAllocator(&counting);
  {
    GiEngineManager manager(GiRecordingHooks());
    manager.RecreateRuntime();
    world.refuseAddSystem = true;
    AddGiSystemEntry(manager, dataKey_, runtimeKey_);
    manager.wantedSystems.Add({dataKey_, runtimeKey_});
    // Measured once the runtime, the stored data and the wanted record are in place, so any
    // difference afterwards comes from the synchronisation.
    const size_t live = counting.Live();
    ReportCapture reports;
    manager.SyncSystems(manager.wantedSystems, true);
    // Nothing of the system is left: it never was in the runtime, so it is not removed by its key.
    EXPECT_EQ(counting.Live(), live);
    EXPECT_EQ(world.CountOf("DestroySystem 11"), 1u);
    EXPECT_EQ(world.CountOf("RemoveSystem 11 0"), 0u);
    EXPECT_EQ(world.CountOf("CreateSystemOutput 11"), 0u);
    EXPECT_EQ(ErrorsNamingTheDataKey(reports), 1u);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(manager.systemRecords.Size(), 0u);
    EXPECT_TRUE(manager.systemMap.empty());

    // No record: the next synchronisation tries again.
    world.refuseAddSystem = false;
    manager.SyncSystems(manager.wantedSystems, true);
    EXPECT_NE(manager.systemRecords.Find(dataKey_), nullptr);
    manager.Destroy();
  }
  EXPECT_EQ(counting.Live(), 0u);
  // The counting allocator is local to this test, so the fixture's heap must be back in place
  // before it goes out of scope.
  GiSetAllocator(&heap);
}

TEST_F(GiSystemChangesTest, AFailedOutputLeavesTheSystemInTheRuntimeWithoutOutputsReportedOnce) {
  CountingGiAllocator counting;
  GiSetAllocator(&counting);
  {
    GiEngineManager manager(GiRecordingHooks());
    // Creation and insertion of the system still succeed here; just the output is refused, so the
    // steps that depend on it, attaching, the sky key and the wait for inputs, must not happen.
    world.refuseSystemOutput = true;
    AddGiSystemEntry(manager, dataKey_, runtimeKey_);
    manager.wantedSystems.Add({dataKey_, runtimeKey_});
    ReportCapture reports;
    manager.SyncSystems(manager.wantedSystems, true);
    EXPECT_EQ(ErrorsNamingTheDataKey(reports), 1u);
    EXPECT_EQ(reports.Count(), 1u);
    ASSERT_EQ(world.context->systems.count(runtimeKey_.bytes[0]), 1u);
    auto* system = static_cast<GiEngineSystem*>(manager.systemMap.at(runtimeKey_));
    EXPECT_EQ(system->CurrentOutput(), nullptr);
    EXPECT_EQ(world.CountOf("AttachSystemOutput 11"), 0u);
    EXPECT_EQ(world.CountOf("ApplySkyKeyIfChanged(0, 8) 11"), 0u);
    EXPECT_EQ(manager.pendingInputSystems.size, 0u);
    // Recorded, so that it leaves the runtime again with the scene.
    EXPECT_NE(manager.systemRecords.Find(dataKey_), nullptr);
    manager.wantedSystems.Clear();
    // The removal works for a system that has no current output to release.
    manager.SyncSystems(manager.wantedSystems, true);
    EXPECT_EQ(world.CountOf("RemoveSystem 11 0"), 1u);
    EXPECT_TRUE(world.context->systems.empty());
    manager.Destroy();
  }
  // The refused output's two descriptors went back too.
  EXPECT_EQ(counting.Live(), 0u);
  GiSetAllocator(&heap);
}

TEST_F(GiSystemChangesTest, DataKeyedApartFromItsSceneGeometryIsRefusedBeforeItEntersTheRuntime) {
  GiEngineManager manager(GiRecordingHooks());
  manager.RecreateRuntime();
  AddGiSystemEntry(manager, dataKey_, runtimeKey_);
  // The object now carries key 12 while the store entry and the wanted record keep 1 and 11. The
  // system is created under its object's key, which is why the log lines below end in 12.
  manager.dataStore.FindSystem(dataKey_)->iwObject->key = GiTestKey(12);
  manager.wantedSystems.Add({dataKey_, runtimeKey_});
  ReportCapture reports;
  manager.SyncSystems(manager.wantedSystems, true);
  EXPECT_EQ(ErrorsNamingTheDataKey(reports), 1u);
  EXPECT_EQ(world.CountOf("DestroySystem 12"), 1u);
  // The mismatch is found between creation and insertion, so the system is destroyed without
  // having entered the runtime.
  EXPECT_EQ(world.CountOf("AddSystem 12"), 0u);
  EXPECT_EQ(manager.systemRecords.Size(), 0u);
}

TEST_F(GiSystemChangesTest, AWantedSystemWithoutDataIsReportedAndNeverCreated) {
  GiEngineManager manager(GiRecordingHooks());
  manager.RecreateRuntime();
  // The wanted record is added without a matching entry in the data store, so there is nothing to
  // create a system from.
  manager.wantedSystems.Add({dataKey_, runtimeKey_});
  ReportCapture reports;
  manager.SyncSystems(manager.wantedSystems, true);
  EXPECT_EQ(ErrorsNamingTheDataKey(reports), 1u);
  EXPECT_EQ(world.createdSystems.size(), 0u);
  EXPECT_EQ(manager.systemRecords.Size(), 0u);
}

}  // namespace
