// Drawing shadow maps and the receiver values: the job counts per light type and worker count, the
// point-light faces split among the jobs, the caster sort keys (ascending as unsigned 64-bit values,
// bit 63 for two-sided casters), the clears of a cube map's faces and of other maps, and the shadow
// keywords.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "objects/interfaces/global_slots.h"

#include "render/lighting/cameras/camera_services.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/pipeline/shadows/shadow_map_rendering.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {

// The six faces of a point light are dealt out evenly, so its job counts are divisors of six: 500
// casters with 4 workers give 3 jobs of two faces, not 4. Other lights may use all 4. Without
// casters there is still one job.
TEST(ShadowJobs, CountsPerLightTypeAndWorkers) {
  struct Case {
    int32_t type;
    int32_t casters;
    int32_t workers;
    int32_t jobs;
  } cases[] = {
      {kLightTypePoint, 300, 2, 2},        {kLightTypePoint, 1000, 8, 6}, {kLightTypePoint, 500, 4, 3},
      {kLightTypePoint, 200, 8, 1},        {kLightTypePoint, 1000, 1, 1}, {kLightTypeDirectional, 1000, 4, 4},
      {kLightTypeDirectional, 100, 4, 1},  {kLightTypeSpot, 300, 8, 3},   {kLightTypeSpot, 0, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeShadowJobCount(c.type, c.casters, c.workers), c.jobs)
        << "type " << c.type << " casters " << c.casters << " workers " << c.workers;
  }
}

TEST(ShadowCasterKeys, FieldsAndUnsignedOrder) {
  // The fields take 16, 8, 16, 23 and 1 bits and so fill the 64 exactly. Each argument but the
  // flag has high bits set or a distinct pattern, which makes an overlap or a wrong shift show up
  // in the sum.
  EXPECT_EQ(MakeShadowCasterKey(0xABCD, 0x12, 0x3456, 0x7FFFFF, true),
            0xABCDull | 0x12ull << 16 | 0x3456ull << 24 | 0x7FFFFFull << 40 | 1ull << 63);
  // Depth keys rise with the depth.
  uint32_t previous = 0;
  // A step of 1/512 is exact in binary, so the loop does reach 1.0 and checks the upper end, where
  // the key must still fit its 16 bits. Neighbours may share a key; the check after the loop rules
  // out a constant one.
  for (float depth = 0.0f; depth <= 1.0f; depth += 1.0f / 512.0f) {
    const uint32_t key = ShadowDepthKey(depth);
    EXPECT_GE(key, previous);
    EXPECT_LE(key, 0xFFFFu);
    previous = key;
  }
  EXPECT_GT(ShadowDepthKey(0.75f), ShadowDepthKey(0.5f));

  RenderNodeQueue queue;
  queue.Construct(kMemoryTagFrame);
  ASSERT_TRUE(queue.Resize(4));
  std::memset(static_cast<void*>(queue.Nodes()), 0, sizeof(RenderNode) * 4);
  const uint32_t modes[4] = {1, 2, 1, 2};  // nodes 1 and 3 cast two-sided
  for (int32_t n = 0; n < 4; ++n) {
    queue[n].block.flags = modes[n] << kRenderableShadowCastingShift;
    // The boxes lie one unit deeper for each node while the batch keys fall from 4 to 1, so the
    // depth order and the batch order differ.
    queue[n].block.worldBounds = {{0, 0, -1.0f - n}, {1, 1, 1}};
    queue[n].batchKey = 4 - n;
    AbandonRenderNode(queue[n]);
  }
  queue[2].block.staticBatch = {7, 2};
  ShadowCasterNode nodes[4];
  // The fourth field is the cascade mask: 2 is bit 1, 1 is bit 0. The last two fields are the
  // half-open range of the node's items, here one item each.
  for (int32_t n = 0; n < 4; ++n) nodes[n] = {0, &queue[n].block.worldBounds, n, n == 0 ? 2u : 1u, n, n + 1};
  const ShadowCasterItem items[4] = {{0, 0, nullptr, nullptr}, {1, 0, nullptr, nullptr}, {2, 0, nullptr, nullptr},
                                     {3, 0, nullptr, nullptr}};
  CameraViewRecord view{};
  // The depth part of the keys comes from this matrix, and the node centers, at distances 1 to 4,
  // lie between its planes at 0.5 and 10.
  view.view.shadowViewProjection.SetPerspective(60.0f, 1.0f, 0.5f, 10.0f);
  DynamicArray<ShadowCasterSortEntry> keys{};
  keys.tag = kMemoryTagFrame;
  // Node 0 reaches cascade 1 only.
  ASSERT_EQ(BuildShadowCasterKeys(view, 0, nodes, 4, items, queue, keys), 3);
  for (size_t k = 0; k < keys.size; ++k) {
    // A sort entry's value packs the node index into the low 32 bits and the item index into the
    // high 32, so a draw finds both again after sorting.
    const uint32_t node = static_cast<uint32_t>(keys[k].value & 0xFFFFFFFFu);
    EXPECT_NE(node, 0u);
    EXPECT_EQ(keys[k].value >> 32, node);  // one item per node, same index
    EXPECT_EQ((keys[k].key & kShadowKeyTwoSided) != 0, modes[node] == 2) << node;
    if (k > 0) {
      EXPECT_LT(keys[k - 1].key, keys[k].key);
    }
  }
  // Two-sided casters sort after the others as unsigned values would.
  EXPECT_EQ(keys[keys.size - 1].key & kShadowKeyTwoSided, kShadowKeyTwoSided);
  EXPECT_EQ(keys[0].key & kShadowKeyTwoSided, 0u);
  // The static batch's key starts with its first submesh.
  for (const ShadowCasterSortEntry& entry : keys) {
    if ((entry.value & 0xFFFFFFFFu) == 2) {
      EXPECT_EQ(entry.key & 0xFFFFFFu, 7u);
    }
  }
  // The same array is filled again. A count of 1 with node 0 in front shows that the three keys of
  // cascade 0 are dropped and not appended to.
  ASSERT_EQ(BuildShadowCasterKeys(view, 1, nodes, 4, items, queue, keys), 1);
  EXPECT_EQ(keys[0].value & 0xFFFFFFFFu, 0u);
  keys.FreeStorage();
  queue.Destroy();
}

TEST(ShadowKeywords, VariantSoftDirectionalAndCascadeBits) {
  struct Case {
    int32_t lightType, shadowType, mode;
    bool screen, soft;
    // Bit 5 is the plain map, 6 the screen-space one, 7 the cube map and 8 soft filtering. Bit 9
    // needs a directional light, mode 1 and a shadow type other than 0; the last three cases each
    // take one of these away or keep all of them.
    uint32_t bits;  // bits 5 to 9
  } cases[] = {
      {kLightTypeDirectional, 1, 0, true, false, 1u << 6},
      {kLightTypePoint, 1, 0, false, false, 1u << 7},
      {kLightTypeSpot, 1, 0, false, false, 1u << 5},
      {kLightTypeSpot, 2, 0, false, true, 1u << 5 | 1u << 8},
      {kLightTypeSpot, 2, 0, false, false, 1u << 5},
      {kLightTypeSpot, 1, 0, false, true, 1u << 5},
      {kLightTypeDirectional, 1, 1, false, false, 1u << 5 | 1u << 9},
      {kLightTypeDirectional, 0, 1, false, false, 1u << 5},
      {kLightTypeSpot, 1, 1, false, false, 1u << 5},
  };
  for (const Case& c : cases) {
    ShaderKeywordSet keywords;
    // Starting with the bits set proves that the call also removes stale keywords. Starting from
    // zero, a call that merely adds bits would pass too.
    keywords.words[0] = 0x7E0u;  // every shadow bit set before
    SetShadowKeywords(keywords, c.lightType, c.shadowType, c.mode, c.screen, c.soft);
    // The mask covers bits 5 to 9. Bit 10 was set as well but is left out of this comparison; the
    // clear below must remove it.
    EXPECT_EQ(keywords.words[0] & 0x3E0u, c.bits) << c.lightType << " " << c.shadowType << " " << c.mode;
  }
  ShaderKeywordSet keywords;
  keywords.words[0] = 0xFFFFFFFFu;
  ClearShadowKeywords(keywords);
  EXPECT_EQ(keywords.words[0], ~0x7E0u);

  Matrix44 matrices[4];
  // The x scales are 1, 1/2, 1/3 and 1/4. The cascade scale is the first one divided by the
  // cascade's own, so the expected values are 1, 2, 3 and 4.
  for (int32_t k = 0; k < 4; ++k) matrices[k].SetScale({1.0f / static_cast<float>(k + 1), 1.0f, 1.0f});
  const float splits[5] = {0.3f, 5.0f, 15.0f, 30.0f, 50.0f};
  // The w of a sphere is already the squared radius: 16 in the third sphere comes out unchanged as
  // splitRadiiSquared.z.
  const Float4 spheres[4] = {{0, 0, 1, 4}, {0, 0, 2, 9}, {0, 0, 3, 16}, {0, 0, 4, 25}};
  const CascadeReceiverValues values = ComputeCascadeReceiverValues(matrices, splits, spheres);
  EXPECT_NEAR(values.cascadeScales.y, 2.0f, 1e-3f);
  EXPECT_NEAR(values.cascadeScales.w, 4.0f, 1e-3f);
  // Cascade k lies between splits k and k + 1, so the far value of the last cascade is the fifth
  // split.
  EXPECT_FLOAT_EQ(values.splitFar.w, 50.0f);
  EXPECT_FLOAT_EQ(values.splitRadiiSquared.z, 16.0f);
  EXPECT_TRUE(IsSoftShadowAllowed(true, true, false, 2, 10.0f));
  // From here each call changes one argument of the allowed case above, so every refusal has a
  // single cause.
  EXPECT_FALSE(IsSoftShadowAllowed(true, true, false, 1, 10.0f));
  EXPECT_FALSE(IsSoftShadowAllowed(true, false, false, 2, 10.0f));
  EXPECT_FALSE(IsSoftShadowAllowed(true, true, true, 2, 10.0f));
  EXPECT_FALSE(IsSoftShadowAllowed(true, true, false, 2, 0.0f));

  float fade[4];
  // The first value is one minus the strength, 1 - 1 = 0 here and 1 - 0.25 = 0.75 below. The
  // second is 100 / 50 = 2, the far distance over the shadow distance.
  ComputeShadowFadeParameters(100.0f, 1.0f, 50.0f, 5.0f, fade);
  EXPECT_FLOAT_EQ(fade[0], 0.0f);
  EXPECT_FLOAT_EQ(fade[1], 2.0f);
  EXPECT_FLOAT_EQ(fade[2], 1.0f / (50.0f * kShadowFadeFactor));
  EXPECT_FLOAT_EQ(fade[3], 1.0f - 5.0f / (50.0f * kShadowFadeFactor));
  // A last argument of 0 is a case of its own. The third value would otherwise still be 1 / (50 x
  // the factor), but it is 0, the fourth is 1 and the second is huge.
  ComputeShadowFadeParameters(100.0f, 0.25f, 50.0f, 0.0f, fade);
  EXPECT_FLOAT_EQ(fade[0], 0.75f);
  EXPECT_GT(fade[1], 1e30f);
  EXPECT_EQ(fade[2], 0.0f);
  EXPECT_EQ(fade[3], 1.0f);
}

class ShadowRenderingTest : public RenderLoopTest {};

// The cascade values as the receivers read them: the built-in slots of the device, the radii
// squared (no built-in slot) in the global values, and the single-cascade keyword.
TEST_F(ShadowRenderingTest, CascadeValuesGoToTheBuiltinSlotsAndTheRadiiToTheGlobalValues) {
  Matrix44 matrices[4];
  for (int32_t k = 0; k < 4; ++k) matrices[k].SetScale({1.0f / static_cast<float>(k + 1), 1.0f, 1.0f});
  const float splits[5] = {0.3f, 5.0f, 15.0f, 30.0f, 50.0f};
  const Float4 spheres[4] = {{0, 0, 1, 4}, {0, 0, 2, 9}, {0, 0, 3, 16}, {0, 0, 4, 25}};
  ShaderRenderState cascadeState;
  cascadeState.Construct();
  // The same state is used for one cascade and then for four, so the second call has to take the
  // single-cascade keyword away again.
  SetCascadeShaderValues(matrices, 1, splits, spheres, device, cascadeState);
  EXPECT_TRUE(cascadeState.keywords.Has(kShadowKeywordSingleCascade));
  SetCascadeShaderValues(matrices, 4, splits, spheres, device, cascadeState);
  EXPECT_FALSE(cascadeState.keywords.Has(kShadowKeywordSingleCascade));
  const BuiltinShaderValues& builtins = device->builtins;
  // The matrix slots begin at cascade 1, the sphere slots at cascade 0. An offset of 2 is
  // therefore matrices[3] here but spheres[2] just below.
  EXPECT_TRUE(Matrix44::EqualsWithin(builtins.matrices[kBuiltinMatrixCascade1WorldToShadow + 2], matrices[3], 0.0f));
  const float* sphere2 = builtins.vectors[kBuiltinVectorCascadeSphere0 + 2];
  EXPECT_EQ((std::vector<float>(sphere2, sphere2 + 4)), (std::vector<float>{0, 0, 3, 16}));
  EXPECT_FLOAT_EQ(builtins.vectors[kBuiltinVectorCascadeSplitNear][0], 0.3f);
  EXPECT_FLOAT_EQ(builtins.vectors[kBuiltinVectorCascadeSplitFar][3], 50.0f);
  EXPECT_NEAR(builtins.vectors[kBuiltinVectorCascadeScales][2], 3.0f, 1e-3f);
  // Shaders refer to these values by name, so the name lookup must give the very slot that
  // SetCascadeShaderValues writes.
  int32_t found = -1;
  EXPECT_TRUE(FindBuiltinVectorName("_CascadeSplitFar", &found));
  EXPECT_EQ(found, kBuiltinVectorCascadeSplitFar) << "the slots are those of the built-in names";
  EXPECT_TRUE(FindBuiltinVectorName("_CascadeSphere0", &found));
  EXPECT_EQ(found, kBuiltinVectorCascadeSphere0);
  const int32_t radii =
      cascadeState.globalValues.Find(kSheetVector, ShaderPropertyName::IdFromString(kCascadeRadiiSquaredName));
  EXPECT_GE(radii, 0);
  // EXPECT_GE does not end the test, and a negative index must not be passed on to GetVectorAt.
  if (radii >= 0) {
    const ShaderVector r = cascadeState.globalValues.GetVectorAt(radii);
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.z, r.w}), (std::vector<float>{4, 9, 16, 25}));
  }
  cascadeState.DestroyStorage();
}

TEST_F(ShadowRenderingTest, CubeFacesAreClearedEachAndOtherMapsOnce) {
  GetGraphicsCapabilities()->maxCubeMapSize = 1024;
  // The point light comes first on purpose: the later types then show that its shadow mode on the
  // device is switched off again.
  for (int32_t type : {kLightTypePoint, kLightTypeSpot, kLightTypeDirectional}) {
    LightRenderData* light = LightRenderData::Create(kMemoryTagDefault);
    light->type = type;
    MinMaxBox receivers{{-1, -1, -1}, {1, 1, 1}};
    CameraViewRecord view{};
    ShadowMapData* data = ShadowMapData::Create(view, light, &receivers);
    // The map keeps its own reference to the light, so the test can give up its own already here.
    // The light lives until the map data is released.
    light->ReleaseReference();
    // RenderShadowMap is called without the preparation that would choose type, size and format,
    // so these fields are set by hand.
    data->lightType = type;
    data->width = data->height = 64;
    data->cube = type == kLightTypePoint ? 1 : 0;
    data->format = type == kLightTypePoint ? 14 : kShadowFormatDepthTexture;
    data->lightPosition = {1.0f, 2.0f, 3.0f};
    data->lightDirection = {0.0f, 0.0f, 1.0f};
    data->lightValues[1] = 0.25f;  // the bias
    device->calls.clear();
    RenderTarget* target = RenderShadowMap(*data, *GetGlobalShaderRenderState());
    ASSERT_NE(target, nullptr) << type;
    const auto clears = device->Only(kRenderDeviceOperationClear);
    // Each of the six cube faces is a surface of its own and needs its own clear, whereas the
    // cascades of a directional map share one.
    ASSERT_EQ(clears.size(), type == kLightTypePoint ? 6u : 1u) << type;
    for (const RecordedCall& clear : clears) {
      EXPECT_EQ(clear.numbers.at(0), static_cast<double>(kShadowClearAll));
    }
    // The light as the casters' passes read it: a direction for directional lights.
    const float* position = device->builtins.vectors[kBuiltinVectorMainLightPosition];
    if (type == kLightTypeDirectional) {
      // The fourth component tells shaders what they got: 0 for a direction, 1 for a position. The
      // direction (0, 0, 1) arrives with its sign unchanged.
      EXPECT_EQ(position[2], 1.0f);
      EXPECT_EQ(position[3], 0.0f);
    } else {
      EXPECT_EQ(position[1], 2.0f);
      EXPECT_EQ(position[3], 1.0f);
    }
    if (type == kLightTypePoint) {
      // Point lights have no slope of their own in the map, so the stored bias of 0.25 reaches the
      // shader scaled by a constant.
      EXPECT_EQ(device->builtins.vectors[kBuiltinVectorLightShadowBias][0], 0.25f * kShadowBiasScale);
    }
    EXPECT_EQ(device->pointLightShadowMode, type == kLightTypePoint ? 1 : 0) << type;
    // The target belongs to the pool and the caller has to hand it back, apart from releasing the
    // map data.
    GetRenderTargetPool().Release(target);
    data->ReleaseReference();
  }
}

TEST_F(ShadowRenderingTest, HardShadowMapsCompareOnlyWhenTheDeviceOrTheTierAsks) {
  GraphicsConfig* config =
      static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(config, nullptr);
  config->ResetToDefaults();
  SetGlobalSlot(kSlotGraphicsConfig, config);
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t savedCompare = caps.alwaysCompareShadows;
  LightRenderData* light = LightRenderData::Create(kMemoryTagDefault);
  MinMaxBox receivers{{-1, -1, -1}, {1, 1, 1}};
  ShadowMapData* data = ShadowMapData::Create(CameraViewRecord{}, light, &receivers);
  struct Case {
    int32_t format;
    int32_t shadowType;
    uint8_t alwaysCompare;
    uint8_t tierQuality;
    bool compare;
  };
  // The first three inputs can each allow comparison, but a format without it wins over all of
  // them, as the last case shows.
  const Case cases[] = {
      {kShadowFormatShadowMap, 2, 0, 0, true},      // soft shadows always compare
      {kShadowFormatShadowMap, 1, 0, 0, false},     // hard, neither the device nor the tier asks
      {kShadowFormatShadowMap, 1, 1, 0, true},      // the device always compares
      {kShadowFormatShadowMap, 1, 0, 1, true},      // the tier's shadow quality
      {kShadowFormatShadowMap, 0, 0, 0, false},
      {kShadowFormatDepthTexture, 2, 1, 1, false},  // no comparison format
  };
  for (const Case& c : cases) {
    data->format = c.format;
    // The light is changed after the map was created and the result follows, because the map
    // refers to the light and does not copy its shadow type.
    light->shadows.type = c.shadowType;
    caps.alwaysCompareShadows = c.alwaysCompare;
    config->tiers[caps.graphicsTier].shadowQuality = c.tierQuality;
    EXPECT_EQ(UsesShadowComparison(*data), c.compare)
        << c.format << " " << c.shadowType << " " << int{c.alwaysCompare} << " " << int{c.tierQuality};
  }
  data->ReleaseReference();
  light->ReleaseReference();
  caps.alwaysCompareShadows = savedCompare;
  // The slot is emptied before the config is destroyed, or the global lookup would hand out a
  // dangling pointer.
  SetGlobalSlot(kSlotGraphicsConfig, nullptr);
  DestroyObjectNow(config);
}

TEST_F(ShadowRenderingTest, PointLightJobsSplitTheFacesAndShareEveryCaster) {
  LightRenderData* light = LightRenderData::Create(kMemoryTagDefault);
  light->type = kLightTypePoint;
  MinMaxBox receivers{{-1, -1, -1}, {1, 1, 1}};
  ShadowMapData* data = ShadowMapData::Create(CameraViewRecord{}, light, &receivers);
  light->ReleaseReference();
  // All ten nodes point to this one box, so it has to outlive the jobs made from them.
  AABB box{{0, 0, 0}, {1, 1, 1}};
  for (int32_t i = 0; i < 10; ++i) data->casterNodes.PushBack({0, &box, i, 1u, i, i + 1});
  data->lightType = kLightTypePoint;
  ShadowRenderJob* records[3];
  // The result is the number of faces per job: 6 faces over 3 jobs give 2. A light without faces
  // gives 0.
  EXPECT_EQ(CreateShadowRenderJobs(records, 3, *data, *GetGlobalShaderRenderState(), nullptr), 2);
  for (int32_t j = 0; j < 3; ++j) {
    ASSERT_NE(records[j], nullptr);
    EXPECT_EQ(records[j]->firstFace, 2 * j);
    EXPECT_EQ(records[j]->lastFace, 2 * j + 1);
    // Any caster can touch any face, so jobs split by face each need the full list of ten.
    EXPECT_EQ(records[j]->nodes.size, 10u);
    records[j]->ReleaseReference();
  }
  data->lightType = kLightTypeSpot;
  EXPECT_EQ(CreateShadowRenderJobs(records, 3, *data, *GetGlobalShaderRenderState(), nullptr), 0);
  // Without faces the casters themselves are split. Boundaries at 10 x j / 3, rounded down, are 0,
  // 3, 6 and 10, which gives runs of 3, 3 and 4.
  const size_t expected[3] = {3, 3, 4};
  for (int32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(records[j]->nodes.size, expected[j]);
    records[j]->ReleaseReference();
  }
  data->ReleaseReference();
}

// What each caster draw saw of the device: the normal bias, the fade vector, the cull override
// and the stereo mode.
struct CasterDraw {
  int32_t node;
  float normalBias;
  float fade;
  int32_t cullOverride;
  int32_t stereoMode;
  size_t callIndex;  // the device calls made before it
  int32_t runSize;   // the records of the draw call that drew it
  int32_t casterMode;  // the device's depth pre-pass caster mode
};
// The draw callbacks are plain function pointers and get no test object, so their records go to
// one shared list. It survives from test to test, and a test must clear it before it renders.
std::vector<CasterDraw>& CasterDraws() {
  static std::vector<CasterDraw> draws;
  return draws;
}
// Reads the device while the draw is running. Bias, fade, cull mode and stereo mode are put back
// afterwards, so a look at the device after rendering would miss them.
void RecordCasterDraw(int32_t node, int32_t runSize) {
  RenderDevice* device = GetCurrentRenderDevice();
  CasterDraws().push_back({node, device->builtins.vectors[kBuiltinVectorLightShadowBias][2],
                           device->builtins.vectors[kBuiltinLodFade][0], device->forcedCullMode, device->stereoMode,
                           static_cast<RecordingRenderDevice*>(device)->calls.size(), runSize,
                           device->casterDepthMode});
}
void DrawCasterOne(RenderNode*, int32_t node, const uint32_t*, int32_t) { RecordCasterDraw(node, 1); }
// Writes one record per node, each with the size of its run, so a batch of two appears as two
// records with runSize 2.
void DrawCasterBatch(RenderNode*, const RenderNodeRun& run, const uint32_t*) {
  for (int32_t i = 0; i < run.count; ++i) RecordCasterDraw(run.entries[i].node, run.count);
}

class ShadowCasterDrawTest : public ShadowRenderingTest {
 protected:
  // The preset table class is defined before the base fixture starts and removed after it has
  // ended, so it exists during the whole life of the fixture.
  void SetUp() override {
    DefineRenderPresetTableClass();
    ShadowRenderingTest::SetUp();
  }
  // A directional map of cascadeCount cascades in one row of 64-texel tiles with four casters of
  // the caster shader: node 0 plain, node 1 two-sided, node 2 of renderer kind 5 (no normals),
  // node 3 fading out.
  ShadowMapData* MakeDirectionalMap(int32_t cascadeCount) {
    // The member is overwritten without a release. A test that calls this more than once has to
    // release the earlier light first; the last one is left to TearDown.
    light = LightRenderData::Create(kMemoryTagDefault);
    light->type = kLightTypeDirectional;
    light->shadows.type = 2;
    MinMaxBox receivers{{-1, -1, -1}, {1, 1, 1}};
    ShadowMapData* data = ShadowMapData::Create(CameraViewRecord{}, light, &receivers);
    data->lightType = kLightTypeDirectional;
    data->format = kShadowFormatDepthTexture;
    data->cascadeCount = cascadeCount;
    data->gridColumns = cascadeCount;
    data->gridRows = 1;
    data->tileWidth = data->tileHeight = 64;
    data->width = 64 * cascadeCount;
    data->height = 64;
    data->cascadesAllowed = 1;
    data->lightValues[1] = 0.5f;  // bias
    data->lightValues[2] = 0.25f;  // normal bias
    for (int32_t k = 0; k < cascadeCount; ++k) {
      ShadowCascadeRecord& cascade = data->cascades[k];
      cascade.enabled = 1;
      cascade.projection.SetIdentity();
      cascade.view.SetIdentity();
      // The two texel sizes differ so that a mix-up shows: the tests expect the normal bias to be
      // 2.0 x 0.25 = 0.5, not 0.25.
      cascade.texelSizeX = 2.0f;
      cascade.texelSizeY = 1.0f;
    }
    MaterialValueBlock* block = MakeBlock(MakeCasterShader());
    RenderNodeQueue& queue = data->casterQueue;
    // The caster nodes added below keep pointers into the queue's storage, so the queue must have
    // its final size before the first is added.
    EXPECT_TRUE(queue.Resize(4));
    for (int32_t n = 0; n < 4; ++n) {
      RenderNode& node = queue[n];
      std::memset(&node, 0, sizeof node);
      node.block.worldMatrix.SetIdentity();
      node.block.worldBounds = AABB{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
      // The low bits hold the renderer kind and the shifted bits the shadow casting mode, where 2
      // is two-sided. The shift binds tighter than the bitwise or, so just the mode is moved up.
      node.block.flags = (n == 2 ? 5u : 1u) | (n == 1 ? 2u : 1u) << kRenderableShadowCastingShift;
      node.detailFade = n == 3 ? -0.5f : 0.0f;
      node.batchKey = n;
      node.draw = &DrawCasterOne;
      node.batchDraw = &DrawCasterBatch;
      data->casterItems.PushBack({0, 0, block->shaderObject, block});
      // The mask reaches every cascade: for two cascades (1 << 2) - 1 is 3, bits 0 and 1.
      data->casterNodes.PushBack({0, &node.block.worldBounds, n, (1u << cascadeCount) - 1u, n, n + 1});
    }
    queue.filledCount = 4;
    return data;
  }
  void TearDown() override {
    if (light != nullptr) light->ReleaseReference();
    // The table exists just in the test that sets a preset. It leaves its global slot before it is
    // destroyed, and both happen while its class is still defined.
    if (presets != nullptr) {
      SetGlobalSlot(kSlotRenderPresetTable, nullptr);
      DestroyObjectNow(presets);
    }
    ShadowRenderingTest::TearDown();
    UndefineRenderPresetTableClass();
  }
  RenderPresetTable* presets = nullptr;
  LightRenderData* light = nullptr;
};

TEST_F(ShadowCasterDrawTest, CastersDrawWithTheirFadeCullOverrideAndNormalBias) {
  ShadowMapData* data = MakeDirectionalMap(2);
  // Whether soft shadows are on depends on the preset in force, so the expected bias further down
  // asks for it and does not assume either answer.
  const bool soft = AreShadowMapSoftShadowsOn(*data);
  CasterDraws().clear();
  device->currentStatistics.shadowCasters = 0;
  RenderTarget* target = RenderShadowMap(*data, *GetGlobalShaderRenderState());
  ASSERT_NE(target, nullptr);
  // Each cascade draws all four casters, and counts them.
  ASSERT_EQ(CasterDraws().size(), 8u);
  EXPECT_EQ(device->currentStatistics.shadowCasters, 8u);
  const float normalBias = 2.0f * 0.25f * (soft ? kSoftShadowNormalBiasFactor : 1.0f);
  for (const CasterDraw& draw : CasterDraws()) {
    // Node 2 has no normals to push the surface along, so its bias must be 0, and the draws after
    // it must get the full value back.
    EXPECT_FLOAT_EQ(draw.normalBias, draw.node == 2 ? 0.0f : normalBias) << draw.node;
    // An override of 0 switches culling off for the two-sided caster, and -1 leaves the pass's own
    // cull mode in place.
    EXPECT_EQ(draw.cullOverride, draw.node == 1 ? 0 : -1) << draw.node;
    EXPECT_FLOAT_EQ(draw.fade, draw.node == 3 ? 0.5f : 0.0f) << draw.node;
  }
  // The map's own bias is back for the receivers, and the passes' own culling.
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinVectorLightShadowBias][2], normalBias);
  EXPECT_EQ(device->forcedCullMode, -1);
  // Casters draw in the depth pre-pass caster mode, set and put back around each cascade.
  for (const CasterDraw& draw : CasterDraws()) EXPECT_EQ(draw.casterMode, 1) << draw.node;
  std::vector<std::vector<double>> modes;
  for (const RecordedCall& call : device->Only(kRenderDeviceOperationSetDepthPrepassMode)) modes.push_back(call.numbers);
  EXPECT_EQ(modes, (std::vector<std::vector<double>>{{1, 1}, {0, 0}, {1, 1}, {0, 0}}));
  // Two cascades share the atlas: no scissor.
  EXPECT_EQ(device->Count(kRenderDeviceOperationSetScissorRect), 0u);
  GetRenderTargetPool().Release(target);
  data->ReleaseReference();
}

TEST_F(ShadowCasterDrawTest, ACasterWithValuesOfItsOwnStartsANewBatch) {
  ShadowMapData* data = MakeDirectionalMap(1);
  // Four plain batchable casters of one material; node 2 carries per-renderer values, which a
  // batch without instances cannot give it.
  RenderNodeQueue& queue = data->casterQueue;
  ShaderValueSheet values;
  values.Construct(kMemoryTagDefault);
  values.SetFloat(ShaderPropertyName::IdFromString("_CasterOwnValue"), 1.0f);
  // Makes the four nodes equal in kind, casting mode, fade and batch key, so the values on node 2
  // are the one thing that can break the run.
  for (int32_t n = 0; n < 4; ++n) {
    queue[n].block.flags = 1u | 1u << kRenderableShadowCastingShift;
    queue[n].detailFade = 0.0f;
    queue[n].batchKey = 0;
    queue[n].batchingFlags = kNodeBatchable;
  }
  queue[2].block.propertySheet = &values;
  CasterDraws().clear();
  RenderTarget* target = RenderShadowMap(*data, *GetGlobalShaderRenderState());
  ASSERT_NE(target, nullptr);
  std::vector<std::pair<int32_t, int32_t>> drawn;
  for (const CasterDraw& draw : CasterDraws()) drawn.emplace_back(draw.node, draw.runSize);
  // 0 and 1 batch; 2 alone; 3 (without values) does not join 2's batch either.
  EXPECT_EQ(drawn, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 2}, {2, 1}, {3, 1}}));
  // The queue still points to the sheet, which it does not own. The pointer is removed before the
  // sheet's storage goes away.
  queue[2].block.propertySheet = nullptr;
  values.DestroyStorage();
  GetRenderTargetPool().Release(target);
  data->ReleaseReference();
}

TEST_F(ShadowCasterDrawTest, SoftShadowsWidenTheNormalBias) {
  // The preset's soft shadows, with and without a soft light.
  presets = static_cast<RenderPresetTable*>(CreateObjectOfType(&RenderPresetTable::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(presets, nullptr);
  presets->ResetToDefaults();
  SetGlobalSlot(kSlotRenderPresetTable, presets);
  // Soft shadows need several conditions at once: a preset mode that allows them, a shadow
  // distance above 0, a high enough shader level and a soft light. The first three hold from here
  // on, so the light's type decides in the loop.
  presets->SetShadowMode(2);
  presets->SetShadowDistance(50.0f);
  GetGraphicsCapabilities()->shaderLevel = 30;
  for (int32_t type : {2, 1}) {
    ShadowMapData* data = MakeDirectionalMap(1);
    light->shadows.type = type;
    EXPECT_EQ(AreShadowMapSoftShadowsOn(*data), type == 2);
    CasterDraws().clear();
    RenderTarget* target = RenderShadowMap(*data, *GetGlobalShaderRenderState());
    ASSERT_NE(target, nullptr);
    ASSERT_FALSE(CasterDraws().empty());
    EXPECT_FLOAT_EQ(CasterDraws()[0].normalBias, 2.0f * 0.25f * (type == 2 ? kSoftShadowNormalBiasFactor : 1.0f));
    GetRenderTargetPool().Release(target);
    data->ReleaseReference();
    light->ReleaseReference();
    // Cleared so that TearDown does not release the same light a second time if no new map
    // replaces it.
    light = nullptr;
  }
  // Without cascades the light's soft shadows do not widen it.
  ShadowMapData* data = MakeDirectionalMap(1);
  // The light is soft again and the preset still allows it, so the refusal comes from this flag
  // alone.
  data->cascadesAllowed = 0;
  EXPECT_FALSE(AreShadowMapSoftShadowsOn(*data));
  data->ReleaseReference();
}

TEST_F(ShadowCasterDrawTest, ALoneCascadeIsScissoredOneTexelInsideItsTile) {
  ShadowMapData* data = MakeDirectionalMap(1);
  RenderTarget* target = RenderShadowMap(*data, *GetGlobalShaderRenderState());
  ASSERT_NE(target, nullptr);
  const auto scissors = device->Only(kRenderDeviceOperationSetScissorRect);
  ASSERT_EQ(scissors.size(), 1u);
  const RectInt expected{1, 1, 62, 62};
  // One texel is taken off on every side: x and y go from 0 to 1, and the size becomes 64 - 2 =
  // 62.
  const RectInt scissor = ShadowTileScissor(RectInt{0, 0, 64, 64});
  EXPECT_EQ(scissor.x, expected.x);
  EXPECT_EQ(scissor.y, expected.y);
  EXPECT_EQ(scissor.width, expected.width);
  EXPECT_EQ(scissor.height, expected.height);
  // Set around the casters' draws only: the first draw comes after it, the scissor is off after.
  size_t scissorAt = 0, disableAt = 0, clearAt = 0;
  for (size_t i = 0; i < device->calls.size(); ++i) {
    const int32_t op = device->calls[i].operation;
    if (op == kRenderDeviceOperationSetScissorRect) scissorAt = i;
    if (op == kRenderDeviceOperationDisableScissor) disableAt = i;
    if (op == kRenderDeviceOperationClear) clearAt = i;
  }
  // A scissor also limits clears, so a clear made after it would leave the one-texel border of the
  // map with old depths.
  EXPECT_LT(clearAt, scissorAt) << "the whole map is cleared";
  EXPECT_LT(scissorAt, disableAt);
  GetRenderTargetPool().Release(target);
  data->ReleaseReference();
}

TEST_F(ShadowCasterDrawTest, AStereoDeviceDrawsTheMapMonoAndIsStereoAgainAfter) {
  ShadowMapData* data = MakeDirectionalMap(2);
  // Set after the map is built and before it is rendered, so the mono mode seen by the draws can
  // come from RenderShadowMap alone.
  device->stereoMode = 1;
  CasterDraws().clear();
  RenderTarget* target = RenderShadowMap(*data, *GetGlobalShaderRenderState());
  ASSERT_NE(target, nullptr);
  ASSERT_FALSE(CasterDraws().empty());
  for (const CasterDraw& draw : CasterDraws()) EXPECT_EQ(draw.stereoMode, 0);
  EXPECT_EQ(device->stereoMode, 1);
  device->stereoMode = 0;
  GetRenderTargetPool().Release(target);
  data->ReleaseReference();
}

TEST_F(ShadowCasterDrawTest, TheLightsEventsRunAroundTheCastersAndPublishTheirValues) {
  ShadowMapData* data = MakeDirectionalMap(1);
  const int32_t published = ShaderPropertyName::IdFromString("_AfterShadowMapValue");
  CommandBuffer* before = CommandBuffer::Construct(kMemoryTagDefault);
  CommandBuffer* after = CommandBuffer::Construct(kMemoryTagDefault);
  ASSERT_TRUE(before->RecordDeviceEvent(10, 0));
  ASSERT_TRUE(after->RecordDeviceEvent(11, 0));
  ASSERT_TRUE(after->RecordSetGlobalFloat(published, 4.0f));
  ASSERT_TRUE(light->commandBuffers->Add(kLightEventBeforeShadowMap, before));
  ASSERT_TRUE(light->commandBuffers->Add(kLightEventAfterShadowMap, after));
  // The light's lists hold references of their own, so the test drops its two at once and the
  // buffers stay alive until the light goes.
  before->Release();
  after->Release();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // The casters' draws show up as the calls of their pass; find the event calls around them.
  CasterDraws().clear();
  // Call positions are counted from here. The callIndex of a draw and the index of an event call
  // can be compared because both refer to this emptied list.
  device->calls.clear();
  RenderTarget* target = RenderShadowMap(*data, *state);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(CasterDraws().size(), 4u);
  // The map's clear, event 0, the casters, event 1.
  std::vector<std::pair<int32_t, size_t>> marks;
  for (size_t i = 0; i < device->calls.size(); ++i) {
    const RecordedCall& call = device->calls[i];
    if (call.operation == kRenderDeviceOperationClear) marks.push_back({-1, i});
    if (call.operation == kRenderDeviceOperationRunRecordedEvent) {
      marks.push_back({static_cast<int32_t>(call.numbers.at(0)), i});
    }
  }
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].first, -1);
  EXPECT_EQ(marks[1].first, 10);
  EXPECT_EQ(marks[2].first, 11);
  EXPECT_LT(marks[0].second, marks[1].second);
  // callIndex is the number of calls made before the draw, so with the first event at index 5 the
  // first draw must have at least 6. The second event may equal the last draw's callIndex, since
  // the draw itself records no call.
  EXPECT_LE(marks[1].second + 1, CasterDraws().front().callIndex);
  EXPECT_GE(marks[2].second, CasterDraws().back().callIndex);
  const int32_t index = state->globalValues.Find(kSheetFloat, published);
  ASSERT_GE(index, 0) << "event 1's global values reach the caller's state";
  EXPECT_FLOAT_EQ(state->globalValues.GetFloatAt(index), 4.0f);
  GetRenderTargetPool().Release(target);
  data->ReleaseReference();
}

}  // namespace

namespace {

class KindRecorder : public CameraCullingHooks {
 public:
  // Kind 3 is the one kind with callbacks, so renderers of other kinds must not lead to a call.
  bool KindHasCallbacks(int32_t kind) override { return kind == 3; }
  void RunKindCallbacks(int32_t kind, Renderable* const* renderers, size_t count, Camera&, const Matrix44& matrix) override {
    // Copies the pointers, because the array is the caller's and is read by the test after the
    // call has returned.
    calls.push_back({kind, std::vector<Renderable*>(renderers, renderers + count), matrix});
  }
  struct Call {
    int32_t kind;
    std::vector<Renderable*> renderers;
    Matrix44 matrix;
  };
  std::vector<Call> calls;
};

class KindDrawable : public Renderable {
 public:
  // With no other bits set, the flags are just the renderer kind, which is kept in the low bits.
  explicit KindDrawable(uint32_t kind) { block.flags = kind; }
};

TEST_F(ShadowRenderingTest, CasterKindCallbacksGetTheLightsCastersOfTheirKind) {
  Camera* camera = NewCamera();
  // The hook receives a Camera reference, which InvokeCasterKindCallbacks is not given, so a
  // current camera must be set beforehand.
  GetCameraServices().SetCurrentCamera(camera);
  KindRecorder recorder;
  SetCameraCullingHooks(&recorder);
  KindDrawable a(3), b(2), c(3);
  const RendererListEntry entries[3] = {{&a, 0, -1, 0, 0, 0, 0}, {&b, 0, -1, 0, 0, 0, 0}, {&c, 0, -1, 0, 0, 0, 0}};
  RendererList lists[kRendererListCount] = {};
  // List 1 is filled, the same list whose count stands for the casters of a light in the culling
  // records. The others stay empty.
  lists[1] = {nullptr, entries, 3};
  uint32_t indices[3] = {0, 1, 2};
  VisibleIndexList visible[kRendererListCount] = {};
  visible[1] = {indices, 3, 3};
  LightRenderData* light = LightRenderData::Create(kMemoryTagDefault);
  light->worldToLight.SetTranslate({1.0f, 2.0f, 3.0f});
  InvokeCasterKindCallbacks(visible, lists, *light);
  // The recorder lives on the stack and the next assertion can leave the test early, so the hooks
  // are detached before anything is checked.
  SetCameraCullingHooks(nullptr);
  GetCameraServices().SetCurrentCamera(nullptr);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].kind, 3);
  EXPECT_EQ(recorder.calls[0].renderers, (std::vector<Renderable*>{&a, &c}));
  // Element 13 is the y translation, so the 2 set above shows that the callback gets the light's
  // worldToLight matrix.
  EXPECT_EQ(recorder.calls[0].matrix.m[13], 2.0f);
  light->ReleaseReference();
}

}  // namespace
