// The engine's GI manager against a recording runtime context: the worker count, the re-creation
// when the CPU usage changes, the frame's early returns and the bounded synchronous stepping, the
// collection of outputs with its ordering around a threaded worker, and the output sets' count rule.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_keys.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// Drives the engine's GI manager one frame at a time against a recording runtime. Each test
// scripts the scene, the pending work or the live textures in the shared world object, lets the
// manager synchronize its wanted sets and update, and then reads the log of runtime calls. Much of
// what is checked is order: a position in the log shows what came first, and a search started at
// an earlier hit finds the entry that follows it. Tests clear the log after their setup wherever
// older entries would be found instead.
TEST(GiWorkerCountTest, FollowsTheCpuUsageOfTheHolder) {
  struct Case {
    bool holder;
    int32_t usage;
    int32_t processors;
    int32_t workers;
  };
  // 25 percent of 8 is 2; of 3 it is 0.75, which is raised to the minimum of one worker. Usage is
  // held between 0 and 100, so 150 on 4 processors gives 4 and -20 gives 1. Without a holder the
  // usage of 0 is ignored: 8 processors then give 2 rather than 1.
  const Case cases[] = {{true, 0, 8, 1},   {true, 25, 8, 2},   {true, 25, 3, 1}, {true, 100, 6, 6},
                        {true, 150, 4, 4}, {true, -20, 4, 1}, {false, 0, 8, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeGiWorkerCount(c.holder, c.usage, c.processors), c.workers)
        << c.usage << "% of " << c.processors << (c.holder ? "" : " without a holder");
  }
}

// Combines the recording world with a manager that each test makes itself from the recording
// hooks, so a test can prepare the world before the manager exists.
class GiEngineManagerTest : public ::testing::Test, public GiRecordingFixture {
 protected:
  // A runtime with two wanted systems and one wanted probe set.
  void StartRuntime(GiEngineManager& manager) {
    AddWantedGiData(manager);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(manager.runtime, nullptr);
  }
};

// The worker count is fixed when the runtime is created, so a changed usage means taking the old
// runtime down in order and filling the new one with everything that was wanted.
TEST_F(GiEngineManagerTest, ChangedCpuUsageRecreatesTheRuntimeAndAddsEverythingAgain) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  manager.Update();
  // The usage has not changed yet, so an update keeps the runtime it has.
  EXPECT_EQ(world.creations.size(), 1u);
  world.log.clear();

  world.scene.cpuUsage = 50;
  manager.Update();
  ASSERT_EQ(world.creations.size(), 2u);
  const long sync = world.IndexOf("Synchronize");
  const long stop = world.IndexOf("StopWorkers");
  const long destroy = world.IndexOf("Destroy");
  const long create = world.IndexOf("Create");
  // Searched from the creation on, so that only calls to the new runtime count.
  const long settings = world.IndexOf("SetSettings", static_cast<size_t>(create));
  const long refresh = world.IndexOf("RequestRefresh(-1)", static_cast<size_t>(create));
  // A missing entry gives -1. With this check the chain of comparisons below also proves that each
  // later entry exists, because each must lie above the one before.
  ASSERT_GE(sync, 0);
  EXPECT_LT(sync, stop);
  EXPECT_LT(stop, destroy);
  EXPECT_LT(destroy, create);
  EXPECT_LT(create, settings);
  EXPECT_LT(settings, refresh);
  // Systems 11 and 12 and probe set 13 join only after the new runtime has its settings and the
  // refresh request.
  for (const char* added : {"AddSystem 11", "AddSystem 12", "AddProbeSet 13"}) {
    EXPECT_GT(world.IndexOf(added, static_cast<size_t>(create)), refresh) << added;
  }
  EXPECT_EQ(world.CountOf("RemoveSystem 11 0"), 1u);
  EXPECT_EQ(world.CountOf("RemoveProbeSet 13"), 1u);

  // Among the pointers checked here the work dispatcher is the only one set, and both masks have
  // all their bits set.
  const GiManagerSettings& p = world.creations.back();
  EXPECT_EQ(p.textureFactory, nullptr);
  EXPECT_EQ(p.shutdownListener, nullptr);
  EXPECT_EQ(p.systemTexelFormat, 6u);
  EXPECT_EQ(p.table3TexelFormat, 6u);
  EXPECT_EQ(p.word4, 1);
  EXPECT_EQ(p.word5, 1);
  EXPECT_EQ(p.gridElementSize0, 4);
  EXPECT_EQ(p.gridElementSize1, 0);
  EXPECT_EQ(p.statistics, nullptr);
  EXPECT_NE(p.workDispatcher, nullptr);
  EXPECT_EQ(p.stopCheck, nullptr);
  EXPECT_EQ(p.startHook, nullptr);
  EXPECT_EQ(p.affinityMask, ~uint64_t{0});
  EXPECT_EQ(p.further, ~uint32_t{0});
  EXPECT_EQ(p.word14, 0);
  EXPECT_EQ(p.word15, 0u);
  // One pool was made per runtime: two workers at first, then four at the usage of 50.
  EXPECT_EQ(world.poolWorkerCounts, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(manager.workerCount, 4);

  // The last push is the one the new runtime received. It gets the full settings although none of
  // them changed, since it starts without any.
  const GiRuntimeSettings& pushed = world.pushedSettings.back();
  EXPECT_EQ(pushed.mode, 2);
  EXPECT_EQ(pushed.valueA, 0.25f);
  EXPECT_EQ(pushed.valueB, 0.5f);
  EXPECT_EQ(pushed.valueC, 2.0f);
  EXPECT_EQ(pushed.valueD, kGiValueDPushed);
  EXPECT_EQ(pushed.changed, 0);
  // The maps hold each object once: the old ones were taken out before the new ones went in.
  EXPECT_EQ(manager.systemMap.size(), 2u);
  EXPECT_EQ(manager.probeSetMap.size(), 1u);
}

TEST_F(GiEngineManagerTest, FrameReturnsEarlyWhenRealtimeGiIsOffOrTheRuntimeIsBusy) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  world.log.clear();
  // With this flag off the frame ends before the runtime is asked anything, so even IsBusy is
  // missing from the log.
  world.scene.settings.flagB = 0;
  world.scene.cpuUsage = 100;  // a changed worker count is not even looked at
  manager.Update();
  world.scene.hasHolder = false;
  manager.Update();
  EXPECT_TRUE(world.log.empty());

  world.scene.hasHolder = true;
  world.scene.settings.flagB = 1;
  // Back to a usage that needs no new runtime, which leaves the busy check as the only reason to
  // return.
  world.scene.cpuUsage = 25;
  world.busy = true;
  manager.Update();
  EXPECT_EQ(world.CountOf("IsBusy"), 1u);
  EXPECT_EQ(world.CountOf("Update"), 0u);
  EXPECT_EQ(manager.runtimeUpdateCount, 0u);
}

TEST_F(GiEngineManagerTest, SynchronousUpdateStepsOnceWithoutSystemsAndBoundsAStuckSystem) {
  GiEngineManager manager(GiRecordingHooks());
  // A probe set is enough to bring up a runtime, which gives the case of a runtime without
  // systems.
  manager.wantedProbeSets.Add({GiTestKey(3), GiTestKey(13)});
  manager.SyncProbeSets(manager.wantedProbeSets, true);
  ASSERT_NE(manager.runtime, nullptr);
  manager.synchronousUpdate = true;
  world.busy = true;  // a synchronous update runs anyway
  for (int frame = 0; frame < 3; ++frame) manager.Update();
  // One step per frame: without systems there is nothing to wait for.
  EXPECT_EQ(world.updates, 3);

  AddGiSystemEntry(manager, GiTestKey(1), GiTestKey(11));
  manager.wantedSystems.Add({GiTestKey(1), GiTestKey(11)});
  manager.SyncSystems(manager.wantedSystems, true);
  // The recorder never lowers this number, so the system looks stuck and only the step limit ends
  // the loop.
  world.pendingWork = 1;
  world.updates = 0;
  ReportCapture reports;
  manager.Update();
  EXPECT_EQ(world.updates, kGiMaxSynchronousSteps);
  // The log has not been cleared since the first frame, so this is one request over all four
  // synchronous frames, not one per frame.
  EXPECT_EQ(world.CountOf("SetRunToCompletion(1)"), 1u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  manager.Update();  // the next frame runs again, without a second warning
  EXPECT_EQ(world.updates, 2 * kGiMaxSynchronousSteps);
  EXPECT_EQ(reports.Count(), 1u);

  // With no work left the loop stops after its first step.
  world.pendingWork = 0;
  world.updates = 0;
  manager.Update();
  EXPECT_EQ(world.updates, 1);
}

// The event list is given a plain function, which cannot capture anything, so the count is kept at
// namespace scope and reset before use.
int gProbeChanges = 0;
int32_t CountProbeChange() {
  ++gProbeChanges;
  return 0;
}

TEST_F(GiEngineManagerTest, CollectionUploadsLiveTexturesOnceAndReleasesUnusedSets) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  world.liveTextures = {70, 71, 72, 73};
  // Ids: a live texture, none, and one that no longer resolves.
  GiOutputTextureSet* used = manager.CreateOutputTextureSet(GiTestKey(40));
  ASSERT_NE(used, nullptr);
  used->textures[0] = 70;
  used->textures[1] = 0;
  used->textures[2] = 99;
  GiEngineSystem* system = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(11)));
  system->AssignOutputSet(used);
  // Creating a set takes no reference; assigning it to a system does, and that keeps the set alive
  // during collection.
  EXPECT_EQ(used->referenceCount.load(), 1);
  // All three are marked, but only slot 0 names a live texture, so the flags alone must not lead
  // to an upload.
  for (auto& changed : used->changed) changed.store(1);
  // A set nothing uses goes in the same update, with its textures.
  GiOutputTextureSet* unused = manager.CreateOutputTextureSet(GiTestKey(41));
  unused->textures[0] = 71;
  unused->textures[2] = 72;

  GiVolume* probeSet = manager.probeSetMap.at(GiTestKey(13));
  float records[27] = {};
  // One record of 27 floats, matching the stride.
  probeSet->floatOutput = records;
  probeSet->stride = 27;
  probeSet->updated.store(1);
  gProbeChanges = 0;
  GetEngineEventList(kEventListLightingDataChanged).Add(&CountProbeChange);
  manager.Update();
  // Removed right after the update, as the event list is global and would go on calling this
  // function in other tests.
  GetEngineEventList(kEventListLightingDataChanged).Remove(&CountProbeChange);

  // The flags of the empty and the unresolved slot are cleared as well; otherwise they would come
  // up again every frame.
  for (auto& changed : used->changed) EXPECT_EQ(changed.load(), 0);
  // One changed set counts once, however many of its textures were marked.
  EXPECT_EQ(manager.outputChangeCount, 1u);
  EXPECT_EQ(world.applied, (std::vector<GlobalObjectId>{70}));
  EXPECT_EQ(gProbeChanges, 1);
  // The probe set's records are taken from the runtime, which takes the updated flag.
  EXPECT_EQ(world.CountOf("TakeProbeSetOutput " + GiKeyText(GiTestKey(13))), 1u);
  EXPECT_EQ(probeSet->updated.load(), 0);
  EXPECT_EQ(manager.outputTextureMap.count(GiTestKey(41)), 0u);
  // Only the textures of the unreferenced set are destroyed, and its slot without an id adds
  // nothing to the list.
  EXPECT_EQ(world.destroyed, (std::vector<GlobalObjectId>{71, 72}));
  EXPECT_EQ(manager.outputTextureMap.count(GiTestKey(40)), 1u);

  // Nothing changed: no upload, no count, no notification.
  manager.Update();
  EXPECT_EQ(manager.outputChangeCount, 1u);
  EXPECT_EQ(world.applied.size(), 1u);

  ReportCapture reports;
  // A set still in use is refused with an error, and its texture stays alive.
  EXPECT_FALSE(manager.DestroyOutputTextureSet(used));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_EQ(world.liveTextures.count(70), 1u);

  // Removing the system drops its one reference: the set and its texture go with the next update.
  manager.wantedSystems.Clear();
  // The new wanted list leaves out system 11, so synchronizing removes it.
  manager.wantedSystems.Add({GiTestKey(2), GiTestKey(12)});
  manager.SyncSystems(manager.wantedSystems, true);
  // Removal only gives up the reference. The set itself is destroyed by the next update's
  // collection, not here.
  EXPECT_EQ(used->referenceCount.load(), 0);
  manager.Update();
  EXPECT_EQ(manager.outputTextureMap.count(GiTestKey(40)), 0u);
  EXPECT_EQ(world.liveTextures.count(70), 0u);
}

TEST_F(GiEngineManagerTest, SystemsSharingASetHoldOneReferenceEach) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  GiOutputTextureSet* set = manager.CreateOutputTextureSet(GiTestKey(40));
  EXPECT_EQ(set->referenceCount.load(), 0);
  auto* first = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(11)));
  auto* second = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(12)));
  first->AssignOutputSet(set);
  // Counting again here would leave a reference that nobody gives back, and the set would never be
  // released.
  first->AssignOutputSet(set);  // the same set again takes nothing more
  second->AssignOutputSet(set);
  EXPECT_EQ(set->referenceCount.load(), 2);
  second->AssignOutputSet(nullptr);
  EXPECT_EQ(set->referenceCount.load(), 1);
  // New output: the first two textures are marked, the third is not.
  first->changeFlags |= kGiSystemUpdated;
  EXPECT_TRUE(first->CollectOutput());
  // The first call took the updated bit, so a second one finds nothing new.
  EXPECT_FALSE(first->CollectOutput());
  EXPECT_EQ(set->changed[0].load(), 1);
  EXPECT_EQ(set->changed[1].load(), 1);
  EXPECT_EQ(set->changed[2].load(), 0);
}

// The line counts systems, not solves: the first system changes twice and still counts as 1 of 2,
// and its second change puts it in the "again" number.
TEST_F(GiEngineManagerTest, TheShutdownLogCountsTheSystemsWhoseOutputASolveChangedAndChangedAgain) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  auto* first = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(11)));
  auto* second = static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(12)));
  // The first solve of the first system, then a second one; the other system never has output.
  first->changeFlags |= kGiSystemUpdated;
  EXPECT_TRUE(first->CollectOutput());
  EXPECT_FALSE(second->CollectOutput()) << "no new output is not a change";
  // No new solve has happened since the last collection, so this call must not count as a change
  // after the first solve.
  EXPECT_FALSE(first->CollectOutput());
  first->changeFlags |= kGiSystemUpdated;
  EXPECT_TRUE(first->CollectOutput());
  // The line is written while the manager is destroyed, so the capture has to start before that.
  LogLineCapture log;
  manager.Destroy();
  EXPECT_EQ(log.CountContaining("GI: 1 of 2 systems had their output changed by a solve, "
                                "1 again after their first solve"),
            1u);
}

// The order depends on the mode. Normally finished output is uploaded before the worker gets its
// next step; in synchronous mode the results of this same frame are wanted, so the upload has to
// wait until the worker is done.
TEST_F(GiEngineManagerTest, AThreadedWorkerHasItsOutputsUploadedBeforeTheNextStep) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  world.threaded = true;
  world.liveTextures = {70};
  GiOutputTextureSet* set = manager.CreateOutputTextureSet(GiTestKey(40));
  set->textures[0] = 70;
  static_cast<GiEngineSystem*>(manager.systemMap.at(GiTestKey(11)))->AssignOutputSet(set);
  set->changed[0].store(1);
  world.log.clear();
  manager.Update();
  EXPECT_LT(world.IndexOf("Apply"), world.IndexOf("Update"));

  // Synchronous: the steps, then the wait for the worker, then the upload.
  manager.synchronousUpdate = true;
  // The first update cleared the flag, so it is set again to give the second one something to
  // upload.
  set->changed[0].store(1);
  world.log.clear();
  manager.Update();
  const long update = world.IndexOf("Update");
  // Searched from the step on, because it is the wait after it that matters.
  const long sync = world.IndexOf("Synchronize", static_cast<size_t>(update));
  EXPECT_LT(update, sync);
  EXPECT_LT(sync, world.IndexOf("Apply"));
}

TEST_F(GiEngineManagerTest, SettingsArePushedOnlyWhenTheyChange) {
  GiEngineManager manager(GiRecordingHooks());
  // The mode before any runtime exists; the settings pushed to a runtime carry 2.
  EXPECT_EQ(manager.settings.mode, 1);
  StartRuntime(manager);
  // Starting the runtime pushes settings too, so the later counts are taken relative to this one.
  const size_t pushes = world.pushedSettings.size();
  manager.Update();
  EXPECT_EQ(world.pushedSettings.size(), pushes);
  // The scene's fourth value arrives in the runtime as valueC.
  world.scene.settings.values[3] = 3.0f;
  manager.Update();
  ASSERT_EQ(world.pushedSettings.size(), pushes + 1);
  EXPECT_EQ(world.pushedSettings.back().valueC, 3.0f);
  // Raising the flag by hand forces a push even though the values are equal, and the push clears
  // it again.
  manager.settings.changed = 1;
  manager.Update();
  EXPECT_EQ(world.pushedSettings.size(), pushes + 2);
  EXPECT_EQ(manager.settings.changed, 0);
}

// A probe set that joins or leaves the runtime asks for a refresh, as a system does.
TEST_F(GiEngineManagerTest, AnAddedOrRemovedProbeSetAsksForARefresh) {
  GiEngineManager manager(GiRecordingHooks());
  // This start leaves the probe set out, so its addition below is what the log shows.
  AddWantedGiData(manager, true);
  ASSERT_NE(manager.runtime, nullptr);
  world.log.clear();
  manager.wantedProbeSets.Add({GiTestKey(3), GiTestKey(13)});
  manager.SyncProbeSets(manager.wantedProbeSets, true);
  const long added = world.IndexOf("AddProbeSet 13");
  ASSERT_GE(added, 0);
  // A refresh asked for before the probe set joined would not cover it, so the request must follow
  // the addition.
  EXPECT_GT(world.IndexOf("RequestRefresh(-1)", static_cast<size_t>(added)), added);

  world.log.clear();
  // An empty wanted set removes every probe set that is in the runtime.
  GiKeyPairSet none;
  manager.SyncProbeSets(none, true);
  const long removed = world.IndexOf("RemoveProbeSet 13");
  ASSERT_GE(removed, 0);
  EXPECT_GT(world.IndexOf("RequestRefresh(-1)", static_cast<size_t>(removed)), removed);

  world.log.clear();
  manager.SyncProbeSets(none, true);
  EXPECT_EQ(world.CountOf("RequestRefresh(-1)"), 0u) << "nothing changed";
}

// The systems leave the runtime before it is destroyed, and the output sets go even though no
// collection runs for them.
TEST_F(GiEngineManagerTest, DestroyRemovesEverythingAndEndsTheContext) {
  GiEngineManager manager(GiRecordingHooks());
  StartRuntime(manager);
  world.liveTextures = {70};
  manager.CreateOutputTextureSet(GiTestKey(40))->textures[0] = 70;
  world.log.clear();
  manager.Destroy();
  EXPECT_EQ(manager.runtime, nullptr);
  EXPECT_EQ(world.context, nullptr);
  EXPECT_LT(world.IndexOf("RemoveSystem 11"), world.IndexOf("Destroy"));
  EXPECT_TRUE(manager.outputTextureMap.empty());
  EXPECT_TRUE(world.liveTextures.empty());
  manager.Update();  // nothing left to step
  // Searching from Destroy on and finding nothing shows that the late update did not step the
  // destroyed runtime.
  EXPECT_EQ(world.IndexOf("Update", static_cast<size_t>(world.IndexOf("Destroy"))), -1);
}

}  // namespace

namespace {

// A derived key changes when the data behind its kind changes, which is how the debug view knows
// that its texture is out of date. Kinds 1 and 2 follow the input batches and 3, 4 and 7 the
// collected outputs; 0 and 5 follow neither counter.
TEST_F(GiEngineManagerTest, KindKeysFollowTheirCounter) {
  GiEngineManager manager(GiRecordingHooks());
  const GiHashKey base = MakeGiHashKey(0x1234, 0x5678);
  struct Case {
    int32_t kind;
    bool followsInputs;
    bool followsOutputs;
  };
  const Case cases[] = {{1, true, false}, {2, true, false}, {3, false, true}, {4, false, true},
                        {7, false, true}, {5, false, false}, {0, false, false}};
  for (const Case& c : cases) {
    manager.inputBatchCount = 1;
    manager.outputChangeCount = 1;
    const GiHashKey key = manager.DeriveKeyForKind(base, c.kind);
    // Even for a kind that follows no counter, the derived key differs from the key it was made
    // from.
    EXPECT_FALSE(key == base) << c.kind;
    ++manager.inputBatchCount;
    EXPECT_EQ(!(manager.DeriveKeyForKind(base, c.kind) == key), c.followsInputs) << c.kind;
    // Put back before the other counter moves, so that each comparison sees one change only.
    manager.inputBatchCount = 1;
    ++manager.outputChangeCount;
    EXPECT_EQ(!(manager.DeriveKeyForKind(base, c.kind) == key), c.followsOutputs) << c.kind;
  }
  // Neither key depends on changed data here; it is the kind that keeps them apart.
  EXPECT_FALSE(manager.DeriveKeyForKind(base, 5) == manager.DeriveKeyForKind(base, 6));
}

// The module interface's shapes go to the runtime under their id; without a runtime nothing is sent.
TEST_F(GiEngineManagerTest, AShapeOfTheModuleInterfaceReachesTheRuntimeUnderItsId) {
  GiEngineManager manager(GiRecordingHooks());
  const float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float extent[3] = {1, 2, 3};
  {
    // The capture ends with this block. Each call without a runtime returns false and adds one
    // report, hence two.
    ReportCapture reports;
    EXPECT_FALSE(manager.SetShape(5, 1, transform, 0.5f, extent));
    EXPECT_FALSE(manager.RemoveShape(5));
    EXPECT_EQ(reports.Count(), 2u);
  }
  StartRuntime(manager);
  world.log.clear();
  EXPECT_TRUE(manager.SetShape(5, 1, transform, 0.5f, extent));
  EXPECT_TRUE(manager.RemoveShape(5));
  // The whole log is compared, so the two calls must have sent nothing else to the runtime, such
  // as a refresh request.
  EXPECT_EQ(world.log, (std::vector<std::string>{"SetShape 5 kind 1", "RemoveShape 5"}));
}

}  // namespace
