// Flare element layouts, the flare registry's slots and camera fade lists, and the fade job: the
// on-screen test, the steps in and out and the occlusion ray through the physics slot.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/flare_registry.h"

namespace {

struct RectCase {
  int32_t image;
  int32_t layout;
  float insetU, insetV;
  Float2 min, max;
};

TEST(FlareLayout, ImagesLieWhereTheirLayoutPutsThem) {
  constexpr float i = 0.01f;
  const RectCase cases[] = {
      // A single image: the whole texture less the inset on every side.
      {0, 2, i, 2 * i, {i, 2 * i}, {1 - i, 1 - 2 * i}},
      // 2 x 2: image 3 at column 1, row 1; image 4 in a third row beyond the texture.
      {3, 3, i, i, {0.5f + i, 0.5f + i}, {1 - i, 1 - i}},
      {4, 3, i, i, {i, 1 + i}, {0.5f - i, 1.5f - i}},
      // 3 x 3: image 5 at column 2, row 1.
      {5, 4, 0, 0, {2.0f / 3, 1.0f / 3}, {1, 2.0f / 3}},
      // Layout 1: the large images keep their minimum corner whatever the inset.
      {0, 1, i, i, {0, 0}, {1 - i, 0.5f - i}},
      {0, 1, 0.2f, 0.3f, {0, 0}, {0.8f, 0.2f}},
      {1, 1, i, i, {0, kFlareBandLow}, {0.5f - i, kFlareBandMiddle - i}},
      {2, 1, i, i, {0, kFlareBandHigh}, {0.5f - i, 1 - i}},
      // Layout 1's small images: cells of kFlareSmallCellWidth right of the split.
      {4, 1, 0, 0, {0.5f + kFlareSmallCellWidth, 0.5f}, {0.5f + 2 * kFlareSmallCellWidth, 0.5f + kFlareSmallCellWidth * 0.5f}},
      // Layout 0: the large image, then half-size cells below the split.
      {0, 0, i, i, {i + kFlareLargeImageOffset, i + kFlareLargeImageOffset}, {1 - i, 0.5f - i}},
      {2, 0, 0, 0, {0.5f, 0.5f}, {1, 0.75f}},
  };
  for (const RectCase& c : cases) {
    Float2 lo, hi;
    ComputeFlareElementRect(c.image, c.layout, c.insetU, c.insetV, lo, hi);
    SCOPED_TRACE(testing::Message() << "image " << c.image << " of layout " << c.layout);
    EXPECT_NEAR(lo.x, c.min.x, 1e-6f);
    EXPECT_NEAR(lo.y, c.min.y, 1e-6f);
    EXPECT_NEAR(hi.x, c.max.x, 1e-6f);
    EXPECT_NEAR(hi.y, c.max.y, 1e-6f);
  }
}

TEST(FlareLayout, TheSharedConstantsAreThoseOfUnitQuantisation) {
  // The layouts split at the value that rounds to the middle byte and end at the value that clamps.
  EXPECT_EQ(QuantizeUnitFloat(kFlareExtent + 1.0f), QuantizeUnitFloat(kFlareExtent));
  EXPECT_EQ(QuantizeUnitFloat(kFlareExtent), static_cast<uint8_t>(kFlareColorScale));
  EXPECT_EQ(QuantizeUnitFloat(0.0f), static_cast<uint8_t>(kFlareSplit));
  EXPECT_EQ(kFlareSplit, 0.5f);
}

TEST(FlareRegistrySlots, FreedSlotsAreReusedLowestFirstAndFadeListsFollowTheSlots) {
  FlareRegistry registry;
  EXPECT_EQ(registry.AddFlare(), 0);
  EXPECT_EQ(registry.AddFlare(), 1);
  EXPECT_EQ(registry.AddFlare(), 2);
  // A new slot waits for its owner: all layers, default fade speed.
  EXPECT_EQ(registry.GetSlot(2).layerBit, ~0u);
  EXPECT_EQ(registry.GetSlot(2).fadeSpeed, kFlareDefaultFadeSpeed);
  registry.AddCamera(nullptr);  // a switch without a camera keeps an entry for none
  ASSERT_NE(registry.GetFades(nullptr), nullptr);
  EXPECT_EQ(registry.GetFades(nullptr)->size, 3u);
  registry.GetFades(nullptr)->data[0] = 0.5f;
  registry.GetFades(nullptr)->data[2] = 0.75f;

  registry.UpdateFlare(2, 9, {1, 2, 3}, false, 0.5f, {1, 0, 0, 1}, 2.0f, 4, 6);
  registry.RemoveFlare(2);
  registry.RemoveFlare(0);
  EXPECT_EQ(registry.GetSlot(2).flare, 9u) << "freeing a slot changes nothing else";
  EXPECT_EQ(registry.AddFlare(), 0);
  EXPECT_EQ(registry.GetFades(nullptr)->data[0], 0.0f) << "a reused slot starts faded out";
  EXPECT_EQ(registry.AddFlare(), 2);
  EXPECT_EQ(registry.GetSlot(2).flare, 9u) << "the slot keeps its fields until its owner updates it";
  EXPECT_EQ(registry.AddFlare(), 3);
  EXPECT_EQ(registry.GetFades(nullptr)->size, 4u);

  registry.GetFades(nullptr)->data[1] = 1.0f;
  registry.AddCamera(nullptr);  // re-adding empties the list and sizes it again
  const DynamicArray<float>& fades = *registry.GetFades(nullptr);
  EXPECT_EQ(std::vector<float>(fades.data, fades.data + fades.size), (std::vector<float>{0, 0, 0, 0}));
  registry.RemoveCamera(nullptr);
  registry.RemoveCamera(nullptr);
  EXPECT_EQ(registry.GetCameraCount(), 0u);
}

// One fade job over hand-made slots and viewport points.
struct FadeCase {
  const char* what;
  Float3 viewport;
  bool directional;
  float before;
  float fadeSpeed;
  float after;
};

class FlareFadeJobTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetGlobalModeFlag(true);
    SetPhysicsRaycastHook(nullptr);
  }
  float Run(const FadeCase& c, Float3 location = {0, 0, 5}) {
    FlareRecord slot{};
    slot.location = location;
    slot.directional = c.directional ? 1 : 0;
    slot.fadeSpeed = c.fadeSpeed;
    slot.ignoreMask = 6;
    slot.inUse = 1;
    float fade = c.before;
    auto* batch = static_cast<FlareFadeBatch*>(AllocateTagged(sizeof(FlareFadeBatch), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    batch->count = 1;
    batch->slots[0] = &slot;
    batch->fades[0] = &fade;
    batch->viewportPoints[0] = c.viewport;
    batch->farDistance = 100.0f;
    batch->cameraPosition = {0, 0, 0};
    FlareFadeJob(batch);  // frees the batch
    return fade;
  }
};

TEST_F(FlareFadeJobTest, OffScreenFlaresFadeOutAndOnScreenOnesFadeInByTheFullSpeedOutsideTheRunningWorld) {
  SetGlobalModeFlag(false);
  const float in = 0.25f;
  const float out = in * kFlareSplit;
  const FadeCase cases[] = {
      {"on screen", {0.5f, 0.5f, 5}, false, 0.0f, in, in},
      {"at x = 0", {0.0f, 0.5f, 5}, false, 0.5f, in, 0.5f - out},
      {"at x = 1", {1.0f, 0.5f, 5}, false, 0.5f, in, 0.5f - out},
      {"at y = 1", {0.5f, 1.0f, 5}, false, 0.5f, in, 0.5f - out},
      {"beyond the far distance", {0.5f, 0.5f, 150}, false, 0.5f, in, 0.5f - out},
      {"directional beyond the far distance", {0.5f, 0.5f, 150}, true, 0.5f, in, 0.5f + in},
      {"clamped at the top", {0.5f, 0.5f, 5}, false, 0.9f, in, 1.0f},
      {"clamped at the bottom", {2.0f, 0.5f, 5}, false, 0.1f, in, 0.0f},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(Run(c), c.after);
  }
}

bool gHit = false;
std::vector<Float3> gRayDirections;
std::vector<float> gRayLengths;
std::vector<uint32_t> gRayMasks;
bool RecordRay(const Float3&, const Float3& direction, float distance, uint32_t mask) {
  gRayDirections.push_back(direction);
  gRayLengths.push_back(distance);
  gRayMasks.push_back(mask);
  return gHit;
}

TEST_F(FlareFadeJobTest, AHitRayHidesTheFlareAndTheRayLeavesOutTheIgnoredLayers) {
  SetGlobalModeFlag(false);
  SetPhysicsRaycastHook(&RecordRay);
  gRayDirections.clear(), gRayLengths.clear(), gRayMasks.clear();
  gHit = true;
  EXPECT_FLOAT_EQ(Run({"hidden", {0.5f, 0.5f, 5}, false, 1.0f, 1.0f, 0.0f}, {0, 3, 4}), 1.0f - kFlareSplit);
  ASSERT_EQ(gRayLengths.size(), 1u);
  EXPECT_FLOAT_EQ(gRayLengths[0], 5.0f);
  EXPECT_FLOAT_EQ(gRayDirections[0].y, 0.6f);
  EXPECT_EQ(gRayMasks[0], ~6u);
  gHit = false;
  EXPECT_FLOAT_EQ(Run({"clear", {0.5f, 0.5f, 5}, true, 0.0f, 1.0f, 1.0f}, {0, 0, 1}), 1.0f);
  ASSERT_EQ(gRayLengths.size(), 2u);
  EXPECT_FLOAT_EQ(gRayDirections[1].z, -1.0f) << "a directional flare's ray goes towards its source";
  EXPECT_FLOAT_EQ(gRayLengths[1], kFlareDirectionalRayLength);
  // Off screen no ray is cast.
  Run({"off", {1.5f, 0.5f, 5}, false, 1.0f, 1.0f, 0.5f});
  EXPECT_EQ(gRayLengths.size(), 2u);
}

}  // namespace
