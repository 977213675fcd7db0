// What the terrain rendering tests share: 2 x 2 adjoining terrains of 129 x 129 samples (levels 3)
// cut from one asymmetric height function of the world position, so that shared edges carry the
// same samples, with one patch renderer each linked to its neighbours, drawing on a recording
// device.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/tests/data/terrain_test_support.h"

constexpr float kFixtureTerrainSize = 100.0f;
constexpr int32_t kFixtureResolution = 129;

// Normalised height at a world point: tilted and uneven along both axes, never symmetric.
inline float FixtureHeight(float wx, float wz) {
  return 0.4f + 0.25f * std::sin(0.045f * wx + 0.3f) * std::cos(0.031f * wz - 0.2f) + 0.0011f * wx - 0.0007f * wz +
         0.05f * std::sin(0.21f * wx * 0.7f + 0.13f * wz);
}

class TerrainGridTest : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    SetCurrentRenderDevice(&device);
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        TerrainAsset* asset = NewAsset();
        ASSERT_NE(asset, nullptr);
        Heightmap& map = asset->heightmap;
        map.SetResolution(kFixtureResolution);
        map.SetSize({kFixtureTerrainSize, 40.0f, kFixtureTerrainSize});
        const Float3 origin{i * kFixtureTerrainSize, 0.0f, j * kFixtureTerrainSize};
        std::vector<float> values(static_cast<size_t>(kFixtureResolution) * kFixtureResolution);
        const float step = kFixtureTerrainSize / (kFixtureResolution - 1);
        for (int32_t z = 0; z < kFixtureResolution; ++z) {
          for (int32_t x = 0; x < kFixtureResolution; ++x) {
            values[static_cast<size_t>(z) * kFixtureResolution + x] = FixtureHeight(origin.x + x * step, origin.z + z * step);
          }
        }
        ASSERT_TRUE(map.WriteHeightRect(0, 0, kFixtureResolution, kFixtureResolution, values.data(), false));
        assets[j * 2 + i] = asset;
        renderers[j * 2 + i] = std::make_unique<PatchRenderer>(asset, origin, &device);
      }
    }
  }
  void TearDown() override {
    for (auto& renderer : renderers) renderer.reset();
    SetCurrentRenderDevice(nullptr);
    TerrainTest::TearDown();
  }
  PatchRenderer& At(int i, int j) { return *renderers[j * 2 + i]; }
  PatchRenderer* Linked(int i, int j) { return i >= 0 && i < 2 && j >= 0 && j < 2 ? &At(i, j) : nullptr; }
  void LinkAll() {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) At(i, j).SetNeighbours(Linked(i, j + 1), Linked(i + 1, j), Linked(i, j - 1), Linked(i - 1, j));
    }
  }
  // The three passes of a camera over every terrain.
  void Frame(const PatchLodView& view, float tolerance, int32_t levelLimit = 0, const PatchDrawRecord* record = nullptr) {
    for (auto& renderer : renderers) renderer->SelectLevels(view, levelLimit, tolerance, 30.0f);
    for (auto& renderer : renderers) renderer->RestrictAcrossNeighbours();
    if (record != nullptr) {
      for (auto& renderer : renderers) renderer->Draw(*record);
    }
  }

  RecordingRenderDevice device;
  TerrainAsset* assets[4] = {};
  std::unique_ptr<PatchRenderer> renderers[4];
};

// A draw record whose items bring their buffers up to date at once, as a rendered item does.
inline void PrepareAtSubmit(const PatchDrawRecord& record, PatchRenderer& renderer, PatchNode& node, Material*,
                            const Float3&) {
  EXPECT_TRUE(renderer.PrepareNodeBuffers(node));
  if (record.context != nullptr) ++*static_cast<int32_t*>(record.context);
}
