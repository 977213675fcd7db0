// The forward shadow set-up: receivers of one light grow one record, a local light beyond the
// shadow distance gets none, the camera's shadow-map cache finds, replaces and releases maps, the
// draw's shadow binding (of the main light and of an additional shadow light), and the receiver slots
// against the built-in names.
#include <gtest/gtest.h>

#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/lights/visible_light_list.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/pipeline/shadows/shadow_map_data.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/targets/render_target.h"

namespace {

// Builds shadow-casting lights by hand and passes them to the forward shadow code, then reads the
// result from the list's records, the camera's shadow table and the recording device's built-in
// slots. Each visible light record only points at light data owned by the fixture, which lets go
// of it at tear-down. The tests pass the address of a record as a VisibleLight, so a record has to
// stay in place while a shadow record still names it.
class ForwardShadowSetupTest : public RenderLoopTest {
 protected:
  // Returns the record by value but keeps the light data in lights_, so a test may drop or copy
  // the record without touching the data's lifetime. The record starts as a shadow candidate with
  // index -1, and the light has shadow type 1 until a test changes it.
  VisibleLightRecord MakeLight(int32_t type, const Float3& position, float range) {
    LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
    data->type = type;
    data->range = range;
    data->shadows.type = 1;
    data->lightToWorld.SetTranslate(position);
    lights_.push_back(data);
    VisibleLightRecord record{};
    record.lightData = data;
    record.shadowCandidate = 1;
    record.shadowRecordIndex = -1;
    return record;
  }
  void TearDown() override {
    // Gives up the fixture's references first, while everything the base class set up is still
    // there.
    for (LightRenderData* data : lights_) data->ReleaseReference();
    RenderLoopTest::TearDown();
  }
  std::vector<LightRenderData*> lights_;
};

TEST_F(ForwardShadowSetupTest, ReceiversGrowOneRecordPerLightAndFarLightsGetNone) {
  auto* data = NewTagged<ForwardListData>(kMemoryTagFrame);
  auto* context = NewTagged<RenderLoopContext>(kMemoryTagFrame);
  context->worldToCamera.SetIdentity();  // looking down -z from the origin
  data->context = context;
  // The camera looks down -z, so a light's nearest reach is its depth less its range. The near
  // light starts at 10 - 5 = 5 and the reaching one at 24 - 5 = 19, both within 20, while the far
  // one starts at 40 - 5 = 35 and is left out.
  data->shadowDistance = 20.0f;
  const VisibleLightRecord near = MakeLight(kLightTypePoint, {0, 0, -10}, 5.0f);
  const VisibleLightRecord far = MakeLight(kLightTypePoint, {0, 0, -40}, 5.0f);
  const VisibleLightRecord reaching = MakeLight(kLightTypePoint, {0, 0, -24}, 5.0f);
  const auto* nearLight = reinterpret_cast<const VisibleLight*>(&near);
  const AABB boxes[3] = {{{0, 0, -8}, {1, 1, 1}}, {{3, 0, -12}, {1, 1, 1}}, {{0, -2, -9}, {0.5f, 0.5f, 0.5f}}};
  ForwardShadowHooks hooks;
  for (const AABB& box : boxes) {
    // The same box goes in through the hook and through the free function. The two must feed
    // separate records: three boxes each way leave a count of 3 in both, not 6 in one.
    hooks.AddShadowReceiverBounds(*data, nearLight, box);
    EXPECT_NE(AddForwardShadowReceiver(*data, nearLight, box, false), nullptr);
    EXPECT_EQ(AddForwardShadowReceiver(*data, reinterpret_cast<const VisibleLight*>(&far), box, false), nullptr);
  }
  EXPECT_NE(AddForwardShadowReceiver(*data, reinterpret_cast<const VisibleLight*>(&reaching), boxes[0], false), nullptr);
  // The two entries are the near and the reaching light; the far light, though offered three
  // times, added nothing. It is an ASSERT because entry 0 is read next.
  ASSERT_EQ(data->additionalShadowLights.size, 2u);
  for (const ForwardShadowLight* record : {&data->mainLight, &data->additionalShadowLights[0]}) {
    EXPECT_EQ(record->light, nearLight);
    EXPECT_EQ(record->receiverCount, 3);
    for (const AABB& box : boxes) EXPECT_TRUE(IsAABBInside(box, record->receiverBox));
  }
  data->Release(kMemoryTagFrame);
}

TEST_F(ForwardShadowSetupTest, EveryCameraKeepsItsLightsShadowMapsInItsTable) {
  Camera* camera = NewCamera();
  ASSERT_NE(camera->lightShadowTable, nullptr);
  RenderTargetPool& pool = GetRenderTargetPool();
  // Counted before the map is acquired, so a return to this number later shows that the table gave
  // the map back.
  const size_t before = pool.GetInUseCount();
  RenderTarget* map = pool.Acquire(64, 64, kDepthBuffer16, 1, 0, 0, nullptr, 1);
  ASSERT_NE(map, nullptr);
  LightShadowEntry entry{};
  entry.shadowMap = map;
  ASSERT_TRUE(LightShadowTable::Insert(camera->lightShadowTable, entry, 7));
  ASSERT_NE(LightShadowTable::Find(camera->lightShadowTable, 7), nullptr);
  EXPECT_EQ(LightShadowTable::Find(camera->lightShadowTable, 7)->shadowMap, map);
  // The end of the camera's render gives the maps back to the pool.
  LightShadowTable::ReleaseAll(camera->lightShadowTable);
  EXPECT_EQ(pool.GetInUseCount(), before);
  // The entry has to go together with its map, or a later lookup would hand out a target the pool
  // may already have given to someone else.
  EXPECT_EQ(LightShadowTable::Find(camera->lightShadowTable, 7), nullptr);
}

TEST_F(ForwardShadowSetupTest, DrawBindingAndReceiverSlots) {
  BuildBuiltinPropertyNameTables();
  struct Slot {
    const char* name;
    int32_t index;
  } vectors[] = {{"_MainLightPosition", kBuiltinVectorMainLightPosition},
                 {"_MainLightShadowInfo", kBuiltinVectorMainLightShadowInfo},
                 {"_LightShadowBias", kBuiltinVectorLightShadowBias},
                 {"_ShadowFadeInfo", kBuiltinVectorShadowFadeInfo}};
  for (const Slot& slot : vectors) {
    // Starts at -1 so that a lookup which reports success without writing an index fails the
    // comparison.
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinVectorName(slot.name, &index));
    EXPECT_EQ(index, slot.index) << slot.name;
  }
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinMatrixName("_WorldToShadow0", &index));
  // The name with the 0 stands for the first of a run of matrix slots; cascade k is read at this
  // index plus k.
  EXPECT_EQ(index, kBuiltinMatrixWorldToShadow);
  EXPECT_TRUE(FindBuiltinTextureName("_ShadowMapTexture", &index));
  EXPECT_EQ(index, kBuiltinTextureShadowMap);

  const VisibleLightRecord point = MakeLight(kLightTypePoint, {0, 0, 0}, 5.0f);
  ForwardShadowLight record{};
  record.light = reinterpret_cast<const VisibleLight*>(&point);
  // A scale other than identity, so a slot left at identity cannot pass. The comparison below has
  // a tolerance of zero because the matrix is expected unchanged.
  record.shadowMatrix.SetScale({2.0f, 3.0f, 4.0f});
  ShaderRenderState state{};
  ForwardShadowHooks hooks;
  hooks.ApplyForwardShadow(&record, state);
  EXPECT_TRUE(state.keywords.Has(kShadowKeywordCube));
  EXPECT_FALSE(state.keywords.Has(kShadowKeywordMapSampling));
  EXPECT_TRUE(Matrix44::EqualsWithin(device->builtins.matrices[kBuiltinMatrixWorldToShadow], record.shadowMatrix, 0.0f));
  // The same state is passed again without a record: the cube keyword set by the point light must
  // be cleared, or the next draw would keep sampling a shadow it does not have.
  hooks.ApplyForwardShadow(nullptr, state);
  EXPECT_FALSE(state.keywords.Has(kShadowKeywordCube));
}

TEST_F(ForwardShadowSetupTest, AnAdditionalShadowLightTakesTheListsPresetAndSoftSwitchAndFillsEveryCascadeSlot) {
  VisibleLightRecord spot = MakeLight(kLightTypeSpot, {0, 0, 0}, 5.0f);
  // Type 2 asks for soft shadows, yet the soft keyword appears only when the list's flags allow it
  // too: the first two cases differ in that flag alone.
  spot.lightData->shadows.type = 2;
  spot.lightData->shadows.strength = 0.75f;
  spot.lightData->shadows.offsetA = 0.01f;
  spot.lightData->shadows.offsetB = 0.4f;
  VisibleLightRecord sun = MakeLight(kLightTypeDirectional, {0, 0, 0}, 5.0f);
  const struct {
    const char* name;
    const VisibleLightRecord* light;
    uint32_t drawFlags;
    int32_t preset;
    bool soft;
    bool directionalMode;
  } kCases[] = {
      {"soft shadows on", &spot, kForwardSoftShadows | kForwardShadowsPrepared, 0, true, false},
      {"soft shadows off in the list", &spot, kForwardShadowsPrepared, 0, false, false},
      {"the list's preset reaches a directional light", &sun, kForwardShadowsPrepared, 1, false, true},
  };
  ForwardShadowHooks hooks;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ForwardListData data;
    data.drawFlags = c.drawFlags;
    data.shadowPresetValue = c.preset;
    ForwardShadowLight record{};
    record.light = reinterpret_cast<const VisibleLight*>(c.light);
    record.shadowMatrix.SetScale({2.0f, 3.0f, 4.0f});
    ShaderRenderState state{};
    // Left over on purpose from an imagined earlier point light, so the check below shows that the
    // call clears it.
    state.keywords.Set(kShadowKeywordCube);
    hooks.ApplyAdditionalLightShadow(data, record, state);
    EXPECT_TRUE(state.keywords.Has(kShadowKeywordMapSampling));
    EXPECT_FALSE(state.keywords.Has(kShadowKeywordCube));
    EXPECT_FALSE(state.keywords.Has(kShadowKeywordScreenSpace));
    EXPECT_EQ(state.keywords.Has(kShadowKeywordSoft), c.soft);
    EXPECT_EQ(state.keywords.Has(kShadowKeywordDirectionalMode), c.directionalMode);
    // The record has one matrix, and it must reach each cascade slot so that no slot keeps a
    // matrix from another light.
    for (int32_t k = 0; k < kMaxShadowCascades; ++k) {
      EXPECT_TRUE(Matrix44::EqualsWithin(device->builtins.matrices[kBuiltinMatrixWorldToShadow + k], record.shadowMatrix,
                                         0.0f))
          << "cascade slot " << k;
    }
    const float* info = device->builtins.vectors[kBuiltinVectorMainLightShadowInfo];
    // The slot holds what light remains in full shadow: for the spot light 1 - 0.75 = 0.25. The
    // sun keeps its default strength, hence the formula instead of a fixed number.
    EXPECT_FLOAT_EQ(info[0], 1.0f - c.light->lightData->shadows.strength);
    const float* bias = device->builtins.vectors[kBuiltinVectorLightShadowBias];
    EXPECT_FLOAT_EQ(bias[0], c.light->lightData->shadows.offsetA);
    EXPECT_FLOAT_EQ(bias[1], c.light->lightData->shadows.offsetB);
  }
}

}  // namespace
