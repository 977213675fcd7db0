// The manager's support operations: the collection of lights by bake mode, the lookup by id, the
// forced sky refresh and the light falloff table.
#include <gtest/gtest.h>

#include "gi/data/gi_light_falloff_table.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_light_collection.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/tests/lighting/lights/light_test_support.h"

namespace {

// Compares the collected lights by pointer and order, and checks a manager built on stub hooks.
// Each collection test makes its lights through the fixture, and Collect copies the result into a
// vector before the array's storage is freed by hand. The manager test needs no lights: its hooks
// give an empty scene and no context, so the calls run without a runtime.
class GiLightCollectionTest : public LightTestBase {
 protected:
  Light* Baked(int32_t type, int32_t mode) {
    Light* light = NewLight(type);
    light->SetBakingMode(mode);
    return light;
  }
  std::vector<Light*> Collect(int32_t mask, bool takeAll) {
    DynamicArray<Light*> lights;
    const int32_t count = CollectLightsByBakeMask(lights, mask, takeAll);
    std::vector<Light*> out(lights.begin(), lights.end());
    EXPECT_EQ(static_cast<size_t>(count), out.size());
    lights.FreeStorage();
    return out;
  }
};

TEST_F(GiLightCollectionTest, BakeModesMasksAndTheLightsNeverCollected) {
  Light* realtime = Baked(kLightTypePoint, 4);
  Light* mixed = Baked(kLightTypeSpot, 1);
  Light* area = Baked(3, 4);  // counts as 2 whatever its word says
  Light* disabled = Baked(kLightTypePoint, 4);
  disabled->SetEnabled(false);
  Light* inactive = Baked(kLightTypePoint, 4);
  inactive->GetOwner()->SetActive(false);
  Light* asset = Baked(kLightTypePoint, 4);
  asset->SetFileIdentity(true);

  EXPECT_EQ(GiLightBakeMode(*area), 2);
  // A light is taken when its mode shares a bit with the mask: 6 is 4 + 2 and takes the realtime
  // and area lights, 5 is 4 + 1 and takes the realtime and mixed ones.
  EXPECT_EQ(Collect(4, false), (std::vector<Light*>{realtime}));
  EXPECT_EQ(Collect(6, false), (std::vector<Light*>{realtime, area}));
  EXPECT_EQ(Collect(5, false), (std::vector<Light*>{realtime, mixed}));
  // Taking all overrides the empty mask, yet the disabled, inactive and file-identity lights stay
  // out.
  EXPECT_EQ(Collect(0, true), (std::vector<Light*>{realtime, mixed, area}));
  DynamicArray<Light*> appended;
  // The null already in the array must survive: matches are appended, and the return value counts
  // just the one added.
  appended.PushBack(nullptr);
  EXPECT_EQ(CollectLightsMatchingMask(appended, 2), 1);
  ASSERT_EQ(appended.size, 2u);
  EXPECT_EQ(appended[1], area);
  appended.FreeStorage();
  asset->SetFileIdentity(false);
}

TEST_F(GiLightCollectionTest, FindsOnlyLightsById) {
  Light* light = NewLight();
  EXPECT_EQ(FindLightById(light->GetObjectId()), light);
  EXPECT_EQ(FindLightById(light->GetOwner()->GetObjectId()), nullptr);
  EXPECT_EQ(FindLightById(0), nullptr);
}

GiSceneState NoScene() { return {}; }
GiEngineContext* NoContext(const GiManagerSettings&) { return nullptr; }
int OneProcessor() { return 1; }

TEST(GiManagerSupport, ForcedSkyRefreshAndTheFalloffTable) {
  GiEngineHooks hooks = GiDefaultEngineHooks();
  hooks.readScene = &NoScene;
  hooks.createContext = &NoContext;
  hooks.processorCount = &OneProcessor;
  GiEngineManager manager(hooks);
  EXPECT_EQ(manager.ForceSkyRefresh(), -1);
  for (uint8_t byte : manager.lastSkyKey.bytes) EXPECT_EQ(byte, 0xFF);
  GiLightFalloffTable* table = manager.GetLightFalloffTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(manager.GetLightFalloffTable(), table);
  EXPECT_EQ(table->values[0], 0.0f);
  EXPECT_EQ(table->values[1], 0.0f);
  EXPECT_EQ(table->values[15], 1.0f);
  for (int i = 0; i < 13; ++i) {
    // The table is sampled at squared distances, from the edge of the range inwards: i = 0 gives d
    // = 1 for values[2], i = 6 gives 0.25, and i = 12 gives 0 for values[14].
    const double d = (12 - i) / 12.0;
    EXPECT_EQ(table->values[2 + i], EvaluateLightFalloff(static_cast<float>(d * d))) << i;
  }
  EXPECT_EQ(table->values[14], 1.0f);
  EXPECT_NEAR(table->values[2], 0.0f, 1e-6f);
}

}  // namespace
