// A camera's kit query through the culling jobs and the running kit: six workers run six query
// jobs whose merge lists what one job lists; a debug sink keeps the query to one job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "culling/module/culling_kit_module.h"
#include "culling/query/query_work_area.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"
#include "foundation/jobs/job_scheduler.h"
#include "render/pipeline/culling/culling_kit_jobs.h"

namespace {

// Passes the query and the merge on to the real kit, so the culling result stays genuine while the
// test learns how many jobs ran and how many contexts were merged.
class CountingKit : public CullingKitInterface {
 public:
  uint8_t QueryCameraVisibility(void* context, const CullingParameters& parameters, uint32_t flags, int32_t jobIndex,
                                int32_t jobCount) override {
    queries.fetch_add(1);
    return CullingKitInterface::QueryCameraVisibility(context, parameters, flags, jobIndex, jobCount);
  }
  void MergeQueryContexts(CullingVisibleLists* output, const void* block, void* const* contexts, int32_t count) override {
    merges.fetch_add(1);
    mergedCount = count;
    CullingKitInterface::MergeQueryContexts(output, block, contexts, count);
  }
  // Atomic because query jobs can run on several workers at once.
  std::atomic<int> queries{0};
  std::atomic<int> merges{0};
  // A plain integer, holding the count of the latest merge; Cull reads it only after WaitForJob
  // and checks that exactly one merge ran.
  int32_t mergedCount = 0;
};

// Discards whatever it is given. Its presence in the parameters is what matters, since a non-null
// sink holds the query to one job.
class QuietSink : public DebugSink {
 public:
  void DrawLine(const float*, const float*, const float*) override {}
  void DrawBox(const float*, const float*, const float*) override {}
  void DrawQuadrilateral(const float*, const float*) override {}
  void ReportStatistic(const char*, int32_t) override {}
};

struct Outcome {
  std::vector<uint32_t> objects;
  int queries;
  int32_t merged;
};

// Row-major world to clip and the eye of a view; by default along +x from (2, 5, 5), 90 degrees.
struct View {
  // Clip x is y - 5, clip y is z - 5, depth is x - 2.1 and w is x - 2. The point (12, 8, 5) gives
  // x 3 and w 10, so 0.3 of the half width; depth reaches 0 at x = 2.1, a near plane 0.1 ahead of
  // the eye.
  float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
  float eye[3] = {2, 5, 5};
};

// The first-frame scene's camera: at (0, 3, -6) looking at the origin's height 0 ahead, tilted down
// by atan(3 / 6), 60 degrees high, 4:3, near 0.3 and far 100.
View FirstFrameCamera() {
  View v;
  const float tilt = std::atan2(3.0f, 6.0f);
  const float forward[3] = {0, -std::sin(tilt), std::cos(tilt)}, up[3] = {0, std::cos(tilt), std::sin(tilt)};
  const float right[3] = {1, 0, 0}, eye[3] = {0, 3, -6};
  const float n = 0.3f, f = 100.0f, fy = 1.0f / std::tan(0.5235988f), fx = fy * 0.75f;
  // Forward appears twice: row 2 scales it into depth, and row 3 keeps it unscaled as w, the
  // distance along the view direction.
  const float* axes[4] = {right, up, forward, forward};
  const float scales[4] = {fx, fy, f / (f - n), 1.0f};
  for (int r = 0; r < 4; ++r) {
    float d = 0;
    for (int c = 0; c < 3; ++c) {
      v.rows[r * 4 + c] = axes[r][c] * scales[r];
      d -= v.rows[r * 4 + c] * eye[c];
    }
    // The translation is minus the scaled axis dotted with the eye. The origin gets w = 0.447 * 3
    // + 0.894 * 6, about 6.71, its distance from the eye. Depth also subtracts f * n / (f - n),
    // about 0.301, so depth / w is 0 at 0.3 and 1 at 100.
    v.rows[r * 4 + 3] = d + (r == 2 ? -f * n / (f - n) : 0.0f);
  }
  for (int c = 0; c < 3; ++c) v.eye[c] = eye[c];
  return v;
}

// Runs one whole camera cull with its own scheduler and kit. The kit is a local published through
// a global pointer, so it must be published before the jobs are created and withdrawn before it
// goes out of scope. Taking the scheduler down at the end lets the next call choose another worker
// count. The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a
// value.
Outcome Cull(const VisibilityDataBlock* block, int32_t workers, const uint32_t* portalBits, DebugSink* sink,
             const View& view = View()) {
  EXPECT_TRUE(CreateGlobalJobScheduler("kit", "kit.worker", workers));
  CountingKit kit;
  SetCullingModuleInterface(&kit);
  CullingParameters parameters;
  // Fields not set below stay zero.
  std::memset(static_cast<void*>(&parameters), 0, sizeof parameters);
  parameters.planeCount = 6;
  for (int r = 0; r < 4; ++r) {
    // The view is row-major and the matrix column-major, so the copy transposes: rows[3], the x
    // translation, lands in m[12].
    for (int c = 0; c < 4; ++c) parameters.worldToClip.m[c * 4 + r] = view.rows[r * 4 + c];
  }
  parameters.position = Float3{view.eye[0], view.eye[1], view.eye[2]};
  parameters.kitDataSet = block;
  parameters.portalStateBits = portalBits;
  parameters.debugSink = sink;
  const int32_t objects = GetBlockStaticObjectCount(block);
  // One slot per static object, enough for a list that names each object once.
  std::vector<uint32_t> buffer(static_cast<size_t>(objects));
  CullingVisibleLists output{};
  output.lists[0] = VisibleIndexList{buffer.data(), 0, static_cast<uint32_t>(objects)};
  output.kitUse = 1;
  output.kitContext = kit.CreateQueryContext(block, buffer.data(), kMemoryTagFrame);
  JobHandle handle{};
  CreateCullingJobContext(&handle, parameters, &output);
  WaitForJob(&handle);
  // Still 1 means the query did not fall back.
  EXPECT_EQ(output.kitUse, 1);
  Outcome outcome{std::vector<uint32_t>(buffer.data(), buffer.data() + output.lists[0].count), kit.queries.load(),
                  kit.mergedCount};
  EXPECT_EQ(kit.merges.load(), 1);
  // Sorting makes results comparable whatever order the jobs found the objects in. Duplicates
  // would survive it and show up as a difference.
  std::sort(outcome.objects.begin(), outcome.objects.end());
  kit.DestroyQueryContext(output.kitContext, 0, kMemoryTagFrame);
  SetCullingModuleInterface(nullptr);
  DestroyGlobalJobScheduler();
  return outcome;
}

TEST(CameraKitJobsTest, SixWorkersMergeSixJobsIntoWhatOneJobSees) {
  LoadedVisibilityBlock gated(GatedPairLayout());
  ASSERT_NE(gated.block, nullptr);
  // Bit 0 is the state of portal 0. The null case passes no bits at all, which counts every gate
  // as open and so expects the same 12 objects as the open gate.
  const uint32_t open = 1, closed = 0;
  struct Case {
    const char* name;
    const uint32_t* bits;
    size_t expected;
  } cases[] = {{"gate open", &open, 12}, {"gate closed", &closed, 6}, {"no bits", nullptr, 12}};
  for (const Case& c : cases) {
    const Outcome one = Cull(gated.block, 1, c.bits, nullptr);
    const Outcome six = Cull(gated.block, 6, c.bits, nullptr);
    EXPECT_EQ(one.queries, 1) << c.name;
    EXPECT_EQ(one.merged, 1) << c.name;
    EXPECT_EQ(six.queries, 6) << c.name;
    EXPECT_EQ(six.merged, 6) << c.name;
    EXPECT_EQ(one.objects.size(), c.expected) << c.name;
    EXPECT_EQ(six.objects, one.objects) << c.name;  // sorted: each object once
  }
}

// The first-frame scene's block (two cells split at x = 0.45 between the cubes at x = -1.2 and 1.2)
// from its camera: cube B behind the gate, seen only while it is open.
TEST(CameraKitJobsTest, SixWorkersOnTheFirstFrameData) {
  const float low[3] = {-10, -5, -10}, high[3] = {10, 10, 10};
  // The boxes leave a gap from x = -0.5 to 0.5, so the split at 0.45 cuts neither of them. The
  // camera at x = 0 stands on cube A's side.
  const float aMin[3] = {-1.9f, -0.55f, -0.7f}, aMax[3] = {-0.5f, 0.55f, 0.7f};
  const float bMin[3] = {0.5f, -0.55f, -0.7f}, bMax[3] = {1.9f, 0.55f, 0.7f};
  LoadedVisibilityBlock block(MakeGatedSplitLayout(low, high, 0.45f, aMin, aMax, bMin, bMax));
  ASSERT_NE(block.block, nullptr);
  const uint32_t open = 1, closed = 0;
  struct Case {
    const char* name;
    const uint32_t* bits;
    std::vector<uint32_t> expected;
  } cases[] = {{"gate open", &open, {0, 1}}, {"gate closed", &closed, {0}}};
  for (const Case& c : cases) {
    const Outcome one = Cull(block.block, 1, c.bits, nullptr, FirstFrameCamera());
    const Outcome six = Cull(block.block, 6, c.bits, nullptr, FirstFrameCamera());
    EXPECT_EQ(six.queries, 6) << c.name;
    EXPECT_EQ(one.objects, c.expected) << c.name;
    EXPECT_EQ(six.objects, one.objects) << c.name;
  }
}

// Six workers are available, so the single query comes from the sink and not from a lack of
// workers.
TEST(CameraKitJobsTest, ADebugSinkRunsOneJob) {
  LoadedVisibilityBlock gated(GatedPairLayout());
  QuietSink sink;
  const Outcome outcome = Cull(gated.block, 6, nullptr, &sink);
  EXPECT_EQ(outcome.queries, 1);
  EXPECT_EQ(outcome.objects.size(), 12u);
}

}  // namespace
