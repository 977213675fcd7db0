// The draw loop's pieces: light setups compared, the probe SH packing, and the per-object caches,
// which send a pending batch out before they change a value its draws share.
#include <cmath>

#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {
// Light sets in storage of their own: the head, then room for four light pointers.
struct LightSetStorage {
  alignas(ObjectLightSet) uint8_t bytes[ObjectLightSet::HeadSize() + 4 * sizeof(void*)] = {};
  ObjectLightSet& set() { return *reinterpret_cast<ObjectLightSet*>(bytes); }
  const VisibleLight** lights() { return reinterpret_cast<const VisibleLight**>(bytes + ObjectLightSet::HeadSize()); }
};
const VisibleLight* FakeLight(uintptr_t n) { return reinterpret_cast<const VisibleLight*>(n * 64); }

LightSetStorage TwoAdditionalLights() {
  LightSetStorage storage;
  storage.set().mainLight = FakeLight(1);
  storage.set().additionalLightCount = 2;
  storage.set().vertexLightCount = 1;
  storage.set().additionalLightFade = 0.5f;
  storage.set().vertexLightFade = 1.0f;
  storage.lights()[0] = FakeLight(2);
  storage.lights()[1] = FakeLight(3);
  storage.lights()[2] = FakeLight(4);
  return storage;
}

float gVectorAtDraw[4];
void DrawReadingLightmapVector(RenderNode*, int32_t, const uint32_t*, int32_t) {
  std::memcpy(gVectorAtDraw, GetCurrentRenderDevice()->builtins.vectors[kBuiltinLightmapScaleOffset],
              sizeof gVectorAtDraw);
}
void DrawRunReadingLightmapVector(RenderNode* nodes, const RenderNodeRun&, const uint32_t* pass) {
  DrawReadingLightmapVector(nodes, 0, pass, 0);
}
}  // namespace

TEST(ForwardDrawLoop, LightSetupsAreEqualWithTheSameLightsAndFadesWithinTheTolerance) {
  const struct {
    const char* name;
    void (*change)(LightSetStorage&);
    bool equal;
  } kCases[] = {
      {"the same", [](LightSetStorage&) {}, true},
      {"fade within tolerance", [](LightSetStorage& s) { s.set().additionalLightFade += kLightFadeTolerance / 2; }, true},
      {"fade beyond tolerance", [](LightSetStorage& s) { s.set().vertexLightFade -= kLightFadeTolerance * 2; }, false},
      {"another main light", [](LightSetStorage& s) { s.set().mainLight = FakeLight(9); }, false},
      {"another additional light", [](LightSetStorage& s) { s.lights()[1] = FakeLight(9); }, false},
      {"another vertex light", [](LightSetStorage& s) { s.lights()[2] = FakeLight(9); }, false},
      {"fewer vertex lights", [](LightSetStorage& s) { s.set().vertexLightCount = 0; }, false},
      {"ambient SH is not compared", [](LightSetStorage& s) { s.set().ambientSh.coefficients[0] = 5.0f; }, true},
  };
  LightSetStorage base = TwoAdditionalLights();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LightSetStorage other = TwoAdditionalLights();
    c.change(other);
    EXPECT_EQ(LightSetupEquals(base.set(), other.set()), c.equal);
    EXPECT_EQ(LightSetupEquals(other.set(), base.set()), c.equal);
  }
}

TEST(ForwardDrawLoop, ProbeShPacksIntoSevenVectorsPerChannel) {
  SphericalHarmonicsL2 sh;
  for (int32_t i = 0; i < 27; ++i) sh.coefficients[i] = static_cast<float>(i + 1);
  Float4 packed[kProbeShVectorCount];
  PackProbeSh(sh, packed);
  // Green (base 9): (c12, c10, c11, c9 - c15) and (c13, c14, c15 x K, c16), coefficients counted from 0.
  EXPECT_EQ(packed[1].x, 13.0f);
  EXPECT_EQ(packed[1].y, 11.0f);
  EXPECT_EQ(packed[1].z, 12.0f);
  EXPECT_EQ(packed[1].w, 10.0f - 16.0f);
  EXPECT_EQ(packed[4].x, 14.0f);
  EXPECT_EQ(packed[4].z, 16.0f * kProbeShPackFactor);
  EXPECT_EQ(packed[4].w, 17.0f);
  EXPECT_EQ(packed[6].x, 9.0f);
  EXPECT_EQ(packed[6].y, 18.0f);
  EXPECT_EQ(packed[6].z, 27.0f);
  EXPECT_EQ(packed[6].w, 1.0f);
}

class ForwardDrawLoopTest : public RenderLoopTest {};

TEST_F(ForwardDrawLoopTest, AChangedLightmapScaleOffsetSendsThePendingBatchOutFirst) {
  Shader* shader = MakeShader({kLightModeAlways});
  MaterialValueBlock* block = MakeBlock(shader);
  ViewRenderData* data = MakeView(2, block);
  for (int32_t i = 0; i < 2; ++i) {
    RenderNode& node = data->queue[i];
    node.batchingFlags = kNodeBatchable;
    node.detailFade = kFullDetailFade;
    node.draw = &DrawReadingLightmapVector;
    node.batchDraw = &DrawRunReadingLightmapVector;
  }
  RenderNode& lightmapped = data->queue[1];
  lightmapped.block.lightmapIndices[0] = 0;
  lightmapped.block.lightmapScaleOffsets[0] = {0.5f, 0.5f, 0.25f, 0.0f};

  ShaderRenderState state;
  state.Construct();
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  LightmapStState cache;
  cache.Apply(data->queue[0], *device, batcher);  // the default (1, 1, 0, 0)
  ASSERT_NE(batcher.ApplyPass(&state, block, shader, GetShaderDataOf(shader)->subShaders[0]->passes[0], 0, 0, false),
            nullptr);
  batcher.AddNode(0, 0);
  ASSERT_EQ(batcher.PendingCount(), 1u);
  gVectorAtDraw[0] = -1.0f;
  cache.Apply(lightmapped, *device, batcher);
  EXPECT_EQ(batcher.PendingCount(), 0u);
  EXPECT_EQ(gVectorAtDraw[0], 1.0f);  // drawn with the value it was added under
  EXPECT_EQ(device->builtins.vectors[kBuiltinLightmapScaleOffset][0], 0.5f);
  // The same value again changes nothing and keeps the batch.
  batcher.AddNode(1, 0);
  cache.Apply(lightmapped, *device, batcher);
  EXPECT_EQ(batcher.PendingCount(), 1u);
  batcher.Flush();
  state.DestroyStorage();
}

TEST_F(ForwardDrawLoopTest, LodFadeAndProbeShWriteOnlyOnAChangeOfTheirClass) {
  Shader* shader = MakeShader({kLightModeAlways});
  ViewRenderData* data = MakeView(1, MakeBlock(shader));
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  LodFadeState fade;
  fade.Apply(0.40f, *device, batcher);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.40f);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][1], std::floor(0.40f * 16) / 16);
  fade.Apply(0.41f, *device, batcher);  // the same 16th: not written
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.40f);
  fade.Apply(0.50f, *device, batcher);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.50f);
  fade.Apply(-0.50f, *device, batcher);  // another sign class
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.50f);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][1], 0.5f);
  fade.Apply(1.0f, *device, batcher);  // the top step stays below 16
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][1], 15.0f / 16);

  ProbeShState probes;
  SphericalHarmonicsL2 sh{};
  sh.coefficients[8] = 2.0f;
  probes.Apply(sh, *device, batcher);
  EXPECT_EQ(device->builtins.vectors[kBuiltinProbeSh + 6][0], 2.0f);
  device->builtins.vectors[kBuiltinProbeSh + 6][0] = 7.0f;
  probes.Apply(sh, *device, batcher);  // unchanged: not written again
  EXPECT_EQ(device->builtins.vectors[kBuiltinProbeSh + 6][0], 7.0f);
  batcher.Flush();
}
