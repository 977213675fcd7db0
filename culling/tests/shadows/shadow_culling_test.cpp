// Shadow workspaces prepared from a camera's occlusion buffer, and the casters they keep: the
// statuses of the preparation, the receiver region, the camera-visible bits, the contiguous job
// runs of the static objects, and the raster and range-plane rules of the caster tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/query/query_handles.h"
#include "culling/query/view_state.h"
#include "culling/shadows/shadow_casters.h"
#include "culling/shadows/shadow_workspace.h"
#include "culling/module/culling_kit_module.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/tag_totals.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/culling/shadow_caster_culling.h"

namespace {

constexpr float kNear = 1.0f, kFar = 100.0f;
const float kEye[3] = {0.0f, 5.0f, -30.0f};
const float kSlanted[3] = {0.0f, -0.70710678f, -0.70710678f};  // down and towards -z

// The clip depth of a point view distance z in front of the camera.
float DepthAt(float z) { return kFar / (kFar - kNear) * (1.0f - kNear / z); }

// A camera at kEye looking along +z with a 90-degree view; farPlane false: no far plane.
void CameraRows(bool farPlane, float* rows) {
  const float a = kFar / (kFar - kNear);
  const float m[16] = {1, 0, 0, 0,  //
                       0, 1, 0, -kEye[1],
                       0, 0, farPlane ? a : 1.0f, farPlane ? (a * -kEye[2] - a * kNear) : -kEye[2] - kNear,
                       0, 0, 1, -kEye[2]};
  std::memcpy(rows, m, sizeof(m));
}

BlockWriterObject Object(float x, float y, float z, float half) {
  return BlockWriterObject{{x - half, y - half, z - half}, {x + half, y + half, z + half}, 0, 0.0f, kKitNoDistanceLimit};
}

BlockWriterLayout WorldLayout(std::vector<BlockWriterObject> objects) {
  BlockWriterLayout layout;
  layout.worldMin[0] = layout.worldMin[2] = -50.0f;
  layout.worldMin[1] = 0.0f;
  layout.worldMax[0] = layout.worldMax[2] = 50.0f;
  layout.worldMax[1] = 20.0f;
  layout.objects = std::move(objects);
  layout.cells.resize(1);
  return layout;
}

AABB Box(float x, float y, float z, float ex, float ey, float ez) { return AABB{{x, y, z}, {ex, ey, ez}}; }

class ShadowCullingTest : public ::testing::Test {
 protected:
  void Load(const BlockWriterLayout& layout, bool farPlane = true, float farOpen = 1.0f) {
    block = std::make_unique<LoadedVisibilityBlock>(layout);
    ASSERT_NE(block->block, nullptr);
    context = CreateQueryContext(block->block, nullptr, kMemoryTagFrame);
    ASSERT_NE(context, nullptr);
    float rows[16];
    CameraRows(farPlane, rows);
    OcclusionBuffer* buffer = context->buffer;
    BuildViewStateFromMatrix(&buffer->view, rows, kEye);
    for (float& pixel : buffer->raster) pixel = 1.0f;  // open everywhere: no surface
    buffer->depth = buffer->raster;
    buffer->valid = 1;
    buffer->farthestOpenDepth = farOpen;
    std::memset(static_cast<void*>(&light), 0, sizeof light);
    light.kitDataSet = block->block;
    workspace = CreateShadowWorkspace();
    ASSERT_NE(workspace, nullptr);
  }
  void TearDown() override {
    DestroyShadowWorkspace(workspace);
    if (context != nullptr) DestroyQueryContext(context, 1, kMemoryTagFrame);
  }
  int32_t Prepare(const float* direction, const std::vector<AABB>& receivers) {
    return PrepareShadowWorkspace(workspace, context, &light, direction, receivers.data(),
                                  static_cast<int32_t>(receivers.size()));
  }
  bool Needed(const AABB& b) {
    const float lo[3] = {b.center.x - b.extent.x, b.center.y - b.extent.y, b.center.z - b.extent.z};
    const float hi[3] = {b.center.x + b.extent.x, b.center.y + b.extent.y, b.center.z + b.extent.z};
    return CasterNeeded(workspace, lo, hi);
  }
  void SeeObjects(std::vector<uint32_t> objects) {
    for (size_t k = 0; k < objects.size(); ++k) context->objects->indices[k] = objects[k];
    context->objects->count = static_cast<uint32_t>(objects.size());
  }
  // The static casters of one job of jobCount, through the job record.
  std::vector<uint32_t> StaticCasters(int32_t jobIndex, int32_t jobCount, int32_t capacity) {
    std::vector<uint32_t> indices(static_cast<size_t>(capacity) + 2, 999u);
    ShadowCasterKitJob job{&light, nullptr, workspace, nullptr, ~0u, 0, indices.data()};
    JobRange range{2, capacity, jobCount};
    const int32_t written = CullShadowCasters(&job, &range, jobIndex);
    return std::vector<uint32_t>(indices.begin() + 2, indices.begin() + 2 + written);
  }

  std::unique_ptr<LoadedVisibilityBlock> block;
  VisibilityQueryContext* context = nullptr;
  CullingParameters light;
  ShadowWorkspace* workspace = nullptr;
};

TEST_F(ShadowCullingTest, CameraWithoutRasterLeavesEveryCasterNeeded) {
  Load(WorldLayout({}));
  context->buffer->depth = nullptr;
  const float down[3] = {0, -1, 0};
  EXPECT_EQ(Prepare(down, {Box(0, 0, 10, 2, 0.1f, 2)}), kCullingStatusNotSupported);
  EXPECT_EQ(workspace->preparing[0], 0);
  EXPECT_TRUE(Needed(Box(0, 8, 10, 0.5f, 0.5f, 0.5f)));
  EXPECT_TRUE(Needed(Box(-400, 300, 900, 0.5f, 0.5f, 0.5f)));
}

TEST_F(ShadowCullingTest, OpenFrustumWithoutShadowDistanceIsInvalid) {
  Load(WorldLayout({}), false);
  const float down[3] = {0, -1, 0};
  EXPECT_EQ(Prepare(down, {}), kCullingStatusInvalidRequest);
  EXPECT_EQ(workspace->preparing[0], 0);
  // An open frustum whose raster ends at a finite depth gets its range from there.
  Load(WorldLayout({}), false, 1.0f - kNear / 40.0f);
  EXPECT_EQ(Prepare(down, {}), kCullingStatusOk);
  EXPECT_EQ(workspace->preparing[1], 1);
  EXPECT_EQ(workspace->preparing[0], 1);
  // A zero or NaN direction bounds nothing.
  const float zero[3] = {0, 0, 0}, nan[3] = {NAN, 0, 1};
  EXPECT_EQ(Prepare(zero, {}), kCullingStatusInvalidRequest);
  EXPECT_EQ(Prepare(nan, {}), kCullingStatusInvalidRequest);
  EXPECT_EQ(workspace->preparing[0], 0);
}

TEST_F(ShadowCullingTest, CastersNeedAReceiverFartherFromTheLight) {
  Load(WorldLayout({}));
  const float down[3] = {0, -1, 0};
  ASSERT_EQ(Prepare(down, {Box(0, 0, 10, 2, 0.1f, 2)}), kCullingStatusOk);
  ASSERT_EQ(workspace->preparing[0], 1);
  EXPECT_TRUE(Needed(Box(0, 8, 10, 0.5f, 0.5f, 0.5f)));     // above the receiver
  EXPECT_FALSE(Needed(Box(15, 8, 60, 0.5f, 0.5f, 0.5f)));   // in the volume, over no receiver
  EXPECT_FALSE(Needed(Box(0, -6, 10, 0.5f, 0.5f, 0.5f)));   // beneath the receiver
  EXPECT_FALSE(Needed(Box(0, 8, -60, 0.5f, 0.5f, 0.5f)));   // behind the camera
  // The raster written from the camera's own depths: a surface at view distance 20 over the
  // middle tiles marks texels there.
  for (int32_t tile = 0; tile < 256; ++tile) {
    const int32_t tx = tile % 16, ty = tile / 16;
    if (tx >= 6 && tx < 10 && ty >= 6 && ty < 10) {
      for (int32_t k = 0; k < 16; ++k) context->buffer->raster[tile * 16 + k] = DepthAt(20.0f);
    }
  }
  ASSERT_EQ(Prepare(down, {}), kCullingStatusOk);
  EXPECT_TRUE(Needed(Box(0, 12, -10, 0.3f, 0.3f, 0.3f)));   // above the seen surface at z = -10
  EXPECT_FALSE(Needed(Box(15, 8, 60, 0.5f, 0.5f, 0.5f)));
}

TEST_F(ShadowCullingTest, ReceiversOutsideTheWorldWidenTheRegion) {
  BlockWriterLayout layout = WorldLayout({});
  // A baked world far behind the camera: alone it gives no region in view.
  layout.worldMin[2] = -500.0f;
  layout.worldMax[2] = -400.0f;
  Load(layout);
  const float down[3] = {0, -1, 0};
  ASSERT_EQ(Prepare(down, {}), kCullingStatusOk);
  EXPECT_EQ(workspace->preparing[0], 0);
  ASSERT_EQ(Prepare(down, {Box(0, 0, 10, 2, 0.1f, 2)}), kCullingStatusOk);
  EXPECT_EQ(workspace->preparing[0], 1);
  EXPECT_TRUE(Needed(Box(0, 8, 10, 0.5f, 0.5f, 0.5f)));
  EXPECT_FALSE(Needed(Box(15, 8, 60, 0.5f, 0.5f, 0.5f)));
}

TEST_F(ShadowCullingTest, VisibleObjectBitsUpToTheWorkspaceLimit) {
  for (const int32_t count : {58752, 58753}) {
    std::vector<BlockWriterObject> objects(static_cast<size_t>(count), Object(0, 1, 0, 0.5f));
    Load(WorldLayout(objects));
    SeeObjects({3, 58751});
    const float down[3] = {0, -1, 0};
    ASSERT_EQ(Prepare(down, {}), kCullingStatusOk);
    EXPECT_EQ(workspace->objectBitsValid, count == 58752 ? 1 : 0) << count;
    if (count == 58752) {
      EXPECT_EQ(workspace->objectBits[0], 1u << 3);
      EXPECT_EQ(workspace->objectBits[58751 / 8], 1u << (58751 % 8));
    }
    TearDown();
    context = nullptr;
    workspace = nullptr;
  }
}

TEST(StaticCasterRunTest, ContiguousRunsPerJob) {
  struct Case {
    int32_t objects, jobs, job, first, count;
  };
  const Case cases[] = {{5, 2, 0, 0, 2},  {5, 2, 1, 2, 3},  {10, 3, 0, 0, 4}, {10, 3, 1, 4, 6}, {10, 3, 2, 0, 0},
                        {10, 4, 0, 0, 4}, {10, 4, 1, 4, 2}, {10, 4, 3, 8, 2}, {7, 1, 0, 0, 7},  {0, 3, 1, 0, 0},
                        {5, 0, 0, 0, 0},  {5, 2, 2, 0, 0}};
  for (const Case& c : cases) {
    const StaticCasterRun run = StaticCasterJobRun(c.objects, c.jobs, c.job);
    EXPECT_EQ(run.count, c.count) << c.objects << "/" << c.jobs << " job " << c.job;
    if (c.count > 0) {
      EXPECT_EQ(run.first, c.first) << c.objects << "/" << c.jobs << " job " << c.job;
    }
  }
  // Every object goes to exactly one job.
  for (int32_t objects = 0; objects < 40; ++objects) {
    for (int32_t jobs = 1; jobs <= 7; ++jobs) {
      std::vector<int32_t> owners(static_cast<size_t>(objects), 0);
      for (int32_t job = 0; job < jobs; ++job) {
        const StaticCasterRun run = StaticCasterJobRun(objects, jobs, job);
        for (int32_t o = run.first; o < run.first + run.count; ++o) ++owners[static_cast<size_t>(o)];
      }
      for (int32_t o = 0; o < objects; ++o) EXPECT_EQ(owners[static_cast<size_t>(o)], 1) << objects << "/" << jobs;
    }
  }
}

TEST_F(ShadowCullingTest, CameraVisibleStaticObjectsSkipTheRasterInsideTheRange) {
  // 0 and 1 seen by the camera over no receiver, 1 beyond the shadow range (z = 10); 2 over the
  // receiver at x = 30, unseen; 3 unseen over no receiver.
  Load(WorldLayout({Object(0, 8, 0, 0.5f), Object(0, 8, 14, 0.5f), Object(30, 3, 8, 0.5f), Object(-20, 8, 20, 0.5f)}),
       true, DepthAt(40.0f));
  SeeObjects({0, 1});
  ASSERT_EQ(Prepare(kSlanted, {Box(30, 0, 5, 2, 0.1f, 2)}), kCullingStatusOk);
  ASSERT_EQ(workspace->preparing[1], 1);
  EXPECT_EQ(StaticCasters(0, 1, 8), (std::vector<uint32_t>{0, 2}));
  // Without the bits every caster takes the raster test.
  workspace->objectBitsValid = 0;
  EXPECT_EQ(StaticCasters(0, 1, 8), (std::vector<uint32_t>{2}));
  // Two jobs split the four objects 0-1 and 2-3; a full output stops the job.
  workspace->objectBitsValid = 1;
  EXPECT_EQ(StaticCasters(0, 2, 8), (std::vector<uint32_t>{0}));
  EXPECT_EQ(StaticCasters(1, 2, 8), (std::vector<uint32_t>{2}));
  EXPECT_EQ(StaticCasters(0, 1, 1), (std::vector<uint32_t>{0}));
  EXPECT_TRUE(StaticCasters(2, 2, 8).empty());
}

TEST_F(ShadowCullingTest, DirectionDataDropsObstructedCasters) {
  std::vector<BlockWriterObject> objects = {Object(0, 8, 0, 0.5f), Object(30, 3, 8, 0.5f)};
  const float towardLight[3] = {-kSlanted[0], -kSlanted[1], -kSlanted[2]};
  const int32_t cell = LightDirectionCell(towardLight);
  EXPECT_EQ(cell / 256, 2 * 1 + 1);  // y dominant (a tie goes to the first), positive
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(LightDirectionCell(zero), 0);
  const float partlyNan[3] = {1, NAN, 0}, allNan[3] = {NAN, NAN, NAN};
  EXPECT_EQ(LightDirectionCell(partlyNan), 1 * 256 + 8 * 16 + 0);
  EXPECT_EQ(LightDirectionCell(allNan), 0);
  for (const uint32_t flags : {2u, 1u}) {
    BlockWriterLayout layout = WorldLayout(objects);
    layout.flags = flags;
    if (flags == 2) {
      // Bit matrix: object 0 unobstructed in the cell, object 1 not.
      layout.directionData.assign(static_cast<size_t>(cell * 2 / 32 + 1) * 4, 0);
      const uint32_t bit = static_cast<uint32_t>(cell) * 2;
      layout.directionData[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    } else {
      // Entries: object 0's entry selects 0x7F7F, object 1's a finite distance.
      layout.directionEntriesPerCell = 2;
      layout.directionRecords.assign(32, 0);
      for (uint32_t o = 0; o < 2; ++o) {
        layout.directionRecords[o * 16 + 2 * 3] = o;  // entry position on face 3
        layout.directionRecords[o * 16 + 2 * 3 + 1] = 0;
      }
      const uint32_t first = static_cast<uint32_t>(cell % 256) * 2;
      layout.directionData.assign((first + 2) / 2 + 4, 0);
      layout.directionData[first / 2] = static_cast<uint8_t>(0x0 | 0x1 << 4);  // entries 0 and 1
      layout.distanceValues = {0x7F7F, 0x0102};
    }
    Load(layout, true, DepthAt(40.0f));
    SeeObjects({0, 1});
    ASSERT_EQ(Prepare(kSlanted, {Box(30, 0, 5, 2, 0.1f, 2)}), kCullingStatusOk);
    EXPECT_EQ(StaticCasters(0, 1, 8), std::vector<uint32_t>{0}) << flags;
    TearDown();
    context = nullptr;
    workspace = nullptr;
  }
}

}  // namespace

namespace {

// A light's caster culling through the running kit, as a camera's frame does it: the workspace the
// record holds comes from the calling thread's stack heap (tag 1), and the output's release of its
// light records hands every byte back.
TEST_F(ShadowCullingTest, ReleasingTheLightRecordsReturnsTheWorkspacesBytes) {
  StartCullingKitModule(nullptr);
  CullingModuleInterface* kit = GetCullingModuleInterface();
  ASSERT_NE(kit, nullptr);
  Load(WorldLayout({Object(0, 8, 0, 0.5f), Object(30, 3, 8, 0.5f)}));
  const size_t before = GetTagTotal(kMemoryTagThreadTemp);
  LightCullingRecords records{};
  records.records = static_cast<LightCullingRecord*>(
      AllocateTagged(sizeof(LightCullingRecord) * 2, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  ASSERT_NE(records.records, nullptr);
  std::memset(static_cast<void*>(records.records), 0, sizeof(LightCullingRecord) * 2);
  records.count = 2;
  for (int32_t r = 0; r < records.count; ++r) {
    auto* held = kit->CreateShadowWorkspace();
    ASSERT_NE(held, nullptr);
    records.records[r].kitContext = held;
    ASSERT_EQ(PrepareShadowWorkspace(held, context, &light, kSlanted, nullptr, 0), kCullingStatusOk);
  }
  EXPECT_GT(GetTagTotal(kMemoryTagThreadTemp), before);
  ReleaseLightCullingRecords(records);
  EXPECT_EQ(records.records, nullptr);
  EXPECT_EQ(GetTagTotal(kMemoryTagThreadTemp), before);
  StopCullingKitModule(nullptr);
}

}  // namespace
