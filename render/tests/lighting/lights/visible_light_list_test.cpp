// The visible lights of a camera cull: the main light among the directional lights, which lights
// get no record, the range tests of local lights as jobs (inside, just outside with a fade, beyond),
// the records' references, and the light-gathering callbacks that add records of their own.
#include <cmath>
#include <random>
#include <set>

#include "foundation/jobs/job_scheduling.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/tests/lighting/lights/light_test_support.h"

namespace {

class VisibleLightTest : public LightTestBase {
 protected:
  void SetUp() override {
    DefineCameraClass();
    DefineGraphicsConfigClass();
    LightTestBase::SetUp();
    SetDisplaySizeSource(&FixedPixelSize<800, 600>);
    ASSERT_TRUE(CreateGlobalJobScheduler("lights", "lights.worker", 4));
    CreateSceneRendererSet();
    Entity* entity = CreateEntityWithComponents("eye", "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    output.Construct();
  }
  void TearDown() override {
    output.Destroy();
    DestroySceneRendererSet();
    DestroyGlobalJobScheduler();
    LightTestBase::TearDown();
    SetDisplaySizeSource(nullptr);
    UndefineGraphicsConfigClass();
    UndefineCameraClass();
  }

  // Culls the camera again into a fresh output.
  const VisibleLightList& Cull() {
    output.Destroy();
    output.Construct();
    camera->Cull(output, 0);
    EXPECT_TRUE(output.valid);
    return output.lights;
  }
  Light* NewLightAt(int32_t type, const Float3& position, float range) {
    Light* light = NewLight(type);
    GetTransformOfEntity(light->GetOwner())->SetWorldPosition(position);
    light->OnTransformChanged();
    light->SetRange(range);
    return light;
  }
  // How many records hold the light's current record.
  size_t RecordsOf(const Light* light) const {
    size_t n = 0;
    for (const VisibleLightRecord& record : output.lights.records) n += record.lightData == light->GetRenderData() ? 1 : 0;
    return n;
  }

  Camera* camera = nullptr;
  CullingOutput output{};
};

TEST_F(VisibleLightTest, TheEarlierOfTwoEquallyBrightDirectionalLightsIsMainAndRenderMode2NeverIs) {
  Light* first = NewLight(kLightTypeDirectional);
  Light* second = NewLight(kLightTypeDirectional);
  const VisibleLightList& list = Cull();
  ASSERT_EQ(list.directionalCount, 2);
  EXPECT_EQ(list.hasMainLight, 1);
  EXPECT_EQ(list.records[0].lightData, first->GetRenderData());
  EXPECT_EQ(list.records[1].lightData, second->GetRenderData());
  EXPECT_EQ(list.records[0].activeInView, 1);
  EXPECT_EQ(list.records[0].shadowCandidate, 1);
  EXPECT_EQ(list.records[0].screenRects[0].width, 1.0f);
  EXPECT_EQ(list.directionalShadows, 0);

  // Going live again puts the first behind the second.
  first->SetEnabled(false);
  first->SetEnabled(true);
  EXPECT_EQ(Cull().records[0].lightData, second->GetRenderData());

  // The brightest light in render mode 2 still gets its record, never first place.
  Light* bright = NewLight(kLightTypeDirectional);
  bright->SetIntensity(4.0f);
  bright->SetRenderMode(2);
  const VisibleLightList& withBright = Cull();
  ASSERT_EQ(withBright.directionalCount, 3);
  EXPECT_EQ(withBright.records[0].lightData, second->GetRenderData());
  EXPECT_EQ(RecordsOf(bright), 1u);
  // Alone it leaves the view without a main light.
  first->SetEnabled(false);
  second->SetEnabled(false);
  const VisibleLightList& alone = Cull();
  EXPECT_EQ(alone.directionalCount, 1);
  EXPECT_EQ(alone.hasMainLight, 0);

  // A shadowed light outweighs a brighter one, and marks the view's directional shadows.
  first->SetEnabled(true);
  first->SetShadowType(1);
  bright->SetRenderMode(0);
  const VisibleLightList& shadowed = Cull();
  EXPECT_EQ(shadowed.records[0].lightData, first->GetRenderData());
  EXPECT_EQ(shadowed.directionalShadows, 1);
}

TEST_F(VisibleLightTest, BakedAreaDimAndMaskedOffLightsGetNoRecord) {
  struct Case {
    int32_t type;
    int32_t bakeIndex;
    int32_t bakingMode;
    uint32_t mask;
    float intensity;
    bool recorded;
    int32_t bakeState;
  };
  const Case cases[] = {
      {kLightTypeDirectional, -1, kLightBakingRealtime, ~0u, 1.0f, true, kLightBakeStateRealtime},
      {kLightTypeDirectional, 0, kLightBakingBakedOnly, ~0u, 1.0f, false, 0},
      {kLightTypeDirectional, 2, kLightBakingRealtime, ~0u, 1.0f, false, 0},
      {kLightTypeDirectional, 0, kLightBakingRealtimeAndBaked, ~0u, 1.0f, true, kLightBakeStateMixed},
      {kLightTypeArea, -1, kLightBakingRealtime, ~0u, 1.0f, false, 0},
      {kLightTypeDirectional, -1, kLightBakingRealtime, 0u, 1.0f, false, 0},
      {kLightTypeDirectional, -1, kLightBakingRealtime, ~0u, kMinLightIntensity * 0.5f, false, 0},
  };
  for (const Case& c : cases) {
    Light* light = NewLight(c.type);
    light->SetBakeIndex(c.bakeIndex);
    light->SetBakingMode(c.bakingMode);
    light->SetCullingMask(c.mask);
    light->SetIntensity(c.intensity);
    Cull();
    ASSERT_EQ(RecordsOf(light), c.recorded ? 1u : 0u) << "type " << c.type << " bake " << c.bakeIndex;
    if (c.recorded) {
      EXPECT_EQ(output.lights.records[0].bakeState, c.bakeState);
    }
    light->SetEnabled(false);
  }
}

TEST_F(VisibleLightTest, LocalLightsInsideJustOutsideAndBeyondTheView) {
  Cull();
  const Plane right = output.parameters.cullingPlanes[kFrustumPlaneRight];
  // On the view axis (the camera looks along its transform's z), then pushed out through the right
  // plane by one and a half radii.
  const Float3 onAxis{0.0f, 0.0f, 20.0f};
  const float radius = 2.0f;
  auto outside = [&](float distance) {
    const float step = right.DistanceTo(onAxis) + distance;
    return Float3{onAxis.x - right.normal.x * step, onAxis.y - right.normal.y * step, onAxis.z - right.normal.z * step};
  };
  Light* inside = NewLightAt(kLightTypePoint, onAxis, radius);
  Light* fading = NewLightAt(kLightTypePoint, outside(1.5f * radius), radius);
  Light* beyond = NewLightAt(kLightTypePoint, outside(2.5f * radius), radius);
  // Behind the camera, shining past it into the view.
  Light* spot = NewLightAt(kLightTypeSpot, {0.0f, 0.0f, -5.0f}, 10.0f);

  const VisibleLightList& list = Cull();
  EXPECT_EQ(list.directionalCount, 0);
  EXPECT_EQ(list.visiblePointCount, 1);
  EXPECT_EQ(list.visibleSpotCount, 1);
  EXPECT_EQ(list.fadingPointCount, 1);
  EXPECT_EQ(list.fadingSpotCount, 0);
  ASSERT_EQ(list.records.size, 3u);
  // Visible spot lights first, then points, then the fading ones.
  const VisibleLightRecord& spotRecord = list.records[0];
  const VisibleLightRecord& insideRecord = list.records[1];
  const VisibleLightRecord& fadingRecord = list.records[2];
  EXPECT_EQ(spotRecord.lightData, spot->GetRenderData());
  EXPECT_EQ(insideRecord.lightData, inside->GetRenderData());
  EXPECT_EQ(fadingRecord.lightData, fading->GetRenderData());
  EXPECT_EQ(RecordsOf(beyond), 0u);

  EXPECT_EQ(insideRecord.fading, 0);
  EXPECT_EQ(insideRecord.fade, kLightUnit);
  EXPECT_EQ(insideRecord.activeInView, 1);
  EXPECT_EQ(insideRecord.crossesNear, 0);
  EXPECT_EQ(insideRecord.crossesFar, 0);
  EXPECT_EQ(insideRecord.bounds.extent.x, radius);
  EXPECT_EQ(insideRecord.positionAndRange.w, radius);
  // The cube around the light, seen from 20 units, covers a small centred rectangle.
  const FloatRect& rect = insideRecord.screenRects[0];
  EXPECT_GT(rect.width, 0.0f);
  EXPECT_LT(rect.width, 0.5f);
  EXPECT_NEAR(rect.x + rect.width * 0.5f, 0.5f, 1e-3f);
  EXPECT_NEAR(rect.y + rect.height * 0.5f, 0.5f, 1e-3f);
  // The spot reaches past the camera: its volume crosses the near plane.
  EXPECT_EQ(spotRecord.crossesNear, 1);
  // Without shadow rendering no local light is a shadow candidate.
  EXPECT_EQ(insideRecord.shadowCandidate, 0);

  EXPECT_EQ(fadingRecord.fading, 1);
  EXPECT_EQ(fadingRecord.activeInView, 0);
  EXPECT_GT(fadingRecord.fade, kFadeBase - 1.0f);
  EXPECT_LT(fadingRecord.fade, kFadeBase);
  EXPECT_NEAR(fadingRecord.fade, kFadeBase - 0.5f, 1e-4f);
  EXPECT_EQ(fadingRecord.screenRects[0].width, 0.0f);

  // Each record holds one reference; releasing the output gives them back.
  EXPECT_EQ(inside->GetRenderData()->GetReferenceCount(), 2);
  output.Destroy();
  EXPECT_EQ(inside->GetRenderData()->GetReferenceCount(), 1);
  output.Construct();
}

TEST_F(VisibleLightTest, ManyLocalLightsOverSeveralJobsMatchAPlainLoop) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> coordinate(-60.0f, 60.0f);
  std::uniform_real_distribution<float> size(0.5f, 8.0f);
  std::vector<Light*> lights;
  for (int i = 0; i < 300; ++i) {
    lights.push_back(NewLightAt(i % 3 == 0 ? kLightTypeSpot : kLightTypePoint,
                                {coordinate(random), coordinate(random), coordinate(random)}, size(random)));
  }
  const VisibleLightList& list = Cull();
  const CullingParameters& p = output.parameters;
  size_t reached = 0;
  std::multiset<float> expectedFades;
  for (Light* light : lights) {
    const LightRenderData& d = *light->GetRenderData();
    const float radius = d.type == kLightTypeSpot ? d.range * d.spotInverseCosine : d.range;
    const float distance = MinDistanceBehindPlanes(d.lightToWorld.GetTranslation(), p.cullingPlanes, p.planeCount);
    if (radius > distance || 2.0f * radius > distance) ++reached;
    if (!(radius > distance) && 2.0f * radius > distance) expectedFades.insert(kFadeBase - (distance - radius) / radius);
  }
  ASSERT_GT(expectedFades.size(), 0u);
  EXPECT_EQ(list.records.size, reached);
  EXPECT_EQ(static_cast<size_t>(list.visibleSpotCount + list.visiblePointCount + list.fadingSpotCount +
                                list.fadingPointCount),
            reached);
  std::multiset<float> fades;
  for (const VisibleLightRecord& record : list.records) {
    if (record.fading != 0 && record.fade != kLightUnit) fades.insert(record.fade);
  }
  EXPECT_EQ(fades, expectedFades);
}

TEST_F(VisibleLightTest, ASpotSeenByItsSphereButNotOnScreenFadesFullyAndAnUnknownTypeIsReported) {
  // Behind the camera, shining away from the view: its sphere reaches into the view, its cone
  // lies wholly behind the near plane.
  Light* spot = NewLightAt(kLightTypeSpot, {0.0f, 0.0f, -3.0f}, 10.0f);
  TransformComponent* transform = GetTransformOfEntity(spot->GetOwner());
  transform->SetWorldRotation({0.0f, 1.0f, 0.0f, 0.0f});
  spot->OnTransformChanged();
  Light* unknown = NewLightAt(kLightTypePoint, {0.0f, 0.0f, 10.0f}, 2.0f);
  unknown->SetType(9);  // setters do not check the type; the next consistency check would
  reports.clear();
  const VisibleLightList& list = Cull();
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_EQ(RecordsOf(unknown), 0u);
  EXPECT_EQ(list.visibleSpotCount, 0);
  ASSERT_EQ(list.fadingSpotCount, 1);
  const VisibleLightRecord& record = list.records[0];
  EXPECT_EQ(record.lightData, spot->GetRenderData());
  EXPECT_EQ(record.fading, 1);
  EXPECT_EQ(record.fade, kLightUnit);
  EXPECT_EQ(record.screenRects[0].width, 0.0f);
}

int32_t gAddedByCallback = 0;
void AddOnePointRecord(const LightCullView* view, void* cullingOutput, VisibleLightList* list, int32_t* count,
                       int32_t type) {
  EXPECT_NE(view, nullptr);
  EXPECT_NE(cullingOutput, nullptr);
  if (type != kLightTypePoint) return;
  ++gAddedByCallback;
  ++*count;
  (void)list;
}

TEST_F(VisibleLightTest, GatheringCallbacksRunPerTypeAndRaiseItsCount) {
  CallbackList& list = GetEngineEventList(kEventListCameraCullingLights);
  ASSERT_TRUE(list.Add(ToCallbackFunction(&AddOnePointRecord), nullptr, nullptr));
  gAddedByCallback = 0;
  const VisibleLightList& lights = Cull();  // no lights at all: the callbacks still run
  list.Remove(&AddOnePointRecord);
  EXPECT_EQ(gAddedByCallback, 1);
  EXPECT_EQ(lights.visiblePointCount, 1);
  EXPECT_EQ(lights.visibleSpotCount, 0);
}

}  // namespace
