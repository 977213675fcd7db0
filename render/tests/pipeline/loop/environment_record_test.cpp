// The environment record and light-probe sampling: ambient SH without probes, cells of three and four
// corners, extra SH, and baked occlusion per light; the realtime-lightmap records of a view and a
// renderer's look-up of its record.
#include <gtest/gtest.h>

#include "graphics/device/graphics_capabilities.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/loop/environment_record.h"
#include "render/pipeline/loop/realtime_lightmap_records.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/render_node_services.h"

namespace {
SphericalHarmonicsL2 Constant(float value) {
  SphericalHarmonicsL2 sh;
  for (float& c : sh.coefficients) c = value;
  return sh;
}

// The interpolation of a test scene: always the given cell with fixed weights.
class FixedCellHooks : public RenderLoopHooks {
 public:
  int32_t InterpolateTetrahedra(const ProbeTetrahedra&, const Float3&, int32_t hint, float weights[4],
                                uint32_t* value) override {
    lastHint = hint;
    for (int32_t i = 0; i < 4; ++i) weights[i] = cellWeights[i];
    *value = 7;
    return cell;
  }
  int32_t cell = 0;
  float cellWeights[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  int32_t lastHint = -2;
};

struct ProbeScene {
  ProbeTetrahedron cells[2] = {{{0, 1, 2, 3}, {}, {}}, {{1, 2, 3, -1}, {}, {}}};
  SphericalHarmonicsL2 probeSh[4] = {Constant(1), Constant(2), Constant(3), Constant(4)};
  SphericalHarmonicsL2 extraSh[4] = {Constant(0), Constant(10), Constant(0), Constant(0)};
  // Per probe the bake index of its light; probe 2's light is another one.
  ProbeOcclusion occlusion[4] = {{0, 0.5f}, {0, 0.25f}, {6, 0.0f}, {0, 1.0f}};
  LightProbeData data{{cells, 2}, probeSh, 4, occlusion, 4, extraSh, 4};
  EnvironmentSources sources{Constant(0.5f), 0.5f, &data, 3, 0};
};
}  // namespace

TEST(EnvironmentRecord, WithoutProbesTheAmbientShIsSampledAndNoCellIsFound) {
  EnvironmentSources sources{Constant(0.75f), 2.0f, nullptr, 0, 1};
  EnvironmentRecord record;
  FillEnvironmentRecord(&record, sources);
  EXPECT_EQ(record.tetrahedra, nullptr);
  EXPECT_EQ(record.flags, 0u);  // the second realtime kind needs the first
  ProbeSample sample;
  EXPECT_FALSE(SampleProbeInterpolation(&record, Float3{1, 2, 3}, 4, &sample));
  EXPECT_EQ(sample.tetrahedron, -1);
  SphericalHarmonicsL2 sh;
  SampleAmbientSh(&record, &sample, &sh);
  EXPECT_EQ(sh.coefficients[0], 0.75f);
  EXPECT_EQ(sh.coefficients[26], 0.75f);
  EXPECT_EQ(EvaluateProbeOcclusion(&record, &sample, 5), 1.0f);
}

TEST(EnvironmentRecord, CellsInterpolateOverTheirCornersWithExtraSh) {
  ProbeScene scene;
  FixedCellHooks hooks;
  SetRenderLoopHooks(&hooks);
  EnvironmentRecord record;
  FillEnvironmentRecord(&record, scene.sources);
  EXPECT_EQ(record.flags, kEnvironmentRealtimeLightmaps);
  ProbeSample sample;
  ASSERT_TRUE(SampleProbeInterpolation(&record, Float3{0, 0, 0}, 1, &sample));
  EXPECT_EQ(hooks.lastHint, 1);
  EXPECT_EQ(sample.tetrahedron, 0);
  EXPECT_EQ(sample.value, 7u);
  SphericalHarmonicsL2 sh;
  SampleAmbientSh(&record, &sample, &sh);
  // (1 + (2 + 0.5 x 10) + 3 + 4) / 4
  EXPECT_FLOAT_EQ(sh.coefficients[13], 3.75f);
  // Three corners: the fourth weight is never read.
  hooks.cell = 1;
  hooks.cellWeights[3] = 100.0f;
  ASSERT_TRUE(SampleProbeInterpolation(&record, Float3{0, 0, 0}, sample.tetrahedron, &sample));
  InterpolateProbeSh(&record, &sample, &sh);
  EXPECT_FLOAT_EQ(sh.coefficients[0], 0.25f * (7 + 3 + 4));
  // A probe index beyond the data gives zero SH.
  GetProbeSh(&record, 9, &sh);
  EXPECT_EQ(sh.coefficients[4], 0.0f);
  SetRenderLoopHooks(nullptr);
}

TEST(EnvironmentRecord, OcclusionCountsOnlyPairsThatNameTheLight) {
  ProbeScene scene;
  FixedCellHooks hooks;
  SetRenderLoopHooks(&hooks);
  EnvironmentRecord record;
  FillEnvironmentRecord(&record, scene.sources);
  ProbeSample sample;
  ASSERT_TRUE(SampleProbeInterpolation(&record, Float3{0, 0, 0}, -1, &sample));
  // Bake index 0: probes 0, 1 and 3 name it, probe 2 names light 6 and counts 1.
  EXPECT_FLOAT_EQ(EvaluateProbeOcclusion(&record, &sample, 0), 0.25f * (0.5f + 0.25f + 1.0f + 1.0f));
  EXPECT_EQ(GetProbeOcclusion(&record, 2, 0), 1.0f);
  EXPECT_EQ(GetProbeOcclusion(&record, 2, 6), 0.0f);
  // Lights that were not baked (-1, -2) never take a record's value, not even a record left at -2.
  scene.occlusion[0] = ProbeOcclusion{};
  scene.occlusion[0].occlusion = 0.0f;
  for (int32_t unbaked : {kNoProbeLight, -2}) EXPECT_EQ(GetProbeOcclusion(&record, 0, unbaked), 1.0f) << unbaked;
  sample.tetrahedron = 2;  // not below the cell count
  EXPECT_EQ(EvaluateProbeOcclusion(&record, &sample, 0), 1.0f);
  SetRenderLoopHooks(nullptr);
}

namespace {
// The volume of an entity: the owner's when it has one, else the override's.
class VolumeServices : public RenderNodeServices {
 public:
  int16_t FindProxyVolume(Object* ownerEntity, GlobalObjectId overrideEntity) override {
    lastOwner = ownerEntity;
    if (ownerEntity != nullptr) return 4;
    return overrideEntity == 77 ? 6 : -1;
  }
  Object* lastOwner = nullptr;
};
class OwnedRenderable : public Renderable {
 public:
  explicit OwnedRenderable(uint32_t kind, Object* owner) : Renderable(kind), owner_(owner) {}
  Object* GetProbeOwnerEntity() const override { return owner_; }

 private:
  Object* owner_;
};
}  // namespace

TEST(RealtimeLightmapRecords, ACopyOwnsItsRecordsAndFindsOnlyIndicesOfTheTable) {
  RealtimeLightmapRecord source[3] = {};
  for (int32_t i = 0; i < 3; ++i) source[i].parameters.y = static_cast<float>(i + 1);
  const RealtimeLightmapRecords scene{source, 3, kMemoryTagDefault};
  RealtimeLightmapRecords view;
  RealtimeLightmapRecords::Construct(&view, kMemoryTagFrame);
  EXPECT_EQ(view.Find(0), nullptr);
  ASSERT_TRUE(RealtimeLightmapRecords::CopyFrom(&view, scene));
  source[1].parameters.y = -1.0f;  // the view keeps what it copied
  ASSERT_NE(view.Find(1), nullptr);
  EXPECT_EQ(view.Find(1)->parameters.y, 2.0f);
  EXPECT_EQ(view.Find(-1), nullptr);
  EXPECT_EQ(view.Find(3), nullptr);
  // Copying an empty table empties the view.
  ASSERT_TRUE(RealtimeLightmapRecords::CopyFrom(&view, RealtimeLightmapRecords{nullptr, 0, kMemoryTagDefault}));
  EXPECT_EQ(view.count, 0);
  view.Destroy();
  EXPECT_EQ(GetDefaultRealtimeLightmapRecord().parameters.x, 0.0f);
  EXPECT_EQ(GetDefaultRealtimeLightmapRecord().worldToVolume.Get(2, 2), 1.0f);
}

TEST(RealtimeLightmapRecords, ARendererFindsItsVolumeOnlyWhenTheLookupIsOnAndItAsksForOne) {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t savedVolumes = caps.supports3DTextures, savedHalf = caps.halfFloatTexturesFilterable,
                savedFloat = caps.floatTexturesFilterable;
  const int32_t savedLevel = caps.shaderLevel;
  caps.halfFloatTexturesFilterable = 0;
  caps.floatTexturesFilterable = 1;
  caps.shaderLevel = 40;
  struct Case {
    int32_t volumes;
    uint8_t volumeTextures;
    int32_t shaderLevel;
    bool enabled;
  };
  for (const Case& c : {Case{2, 1, 40, true}, Case{0, 1, 40, false}, Case{2, 0, 40, false}, Case{2, 1, 39, false}}) {
    caps.supports3DTextures = c.volumeTextures;
    caps.shaderLevel = c.shaderLevel;
    RealtimeLightmapLookup lookup;
    RealtimeLightmapLookup::Begin(&lookup, c.volumes);
    EXPECT_EQ(lookup.enabled, c.enabled) << c.volumes << " " << int{c.volumeTextures} << " " << c.shaderLevel;
  }
  caps.supports3DTextures = savedVolumes;
  caps.halfFloatTexturesFilterable = savedHalf;
  caps.floatTexturesFilterable = savedFloat;
  caps.shaderLevel = savedLevel;

  VolumeServices services;
  SetRenderNodeServices(&services);
  Object* entity = reinterpret_cast<Object*>(uintptr_t{0x1000});
  OwnedRenderable withEntity(1, entity);
  OwnedRenderable ofLaterKind(9, entity);
  const RealtimeLightmapLookup on{true};
  const RealtimeLightmapLookup off{false};
  // Light-probe mode 1 asks for no volume.
  withEntity.block.flags = WithFlagField(withEntity.block.flags, kRenderableLightProbeShift, 3, 1);
  EXPECT_EQ(GetRealtimeLightmapIndex(on, withEntity), -1);
  withEntity.block.flags = WithFlagField(withEntity.block.flags, kRenderableLightProbeShift, 3, kLightProbeModeVolume);
  EXPECT_EQ(GetRealtimeLightmapIndex(off, withEntity), -1);
  EXPECT_EQ(GetRealtimeLightmapIndex(on, withEntity), 4);
  EXPECT_EQ(services.lastOwner, entity);
  // Kinds from 9 on have no entity of their own: only the override entity is asked.
  ofLaterKind.block.flags = WithFlagField(ofLaterKind.block.flags, kRenderableLightProbeShift, 3, kLightProbeModeVolume);
  EXPECT_EQ(GetRealtimeLightmapIndex(on, ofLaterKind), -1);
  EXPECT_EQ(services.lastOwner, nullptr);
  ofLaterKind.proxyVolumeOverride = 77;
  EXPECT_EQ(GetRealtimeLightmapIndex(on, ofLaterKind), 6);
  SetRenderNodeServices(nullptr);
}
