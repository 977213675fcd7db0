// The culling kit's part of camera culling, with a fake kit: the query split, a failing job that
// switches the kit off for the camera, and the first list handled by the kit's merged indices.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/culling/culling_kit_jobs.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/culling/renderer_culling.h"

namespace {

// Every query context is a distinct heap int; the merge writes the static indices it was told to.
class FakeKit : public CullingModuleInterface {
 public:
  // Contexts may be created and released on worker threads, so a lock guards the set of live ones;
  // its size tells the tests whether one leaked.
  void* CreateQueryContext(const void*, uint32_t*, MemoryTag) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto* context = new int(0);
    live.insert(context);
    return context;
  }
  void DestroyQueryContext(void* context, uint8_t, MemoryTag) override {
    std::lock_guard<std::mutex> lock(mutex);
    live.erase(static_cast<int*>(context));
    delete static_cast<int*>(context);
  }
  // A nonzero result reports failure. With failingJob at -1 no job index matches, so the queries
  // succeed.
  uint8_t QueryCameraVisibility(void*, const CullingParameters&, uint32_t, int32_t jobIndex, int32_t) override {
    ++jobsRun;
    return jobIndex == failingJob ? 1 : 0;
  }
  // Adds the number of contexts rather than the number of calls, and resets the list's count
  // before writing, so leftovers from an earlier merge do not survive.
  void MergeQueryContexts(CullingVisibleLists* output, const void*, void* const*, int32_t count) override {
    merges += count;
    VisibleIndexList& list = output->lists[0];
    list.count = 0;
    for (uint32_t index : merged) list.indices[list.count++] = index;
  }

  std::mutex mutex;
  std::set<int*> live;
  std::atomic<int> jobsRun{0};
  int merges = 0;
  int failingJob = -1;
  std::vector<uint32_t> merged;
};

std::atomic<int> gCallbacks{0};
void CountCallback(const RendererListEntry*, const AABB*, VisibleIndexList*, void*) { ++gCallbacks; }

class CullingKitJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateGlobalJobScheduler("kit", "kit.worker", 4));
    SetCullingModuleInterface(&kit);
    cameraContext = kit.CreateQueryContext(nullptr, nullptr, kMemoryTagFrame);
  }
  // The kit is unregistered before the scheduler and the kit itself go away, so the global pointer
  // does not outlive the fixture's member.
  void TearDown() override {
    kit.DestroyQueryContext(cameraContext, 1, kMemoryTagFrame);
    SetCullingModuleInterface(nullptr);
    DestroyGlobalJobScheduler();
  }
  FakeKit kit;
  void* cameraContext = nullptr;
};

TEST_F(CullingKitJobsTest, SixQueryJobsMergeAndTheFirstListTakesTheKitIndicesWithoutTheCallback) {
  // No object lives at this address; it only makes the entries non-null, so the culling path must
  // get by without dereferencing it.
  Renderable* drawable = reinterpret_cast<Renderable*>(uintptr_t{0x1000});
  std::vector<AABB> bounds(600, AABB{{0, 0, -5}, {1, 1, 1}});
  std::vector<RendererListEntry> entries(600, RendererListEntry{drawable, 0, -1, 0, 0, 0, 0});
  entries[5].flags = 4;  // the skip flag still rejects a merged index
  CullingParameters parameters{};
  parameters.cullingMask = ~0u;
  parameters.lists[0] = {bounds.data(), entries.data(), 600};
  parameters.callback = &CountCallback;
  // Of the three merged indices, 5 is dropped by its flag, which leaves 3 and 400 in their order.
  kit.merged = {3, 5, 400};
  std::vector<uint32_t> indices(600);
  CullingVisibleLists output{};
  output.lists[0] = {indices.data(), 0, 600};
  output.kitUse = 1;
  output.kitContext = cameraContext;

  EXPECT_EQ(ComputeCullingKitJobCount(parameters), 6);
  JobHandle kitHandle;
  CreateCullingJobContext(&kitHandle, parameters, &output);
  JobHandle lists;
  // The kit's handle is the dependency: the first list reads indices that exist only after the
  // merge.
  CullRendererLists(&lists, kitHandle, parameters, &output);
  WaitForJob(&lists);
  WaitForJob(&kitHandle);
  EXPECT_EQ(kit.jobsRun.load(), 6);
  EXPECT_EQ(kit.merges, 6);
  EXPECT_EQ(kit.live.size(), 1u);  // only the camera's own context is left
  ASSERT_EQ(output.lists[0].count, 2u);
  EXPECT_EQ(indices[0], 3u);
  EXPECT_EQ(indices[1], 400u);
  EXPECT_EQ(gCallbacks.load(), 0);
}

TEST_F(CullingKitJobsTest, AFailedJobSwitchesTheKitOffAndOneJobWhenAskedForIt) {
  // The lists are empty in this test, so it relies on at least three query jobs being planned even
  // without renderers; otherwise index 2 would never run.
  kit.failingJob = 2;
  CullingParameters parameters{};
  CullingVisibleLists output{};
  output.kitUse = 1;
  output.kitContext = cameraContext;
  JobHandle handle;
  CreateCullingJobContext(&handle, parameters, &output);
  WaitForJob(&handle);
  EXPECT_EQ(output.kitUse, 0);
  EXPECT_EQ(kit.merges, 0);
  EXPECT_EQ(kit.live.size(), 1u);  // the extra contexts are still released

  kit.failingJob = -1;
  kit.jobsRun = 0;
  parameters.singleJob = 1;
  // The failed run cleared this switch and left its jobs in the counter, so both are set again
  // before the single-job run.
  output.kitUse = 1;
  const size_t contextsBefore = kit.live.size();
  CreateCullingJobContext(&handle, parameters, &output);
  WaitForJob(&handle);
  EXPECT_EQ(kit.jobsRun.load(), 1);
  EXPECT_EQ(kit.live.size(), contextsBefore);
  EXPECT_EQ(output.kitUse, 1);
}

}  // namespace
