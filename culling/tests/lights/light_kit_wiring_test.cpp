// The engine's local-light range job with the running kit: a camera the kit culls loses the light
// that only a closed portal joins to what it sees; a camera without a kit result keeps the range.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/kit_query.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"
#include "render/lighting/lights/local_light_culling.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {

// Cells A (x 0..10) and B (x 10..20), B reaching A through a small polygon gated by portal 0.
BlockWriterLayout PortalPairLayout() {
  BlockWriterLayout layout = GatedPairLayout();
  BlockWriterConnection gate{};
  gate.target = 0;
  gate.gated = true;
  gate.gates = {0};
  gate.vertexFloats = {10, 5, 5, 1, 0, 0, -10, 1, 1.4143f, 10, 4, 4, 10, 6, 4, 10, 4, 6, 10, 6, 6};
  layout.cells[1].connections = {gate};
  return layout;
}

class LightKitWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCullingKitModule(nullptr);
    ASSERT_NE(GetCullingModuleInterface(), nullptr);
    block = std::make_unique<LoadedVisibilityBlock>(PortalPairLayout());
    ASSERT_NE(block->block, nullptr);
    context = CreateQueryContext(block->block, nullptr, kMemoryTagFrame);
    ASSERT_NE(context, nullptr);
    context->cells->indices[0] = 0;  // the camera sees cell A
    context->cells->count = 1;
    UseKitQuery(block->block, context, &portalBits, parameters, kit);
    // Point lights in B (behind the portal) and in A, both in front of a camera at (2, 5, 5)
    // looking along +x.
    const Float3 centres[2] = {{11, 5, 5}, {5, 5, 5}};
    for (int32_t k = 0; k < 2; ++k) {
      lights[k] = LightRenderData::Create(kMemoryTagFrame);
      ASSERT_NE(lights[k], nullptr);
      lights[k]->type = kLightTypePoint;
      lights[k]->range = 1.5f;
      lights[k]->lightToWorld.SetColumnsAndTranslation(centres[k], {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
      spheres[k] = Sphere{centres[k], 1.5f};
    }
    const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) projection.eyeWorldToClip[0].m[c * 4 + r] = rows[r * 4 + c];
    }
    projection.eyeCount = 1;
    projection.clipPlane = Plane{{1, 0, 0}, -2.1f};
  }
  void TearDown() override {
    for (LightRenderData* light : lights) {
      if (light != nullptr) light->ReleaseReference();
    }
    if (context != nullptr) DestroyQueryContext(context, 1, kMemoryTagFrame);
    StopCullingKitModule(nullptr);
  }
  // The range job over both lights, inline; the visible light numbers.
  std::vector<int32_t> Visible(const CullingVisibleLists* camera) {
    LocalLightCullResult result{visible, 0, fading, fades, 0, rectangles, masks};
    LocalLightCullWork work{};
    const LightRenderData* const list[2] = {lights[0], lights[1]};
    work.lights = list;
    work.spheres = spheres;
    work.count = 2;
    work.projection = projection;
    work.ranges[0] = JobRange{0, 2, 1};
    work.rangeCount = 1;
    work.result = &result;
    work.kitParameters = &parameters;
    work.kitLists = camera;
    RunLocalLightRange(&work, 0);
    return std::vector<int32_t>(visible, visible + work.visibleCounts[0]);
  }

  std::unique_ptr<LoadedVisibilityBlock> block;
  VisibilityQueryContext* context = nullptr;
  CullingParameters parameters;
  CullingVisibleLists kit;
  uint32_t portalBits = 0;
  LightRenderData* lights[2] = {nullptr, nullptr};
  Sphere spheres[2];
  LightScreenProjection projection{};
  int32_t visible[2], fading[2];
  float fades[2];
  FloatRect rectangles[4];
  uint32_t masks[2];
};

TEST_F(LightKitWiringTest, TheKitCullsTheRangesOfCamerasThatUseIt) {
  EXPECT_EQ(Visible(&kit), std::vector<int32_t>{1});
  EXPECT_NE(masks[0], 0u);  // the culled light was selected by its eye mask
  portalBits = 1;
  EXPECT_EQ(Visible(&kit), (std::vector<int32_t>{0, 1}));
  portalBits = 0;
  kit.kitUse = 0;  // the camera's query fell back
  EXPECT_EQ(Visible(&kit), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Visible(nullptr), (std::vector<int32_t>{0, 1}));
}

}  // namespace
