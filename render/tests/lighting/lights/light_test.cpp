// The light component: its record copied on write while a holder keeps it (on job threads too),
// the setters' rules, the consistency check, the global light list, halo and flare entries through
// the lighting services, and the animated values.
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/tests/report_capture.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/lighting/lights/light_animation_binding.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/lighting_services.h"
#include "render/tests/lighting/lights/light_test_support.h"

namespace {

// Runs the light component through its setters and checks the state left in its reference-counted
// record. The copy tests take extra references to a record, so that the next setter has to give
// the light a new one, and one of them does this while job threads read the old record. Other
// tests cover what hangs off a light: cookies, its node in the global list, halo and flare
// handles, and the animation binding. Services, animation module and job scheduler are global, so
// a test that installs one removes it before it ends.
class LightTest : public LightTestBase {};

TEST_F(LightTest, SettingTheColourOfAHeldRecordLeavesTheHolderItsCopy) {
  Light* light = NewLight();
  light->SetColor({0.25f, 0.5f, 0.75f, 1.0f});
  LightRenderData* held = light->GetRenderData();
  CommandBufferEventTable* attached = held->commandBuffers;
  ASSERT_NE(attached, nullptr);
  // Unshared, a setter writes in place.
  light->SetIntensity(2.0f);
  ASSERT_EQ(light->GetRenderData(), held);

  held->AddReference();  // a camera took the record into its visible lights
  ASSERT_EQ(held->GetReferenceCount(), 2);
  // With a count of 2 the setter must not write in place. It copies the record, gives the copy a
  // count of 1 and drops the light's own reference to the old one, which falls from 2 to 1.
  light->SetColor({1.0f, 0.0f, 0.0f, 1.0f});
  LightRenderData* current = light->GetRenderData();
  ASSERT_NE(current, held);
  EXPECT_EQ(current->GetReferenceCount(), 1);
  EXPECT_EQ(held->GetReferenceCount(), 1);  // the light let go of it
  EXPECT_EQ(held->color.r, 0.25f);
  EXPECT_EQ(held->color.g, 0.5f);
  EXPECT_EQ(current->color.r, 1.0f);
  EXPECT_EQ(current->color.g, 0.0f);
  EXPECT_EQ(current->intensity, 2.0f);  // every other field copied
  EXPECT_EQ(current->lightToWorld.m[12], held->lightToWorld.m[12]);
  // The light keeps the command buffers themselves; the held record has duplicates of them.
  EXPECT_EQ(current->commandBuffers, attached);
  ASSERT_NE(held->commandBuffers, nullptr);
  EXPECT_NE(held->commandBuffers, attached);
  EXPECT_EQ(reinterpret_cast<TestCommandBufferTable*>(held->commandBuffers)->duplicateOf,
            reinterpret_cast<TestCommandBufferTable*>(attached));
  const int32_t destroyedBefore = commandBuffers.destroyed;
  held->ReleaseReference();  // the last holder frees it, with its duplicate table
  EXPECT_EQ(commandBuffers.destroyed, destroyedBefore + 1);
}

// One instance is shared by all the iterations of a job, so the error counter has to be atomic.
struct HolderJob {
  LightRenderData* record;
  std::atomic<int32_t>* wrongColours;
};

// Runs once per holder and gives up one reference at the end, so the number of iterations must
// equal the number of references taken beforehand. The iteration index is not needed.
void ReadHeldRecord(void* data, uint32_t) {
  HolderJob& job = *static_cast<HolderJob*>(data);
  // The holder's reference keeps the record as it was for as long as it is held.
  for (int i = 0; i < 1000; ++i) {
    // The main thread writes whole numbers from 0 to 49 as green, so a write that leaked into the
    // held record could not pass for 0.5.
    if (job.record->color.g != 0.5f) job.wrongColours->fetch_add(1);
  }
  job.record->ReleaseReference();
}

TEST_F(LightTest, HoldersOnJobThreadsKeepTheirRecordWhileTheMainThreadWrites) {
  ASSERT_TRUE(CreateGlobalJobScheduler("lights", "lights.worker", 4));
  Light* light = NewLight();
  std::atomic<int32_t> wrongColours{0};
  for (int round = 0; round < 20; ++round) {
    light->SetColor({0.0f, 0.5f, 0.0f, 1.0f});
    LightRenderData* record = light->GetRenderData();
    constexpr int32_t kHolders = 8;
    // The references are taken here, before the job is scheduled, and not inside the job:
    // otherwise a setter could find a count of 1 and write into a record that a worker is about to
    // read. With eight holders and the light the count starts at 9.
    for (int32_t i = 0; i < kHolders; ++i) record->AddReference();
    HolderJob job{record, &wrongColours};
    JobHandle handle{};
    ScheduleParallelJob(&handle, &ReadHeldRecord, &job, kHolders, nullptr, 0);
    // The first pass copies if a holder is still reading. Later passes find the light's new record
    // unshared and write in place.
    for (int i = 0; i < 50; ++i) light->SetColor({0.0f, static_cast<float>(i), 0.0f, 1.0f});
    // The job data lives on this round's stack, so the wait must come before the end of the loop
    // body. It also ensures that the eight references are gone before the count is checked.
    WaitForJob(&handle);
    EXPECT_EQ(light->GetRenderData()->GetReferenceCount(), 1);
  }
  DestroyGlobalJobScheduler();
  EXPECT_EQ(wrongColours.load(), 0);
}

TEST_F(LightTest, SettersClampAndTheConsistencyCheckEnforcesTheRecordsRules) {
  Light* light = NewLooseLight();
  light->SetIntensity(-1.0f);
  EXPECT_EQ(light->GetIntensity(), 0.0f);
  light->SetIntensity(100.0f);
  EXPECT_EQ(light->GetIntensity(), kLightMaxIntensity);
  light->SetRange(static_cast<float>(kLightRangeFloor) * 0.5f);
  EXPECT_EQ(light->GetRange(), 0.0f);
  light->SetRange(4.0f);
  EXPECT_EQ(light->GetRange(), 4.0f);
  light->SetBakeIndex(3);
  light->SetBaked(false);
  // Clearing the baked flag overwrites the index 3 with -2, so the earlier index is lost.
  EXPECT_EQ(light->GetBakeIndex(), -2);

  // Out-of-range values stay until the check.
  light->SetType(9);
  EXPECT_EQ(light->GetType(), 9);
  light->SetBakingMode(3);
  light->SetShadowStrength(2.0f);
  light->SetShadowOffsetA(-1.0f);
  light->SetShadowOffsetB(50.0f);
  light->SetShadowNear(0.0f);
  light->SetAreaSize(-1.0f, 2.0f);
  light->CheckConsistency();
  const LightRenderData& d = *light->GetRenderData();
  EXPECT_EQ(d.type, kLightTypeArea);
  // A baking mode of 3 is none of the accepted values 1, 2 and 4, so the check falls back to
  // realtime instead of clamping to a neighbour.
  EXPECT_EQ(d.bakingMode, kLightBakingRealtime);
  EXPECT_EQ(d.shadows.strength, 1.0f);
  EXPECT_EQ(d.shadows.offsetA, 0.0f);
  EXPECT_EQ(d.shadows.offsetB, kLightMaxShadowOffsetB);
  // The lower bound of the near plane grows with the range: the range of 4 set above gives 4 times
  // the factor, and the stored 0 is raised to that.
  EXPECT_FLOAT_EQ(d.shadows.nearPlane, static_cast<float>(4.0 * kLightShadowNearFactor));
  EXPECT_EQ(d.areaWidth, 0.0f);
  // A long range puts the near bound at its cap.
  light->SetRange(1000.0f);
  light->SetShadowNear(0.0f);
  light->CheckConsistency();
  EXPECT_EQ(light->GetRenderData()->shadows.nearPlane, kLightShadowNearCap);

  light->SetType(kLightTypeSpot);
  light->SetSpotAngle(0.0f);  // the setter runs the check
  EXPECT_EQ(light->GetSpotAngle(), kLightMinSpotAngle);
  light->SetSpotAngle(1000.0f);
  EXPECT_EQ(light->GetSpotAngle(), kLightMaxSpotAngle);
  light->SetCookieSize(-3.0f);
  EXPECT_EQ(light->GetCookieSize(), 0.0f);
}

TEST_F(LightTest, CookiesOfTheWrongKindAreDropped) {
  Texture2D* square = NewTexture2D();
  ASSERT_TRUE(square->InitTexture(32, 32, kPixelFormatRGBA32, 0, 1, 1, nullptr));
  Texture2D* wide = NewTexture2D();
  ASSERT_TRUE(wide->InitTexture(64, 32, kPixelFormatRGBA32, 0, 1, 1, nullptr));
  CubeTexture* cube = NewCubeTexture();
  // One light type paired with one cookie, whether the light keeps it, and how many errors setting
  // it reports.
  struct Case {
    int32_t type;
    Texture* cookie;
    bool kept;
    size_t errors;
  };
  // A point light takes a cube and a spot light a square 2D texture, while a directional light
  // accepts the wide one. A cookie of the wrong texture class is dropped silently; the non-square
  // spot cookie is dropped with an error.
  const Case cases[] = {
      {kLightTypePoint, square, false, 0}, {kLightTypePoint, cube, true, 0},  {kLightTypeSpot, cube, false, 0},
      {kLightTypeSpot, wide, false, 1},    {kLightTypeSpot, square, true, 0}, {kLightTypeDirectional, wide, true, 0},
  };
  for (const Case& c : cases) {
    Light* light = NewLight(c.type);
    // Cleared after the light is made, so the count covers the cookie setter alone.
    reports.clear();
    light->SetCookie(c.cookie->GetObjectId());
    EXPECT_EQ(light->GetCookie() != 0, c.kept) << "type " << c.type;
    EXPECT_EQ(light->GetRenderData()->hasCookie != 0, c.kept) << "type " << c.type;
    EXPECT_EQ(ErrorCount(), c.errors) << "type " << c.type;
  }
  // The report of a non-square spot cookie names the light's Entity as its context.
  Light* spot = NewLight(kLightTypeSpot);
  ReportCapture capture;
  spot->SetCookie(wide->GetObjectId());
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].contextObjectId, spot->GetOwner()->GetObjectId());
}

TEST_F(LightTest, TheListHoldsLiveLightsInTheOrderTheyBecameLive) {
  Light* a = NewLight(kLightTypeDirectional);
  Light* b = NewLight(kLightTypeDirectional);
  Light* spot = NewLight(kLightTypeSpot);
  // The list is circular and its head carries no light, so the walk stops on coming back to the
  // head, not at null.
  auto order = [] {
    std::vector<Light*> lights;
    for (LightListNode* node = GetLightList().next; node != &GetLightList(); node = node->next) lights.push_back(node->light);
    return lights;
  };
  EXPECT_EQ(order(), (std::vector<Light*>{a, b, spot}));
  a->SetEnabled(false);
  EXPECT_EQ(order(), (std::vector<Light*>{b, spot}));
  // A null next pointer marks a node that is in no list.
  EXPECT_EQ(a->GetListNode().next, nullptr);
  a->SetEnabled(true);
  EXPECT_EQ(order(), (std::vector<Light*>{b, spot, a}));
  // Appending a linked light moves it to the end.
  LightList::Append(*b);
  EXPECT_EQ(order(), (std::vector<Light*>{spot, a, b}));
  // Deactivating the Entity unlinks the light just as disabling the component does.
  b->GetOwner()->SetActive(false);
  EXPECT_EQ(order(), (std::vector<Light*>{spot, a}));

  a->SetCullingMask(1u << 3);
  EXPECT_EQ(CollectLightsOfTypeInLayer(kLightTypeDirectional, 3), (std::vector<Light*>{a}));
  EXPECT_TRUE(CollectLightsOfTypeInLayer(kLightTypeDirectional, 4).empty());
  // The sun fallback: the brightest directional light; render mode 2 is never the sun.
  EXPECT_EQ(FindSunLightFallback(false), a);
  a->SetRenderMode(2);
  EXPECT_EQ(FindSunLightFallback(false), nullptr);
  DestroyEntityHierarchy(spot->GetOwner());
  // The spot's Entity was the third one made and is already destroyed. Left in the vector, it
  // would be destroyed a second time in tear-down.
  entities.erase(entities.begin() + 2);
  EXPECT_EQ(LightList::Count(), 1);
}

// Hands out halo handles from 1 upwards, since 0 on a light means no halo entry, and keeps the
// handle of each update and removal for the test to compare.
class RecordingLightingServices : public LightingServices {
 public:
  int32_t AddHalo() override { return ++lastHalo; }
  void UpdateHalo(int32_t handle, const Float3&, const uint8_t color[4], float size, uint32_t) override {
    haloUpdates.push_back(handle);
    lastColor[0] = color[0];
    lastSize = size;
  }
  void RemoveHalo(int32_t handle) override { haloRemovals.push_back(handle); }
  int32_t AddFlare() override { return 7; }
  void UpdateFlare(int32_t handle, GlobalObjectId, const Float3&, bool, float, const FloatColor&, float, uint32_t,
                   uint32_t) override {
    flareUpdates.push_back(handle);
  }
  void RemoveFlare(int32_t handle) override { flareRemovals.push_back(handle); }
  float GetHaloStrength() override { return 1.0f; }

  int32_t lastHalo = 0;
  uint8_t lastColor[1] = {0};
  float lastSize = 0.0f;
  std::vector<int32_t> haloUpdates, haloRemovals, flareUpdates, flareRemovals;
};

TEST_F(LightTest, HaloEntriesFollowTheEntitysActivityAndAnUnresolvedFlareHasNone) {
  RecordingLightingServices services;
  SetLightingServices(&services);
  Light* light = NewLight(kLightTypePoint);
  light->SetRange(3.0f);
  light->GetOwner()->SetActive(false);
  // On an inactive Entity the setting is kept but no entry is made. Activating the Entity below
  // creates it, with handle 1.
  light->SetHaloEnabled(true);
  EXPECT_EQ(light->GetHaloHandle(), 0);
  EXPECT_TRUE(services.haloUpdates.empty());
  light->GetOwner()->SetActive(true);
  EXPECT_EQ(light->GetHaloHandle(), 1);
  ASSERT_FALSE(services.haloUpdates.empty());
  EXPECT_EQ(services.lastSize, 3.0f);
  EXPECT_EQ(services.lastColor[0], 255);
  light->SetHaloEnabled(false);
  EXPECT_EQ(services.haloRemovals, (std::vector<int32_t>{1}));
  EXPECT_EQ(light->GetHaloHandle(), 0);

  // No flare asset behind the reference: no entry, and an entry made earlier goes.
  light->SetFlare(12345);
  // A missing flare is marked by -1, unlike a missing halo, which is marked by 0.
  EXPECT_EQ(light->GetFlareHandle(), -1);
  EXPECT_TRUE(services.flareUpdates.empty());
  // The services object is local to this test, while the lights live until tear-down, so the
  // global pointer has to be cleared here.
  SetLightingServices(nullptr);
}

// Any non-null object stands for the animation module's interface.
struct StandInAnimationModule {
  int32_t unused;
};

TEST_F(LightTest, AnimatedValuesAreFoundByTheirPathHashAndWrittenThroughTheSetters) {
  EXPECT_EQ(GetLightAnimationBinding(), nullptr);  // no animation module at class initialisation
  StandInAnimationModule module{};
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  // The binding is created only once a module interface is set, so the order of these two calls
  // matters.
  CreateLightAnimationBinding();
  LightAnimationBinding* binding = GetLightAnimationBinding();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdLight, kLightAnimationBindingKind), binding);

  uint32_t hash = 0;
  EXPECT_TRUE(binding->BindProperty("color.g", &hash));
  EXPECT_EQ(hash, ComputeCrc32String("color.g"));
  EXPECT_EQ(binding->FindProperty(hash), 1);
  EXPECT_EQ(binding->GetPropertyType(ComputeCrc32String("drawHalo")), kValueTypeBool);
  EXPECT_EQ(binding->GetPropertyType(ComputeCrc32String("shadows.normalBias")), kValueTypeFloat);
  EXPECT_FALSE(binding->BindProperty("shadows.type", &hash));
  // The hash left by the failed bind matches no property, hence a type of -1.
  EXPECT_EQ(binding->GetPropertyType(hash), -1);
  AnimationBindingKey key{};
  key.attributeHash = ComputeCrc32String("range");
  key.isObjectReference = 1;
  // The range is an animated float, but a key that asks for an object reference does not resolve
  // to it.
  EXPECT_EQ(binding->ResolveBinding(key, &hash), -1);

  Light* light = NewLight(kLightTypeSpot);
  auto set = [&](const char* path, float value) { binding->SetFloatValue(*light, ComputeCrc32String(path), value); };
  auto get = [&](const char* path) { return binding->GetFloatValue(*light, ComputeCrc32String(path)); };
  set("color.g", 0.25f);
  EXPECT_EQ(light->GetColor().g, 0.25f);
  EXPECT_EQ(light->GetColor().r, 1.0f);
  set("drawHalo", std::numeric_limits<float>::quiet_NaN());
  // NaN does not equal zero, so it counts as true and switches the halo on.
  EXPECT_TRUE(light->GetHaloEnabled());
  set("drawHalo", 0.0f);
  EXPECT_FALSE(light->GetHaloEnabled());
  set("range", static_cast<float>(kLightRangeFloor));
  // The floor value itself already reads back as 0, so a range has to lie above it to be kept.
  EXPECT_EQ(get("range"), 0.0f);
  set("spotAngle", 500.0f);
  EXPECT_EQ(get("spotAngle"), kLightMaxSpotAngle);
  set("shadows.strength", 0.5f);
  EXPECT_EQ(get("shadows.strength"), 0.5f);
  const float intensity = light->GetIntensity();
  set("noSuchValue", 3.0f);
  // An unknown hash is harmless both ways: the write changes nothing and the read gives 0.
  EXPECT_EQ(get("noSuchValue"), 0.0f);
  EXPECT_EQ(light->GetIntensity(), intensity);

  DestroyLightAnimationBinding();
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdLight, kLightAnimationBindingKind), nullptr);
  SetAnimationModuleInterface(nullptr);
}

}  // namespace
