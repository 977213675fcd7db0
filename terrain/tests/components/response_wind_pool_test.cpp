// The terrain module's wind pool over the response manager: a spherical zone beside a plant gives
// its renderer an instance whose values change from frame to frame, the instance goes once the zone
// is gone and the response has settled, and without the manager nothing is simulated.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/components/response_wind_pool.h"
#include "terrain/tests/vegetation/vegetation_test_support.h"
#include "terrain/vegetation/response_sheets.h"
#include "terrain/vegetation/vegetation_response_manager.h"

namespace {

constexpr AABB kTreeBounds{{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.5f}};

class ResponseWindPoolTest : public VegetationFixture {
 protected:
  void SetUp() override {
    VegetationFixture::SetUp();
    SetUpVegetationResponses();
    ASSERT_NE(GetVegetationResponseManager(), nullptr);
    response = NewResponse();
    for (int k = 0; k < 10; ++k) {
      for (float& point : response->record.settings.parameters.phaseRateCurves[k].points) point = 1.0f + k;
    }
    response->CompleteSetup(0);
    sheet.Construct(kMemoryTagDefault);
  }
  void TearDown() override {
    pool.ReleaseInstance(handle);
    sheet.DestroyStorage();
    TearDownVegetationResponses();
    VegetationFixture::TearDown();
  }
  // One frame as a tree record sees it: the refresh and sheet fill while the frame renders, then
  // the manager's frame hook at the next frame's time. Gives the sheet's words.
  std::vector<float> Frame(const void** state = nullptr) {
    const void* simulated = pool.RefreshRenderer(values, handle, kTreeBounds, response);
    if (state != nullptr) *state = simulated;
    if (sheet.Count() == 0) pool.DefineResponseSheetLayout(sheet, false);
    pool.FillResponseSheet(sheet, false, simulated, values);
    std::vector<float> words(kResponseFullWordCount);
    ReadResponseSheetWords(sheet, 0, words.data());
    time += 0.1;
    clock->current.time = time;
    UpdateVegetationResponses();
    return words;
  }

  ResponseWindPool pool;
  VegetationResponse* response = nullptr;
  VegetationWindValues values{};
  uint32_t handle = 0;
  ShaderValueSheet sheet;
  double time = 0.0;
};

TEST_F(ResponseWindPoolTest, ASphericalZoneBesideAPlantMovesItsValuesEveryFrameUntilTheZoneGoes) {
  // No zone: nothing simulated, no instance, neutral values.
  const void* state = this;
  std::vector<float> calm = Frame(&state);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(pool.CountInstances(), 0u);

  ZoneComponent* zone = NewZone(kZoneModeSpherical, {1.0f, 1.0f, 0.0f}, 2.0f, 10.0f);
  std::vector<float> previous = Frame(&state);
  EXPECT_NE(state, nullptr);
  EXPECT_NE(handle, 0u) << "the zone gives the renderer an instance of its own";
  EXPECT_EQ(pool.CountInstances(), 1u);
  int changed = 0;
  for (int frame = 0; frame < 5; ++frame) {
    std::vector<float> words = Frame(&state);
    EXPECT_NE(state, nullptr);
    changed += words != previous ? 1 : 0;
    previous = words;
  }
  EXPECT_EQ(changed, 5) << "the values move every frame while the zone acts";

  // The zone goes: the instance eases back and is let go; then the values stay.
  zone->BecameInactive();
  for (int frame = 0; frame < 400 && handle != 0; ++frame) Frame();
  EXPECT_EQ(handle, 0u) << "the settled instance is released and its handle cleared";
  EXPECT_EQ(pool.CountInstances(), 0u);
  const std::vector<float> settled = Frame(&state);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(Frame(), settled) << "no zone, no motion";
}

TEST_F(ResponseWindPoolTest, WithoutTheManagerOrWithAnotherSourceNothingIsSimulated) {
  NewZone(kZoneModeSpherical, {1.0f, 1.0f, 0.0f}, 2.0f, 10.0f);
  values.stamp = 3.0f;
  values.values[4] = 7.0f;
  EXPECT_EQ(pool.RefreshRenderer(values, handle, kTreeBounds, clock), nullptr) << "a frame clock is no response";
  EXPECT_EQ(values.values[4], 0.0f) << "the kept values are cleared";
  ASSERT_NE(pool.RefreshRenderer(values, handle, kTreeBounds, response), nullptr);
  ASSERT_NE(handle, 0u);
  // A restarted manager: the old handle names nothing and is dropped, not followed.
  TearDownVegetationResponses();
  EXPECT_EQ(pool.RefreshRenderer(values, handle, kTreeBounds, response), nullptr);
  SetUpVegetationResponses();
  uint32_t stale = handle;
  EXPECT_NE(pool.RefreshRenderer(values, stale, kTreeBounds, response), nullptr);
  EXPECT_EQ(pool.CountInstances(), 1u);
  handle = stale;
}

// The module installs its pool when it starts and takes it away when it stops.
TEST_F(ResponseWindPoolTest, InstallingSetsTheGlobalPoolAndRemovingClearsIt) {
  ASSERT_EQ(GetVegetationWindPool(), nullptr);
  InstallResponseWindPool();
  VegetationWindPool* installed = GetVegetationWindPool();
  ASSERT_NE(installed, nullptr);
  InstallResponseWindPool();
  EXPECT_EQ(GetVegetationWindPool(), installed) << "installed once";
  RemoveResponseWindPool();
  EXPECT_EQ(GetVegetationWindPool(), nullptr);
}

}  // namespace
