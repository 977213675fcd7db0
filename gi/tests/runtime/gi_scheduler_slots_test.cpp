// The runtime scheduler's insertion, removal and block slots reached through the command ring: a
// posted record changes nothing until the ring is drained, then the tables answer with it; what
// the slot cannot take is refused and leaves the tables as they were.
#include <gtest/gtest.h>

#include <vector>

#include "gi/runtime/lights/gi_light_descriptions.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/tests/runtime/gi_scheduler_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// The runtime scheduler itself, queueing into its ring without a worker until told otherwise.
class QueuedScheduler : public GiRuntimeScheduler {
 public:
  QueuedScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {}
  bool QueuesCommands() override { return queue; }
  void OnLightsChanged() override { ++lightsChanged; }
  bool queue = true;
  int lightsChanged = 0;
};

class SlotManager : public GiManager {
 public:
  SlotManager() : GiManager(GiManagerSettings{}, nullptr) {
    void* block = GiAllocate(sizeof(QueuedScheduler), 16, __FILE__, __LINE__, "SlotManager");
    if (block != nullptr) scheduler = new (block) QueuedScheduler();
  }
  QueuedScheduler& Queued() { return *static_cast<QueuedScheduler*>(scheduler); }
  // Runs what the ring holds on this thread.
  void Drain() {
    Queued().queue = false;
    Sync();
    Queued().queue = true;
  }
};

// A grid the secondary phase can sample: of the grid class and of the table-4 class.
class SampledGrid : public GiCellGrid, public GiTable4Object {
 public:
  void Release() override {}
};

class GiSchedulerSlots : public ::testing::Test {
 protected:
  ScopedCountingAllocator counting;
  ScopedReportCapture reports;
  SlotManager manager;
  QueuedScheduler& scheduler = manager.Queued();
};

TEST_F(GiSchedulerSlots, ATable3ObjectInsertedThroughSlot5IsFoundByItsKey) {
  GiRuntimeTable3Object* object = NewGiRuntimeTable3Object();
  ASSERT_NE(object, nullptr);
  object->key = TestKey(5, 1);
  ASSERT_TRUE(manager.ForwardInsertTable3Object(object));
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable3].Find(object->key), nullptr) << "not before the ring is drained";
  manager.Drain();
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable3].Find(object->key), object);
  EXPECT_EQ(object->added, 1);
  // The same object again keeps its one place.
  ASSERT_TRUE(manager.ForwardInsertTable3Object(object));
  manager.Drain();
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable3].Size(), 1u);

  // An object of a class without a key is refused.
  TestTable3Object* keyless = new TestTable3Object();
  ASSERT_TRUE(manager.ForwardInsertTable3Object(keyless));
  manager.Drain();
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable3].Size(), 1u);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  keyless->Release();

  scheduler.keyedTables[kGiTableTable3].Remove(object->key);
  object->Release();
}

TEST_F(GiSchedulerSlots, AGridInsertedThroughSlot6IsSampledFromTable4UntilSlot10RemovesIt) {
  SampledGrid grid;
  grid.GiTable4Object::key = TestKey(6, 1);
  ASSERT_TRUE(manager.ForwardInsertGrid(&grid));
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable4].Size(), 0u);
  manager.Drain();
  ASSERT_EQ(scheduler.keyedTables[kGiTableTable4].Size(), 1u);
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable4].Find(TestKey(6, 1)), static_cast<GiTable4Object*>(&grid));
  EXPECT_EQ(grid.added, 1);

  // A grid of the grid class only would be sampled as what it is not: refused.
  TestGrid* plain = new TestGrid();
  ASSERT_TRUE(manager.ForwardInsertGrid(plain));
  manager.Drain();
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable4].Size(), 1u);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  plain->Release();

  ASSERT_TRUE(manager.ForwardRemoveGrid(TestKey(6, 1)));
  manager.Drain();
  EXPECT_EQ(scheduler.keyedTables[kGiTableTable4].Size(), 0u);
  ASSERT_EQ(scheduler.deferredReleases.Size(), 1u);
  EXPECT_EQ(scheduler.deferredReleases.begin[0], static_cast<GiRuntimeObject*>(static_cast<GiTable4Object*>(&grid)));
  scheduler.deferredReleases.end = scheduler.deferredReleases.begin;  // the grid is the test's
}

TEST_F(GiSchedulerSlots, AProbeBlockStoredThroughSlot11IsTheKeysCubeBuffer) {
  std::vector<float> texels(6 * 2 * 2 * 4, 0.25f);
  texels[95] = 3.0f;
  const GiHashKey key = TestKey(11, 1);
  ASSERT_TRUE(manager.ForwardStoreProbeBlock(key, 2, texels.data()));
  EXPECT_EQ(scheduler.keyedTables[kGiTableAuxiliary].Find(key), nullptr);
  manager.Drain();
  auto* cube = static_cast<GiCubeTexelBuffer*>(scheduler.keyedTables[kGiTableAuxiliary].Find(key));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->faceSize, 2);
  EXPECT_EQ(cube->texels[0], 0.25f);
  EXPECT_EQ(cube->texels[95], 3.0f);

  // A face size below 1 or no texels: refused, the stored block stays.
  ASSERT_TRUE(manager.ForwardStoreProbeBlock(key, 0, texels.data()));
  ASSERT_TRUE(manager.ForwardStoreProbeBlock(key, -3, texels.data()));
  ASSERT_TRUE(manager.ForwardStoreProbeBlock(key, 1, nullptr));
  manager.Drain();
  EXPECT_EQ(scheduler.keyedTables[kGiTableAuxiliary].Find(key), cube);
  EXPECT_EQ(cube->faceSize, 2);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);

  static_cast<GiRuntimeObject*>(scheduler.keyedTables[kGiTableAuxiliary].Remove(key))->Release();
}

TEST_F(GiSchedulerSlots, Slot18TellsTheSchedulerTheLightsChanged) {
  ASSERT_TRUE(manager.ForwardCommand(kGiSlotCommand18));
  EXPECT_EQ(scheduler.lightsChanged, 0);
  manager.Drain();
  EXPECT_EQ(scheduler.lightsChanged, 1);
}

TEST_F(GiSchedulerSlots, ShutdownFreesTheLightsAndProbeBlocksTheTablesOwn) {
  GiLightDescription lamp{};
  lamp.point.header.kind = kGiDescriptionPoint;
  GiLightUpdateBlock block;
  block.key = TestKey(50, 1);
  block.light = &lamp;
  block.secondFlag = 1;
  scheduler.AddOrUpdateLight(block);
  std::vector<float> texels(6 * 4, 1.0f);
  ASSERT_TRUE(manager.ForwardStoreProbeBlock(TestKey(50, 2), 1, texels.data()));
  manager.Drain();
  ASSERT_EQ(CountStoredLights(scheduler), 1u);
  ASSERT_EQ(scheduler.keyedTables[kGiTableAuxiliary].Size(), 1u);
  const uint64_t live = counting.allocator.Live();
  manager.Shutdown();
  EXPECT_EQ(CountStoredLights(scheduler), 0u);
  EXPECT_EQ(scheduler.keyedTables[kGiTableAuxiliary].Size(), 0u);
  EXPECT_LT(counting.allocator.Live(), live);
}

}  // namespace
