#include "render/pipeline/detail/detail_level_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "render/tests/pipeline/detail/fake_detail_level_group.h"
#include "render/tests/pipeline/detail/fake_terrain_detail_levels.h"

namespace {

double gNow = 1.0;
double TestClock() { return gNow; }

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// A camera with 2 tan(fov / 2) = 1 looking from the origin.
DetailLevelCameraParams UnitCamera() {
  DetailLevelCameraParams params{};
  params.fieldOfView = static_cast<float>(2.0 * std::atan(0.5) * 180.0 / 3.14159265358979323846);
  return params;
}

class DetailLevelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager.Construct(kMemoryTagDetailLevels));
    manager.clock = TestClock;
    group.heights = {0.8f, 0.4f, 0.2f, 0.1f};
  }
  void TearDown() override { manager.Destroy(); }

  // Places the camera at distance d along x and computes again (time moves on first).
  DetailLevelResult At(float distance, float deltaTime = 0.0f, uint32_t key = 1) {
    gNow += 1.0;
    DetailLevelCameraParams params = UnitCamera();
    params.position = {-distance, 0.0f, 0.0f};
    return manager.GetLevelsForCamera(params, key, deltaTime);
  }

  DetailLevelManager manager;
  FakeGroup group;
};

TEST_F(DetailLevelManagerTest, DistanceSelectsLevelsAndCullsAtTheLargestThreshold) {
  int32_t index = manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  ASSERT_EQ(index, 1);
  const DetailLevelGroupEntry& entry = manager.entries[1];
  EXPECT_FLOAT_EQ(entry.thresholds[0], 10.0f);
  EXPECT_FLOAT_EQ(entry.thresholds[3], 80.0f);
  EXPECT_FLOAT_EQ(entry.cullThreshold, 80.0f);
  struct Case {
    float distance;
    uint8_t mask;
  };
  for (Case c : {Case{5, 1}, Case{15, 2}, Case{35, 4}, Case{79, 8}, Case{80, 0}}) {
    DetailLevelResult result = At(c.distance);
    ASSERT_EQ(result.count, 2);
    EXPECT_EQ(result.masks[1], c.mask) << "distance " << c.distance;
    EXPECT_EQ(result.fades[1], 0.0f);
  }
  // The most detailed allowed level is a floor; beyond the level count everything is culled.
  manager.maximumLevel = 2;
  EXPECT_EQ(At(5).masks[1], 4);
  EXPECT_EQ(At(15).masks[1], 4);
  EXPECT_EQ(At(60).masks[1], 8);
  manager.maximumLevel = 4;
  EXPECT_EQ(At(5).masks[1], 0);
  // The bias scales the distance down.
  manager.maximumLevel = 0;
  manager.lodBias = 2.0f;
  EXPECT_EQ(At(15).masks[1], 1);
}

TEST_F(DetailLevelManagerTest, OrthographicCamerasIgnoreDistance) {
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  DetailLevelCameraParams params{};
  params.orthographic = 1;
  params.orthographicSize = 7.5f;  // x = 15
  params.position = {1000, 0, 0};
  gNow += 1;
  EXPECT_EQ(manager.GetLevelsForCamera(params, 1, 0).masks[1], 2);
}

TEST_F(DetailLevelManagerTest, ForcedMaskOverridesDistance) {
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  manager.SetForcedMask(1, 1u << 1);
  DetailLevelResult result = At(79);
  EXPECT_EQ(result.masks[1], 2);
  EXPECT_EQ(result.fades[1], 0.0f);
  manager.SetForcedMask(1, 0);
  EXPECT_EQ(At(79).masks[1], 8);
}

TEST_F(DetailLevelManagerTest, CrossFadeBandHoldsBothLevelsUpToTheThreshold) {
  group.fadeKind = kDetailLevelFadeCrossFade;
  group.widths = {0.5f, 0.5f, 0.5f, 0.5f};
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  const DetailLevelGroupEntry& entry = manager.entries[1];
  // Level 1: heights 0.4 below 0.8, half the gap: 8 / 0.6.
  float w = entry.fadeSlots[1];
  EXPECT_FLOAT_EQ(w, 20.0f - 8.0f / 0.6f);
  DetailLevelResult result = At(20.0f - w);
  EXPECT_EQ(result.masks[1], 2);
  EXPECT_EQ(result.fades[1], 0.0f);
  result = At(std::nextafter(20.0f - w, 100.0f));
  EXPECT_EQ(result.masks[1], 2 | 4);
  EXPECT_LT(result.fades[1], 1.0f);
  EXPECT_GT(result.fades[1], 0.999f);
  result = At(std::nextafter(20.0f, 0.0f));
  EXPECT_EQ(result.masks[1], 2 | 4);
  EXPECT_LT(result.fades[1], 0.001f);
  EXPECT_EQ(At(20.0f).masks[1], 4);
}

TEST_F(DetailLevelManagerTest, FadeTagsAreToldByBitPattern) {
  group.fadeKind = kDetailLevelFadeBandProgress;
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  const DetailLevelGroupEntry& entry = manager.entries[1];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bits(entry.fadeSlots[i]), kFadeTagBandProgress) << i;
  EXPECT_EQ(Bits(entry.fadeSlots[3]), 0u);
  // Band progress: the position within level 1's band [10, 20).
  DetailLevelResult result = At(15);
  EXPECT_EQ(result.masks[1], 2);
  EXPECT_FLOAT_EQ(result.fades[1], 0.5f);
  // With an impostor tail the last two levels are left unbanded.
  group.impostorTail = true;
  manager.UpdateGroup(1, &group, {0, 0, 0}, 8.0f);
  EXPECT_EQ(Bits(entry.fadeSlots[1]), kFadeTagBandProgress);
  EXPECT_EQ(Bits(entry.fadeSlots[2]), 0u);
  // Animated: the first fading level and those after it carry the two animation tags.
  group.fadeKind = kDetailLevelFadeCrossFade;
  group.timed = true;
  manager.UpdateGroup(1, &group, {0, 0, 0}, 8.0f);
  EXPECT_EQ(Bits(entry.fadeSlots[0]), kFadeTagAnimated);
  EXPECT_EQ(Bits(entry.fadeSlots[3]), kFadeTagAnimatedBothWays);
  // A zero size gives no fading at all.
  manager.UpdateGroup(1, &group, {0, 0, 0}, 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(entry.fadeSlots[i]), 0u);
}

TEST_F(DetailLevelManagerTest, AnimatedFadeStepsByDeltaOverDuration) {
  group.fadeKind = kDetailLevelFadeCrossFade;
  group.timed = true;
  manager.fadeDuration = 1.0f;
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  EXPECT_EQ(At(15, 0.25f).masks[1], 2);
  DetailLevelResult result = At(25, 0.25f);
  EXPECT_EQ(result.masks[1], 2 | 4);
  EXPECT_EQ(result.fades[1], 1.0f);
  EXPECT_FLOAT_EQ(At(25, 0.25f).fades[1], 0.75f);
  EXPECT_FLOAT_EQ(At(25, 0.25f).fades[1], 0.5f);
  At(25, 0.25f);
  result = At(25, 0.25f);
  EXPECT_EQ(result.masks[1], 4);
  EXPECT_EQ(result.fades[1], 0.0f);
  // Back from 2 to 1: the same pair, the fade rising from 0.
  result = At(15, 0.25f);
  EXPECT_EQ(result.masks[1], 2 | 4);
  EXPECT_EQ(result.fades[1], 0.0f);
  EXPECT_FLOAT_EQ(At(15, 0.25f).fades[1], 0.25f);
  // Past the cull distance the last level fades out through the culled bit 4.
  group.heights = {0.8f, 0.4f, 0.2f};
  manager.UpdateGroup(1, &group, {0, 0, 0}, 8.0f);
  At(35, 0.0f);
  EXPECT_EQ(At(35, 0.25f).masks[1], 4);
  result = At(45, 0.25f);
  EXPECT_EQ(result.masks[1], 4 | 8);
  EXPECT_EQ(result.fades[1], 1.0f);
}

TEST_F(DetailLevelManagerTest, EightLevelsSwitchAnimationOffWithOneWarning) {
  group.heights = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
  group.fadeKind = kDetailLevelFadeCrossFade;
  group.timed = true;
  ReportCapture capture;
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].flags & kReportWarning, kReportWarning);
  EXPECT_EQ(capture.reports[0].contextObjectId, 77);
  EXPECT_NE(capture.reports[0].text.find('8'), std::string::npos);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(Bits(manager.entries[1].fadeSlots[i]) & 0x80000000u) << i;
}

TEST_F(DetailLevelManagerTest, RemovingAnEntryMovesTheLastWithItsCameraValues) {
  FakeGroup groups[4];
  for (int i = 0; i < 4; ++i) {
    groups[i].heights = {0.8f, 0.4f, 0.2f, 0.1f};
    groups[i].index = manager.AddGroup(&groups[i], {static_cast<float>(i * 10), 0, 0}, 8.0f);
  }
  ASSERT_EQ(manager.entries.size, 5u);
  DetailLevelResult result = At(5);
  uint8_t lastMask = result.masks[4];
  EXPECT_EQ(lastMask, 4);  // distance 35
  manager.RemoveGroup(3);
  EXPECT_EQ(manager.entries.size, 4u);
  EXPECT_EQ(groups[3].index, 3);
  EXPECT_EQ(manager.entries[3].group, &groups[3]);
  const DetailLevelCameraState* state = manager.FindCamera(1);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->masks.size, 4u);
  EXPECT_EQ(state->fades.size, 4u);
  EXPECT_EQ(state->masks[3], lastMask);
}

TEST_F(DetailLevelManagerTest, ASecondRequestWithinTheIntervalReusesTheResult) {
  manager.AddGroup(&group, {0, 0, 0}, 8.0f);
  DetailLevelResult first = At(5);
  DetailLevelCameraParams params = UnitCamera();
  params.position = {-35, 0, 0};
  DetailLevelResult second = manager.GetLevelsForCamera(params, 1, 0);  // same clock value
  EXPECT_EQ(second.masks, first.masks);
  EXPECT_EQ(second.fades, first.fades);
  EXPECT_EQ(second.masks[1], 1);
  // A camera's first request computes even when the clock still reads its origin.
  const double earlier = gNow;
  gNow = 0.0;
  EXPECT_EQ(manager.GetLevelsForCamera(params, 3, 0).masks[1], 4) << "a new camera at 35 sees level 2";
  manager.RemoveCamera(3);
  gNow = earlier;
  // Stale cameras go; a destroyed camera's state is dropped at once.
  gNow += 1.0;
  manager.GetLevelsForCamera(params, 1, 0);
  manager.GetLevelsForCamera(params, 2, 0);
  gNow += 0.25;
  manager.PurgeStaleCameras();
  EXPECT_EQ(manager.cameraStates.size, 2u);
  manager.RemoveCamera(2);
  EXPECT_EQ(manager.cameraStates.size, 1u);
  gNow += 1.0;
  manager.PurgeStaleCameras();
  EXPECT_EQ(manager.cameraStates.size, 0u);
}

TEST(DetailLevelFade, WeightFollowsTheBitCountRules) {
  struct Case {
    uint32_t renderer;
    uint32_t active;
    float fade;
    float expected;
  };
  const Case cases[] = {
      {1, 1, 0.4f, -0.4f},   // band progress reaches the shader negated
      {1, 1, 0.0f, 0.0f},    // no progress
      {1, 7, 0.4f, 0.0f},    // three bits
      {3, 3, 0.4f, 0.0f},    // in both levels: drawn fully
      {1, 0, 0.4f, 0.0f},    // nothing active
      {2, 6, 0.3f, 0.3f},    // the closer level of the pair
      {4, 6, 0.3f, 0.7f},    // the farther level
      {2, 6, 0.0f, 0.0f},    // clamped ends
      {4, 6, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(ComputeDetailLevelFade(c.renderer, c.active, c.fade), c.expected)
        << c.renderer << " " << c.active << " " << c.fade;
  }
}

TEST(DetailLevelManagerIds, GlobalManagerTakesIdZero) {
  ASSERT_TRUE(CreateDetailLevelManager());
  ASSERT_NE(GetDetailLevelManager(), nullptr);
  EXPECT_EQ(GetDetailLevelManager()->id, 0);
  EXPECT_EQ(GetDetailLevelManager()->entries.size, 1u);
  DetailLevelManager other;
  ASSERT_TRUE(other.Construct(kMemoryTagDetailLevels));
  EXPECT_EQ(other.id, 1);
  EXPECT_GE(GetDetailLevelManagerSlotCount(), 3);
  other.Destroy();
  DestroyDetailLevelManager();
  EXPECT_EQ(GetDetailLevelManager(), nullptr);
}

}  // namespace

namespace {

// Entries without fades are selected without the threshold walk: the answer must be the walk's for
// every level count, start level and distance, a NaN distance and a forced entry included.
TEST_F(DetailLevelManagerTest, EntriesWithoutFadesGetTheWalksAnswer) {
  std::vector<FakeGroup> groups(9);
  for (int32_t count = 0; count <= 8; ++count) {
    for (int32_t level = 0; level < count; ++level) groups[count].heights.push_back(0.9f / static_cast<float>(level + 1));
    ASSERT_GT(manager.AddGroup(&groups[count], {0.0f, 0.0f, 0.0f}, 2.0f), 0);
  }
  // Heights that do not fall (against the contract) and a group of negative size take the walk.
  FakeGroup rising, negative;
  rising.heights = {0.2f, 0.5f, 0.1f};
  negative.heights = {0.5f, 0.25f};
  ASSERT_GT(manager.AddGroup(&rising, {0.0f, 0.0f, 0.0f}, 2.0f), 0);
  ASSERT_GT(manager.AddGroup(&negative, {0.0f, 0.0f, 0.0f}, -2.0f), 0);
  manager.SetForcedMask(3, 1u << 1);
  // Runs of entries of one to four levels, each at a place of its own along x, are selected four at
  // a time: every lane must get its own entry's answer, and a forced entry sends its four back to
  // one at a time.
  std::vector<FakeGroup> shortGroups(4);
  for (int32_t count = 1; count <= 4; ++count) shortGroups[count - 1].heights = groups[count].heights;
  for (int32_t j = 0; j < 20; ++j) {
    const Float3 place{0.37f * static_cast<float>(j), 0.0f, 0.0f};
    ASSERT_GT(manager.AddGroup(&shortGroups[static_cast<size_t>((j * 3) % 4)], place, 2.0f), 0);
  }
  manager.SetForcedMask(static_cast<int32_t>(manager.entries.size) - 3, 1u);
  const float nan = std::nanf("");
  for (int32_t maximum : {0, 2, 7}) {
    manager.maximumLevel = maximum;
    for (float distance : {0.0f, 1.0f, 2.2f, 2.5f, 3.0f, 5.0f, 6.6f, 9.0f, 17.9f, 18.0f, 40.0f, nan}) {
      DetailLevelCameraParams params = UnitCamera();
      params.position = {distance, 0.0f, 0.0f};
      std::vector<uint8_t> masks(manager.entries.size, 0xEE);
      std::vector<float> fades(manager.entries.size, 9.0f);
      manager.ComputeLevels(params, 0.0f, masks.data(), fades.data());
      for (size_t i = 1; i < manager.entries.size; ++i) {
        uint8_t mask = 0xEE;
        float fade = 9.0f;
        const uint32_t start = static_cast<uint32_t>(maximum);
        SelectDetailLevel(manager.entries[i], std::fabs(manager.entries[i].worldPosition.x - distance), start,
                          static_cast<uint8_t>(1u << start), 0.0f, mask, fade);
        EXPECT_EQ(masks[i], mask) << "entry " << i << " distance " << distance << " maximum " << maximum;
        EXPECT_EQ(fades[i], fade);
      }
    }
  }
}

}  // namespace

namespace {

// Managers a terrain keeps for its tree prototypes take ids after the global one; a camera collects
// those that serve it at their ids and selects over each on its own; unregistering one gives its id
// back and removes it from what cameras collect.
TEST(TerrainDetailLevelManagers, CamerasCollectAndSelectOverTheManagersThatServeThem) {
  ASSERT_TRUE(CreateDetailLevelManager());
  DetailLevelManager* global = GetDetailLevelManager();
  const int cameraA = 0, cameraB = 0;
  DynamicArray<DetailLevelManager*> managers;
  managers.tag = kMemoryTagDefault;
  {
    FakeTerrainDetailLevels terrain;
    DetailLevelManager* everyone = terrain.AddManager();
    DetailLevelManager* onlyA = terrain.AddManager(&cameraA);
    ASSERT_NE(everyone, nullptr);
    ASSERT_NE(onlyA, nullptr);
    EXPECT_EQ(everyone->id, 1);
    EXPECT_EQ(onlyA->id, 2);
    EXPECT_EQ(everyone->entries.tag, FakeTerrainDetailLevels::kTag);

    // No terrain module: the global manager alone.
    ASSERT_TRUE(CollectDetailLevelManagers(&cameraA, managers, false));
    ASSERT_GE(managers.size, 3u);
    EXPECT_EQ(managers[0], global);
    EXPECT_EQ(managers[1], nullptr);
    EXPECT_EQ(managers[2], nullptr);

    SetTerrainModuleInterface(&terrain);
    struct Case {
      const void* camera;
      bool globalOnly;
      DetailLevelManager* atOne;
      DetailLevelManager* atTwo;
    };
    for (const Case& c : {Case{&cameraA, false, everyone, onlyA}, Case{&cameraB, false, everyone, nullptr},
                          Case{&cameraA, true, nullptr, nullptr}}) {
      managers.size = 0;
      ASSERT_TRUE(CollectDetailLevelManagers(c.camera, managers, c.globalOnly));
      ASSERT_GE(managers.size, 3u);
      EXPECT_EQ(managers[0], global);
      EXPECT_EQ(managers[1], c.atOne);
      EXPECT_EQ(managers[2], c.atTwo);
    }
    terrain.overwriteGlobal = true;
    ASSERT_TRUE(CollectDetailLevelManagers(&cameraA, managers, false));
    EXPECT_EQ(managers[0], global) << "id 0 stays the global manager's";
    terrain.overwriteGlobal = false;

    // Each manager selects for its own entries: one tree group near, one far.
    FakeGroup trees;
    trees.heights = {0.8f, 0.4f, 0.2f, 0.1f};  // world size 8: thresholds 10, 20, 40, 80
    ASSERT_EQ(everyone->AddGroup(&trees, {5.0f, 0.0f, 0.0f}, 8.0f), 1);
    ASSERT_EQ(onlyA->AddGroup(&trees, {35.0f, 0.0f, 0.0f}, 8.0f), 1);
    ASSERT_EQ(onlyA->AddGroup(&trees, {90.0f, 0.0f, 0.0f}, 8.0f), 2);
    everyone->clock = TestClock;
    onlyA->clock = TestClock;
    gNow += 1.0;
    const uint8_t expected[3][3] = {{0}, {0, 1}, {0, 4, 0}};
    for (size_t id = 1; id <= 2; ++id) {
      const DetailLevelResult result = managers[id]->GetLevelsForCamera(UnitCamera(), 7, 0.0f);
      ASSERT_EQ(result.count, static_cast<int32_t>(id + 1));
      for (int32_t entry = 1; entry < result.count; ++entry) {
        EXPECT_EQ(result.masks[entry], expected[id][entry]) << id << " " << entry;
      }
      EXPECT_EQ(managers[id]->cameraStates.size, 1u);
    }
    EXPECT_EQ(global->cameraStates.size, 0u) << "the global manager was not asked";

    terrain.RemoveManager(onlyA);
    managers.size = 0;
    ASSERT_TRUE(CollectDetailLevelManagers(&cameraA, managers, false));
    EXPECT_EQ(managers[1], everyone);
    EXPECT_EQ(managers[2], nullptr);
    DetailLevelManager* again = terrain.AddManager();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 2) << "the freed id is taken again";
    SetTerrainModuleInterface(nullptr);
  }
  managers.FreeStorage();
  DestroyDetailLevelManager();
}

}  // namespace
