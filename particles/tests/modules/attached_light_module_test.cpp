// The attached lights: which new particles are marked (even spread and random share), the pool and
// its lights' placement, turn, colour, intensity and range, a template change and a template that no
// longer resolves, the per-camera limit, the stored form, the properties and the gathering callback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/attached_light_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/rendering/particle_test_particles.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/interfaces/engine_event_lists.h"
#include "particles/core/particle_module_registration.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/lighting/lights/visible_light_list.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// Drives a stand-alone module against a hand-filled buffer and state, while the system supplies
// the other modules that UpdateLights consults. A typical test creates a light, makes it the
// template, fills the buffer, calls UpdateLights and then reads the pool or submits the lights to
// a view. Tests that need the component's own light module fetch it from its slot instead.
class AttachedLightTest : public ParticleTest {
 protected:
  // The renderer, light and camera classes are defined before the base fixture starts, and
  // TearDown undefines them in reverse order after the base fixture has ended.
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    DefineLightClass();
    DefineCameraClass();
    ParticleTest::SetUp();
    system = NewSystem();
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
    main.particleSpace = kWorldSpace;
    // The marks live in this bit array: Fill and MarkNewParticles write it, and UpdateLights gives
    // lights to the particles whose bit is set.
    buffer.EnableModuleBitArray();
  }
  // The template reference and the pool go first, while the light entities still exist; the
  // entities go before the base fixture ends, and the classes last.
  void TearDown() override {
    AttachedLightModule::ReleaseTemplate(state);
    module.DestroyLights();
    for (Entity* entity : lightEntities) DestroyEntityHierarchy(entity);
    ParticleTest::TearDown();
    UndefineCameraClass();
    UndefineLightClass();
    UndefineRendererClass();
  }
  // The entity is kept in lightEntities, which TearDown destroys, so a test that destroys one
  // itself has to take it out of the list. Range 4, intensity 2 and white are the base of the
  // values the tests expect.
  Light* NewLight(int32_t type) {
    Entity* entity = CreateEntityWithComponents(CoreString("light"), "TransformComponent", "Light", nullptr);
    EXPECT_NE(entity, nullptr);
    lightEntities.push_back(entity);
    Light* light = static_cast<Light*>(FindComponentOfType(entity, &Light::typeInfo));
    light->SetType(type);
    light->SetRange(4.0f);
    light->SetIntensity(2.0f);
    light->SetColor(FloatColor{1.0f, 1.0f, 1.0f, 1.0f});
    return light;
  }
  // Stores the object id in the module and resolves it into the state. To change templates, call
  // ReleaseTemplate on the state first, as the tests below do.
  void UseTemplate(Light* light) {
    module.templateLight = light->GetObjectId();
    module.ResolveTemplate(state);
  }
  // count particles at rest at (i, 0, 0), white, size 1, age 0, all marked.
  void Fill(int32_t count) {
    FillTestParticles(buffer, count);
    for (int32_t i = 0; i < count; ++i) {
      buffer.sizeX[i] = 1.0f;
      buffer.color[i] = 0xFFFFFFFFu;
      buffer.normalizedAge[i] = 0.0f;
      BitArray::AssignBit(buffer.moduleBits[static_cast<uint32_t>(i)], true);
    }
  }
  // Fill sets every mark beforehand, so the result also shows that MarkNewParticles clears the
  // bits of the particles it passes over.
  std::vector<int32_t> MarkedAfter(int32_t count) {
    Fill(count);
    module.MarkNewParticles(buffer, 0, count);
    std::vector<int32_t> marked;
    for (int32_t i = 0; i < count; ++i) {
      if (buffer.moduleBits.Test(static_cast<uint32_t>(i))) marked.push_back(i);
    }
    return marked;
  }
  LightCullView View() {
    LightCullView view{};
    // A point at z = 0 evaluates to 0 + 10 = 10 on this plane, well between the near distance 0.1
    // and the far distance 100, so distance drops none of the test particles' lights.
    view.cameraPlane = {0.0f, 0.0f, 1.0f, 10.0f};
    view.cullingMask = ~0u;
    view.nearDistance = 0.1f;
    view.farDistance = 100.0f;
    view.farLimit = 100.0f;
    return view;
  }
  // Passes no culling output and checks that the list and the counter agree. The list is
  // constructed and released by hand, and the counter starts at zero for each call.
  int32_t Submit(int32_t type) {
    VisibleLightList list;
    list.Construct();
    int32_t count = 0;
    module.SubmitLights(View(), nullptr, list, count, type);
    EXPECT_EQ(static_cast<int32_t>(list.records.size), count);
    list.Release();
    return count;
  }

  ParticleEffectComponent* system = nullptr;
  std::vector<Entity*> lightEntities;
  AttachedLightModule module;
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
};

TEST_F(AttachedLightTest, NewParticlesAreMarkedBySpreadOrByChance) {
  module.randomShare = false;
  module.lightShare = 0.25f;
  // A share of a quarter spread evenly marks the last particle of each four, hence 3 and 7 out of
  // 0 to 7.
  EXPECT_EQ(MarkedAfter(8), (std::vector<int32_t>{3, 7}));
  // Seeding again before a new share keeps the expected indices independent of what earlier calls
  // left behind.
  module.SeedRandom(0);
  module.lightShare = 0.5f;
  EXPECT_EQ(MarkedAfter(5), (std::vector<int32_t>{1, 3}));
  // Beyond the spawned count nothing is marked.
  module.SeedRandom(0);
  // All six bits are set here and two particles are reported as new, so bits 2 to 5 have to be
  // cleared by the call as well.
  Fill(6);
  module.MarkNewParticles(buffer, 0, 2);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(buffer.moduleBits.Test(static_cast<uint32_t>(i)), i == 1);

  module.randomShare = true;
  module.lightShare = 0.0f;
  module.SeedRandom(9);
  // Keeps the four words of the generator's state, to show that a share of zero leaves the random
  // sequence where it was.
  const std::vector<uint32_t> before(module.shareRandom, module.shareRandom + 4);
  EXPECT_TRUE(MarkedAfter(16).empty());
  EXPECT_EQ(std::vector<uint32_t>(module.shareRandom, module.shareRandom + 4), before);  // no word drawn
  module.lightShare = 1.0f;
  EXPECT_EQ(MarkedAfter(8).size(), 8u);
  module.lightShare = 0.5f;
  // The mean is 200 and the standard deviation sqrt(400 x 0.5 x 0.5) = 10, so the bounds lie five
  // deviations out. The fixed seed also makes the result repeatable.
  const size_t half = MarkedAfter(400).size();
  EXPECT_GT(half, 150u);
  EXPECT_LT(half, 250u);
}

TEST_F(AttachedLightTest, LightsFollowTheirParticlesAndReachACameraUpToTheLimit) {
  Light* point = NewLight(kLightTypePoint);
  UseTemplate(point);
  Fill(10);
  // Raises one particle off the row, so that its light can't be mistaken for a neighbour's when
  // the matrix is compared.
  buffer.positionY[2] = 3.0f;
  module.UpdateLights(main, state, buffer, *system);
  ASSERT_EQ(module.activeLights.size, 10u);
  // A point light's matrix is a translation to its particle.
  const LightRenderData& light = *module.activeLights[2];
  Matrix44 expected;
  expected.SetTranslate({2.0f, 3.0f, 0.0f});
  for (int k = 0; k < 16; ++k) EXPECT_EQ(light.lightToWorld.m[k], expected.m[k]);
  // The inverse matrix has to be kept in step: the particle's x of 2 appears negated.
  EXPECT_FLOAT_EQ(light.worldToLight.m[12], -2.0f);
  EXPECT_FLOAT_EQ(light.range, 4.0f);      // template range x size 1 x curve 1 x scale 1
  EXPECT_FLOAT_EQ(light.intensity, 2.0f);  // template intensity x curve 1 x alpha 1
  // A pooled light carries an owner id of its own, although its other values are derived from the
  // template.
  EXPECT_NE(light.ownerId, point->GetRenderData()->ownerId);
  struct Case {
    int32_t limit, reached;
  };
  // A limit of 0 means no limit, so all 10 lights arrive; a limit of 20 is above the number of
  // lights and also gives 10.
  for (const Case c : {Case{3, 3}, Case{0, 10}, Case{1, 1}, Case{20, 10}}) {
    module.lightLimit = c.limit;
    EXPECT_EQ(Submit(kLightTypePoint), c.reached);
  }
  EXPECT_EQ(Submit(kLightTypeSpot), 0);  // another type: nothing
  // Fewer marked particles: the pool keeps every light.
  for (int32_t i = 4; i < 10; ++i) BitArray::AssignBit(buffer.moduleBits[static_cast<uint32_t>(i)], false);
  // With the marks of 4 to 9 cleared, four lights stay active and six move to the free list, which
  // keeps the total at 10.
  module.UpdateLights(main, state, buffer, *system);
  EXPECT_EQ(module.activeLights.size, 4u);
  EXPECT_EQ(module.freeLights.size, 6u);
  // Another template: every active light back to the pool, which does not shrink.
  Light* other = NewLight(kLightTypePoint);
  // Resolving the new template is what empties the active list, before the next UpdateLights; the
  // assertions below depend on that order.
  AttachedLightModule::ReleaseTemplate(state);
  UseTemplate(other);
  EXPECT_EQ(module.activeLights.size, 0u);
  EXPECT_EQ(module.freeLights.size, 10u);
  module.UpdateLights(main, state, buffer, *system);
  // The four lights needed now come out of the ten free ones, so the total shows that no further
  // light was created.
  EXPECT_EQ(module.activeLights.size + module.freeLights.size, 10u);
}

TEST_F(AttachedLightTest, TheRangeFollowsTheSizeTheModulesDraw) {
  UseTemplate(NewLight(kLightTypePoint));
  Fill(1);
  buffer.velocityX[0] = 3.0f;
  // These are the system's own modules, because UpdateLights finds them through the component it
  // is passed and not through the fixture.
  auto& byAge = *static_cast<SizeByAgeModule*>(system->ModuleAt(kParticleSlotSizeByAge));
  auto& bySpeed = *static_cast<SpeedSizeModule*>(system->ModuleAt(kParticleSlotSpeedSize));
  struct Case {
    bool age, speed, scales;
    float range;
  };
  // Template range 4 x size 1, doubled by age, times 1.5 by speed; without sizeScalesRange only 4.
  for (const Case c : {Case{false, false, true, 4.0f}, Case{true, false, true, 8.0f}, Case{true, true, true, 12.0f},
                       Case{true, true, false, 4.0f}}) {
    byAge.enabled = c.age;
    // Constant curves make the factors exactly 2 and 1.5 at any age or speed, so the cases differ
    // just in which modules are enabled.
    byAge.sizeCurveX.SetMode(kRangeCurveConstant);
    byAge.sizeCurveX.SetScalar(2.0f);
    bySpeed.enabled = c.speed;
    bySpeed.sizeCurveX.SetMode(kRangeCurveConstant);
    bySpeed.sizeCurveX.SetScalar(1.5f);
    module.sizeScalesRange = c.scales;
    module.UpdateLights(main, state, buffer, *system);
    ASSERT_EQ(module.activeLights.size, 1u);
    EXPECT_FLOAT_EQ(module.activeLights[0]->range, c.range) << c.age << c.speed << c.scales;
  }
}

// A stereo view culls the lights per eye: a light that only the second eye sees reaches the view
// with its rectangle for that eye, though the view's own (single) matrix shows it nowhere.
TEST_F(AttachedLightTest, AStereoViewCullsEachLightWithBothEyes) {
  // The registry is created before the camera's entity and destroyed after it.
  CreateCameraRegistry();
  Entity* viewer = CreateEntityWithComponents(CoreString("eyes"), "TransformComponent", "Camera", nullptr);
  ASSERT_NE(viewer, nullptr);
  auto* camera = static_cast<Camera*>(FindComponentOfType(viewer, &Camera::typeInfo));
  ASSERT_NE(camera, nullptr);
  UseTemplate(NewLight(kLightTypePoint));
  Fill(1);
  module.UpdateLights(main, state, buffer, *system);
  // Clip x = 0.05 x + shift: the view's matrix and the first eye put the light far off to the side.
  auto clipWithShift = [](float shift) {
    Matrix44 m;
    // Zeroing m[10] and setting m[14] to 0.5 fixes clip z at 0.5 for any depth, and w stays 1, so
    // depth can't reject the light. The particle at the origin lands at clip x = shift. The
    // light's range of 4 spans 4 x 0.05 = 0.2 there, too little to bring a shift of 50 back into
    // -1 to 1.
    m.SetIdentity();
    m.m[0] = 0.05f;
    m.m[5] = 0.05f;
    m.m[10] = 0.0f;
    m.m[12] = shift;
    m.m[14] = 0.5f;
    return m;
  };
  Matrix44 identity;
  identity.SetIdentity();
  // With identity view matrices, the projection alone decides where each eye sees the light.
  camera->SetStereoViewMatrix(0, identity);
  camera->SetStereoViewMatrix(1, identity);
  camera->SetStereoProjectionMatrix(0, clipWithShift(50.0f));
  camera->SetStereoProjectionMatrix(1, clipWithShift(0.0f));
  CullingOutput output{};
  output.parameters.worldToClip = clipWithShift(50.0f);
  // No culling planes are counted, which leaves the light's place on the screen to decide the
  // outcome.
  output.parameters.planeCount = 0;
  output.parameters.cullingPlanes[kFrustumPlaneNear] = Plane{{0.0f, 0.0f, -1.0f}, 10.0f};
  // The id ties this output to the camera that holds the two eye matrices set above.
  output.cameraId = camera->GetObjectId();
  for (uint8_t stereo : {0, 1}) {
    LightCullView view = View();
    view.stereo = stereo;
    VisibleLightList list;
    list.Construct();
    int32_t count = 0;
    module.SubmitLights(view, &output, list, count, kLightTypePoint);
    // The flag doubles as the expected count: 0 lights for the single view, 1 for the stereo view.
    EXPECT_EQ(count, stereo) << "stereo " << int{stereo};
    // The size check keeps a failed count from turning into a read past the end of the list.
    if (stereo != 0 && list.records.size == 1) {
      const VisibleLightRecord& record = list.records[0];
      EXPECT_EQ(record.eyeFlag, 1);
      EXPECT_GT(record.screenRects[1].width, 0.0f);
    }
    list.Release();
  }
  DestroyEntityHierarchy(viewer);
  DestroyCameraRegistry();
}

TEST_F(AttachedLightTest, ANonPointLightTurnsWithItsParticle) {
  UseTemplate(NewLight(kLightTypeSpot));
  Fill(2);
  buffer.velocityX[1] = 3.0f;
  // Both velocity streams count: (3, 0, 0) plus (0, 3, 0) is (3, 3, 0), which normalises to
  // (0.7071, 0.7071, 0).
  buffer.moduleVelocityY[1] = 3.0f;
  module.UpdateLights(main, state, buffer, *system);
  ASSERT_EQ(module.activeLights.size, 2u);
  // Column 2 is the axis the light points along. A particle at rest has no direction to normalise,
  // so it gets the default forward.
  const Float3 rest = module.activeLights[0]->lightToWorld.GetColumn3(2);
  EXPECT_NEAR(rest.x, kDefaultForward[0], 1e-6f);
  EXPECT_NEAR(rest.y, kDefaultForward[1], 1e-6f);
  EXPECT_NEAR(rest.z, kDefaultForward[2], 1e-6f);
  const Float3 moving = module.activeLights[1]->lightToWorld.GetColumn3(2);
  EXPECT_NEAR(moving.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(moving.y, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(moving.z, 0.0f, 1e-5f);
  const Float3 at = module.activeLights[1]->lightToWorld.GetTranslation();
  EXPECT_EQ(at.x, 1.0f);
}

TEST_F(AttachedLightTest, ATemplateThatNoLongerResolvesAssignsNothing) {
  Light* light = NewLight(kLightTypePoint);
  UseTemplate(light);
  Fill(3);
  module.UpdateLights(main, state, buffer, *system);
  EXPECT_EQ(module.activeLights.size, 3u);
  // Drops the state's reference while the light still exists; the entity is destroyed right after.
  AttachedLightModule::ReleaseTemplate(state);
  DestroyEntityHierarchy(lightEntities.back());
  // The entity is already gone, so it must leave the list or TearDown would destroy it a second
  // time.
  lightEntities.pop_back();
  // The module still holds the id, but the lookup now finds no object and leaves the state's
  // pointer null.
  module.ResolveTemplate(state);
  EXPECT_EQ(state.moduleWork.templateLight, nullptr);
  module.UpdateLights(main, state, buffer, *system);
  EXPECT_EQ(module.activeLights.size, 0u);
  // Without a template the three lights return to the pool instead of being destroyed, and nothing
  // is left to submit.
  EXPECT_EQ(module.freeLights.size, 3u);
  EXPECT_EQ(Submit(kLightTypePoint), 0);
}

TEST_F(AttachedLightTest, StoredFormLimitsAndProperties) {
  AttachedLightModule stored;
  stored.enabled = true;
  stored.lightLimit = -5;
  stored.lightShare = 3.0f;
  stored.randomShare = false;
  stored.rangeOverAge.scalar = -2.0f;
  const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
  AttachedLightModule read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  // Reading keeps the stored numbers as they are; this call brings -5 up to 0, 3.0 down to one and
  // the curve's -2.0 up to 0.
  read.ValidateAfterLoad();
  EXPECT_EQ(read.lightLimit, 0);
  EXPECT_EQ(read.lightShare, kUnitFloat);
  EXPECT_FALSE(read.randomShare);
  EXPECT_EQ(read.rangeOverAge.scalar, 0.0f);
  for (double fraction : {0.0, 0.2, 0.5, 0.9}) {
    AttachedLightModule truncated;
    // A prefix of the bytes has to fail to read, and the partly filled module must still end up in
    // range after validation.
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(
        truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * fraction))));
    truncated.ValidateAfterLoad();
    EXPECT_GE(truncated.lightLimit, 0);
    EXPECT_GE(truncated.lightShare, 0.0f);
    EXPECT_LE(truncated.lightShare, kUnitFloat);
  }
  auto& owned = *static_cast<AttachedLightModule*>(system->ModuleAt(kParticleSlotLight));
  EXPECT_FALSE(owned.enabled);
  EXPECT_EQ(owned.lightLimit, kDefaultLightLimit);
  AttachedLightModule::SetProperty(*system, 0, 0.75f);
  EXPECT_EQ(AttachedLightModule::GetProperty(*system, 0), 0.75f);
  AttachedLightModule::SetProperty(*system, 2, 0.0f);
  EXPECT_FALSE(owned.tintWithParticleColor);
  EXPECT_EQ(AttachedLightModule::GetProperty(*system, 2), 0.0f);
  // Property 2 is a flag written through a float: any non-zero value such as 0.5 counts as true
  // and reads back as 1.
  AttachedLightModule::SetProperty(*system, 2, 0.5f);
  EXPECT_EQ(AttachedLightModule::GetProperty(*system, 2), 1.0f);
  // Five properties are registered, so index 5 is the first one past the end: the write is ignored
  // and the read gives 0.
  AttachedLightModule::SetProperty(*system, 5, 1.0f);
  EXPECT_EQ(AttachedLightModule::GetProperty(*system, 5), 0.0f);
  const std::vector<int32_t> types = RegisteredPropertyTypes(&AttachedLightModule::RegisterProperties, &owned);
  ASSERT_EQ(types.size(), 5u);
  EXPECT_EQ(types[0], kAnimatedPropertyFloat);
  EXPECT_EQ(types[4], kAnimatedPropertyBool);
}

TEST_F(AttachedLightTest, ARunningSystemMarksItsNewParticlesAndPlacesTheirLights) {
  Light* light = NewLight(kLightTypePoint);
  auto& owned = *static_cast<AttachedLightModule*>(system->ModuleAt(kParticleSlotLight));
  owned.enabled = true;
  owned.randomShare = false;
  owned.lightShare = 0.5f;
  owned.templateLight = light->GetObjectId();
  // The module was enabled by writing its field directly, so the streams the system needs are
  // worked out again before simulating.
  system->UpdateStreamRequirements();
  system->Simulate(1.0f, 0);
  const int32_t count = system->GetBuffer()->Count();
  ASSERT_GT(count, 2);
  // Half of the particles get a light; the tolerance of 1 covers an odd count and where the spread
  // happens to stand.
  EXPECT_NEAR(static_cast<double>(owned.activeLights.size), count / 2.0, 1.0);
  EXPECT_EQ(system->GetState()->moduleWork.templateLight, nullptr);  // released when the update finished
}

TEST_F(AttachedLightTest, TheGatheringCallbackFindsTheSystemsOfTheCulledParticleRenderers) {
  Entity* entity = CreateEntityWithComponents(CoreString("lit"), "TransformComponent", "ParticleEffectComponent",
                                              "ParticleEffectRenderer", nullptr);
  ASSERT_NE(entity, nullptr);
  lightEntities.push_back(entity);
  auto* lit = static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
  auto* renderer = static_cast<ParticleEffectRenderer*>(FindComponentOfType(entity, &ParticleEffectRenderer::typeInfo));
  ASSERT_NE(renderer, nullptr);
  auto& owned = *static_cast<AttachedLightModule*>(lit->ModuleAt(kParticleSlotLight));
  owned.enabled = true;
  owned.lightLimit = 3;
  UseTemplate(NewLight(kLightTypePoint));
  // The id is enough here, because the resolved light is already in the state that UpdateLights
  // receives.
  owned.templateLight = module.templateLight;
  Fill(10);
  owned.UpdateLights(main, state, buffer, *lit);
  ASSERT_EQ(owned.activeLights.size, 10u);

  // A view looking down -z at the particles from z = 10, clip space the world's (x, y) scaled down.
  CullingOutput output{};
  output.parameters.worldToClip.SetIdentity();
  output.parameters.worldToClip.m[0] = 0.05f;
  output.parameters.worldToClip.m[5] = 0.05f;
  output.parameters.worldToClip.m[10] = 0.0f;
  output.parameters.worldToClip.m[14] = 0.5f;
  output.parameters.planeCount = 0;
  output.parameters.cullingPlanes[kFrustumPlaneNear] = Plane{{0.0f, 0.0f, -1.0f}, 10.0f};
  output.kindLists[kParticleRendererKind].tag = kMemoryTagDefault;
  output.kindLists[kParticleRendererKind].PushBack(static_cast<Renderable*>(renderer));
  // Starting the module registers the callback that the event below reaches; stopping it has to
  // take the callback out again, which the count of 0 confirms.
  ASSERT_TRUE(StartParticleModule(nullptr) == 0);
  VisibleLightList list;
  list.Construct();
  int32_t count = 0;
  const LightCullView view = View();
  GetEngineEventList(kEventListCameraCullingLights).InvokeAllWith<void>(&view, static_cast<void*>(&output), &list,
                                                                         &count, kLightTypePoint);
  // Ten lights are active, and the component's own limit of 3 applies on this path too.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(static_cast<int32_t>(list.records.size), 3);
  list.Release();
  StopParticleModule(nullptr);
  EXPECT_EQ(GetEngineEventList(kEventListCameraCullingLights).count, 0);
  output.kindLists[kParticleRendererKind].FreeStorage();
  // TearDown destroys just the lights of the fixture's module, so those of the component's module
  // are destroyed here.
  owned.DestroyLights();
}

}  // namespace
