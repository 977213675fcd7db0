/*
 * Tests how the physics kit is tied to the engine: error reports, scene replacement, the CPU
 * dispatcher, allocation, and a start-up in which the kit cannot be created. The wrapper around
 * AllocateTagged passes calls through and, while recording is on, notes the alignment and tag of
 * those that come from the kit's callback file. The dispatcher test switches the recording on and
 * off and then reads the notes. The failure test does without the shared fixture, because its
 * competing foundation must exist before the object system starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/engine_event_lists.h"
#include "physics/system/physics_kit_callbacks.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_foundation.h"

// Every call into AllocateTagged of this program passes here: the kit's calls are checked for their
// label and alignment.
namespace {
struct RecordedAllocation {
  size_t misalignment;
  MemoryTag tag;
};
// Recorded without allocating (the recording runs inside the allocator).
constexpr size_t kMaxRecorded = 1u << 16;
std::atomic<bool> gRecordAllocations{false};
// Can run past kMaxRecorded, since calls are counted even when the array is full; readers take the
// smaller of the two.
std::atomic<size_t> gRecordedCount{0};
RecordedAllocation gRecorded[kMaxRecorded];
}  // namespace

// These names follow the linker's --wrap option: calls to the wrapped symbol land in __wrap_, and
// __real_ reaches the wrapped function itself. The rest of the name is the mangled signature, so a
// change to the parameters of AllocateTagged needs both names changed with it.
extern "C" void* __real__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                                   const char* file, int line);
extern "C" void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                                   const char* file, int line) {
  void* block = __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
  // Only the kit's allocator entry point.
  if (gRecordAllocations.load() && file != nullptr && std::strstr(file, "physics_kit_callbacks") != nullptr) {
    // fetch_add hands each thread its own slot, so no lock is needed. The count rises before the
    // slot is filled, so it does not prove that an entry is complete.
    const size_t index = gRecordedCount.fetch_add(1);
    if (index < kMaxRecorded) gRecorded[index] = {reinterpret_cast<uintptr_t>(block) % 16, tag};
  }
  return block;
}

namespace {

TEST(PhysicsErrorReports, FollowTheCodeOfEachReport) {
  // Codes 2 and 128 must give no report at all, 1 only a log entry, and the others an error.
  const struct {
    uint32_t code;
    size_t reports;
    uint32_t flags;
  } cases[] = {{2, 0, 0}, {128, 0, 0}, {1, 1, kReportLog}, {4, 1, kReportError}, {8, 1, kReportError}, {64, 1, kReportError}};
  for (const auto& c : cases) {
    ReportCapture reports;
    ReportPhysicsError(c.code, "kit says", "kit.cpp", 12);
    ASSERT_EQ(reports.Count(), c.reports) << c.code;
    if (c.reports != 0) {
      EXPECT_EQ(reports.reports[0].flags, c.flags) << c.code;
      EXPECT_EQ(reports.Last(), "kit says");
    }
  }
}

TEST_F(PhysicsTest, KitStartsWithItsErrorLevelAndRebuildsOnlyAnEmptyScene) {
  ASSERT_NE(GetPhysicsFoundation(), nullptr);
  // All bits but 0x02 and 0x80, the same two codes that ReportPhysicsError drops in the test
  // above.
  EXPECT_EQ(GetPhysicsFoundation()->getErrorLevel(), 0xFFFFFF7Du);
  ASSERT_NE(GetPhysicsSdk(), nullptr);
  ASSERT_NE(GetPhysicsCooking(), nullptr);
  PxScene* first = GetPhysicsScene();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getFlags() & (PxSceneFlag::eENABLE_CCD | PxSceneFlag::eENABLE_PCM),
            PxSceneFlag::eENABLE_CCD | PxSceneFlag::eENABLE_PCM);
  EXPECT_EQ(first->getSimulationEventCallback(), system);

  PxRigidStatic* wall = GetPhysicsSdk()->createRigidStatic(PxTransform());
  first->addActor(*wall);
  ResetPhysicsSceneIfEmpty(system);
  EXPECT_EQ(GetPhysicsScene(), first) << "a scene holding a static actor stays";
  // The wall has to go before the list is invoked, because a scene that still holds an actor is
  // kept.
  wall->release();

  PxMaterial* material = GetPhysicsDefaultMaterial();
  // Changed from its default so that the reset checked below can be seen.
  material->setRestitution(0.9f);
  system->adaptiveForce = true;
  // The scene loader's list: the objects of the replaced scenes are gone.
  GetEngineEventList(kEventListSceneObjectsUnloaded).InvokeAll();
  PxScene* second = GetPhysicsScene();
  ASSERT_NE(second, nullptr);
  // The setting was turned on only after the first scene was made, so finding it on the scene
  // shows that the settings were applied again. Comparing pointers would prove less, as a new
  // scene may get the old address.
  EXPECT_NE(second->getFlags() & PxSceneFlag::eADAPTIVE_FORCE, 0u);
  EXPECT_EQ(GetPhysicsDefaultMaterial(), material) << "the default material is made once";
  EXPECT_EQ(GetPhysicsSdk()->getNbMaterials(), 1u);
  EXPECT_EQ(material->getRestitution(), 0.0f) << "and its values are reset";
  EXPECT_EQ(second->getSimulationEventCallback(), system);
}

TEST_F(PhysicsTest, DispatcherRunsEachTaskOnceOnTheWorkersAndTheKitAllocatesAligned) {
  ASSERT_TRUE(CreateGlobalJobScheduler("physics", "physics.worker", 4));
  // One worker runs and releases a task, so the counters are plain integers. The main thread reads
  // them only once finished has reached 1000.
  struct CountingTask : PxBaseTask {
    void run() override {
      ++runs;
      onMain = onMain || std::this_thread::get_id() == mainThread;
    }
    void release() override {
      ++releases;
      // Must stay the last write: it publishes the counters above to the waiting thread, which may
      // destroy the task soon after.
      finished->fetch_add(1);
    }
    const char* getName() const override { return "counting"; }
    int runs = 0;
    int releases = 0;
    bool onMain = false;
    std::thread::id mainThread;
    std::atomic<int>* finished;
  };
  std::atomic<int> finished{0};
  // Sized once and never grown, because the dispatcher holds the addresses of the tasks.
  std::vector<CountingTask> tasks(1000);
  for (CountingTask& task : tasks) {
    task.mainThread = std::this_thread::get_id();
    task.finished = &finished;
    GetPhysicsCpuDispatcher()->submitTask(task);
  }
  EXPECT_EQ(GetPhysicsCpuDispatcher()->getWorkerCount(), 4u);
  // Waits on the workers only (the main thread does not help), with a generous limit.
  for (int i = 0; i < 60000 && finished.load() < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(finished.load(), 1000);
  for (const CountingTask& task : tasks) {
    EXPECT_EQ(task.runs, 1);
    EXPECT_EQ(task.releases, 1);
    EXPECT_FALSE(task.onMain);
  }

  // Bullet allocating from a worker: a scene built and stepped there.
  gRecordedCount = 0;
  // Switched on after the tasks are done and the count is zeroed, so the entries start at index 0.
  gRecordAllocations = true;
  // This thread makes one 40-byte allocation and frees it. It is joined before the main thread
  // builds the actor and steps the scene.
  std::thread worker([] {
    void* block = PhysicsAllocate(40, "test", __FILE__, __LINE__);
    PhysicsDeallocate(block);
  });
  worker.join();
  // A bare kit actor: the records are the kit's alone.
  PxRigidDynamic* actor = GetPhysicsSdk()->createRigidDynamic(PxTransform(PxVec3(0.0f, 5.0f, 0.0f)));
  actor->createShape(PxSphereGeometry(0.5f), *GetPhysicsDefaultMaterial(), PxShapeFlag::eSIMULATION_SHAPE);
  GetPhysicsScene()->addActor(*actor);
  SimulatePhysicsStep(system, 0.02f);
  gRecordAllocations = false;
  const size_t recorded = std::min(gRecordedCount.load(), kMaxRecorded);
  // Keeps the loop below from passing on an empty or nearly empty record.
  ASSERT_GT(recorded, 3u);
  for (size_t i = 0; i < recorded; ++i) {
    EXPECT_EQ(gRecorded[i].misalignment, 0u);
    EXPECT_EQ(gRecorded[i].tag, kMemoryTagPhysics);
  }
  actor->release();
  DestroyGlobalJobScheduler();
}

// Physics creation failing (another foundation holds the kit): the start-up reports and goes on,
// and nothing later crashes.
TEST(PhysicsStartFailure, ReportsAndRunsOnWithoutPhysics) {
  struct PlainAllocator : PxAllocatorCallback {
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 40
    // becomes 48, and 48 stays 48.
    void* allocate(size_t size, const char*, const char*, int) override { return std::aligned_alloc(16, (size + 15) & ~size_t{15}); }
    void deallocate(void* block) override { std::free(block); }
  } allocator;
  // Swallows the errors of this foundation, so that they do not mix with the captured reports.
  struct Silent : PxErrorCallback {
    void reportError(uint32_t, const char*, const char*, int) override {}
  } silent;
  // The kit allows one foundation per process. Holding it here makes the engine's own creation
  // fail, so this must come before StartObjectSystem.
  PxFoundation* other = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, silent);
  ASSERT_NE(other, nullptr);
  {
    ReportCapture reports;
    ASSERT_TRUE(StartObjectSystem(&RegisterPhysicsClasses));
    size_t startFailures = 0;
    // Start-up may report other things too; only reports with exactly these flags are counted.
    for (const CapturedReport& report : reports.reports) startFailures += report.flags == 0x8011 ? 1 : 0;
    EXPECT_GE(startFailures, 1u);
    EXPECT_EQ(GetPhysicsSdk(), nullptr);
    EXPECT_EQ(GetPhysicsScene(), nullptr);
    auto* system = static_cast<Physics3DSystem*>(
        CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    SetGlobalSlot(kSlotPhysics3DSystem, system);
    EXPECT_FALSE(system->interpolationActive);
    // From here on, set-up, scene unloading, stepping and layer changes are each called with no
    // scene behind them. They must return normally, and the layer call must give 0.
    system->CompleteSetup(0);
    GetEngineEventList(kEventListSceneObjectsUnloaded).InvokeAll();
    SimulatePhysicsStep(system, 0.02f);
    EXPECT_EQ(system->SetLayerCollisionIgnored(1, 2, true), 0u);
    DestroyObjectNow(system);
    StopObjectSystem();
  }
  // Comes last, after the object system has stopped, and frees the place for a later foundation.
  // The allocator and error callback are declared earlier, so they are still alive here.
  other->release();
}

}  // namespace
