// Per-object light lists: which nodes get a list on each rendering path, the job plan (about 500
// node-light pairs per job), and the merged lists of 10,000 nodes and 8 lights against the per-node
// collection run one node at a time, with baked lights left out for lightmapped nodes and entries in
// decreasing importance.
#include <gtest/gtest.h>

#include <vector>

#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/culling/node_light_lists.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {

// Builds a light list by hand and checks what the nodes get from it. The fixture owns the list,
// which SetUpLights fills through AddLight; the merge test hands it to the scheduled jobs and
// again to CollectNodeLights, and the two results must agree node by node. Marking and job
// planning are checked without any lights.
class NodeLightListsTest : public RenderLoopTest {
 protected:
  void TearDown() override {
    lights.Release();
    RenderLoopTest::TearDown();
  }
  VisibleLightRecord& AddLight(int32_t type, const Float3& position, float range) {
    LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
    data->type = type;
    data->range = range;
    data->lightToWorld.SetIdentity();
    if (type == kLightTypeSpot) {
      // Looking down -z, like the nodes' row.
      data->lightToWorld.SetColumnsAndTranslation(position, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
      data->spotAngle = 60.0f;
    } else {
      data->lightToWorld.SetTranslate(position);
    }
    // The inverse and the precalculation come after both branches, once the matrix, type, range
    // and angle are final.
    InvertAffineMatrix(data->lightToWorld, data->worldToLight);
    data->Precalculate();
    VisibleLightRecord* record = lights.AppendRecord();
    *record = VisibleLightRecord{};
    record->lightData = data;
    record->type = type;
    record->cullingMask = ~0u;
    record->brightness = 1.0f;
    record->sphere = {position, range};
    record->bounds = {position, {range, range, range}};
    return *record;
  }
  void SetUpLights() {
    lights.Construct();
    // A directional light has no position that matters, so its box is widened to 1e30 and covers
    // the whole row of nodes.
    AddLight(kLightTypeDirectional, {0, 0, 0}, 10.0f).bounds = {{0, 0, 0}, {1e30f, 1e30f, 1e30f}};
    AddLight(kLightTypeSpot, {0, 0, 0}, 40.0f);
    AddLight(kLightTypePoint, {0, 0, -10}, 8.0f);
    AddLight(kLightTypePoint, {0, 0, -30}, 12.0f).bakeState = kLightBakeStateBaked;
    AddLight(kLightTypePoint, {0, 1, -60}, 20.0f).renderMode = 1;
    AddLight(kLightTypePoint, {3, 0, -200}, 5.0f);
    AddLight(kLightTypePoint, {0, 0, -90}, 6.0f);
    AddLight(kLightTypePoint, {0, 0, -5}, 3.0f);
    // The counts add up to the eight records appended above: 1 + 1 + 4 + 0 + 2. Adding or moving a
    // light means adjusting them, and the merge test knows the baked light by its index, 3.
    lights.directionalCount = 1;
    lights.visibleSpotCount = 1;
    lights.visiblePointCount = 4;
    lights.fadingSpotCount = 0;
    lights.fadingPointCount = 2;
  }
  VisibleLightList lights{};
};

TEST_F(NodeLightListsTest, WhichNodesGetListsOnEachPath) {
  Shader* opaque = MakeShader({kLightModeForwardBase});
  Shader* transparent = MakeShader({kLightModeForwardBase}, 3000);
  Shader* prepassOnly = MakeShader({kLightModeForwardBase});
  GetShaderDataOf(opaque)->capabilitySubShaders[3] = 0;
  GetShaderDataOf(opaque)->capabilitySubShaders[4] = 0;
  GetShaderDataOf(transparent)->capabilitySubShaders[3] = 0;
  GetShaderDataOf(transparent)->capabilitySubShaders[4] = 0;
  // Only slot 3 is zeroed here; slot 4 keeps its value from MakeShader. That separates this shader
  // from the opaque one on path 3, where its node is expected to need a list.
  GetShaderDataOf(prepassOnly)->capabilitySubShaders[3] = 0;
  RenderNode nodes[4];
  Shader* shaders[4] = {opaque, transparent, prepassOnly, opaque};
  for (int32_t n = 0; n < 4; ++n) nodes[n] = MakeView(1, MakeBlock(shaders[n]))->queue[0];
  nodes[3].materials[0].renderQueueOverride = 2600;  // the opaque shader drawn as transparent
  struct Case {
    int32_t path;
    uint8_t expected[4];
  } cases[] = {{0, {1, 1, 1, 1}}, {1, {1, 1, 1, 1}}, {2, {0, 1, 0, 1}}, {3, {0, 1, 1, 1}}};
  for (const Case& c : cases) {
    uint8_t needs[4];
    MarkNodesNeedingLights(c.path, needs, nodes, 4);
    for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(needs[n], c.expected[n]) << "path " << c.path << " node " << n;
  }
}

TEST_F(NodeLightListsTest, JobPlanForTenThousandNodesAndEightLights) {
  EXPECT_EQ(ComputeNodeLightJobSize(10000, 8), 62);  // 10000 / ceil(80499 / 500) = 10000 / 161
  EXPECT_EQ(ComputeNodeLightJobSize(3, 1), 3);
  // 100000 pairs would call for 200 jobs, but a job cannot hold less than one node.
  EXPECT_EQ(ComputeNodeLightJobSize(1, 100000), 1);
  JobRange ranges[kMaxJobRanges];
  const int32_t jobs = PlanNodeLightJobs(ranges, 10000, 8);
  const int32_t workers = GetJobWorkerCount();
  // Jobs of 62 nodes would make 162, but the plan is also bounded by the workers and by 16: four
  // workers give 10, seven or more give 16.
  EXPECT_EQ(jobs, std::min({162, 2 * workers + 2, 16}));
  int32_t next = 0;
  for (int32_t j = 0; j < jobs; ++j) {
    // Each range must begin where the one before ended, so no node is skipped or handled twice.
    EXPECT_EQ(ranges[j].start, next);
    next += ranges[j].count;
  }
  EXPECT_EQ(next, 10000);
}

TEST_F(NodeLightListsTest, MergedListsMatchTheNodeByNodeCollection) {
  SetUpLights();
  const int32_t count = 10000;
  ViewRenderData* view = MakeView(count, MakeBlock(MakeShader({kLightModeForwardBase})));
  for (int32_t n = 0; n < count; ++n) {
    RenderNode& node = view->queue[static_cast<size_t>(n)];
    node.block.worldBounds.center.z = -0.02f * static_cast<float>(n);  // a row from the origin to z = -200
    node.block.localBounds = {{0.0f, 0.0f, node.block.worldBounds.center.z}, node.block.worldBounds.extent};
    if (n % 3 == 0) node.block.lightmapIndices[0] = 2;
  }
  NodeLightLists result{};
  JobHandle handle{};
  ScheduleNodeLightLists(0, &view->queue, &lights, &result, &handle);
  WaitForJob(&handle);
  // One extra offset closes the last node's range: node n has offset n + 1 minus offset n entries,
  // and the final offset equals the total.
  ASSERT_EQ(result.offsets.size, static_cast<size_t>(count) + 1);
  EXPECT_EQ(result.offsets[static_cast<size_t>(count)], result.entries.size);
  DynamicArray<NodeLightEntry> expected{};
  expected.tag = kMemoryTagDefault;
  size_t bakedSeen = 0, bakedSkipped = 0, fadingNodes = 0;
  uint32_t previous = 0;
  for (int32_t n = 0; n < count; ++n) {
    const RenderNode& node = view->queue[static_cast<size_t>(n)];
    // The fading flag shares the word with the offset and must be masked off before offsets are
    // compared.
    const uint32_t offset = result.offsets[static_cast<size_t>(n)] & ~kNodeLightFadingFlag;
    ASSERT_GE(offset, previous);
    previous = offset;
    expected.Clear();
    const bool lightmapped = node.block.lightmapIndices[0] != kNoLightmap;
    // Collected on the test thread into an array that is emptied for each node, so the checks
    // below cover one node's lights and their order.
    const bool fading = CollectNodeLights(expected, lights, node, 1u, lightmapped);
    const NodeLightRange range = result.GetRange(n);
    ASSERT_EQ(range.count, static_cast<int32_t>(expected.size)) << n;
    EXPECT_EQ(range.flag, fading) << n;
    fadingNodes += fading ? 1 : 0;
    for (int32_t i = 0; i < range.count; ++i) {
      EXPECT_EQ(range.entries[i].visibleLightIndex, expected[static_cast<size_t>(i)].visibleLightIndex);
      if (i > 0) {
        EXPECT_GE(range.entries[i - 1].importance, range.entries[i].importance) << n;
      }
      if (range.entries[i].visibleLightIndex == 3) ++bakedSeen;
    }
    // The baked point light at z = -30 reaches these nodes; lightmapped ones must not list it.
    if (lightmapped && node.block.worldBounds.center.z < -20.0f && node.block.worldBounds.center.z > -40.0f) {
      // Counts the nodes this check really covers. About a third of those between z = -20 and z =
      // -40, some 333, are lightmapped; with a zero here at the end, the check would have proved
      // nothing.
      ++bakedSkipped;
      for (int32_t i = 0; i < range.count; ++i) EXPECT_NE(range.entries[i].visibleLightIndex, 3) << n;
    }
  }
  EXPECT_GT(bakedSeen, 0u);
  EXPECT_GT(bakedSkipped, 0u);
  EXPECT_GT(fadingNodes, 0u);
  EXPECT_GT(result.entries.size, static_cast<size_t>(count));  // every node has at least the directional light
  expected.FreeStorage();
  result.Free();
}

TEST_F(NodeLightListsTest, NothingIsScheduledWithoutNodesOrLights) {
  lights.Construct();
  ViewRenderData* view = MakeView(3, MakeBlock(MakeShader({kLightModeForwardBase})));
  NodeLightLists result{};
  JobHandle handle{};
  ScheduleNodeLightLists(0, &view->queue, &lights, &result, &handle);
  // With no lights there is nothing to assign, so no offsets are made at all, not even the one
  // that closes the last range.
  EXPECT_EQ(result.offsets.size, 0u);
  SetUpLights();
  RenderNodeQueue empty;
  empty.Construct(kMemoryTagFrame);
  ScheduleNodeLightLists(0, &empty, &lights, &result, &handle);
  EXPECT_EQ(result.offsets.size, 0u);
  empty.Destroy();
}

}  // namespace
