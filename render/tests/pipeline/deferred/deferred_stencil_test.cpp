/*
 * Checks the stencil values of deferred lighting, from the layer table up to the finished light
 * passes. A table built from a mask of excluded layers goes with a light record into
 * PlanLightPasses, and the resulting plan goes into MakeLightPassStencil, whose masks and
 * reference are compared with literal bytes. The fixture makes the light records and keeps the
 * light data they point to until the test ends. The last test stands apart and checks the order in
 * which reflection probes are sorted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/deferred/layer_stencil_table.h"
#include "render/pipeline/deferred/light_pass_states.h"
#include "render/pipeline/deferred/reflection_probe_order.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {
// Layer numbers must lie in 0 to 31, as they are shift counts; a repeated layer changes nothing.
// Layers({2, 5}) gives 0x24.
uint32_t Layers(std::initializer_list<int> layers) {
  uint32_t mask = 0;
  for (int layer : layers) mask |= 1u << layer;
  return mask;
}

class DeferredLightPasses : public ::testing::Test {
 protected:
  void TearDown() override {
    for (LightRenderData* data : made_) data->ReleaseReference();
  }
  // The record only borrows its light data, so it must not be used after TearDown. Crossing a clip
  // plane is set by flag, with no camera involved, and the default mask lights every layer.
  VisibleLightRecord Light(int32_t type, int32_t bakeIndex, int32_t bakingMode, bool near, bool far,
                           uint32_t mask = ~0u) {
    LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
    EXPECT_NE(data, nullptr);
    made_.push_back(data);
    data->type = type;
    data->bakeIndex = bakeIndex;
    data->bakingMode = bakingMode;
    VisibleLightRecord record;
    std::memset(&record, 0, sizeof record);
    record.lightData = data;
    record.cullingMask = mask;
    record.crossesNear = near ? 1 : 0;
    record.crossesFar = far ? 1 : 0;
    return record;
  }
  // Holds one reference for every Light call, given back in TearDown.
  std::vector<LightRenderData*> made_;
};
}  // namespace

TEST(LayerStencilTable, FirstFourExcludedLayersTakeBitsThreeToZero) {
  LayerStencilTable table;
  table.Build(Layers({2, 5, 9, 11, 20}));
  EXPECT_EQ(table.count, 5);
  for (int layer = 0; layer < 32; ++layer) {
    // Bits go out from 3 downwards in ascending layer order: 2, 5, 9 and 11 take 3, 2, 1 and 0.
    // Layer 20 comes fifth, so it is counted but gets -1.
    const int expected = layer == 2 ? 3 : layer == 5 ? 2 : layer == 9 ? 1 : layer == 11 ? 0 : -1;
    EXPECT_EQ(table.stencilBits[layer], expected) << layer;
  }
  // Layer 20 has no bit: a light that lacks it still lights its objects.
  EXPECT_EQ(GetLightStencilLayerBits(~Layers({5, 20}), table), 4u);
  EXPECT_EQ(GetLightStencilLayerBits(~0u, table), 0u);
  EXPECT_EQ(GetLightStencilLayerBits(~Layers({2, 5, 9, 11}), table), 0xFu);
  // Rebuilding must drop the former assignments: layer 2 held bit 3 until here.
  table.Build(0);
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.BitOf(2), -1);
}

namespace {
// Global because the listener is a plain function with no argument through which a test could pass
// its own counter.
int gLayerWarnings = 0;
void CountLayerWarning(const CoreString* message, const CoreString*, int32_t, uint8_t) {
  if (std::strstr(message->CStr(), "more than four layers") != nullptr) ++gLayerWarnings;
}
}  // namespace

TEST(LayerStencilTable, FiveExcludedLayersAreWarnedOfOnce) {
  // The warning is given once per reported-message set, and another test that builds five layers
  // may already have used it up in this process.
  ClearReportedMessageSet();
  gLayerWarnings = 0;
  ASSERT_TRUE(AddReportListener(&CountLayerWarning));
  LayerStencilTable table;
  table.Build(Layers({1, 2, 3, 4}));
  // Four layers fit the four bits exactly, so the limit itself gives no warning.
  EXPECT_EQ(gLayerWarnings, 0);
  for (int i = 0; i < 3; ++i) table.Build(Layers({1, 2, 3, 4, 6}));
  RemoveReportListener(&CountLayerWarning);
  EXPECT_EQ(gLayerWarnings, 1);
  EXPECT_EQ(table.BitOf(6), -1);
  EXPECT_EQ(table.BitOf(4), 0);
}

TEST(LayerStencilTable, ExcludedLayersIgnoreLightsWithoutAMask) {
  VisibleLightList lights;
  lights.Construct();
  // The middle light has mask 0, which would exclude all 32 layers if it counted. The other two
  // exclude {3} and {3, 7}, and their union is expected.
  for (uint32_t mask : {~Layers({3}), 0u, ~Layers({3, 7})}) lights.AppendRecord()->cullingMask = mask;
  EXPECT_EQ(ComputeLightExcludedLayers(lights), Layers({3, 7}));
  lights.records.FreeStorage();
  VisibleLightList none;
  none.Construct();
  EXPECT_EQ(ComputeLightExcludedLayers(none), 0u);
}

// The expected bytes add up from 0x80 on every pixel, 0x40 for realtime, 0x20 for out of range and
// the layer's bit. Layer 4 is the only excluded layer and takes bit 3, so a realtime pixel in
// range gives 0x80 + 0x40 + 0x08 = 0xC8.
TEST(LayerStencilTable, OpaqueReferencesClassifyEachPixel) {
  LayerStencilTable table;
  table.Build(Layers({4}));
  struct Case {
    bool realtime, inRange;
    int32_t layer;
    int expected;
  } cases[] = {
      {false, true, 0, 0x80}, {true, true, 0, 0xC0}, {true, false, 0, 0xE0}, {false, false, 0, 0xA0},
      {true, true, 4, 0xC8},  {false, false, 4, 0xA8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeOpaqueStencilReference(c.realtime, c.inRange, c.layer, table), c.expected)
        << c.realtime << c.inRange << c.layer;
  }
  const StencilStateDesc g = MakeClassificationStencil();
  EXPECT_EQ(g.enable, 1);
  EXPECT_EQ(g.readMask, 0xFF);
  // Every bit but 0x10, so classifying a pixel leaves the volume mark alone.
  EXPECT_EQ(g.writeMask, 0xEF);
  EXPECT_EQ(g.frontFunction, kCompareAlways);
  EXPECT_EQ(g.backFunction, kCompareAlways);
  EXPECT_EQ(g.frontPass, kStencilOpReplace);
  EXPECT_EQ(g.backFail, kStencilOpKeep);
  EXPECT_EQ(g.frontDepthFail, kStencilOpKeep);
}

TEST_F(DeferredLightPasses, LightModesGiveTheirPassesAndStencilTests) {
  LayerStencilTable table;
  table.Build(0);
  // Mode 0 spot inside the view: marked, then shaded where the mark is, clearing it.
  LightPassPlan plan = PlanLightPasses(Light(kLightTypeSpot, -1, 0, false, false), table);
  EXPECT_EQ(plan.mode, 0);
  EXPECT_TRUE(plan.volumeMark);
  EXPECT_FALSE(plan.fullScreen);
  const StencilStateDesc mark = MakeVolumeMarkStencil(plan.layerBits);
  EXPECT_EQ(mark.writeMask, 0x10);
  EXPECT_EQ(mark.readMask, 0xFF);
  // Inverting on both faces makes the mark a parity. With the usual nearer-passes depth test, a
  // surface inside the volume fails only against the back face and ends up marked, while one in
  // front of both faces is inverted twice and ends as it began.
  EXPECT_EQ(mark.frontDepthFail, kStencilOpInvert);
  EXPECT_EQ(mark.backDepthFail, kStencilOpInvert);
  EXPECT_EQ(mark.frontFunction, kCompareAlways);
  EXPECT_EQ(mark.frontPass, kStencilOpKeep);
  EXPECT_EQ(MakeVolumeMarkStencil(4).frontFunction, kCompareNotEqual);
  int32_t reference = 0;
  StencilStateDesc shade = MakeLightPassStencil(plan, 0, &reference);
  // Reads 0x80 and the mark 0x10 together, so a pixel must be both drawn and marked to be shaded.
  EXPECT_EQ(shade.readMask, 0x90);
  EXPECT_EQ(shade.writeMask, 0x10);
  EXPECT_EQ(reference, 0x90);
  EXPECT_EQ(shade.frontFunction, kCompareEqual);
  for (uint8_t op : {shade.frontPass, shade.frontFail, shade.frontDepthFail, shade.backPass, shade.backFail,
                     shade.backDepthFail}) {
    // With write mask 0x10, zero clears only the mark. It has to happen on every outcome, or a
    // mark left behind would upset the parity for the next light.
    EXPECT_EQ(op, kStencilOpZero);
  }

  // Mode 1 (baked, mixed): realtime-lit pixels only.
  plan = PlanLightPasses(Light(kLightTypePoint, 3, 1, false, false), table);
  EXPECT_EQ(plan.mode, 1);
  EXPECT_FALSE(plan.volumeMark);
  EXPECT_EQ(plan.passCount, 1);
  shade = MakeLightPassStencil(plan, 0, &reference);
  // Bit 0x20 is not read, so realtime pixels pass whether in range (0xC0) or out of it (0xE0).
  EXPECT_EQ(shade.readMask, 0xC0);
  EXPECT_EQ(shade.writeMask, 0xFF);
  EXPECT_EQ(reference, 0xC0);
  EXPECT_EQ(shade.frontPass, kStencilOpKeep);

  // Mode 2 (baked only, and area lights): realtime-lit pixels, then every drawn one.
  for (const VisibleLightRecord& light :
       {Light(kLightTypePoint, 3, 2, false, false), Light(kLightTypeArea, -1, 0, false, false)}) {
    plan = PlanLightPasses(light, table);
    EXPECT_EQ(plan.mode, 2);
    ASSERT_EQ(plan.passCount, 2);
    MakeLightPassStencil(plan, 0, &reference);
    EXPECT_EQ(reference, 0xC0);
    shade = MakeLightPassStencil(plan, 1, &reference);
    EXPECT_EQ(reference, 0x80);
    EXPECT_EQ(shade.readMask, 0x80);
  }

  // Directional: full screen, back faces, less-equal, never marked.
  plan = PlanLightPasses(Light(kLightTypeDirectional, -1, 0, false, false), table);
  EXPECT_TRUE(plan.fullScreen);
  EXPECT_FALSE(plan.volumeMark);
  EXPECT_EQ(plan.cullMode, kCullBack);
  EXPECT_EQ(plan.depthFunction, kCompareLessEqual);
  // A spot crossing only the near plane: its back faces behind the scene.
  plan = PlanLightPasses(Light(kLightTypeSpot, -1, 0, true, false), table);
  EXPECT_FALSE(plan.fullScreen);
  EXPECT_FALSE(plan.volumeMark);
  // With the camera possibly inside the volume, the near plane can cut its front faces away, so
  // the back faces are drawn instead.
  EXPECT_EQ(plan.cullMode, kCullFront);
  EXPECT_EQ(plan.depthFunction, kCompareGreater);
  // A point light crossing both planes: a full-screen quad over its rectangle.
  plan = PlanLightPasses(Light(kLightTypePoint, -1, 0, true, true), table);
  // Here the far plane can cut the back faces as well, which leaves neither side of the volume
  // reliable.
  EXPECT_TRUE(plan.fullScreen);
  EXPECT_EQ(plan.cullMode, kCullBack);
  EXPECT_EQ(plan.depthFunction, kCompareLessEqual);
}

TEST_F(DeferredLightPasses, ExcludedLayerBitsJoinTheShadingTest) {
  LayerStencilTable table;
  table.Build(Layers({2, 5, 9, 11, 20}));
  const LightPassPlan plan = PlanLightPasses(Light(kLightTypeSpot, -1, 0, false, false, ~Layers({5, 20})), table);
  EXPECT_EQ(plan.layerBits, 4u);
  int32_t reference = 0;
  const StencilStateDesc shade = MakeLightPassStencil(plan, 0, &reference);
  // Pixels of layer 5 carry bit 2 and fail the equal test.
  EXPECT_EQ(shade.readMask, 0x94);
  // The layer bit is read but left out of the reference. A marked layer 5 pixel, 0x94, differs
  // from 0x90, while a marked layer 2 pixel, 0x98, masks to 0x90 and passes.
  EXPECT_EQ(reference, 0x90);
}

TEST(ReflectionProbeOrder, ImportanceThenLargerBoxFirst) {
  DeferredReflectionProbe small{}, large{}, important{};
  small.extent = {1, 1, 1};
  large.extent = {3, 1, 1};
  important.extent = {9, 9, 9};
  small.importance = large.importance = 1;
  important.importance = 2;
  // The probe of highest importance starts in front and has the largest box, yet must end last:
  // importance ascends, and size decides only between equals.
  const DeferredReflectionProbe* probes[] = {&important, &small, &large, nullptr};
  SortReflectionProbes(probes, 4);
  // A missing probe counts as importance 1 and has no extent.
  EXPECT_EQ(probes[0], &large);
  EXPECT_EQ(probes[1], &small);
  EXPECT_EQ(probes[2], nullptr);
  EXPECT_EQ(probes[3], &important);
  EXPECT_EQ(GetSceneReflectionProbes(nullptr, 0), 0);
}
