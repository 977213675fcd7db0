// The scene's lights mirrored into the runtime: a changed light is removed under its old key and
// added under its new one in the same update, equal lights are one, area lights are recorded but
// never sent, and the descriptions carry their fields at the runtime's offsets. Also the key set's
// removal by keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "gi/integration/gi_engine_lighting.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_keys.h"
#include "gi/integration/gi_lights.h"
#include "gi/runtime/scheduler/gi_solve_step.h"
#include "gi/tests/integration/point_outputs_fixture.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/integration/support/gi_command_test_support.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/tests/lighting/lights/light_test_support.h"

namespace {

// Runs the manager's light update against a recording context and compares what reaches the worker
// with the lights in the scene. Update derives a key from each light's content, compares the keys
// with those in lightSet, and passes the differences on as removals and additions. Additions pile
// up in worker->lights with their descriptions, and removals in world.removedLights, so both are
// histories, while lightSet holds the current state. The worker has to be in place before the
// runtime is created. The later tests check removal from a key set and the solve counts in the
// shutdown log.
class GiLightsTest : public LightTestBase, public GiRecordingFixture {
 protected:
  void SetUp() override {
    LightTestBase::SetUp();
    worker = std::make_unique<CommandTestScheduler>();
    worker->storeLights = true;
    world.lightWorker = worker.get();
    manager = std::make_unique<GiEngineManager>(GiRecordingHooks());
    manager->RecreateRuntime();
    ASSERT_NE(manager->runtime, nullptr);
  }
  void TearDown() override {
    // The manager goes first because world holds a plain pointer to the worker, which its runtime
    // may use until it is destroyed.
    manager.reset();
    worker.reset();
    LightTestBase::TearDown();
  }
  Light* Realtime(int32_t type) {
    Light* light = NewLight(type);
    light->SetBakingMode(4);
    return light;
  }
  std::unique_ptr<CommandTestScheduler> worker;
  std::unique_ptr<GiEngineManager> manager;
};

template <typename T>
T At(const GiLightDescription& d, size_t offset) {
  // The description is raw bytes, so the value is copied out; a cast pointer would break the
  // aliasing rules and could be misaligned.
  T value;
  std::memcpy(&value, d.bytes + offset, sizeof value);
  return value;
}

float DecodeSrgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

TEST_F(GiLightsTest, AChangedColourRemovesTheOldKeyAndAddsTheNewInOneUpdate) {
  Light* light = Realtime(kLightTypePoint);
  manager->Update();
  ASSERT_EQ(worker->lights.size(), 1u);
  // A copy, not a reference: the vector grows with the next addition and may move its elements.
  const GiHashKey oldKey = worker->lights[0].key;
  EXPECT_EQ(oldKey, ComputeLightKey(*light));
  EXPECT_TRUE(world.removedLights.empty());

  manager->Update();
  EXPECT_EQ(worker->lights.size(), 1u) << "an unchanged scene sends nothing";

  light->SetColor({0.25f, 0.5f, 0.75f, 1.0f});
  manager->Update();
  // The key covers the colour, so a changed light looks like one light gone and another arrived.
  // The worker's history grows to 2 while the set stays at 1.
  ASSERT_EQ(world.removedLights.size(), 1u);
  EXPECT_EQ(world.removedLights[0], oldKey);
  ASSERT_EQ(worker->lights.size(), 2u);
  EXPECT_EQ(worker->lights[1].key, ComputeLightKey(*light));
  EXPECT_NE(worker->lights[1].key, oldKey);
  ASSERT_EQ(manager->lightSet.Size(), 1u);
  EXPECT_EQ(manager->lightSet.Records()[0].key, ComputeLightKey(*light));

  // An emptied light set (a re-created runtime) hands the unchanged scene's light over again.
  manager->ResetLightSet();
  manager->Update();
  ASSERT_EQ(worker->lights.size(), 3u);
  EXPECT_EQ(worker->lights[2].key, ComputeLightKey(*light));
}

TEST_F(GiLightsTest, EqualLightsAreOneAndAreaLightsAreRecordedButNeverSent) {
  Realtime(kLightTypePoint);
  Realtime(kLightTypePoint);
  LogLineCapture log;
  manager->Update();
  manager->Update();
  // Two lights with the same fields have the same key, so the set keeps one record and the runtime
  // gets one light, even after a second update.
  EXPECT_EQ(manager->lightSet.Size(), 1u);
  EXPECT_EQ(worker->lights.size(), 1u);
  EXPECT_EQ(log.CountContaining("GI: the runtime holds 1 lights after its first update"), 1u);

  Light* area = NewLight(kLightTypeArea);
  DynamicArray<GiLightSetRecord> added, removed;
  // The record is handed over directly, without a scene update: the set grows to 2, but the worker
  // still has just the point light.
  added.PushBack({ComputeLightKey(*area), area->GetObjectId()});
  manager->ApplyLightChanges(added, removed);
  EXPECT_EQ(manager->lightSet.Size(), 2u);
  EXPECT_EQ(worker->lights.size(), 1u);
  added.FreeStorage();
  // Nor does a light of no known type or none at all.
  EXPECT_FALSE(AddLightToRuntime(GiHashKey{}, area, manager->runtime, nullptr));
  EXPECT_FALSE(AddLightToRuntime(GiHashKey{}, nullptr, manager->runtime, nullptr));
}

TEST_F(GiLightsTest, DescriptionsCarryTheirFieldsAtTheRuntimeOffsets) {
  Light* spot = Realtime(kLightTypeSpot);
  spot->SetRange(7.0f);
  spot->SetSpotAngle(60.0f);
  spot->SetIntensity(2.0f);
  spot->SetColor({0.5f, 0.25f, 1.0f, 0.5f});
  TransformComponent* transform = GetTransformOfEntity(spot->GetOwner());
  // The sine and cosine of 45 degrees, half the turn, as a quaternion needs.
  const float s = std::sqrt(0.5f);
  // A quarter turn about x takes the forward axis z to -y.
  transform->SetWorldPositionAndRotation({1.0f, 2.0f, 3.0f}, {s, 0.0f, 0.0f, s});
  Light* point = Realtime(kLightTypePoint);
  point->SetRange(5.0f);
  GetTransformOfEntity(point->GetOwner())->SetWorldPosition({-4.0f, 0.0f, 0.0f});
  Light* sun = Realtime(kLightTypeDirectional);
  manager->Update();
  ASSERT_EQ(worker->lights.size(), 3u);
  const GiLightFalloffTable* table = manager->GetLightFalloffTable();

  // Commands are matched by key, so the test does not depend on the order of hand-over; a command
  // that matches none of the three lights leaves the count short.
  int seen = 0;
  for (size_t i = 0; i < worker->lights.size(); ++i) {
    const GiLightUpdateBlock& command = worker->lights[i];
    const GiLightDescription& d = worker->descriptions[i];
    EXPECT_EQ(command.secondFlag, 1);
    EXPECT_EQ(command.firstWord, 0);
    EXPECT_EQ(command.secondWord, 1);
    const int32_t kind = At<int32_t>(d, 0);
    if (command.key == ComputeLightKey(*spot)) {
      ++seen;
      EXPECT_EQ(kind, 0);
      EXPECT_EQ(command.spot, 1);
      EXPECT_EQ(command.firstFlag, 0);
      EXPECT_EQ(At<float>(d, 68), 7.0f);
      EXPECT_EQ(At<const void*>(d, 80), table);
      // Three vectors of four floats from offset 16: position with w 1, direction with w 0, then
      // linear colour times intensity with w 1. Red is 0.214 * 2, about 0.428; the light's own
      // alpha of 0.5 does not appear.
      const float expected[3][4] = {{1, 2, 3, 1}, {0, -1, 0, 0}, {DecodeSrgb(0.5f) * 2, DecodeSrgb(0.25f) * 2, 2, 1}};
      for (int v = 0; v < 3; ++v) {
        // For example, v = 1 and c = 1 read offset 36, the y of the direction, which must be -1.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(At<float>(d, 16 + 16 * v + 4 * c), expected[v][c], 1e-5f) << v << c;
      }
      // The light's angle is the full cone of 60 degrees, while the description holds the half
      // angle in radians, about 0.524.
      EXPECT_NEAR(At<float>(d, 72), 30.0f * 3.14159265f / 180.0f, 1e-6f);
      EXPECT_GT(At<float>(d, 76), 0.0f);
      EXPECT_LT(At<float>(d, 76), At<float>(d, 72)) << "the falloff starts inside the cone";
    } else if (command.key == ComputeLightKey(*point)) {
      ++seen;
      EXPECT_EQ(kind, 1);
      EXPECT_EQ(command.spot, 0);
      EXPECT_EQ(command.firstFlag, 0);
      EXPECT_EQ(At<float>(d, 16), -4.0f);
      // The range and the table pointer sit at other offsets than in the spot's description, so
      // the kind at offset 0 must be known before the rest is read.
      EXPECT_EQ(At<float>(d, 52), 5.0f);
      EXPECT_EQ(At<const void*>(d, 56), table);
    } else if (command.key == ComputeLightKey(*sun)) {
      ++seen;
      EXPECT_EQ(kind, 2);
      EXPECT_EQ(command.firstFlag, 1);
      EXPECT_EQ(At<int32_t>(d, 48), -1);
      // For the sun the direction starts at offset 16, where the other two kinds have their
      // position, so its z is at 24.
      EXPECT_NEAR(At<float>(d, 16 + 8), 1.0f, 1e-6f) << "an unrotated sun shines along z";
    }
  }
  EXPECT_EQ(seen, 3);
}

TEST(GiKeySetRemovalTest, RemovesTheGivenKeysOnceAndKeepsTheRest) {
  DefaultGiAllocator heap;
  GiSetAllocator(&heap);
  {
    // The inner block ends the set's life while its allocator is still installed.
    GiKeySet<GiLightSetRecord> set;
    for (uint8_t k = 1; k <= 6; ++k) set.Add({GiTestKey(k), k});
    // Unsorted, with a key the set lacks (9) and one given twice (5): only 5 and 2 count as
    // removed, and the remaining records keep their order.
    const GiHashKey gone[] = {GiTestKey(5), GiTestKey(2), GiTestKey(9), GiTestKey(5)};
    const GiHashKey hashBefore = set.Hash();
    EXPECT_EQ(RemoveRecordsByKey(set, gone, 4), 2u);
    EXPECT_NE(set.Hash(), hashBefore);
    std::vector<GlobalObjectId> left;
    for (const GiLightSetRecord& r : set.Records()) left.push_back(r.id);
    EXPECT_EQ(left, (std::vector<GlobalObjectId>{1, 3, 4, 6}));
    // More keys than the stack holds.
    std::vector<GiHashKey> many(400, GiTestKey(1));
    // 401 keys name just two records, 1 and 6, so 3 and 4 are left.
    many.push_back(GiTestKey(6));
    EXPECT_EQ(RemoveRecordsByKey(set, many.data(), many.size()), 2u);
    EXPECT_EQ(set.Size(), 2u);
  }
  GiSetAllocator(nullptr);
}

// The shutdown log gives the input map and what the system steps did through it: a system without
// inputs solves its one buffer at position 0 while the map's entry lets it through.
TEST_F(GiLightsTest, TheShutdownLogGivesTheInputMapAndTheInputsItLetThroughAndHeldBack) {
  IwDescription points;
  points.points = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 0, 255};
  points.bounds = {IwBounds{{0, 0, 0}, {1, 1, 1}}};
  points.groups = {1};
  points.index = {0, 1};
  points.elements = 1;
  const IwFixture iw(points);
  GiEngineLighting lit;
  const PointOutputsFixture outputs(iw.Object());
  ASSERT_TRUE(lit.Build(iw.Object(), 32 + 8, outputs.Element(), outputs.Group()));
  GiRuntimeSystem system(0);
  system.lighting = &lit.lighting;
  SolveSystem(*worker, &system, 0);
  // The first solve found the entry open and counts as solved; with the countdown at 0 the second
  // is held back.
  worker->SetCountdown(0, 0);
  SolveSystem(*worker, &system, 0);
  // A second position enters the map without a solve, so the log's 2 positions differ from its 1
  // solved input.
  worker->SetCountdown(4, 2);
  LogLineCapture log;
  manager->LogSystemLighting();
  EXPECT_EQ(log.CountContaining("GI: the input map holds 2 input positions; the system steps solved 1 inputs through "
                                "it, 1 held back by a spent countdown"),
            1u);
  // The system outlives the lighting data, so its pointer is cleared before the data is released.
  system.lighting = nullptr;
  lit.Release();
}

}  // namespace
