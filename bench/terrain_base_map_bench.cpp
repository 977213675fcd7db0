// The terrain base-map build (1024 square from 8 layers of 512 x 512 texels and two 512 x 512 alpha
// maps) on its byte path and its linear path, against a plain float loop written here that makes
// the same nearest-texel sums: texels and weights read from the same textures and turned into
// floats, one float position per layer and pixel, four multiply-adds per layer, rounded to bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/gradient.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "terrain/data/terrain_asset.h"

namespace {

constexpr int32_t kBaseSize = 1024;
// Must stay a power of two: the float loop wraps texel positions with & (kLayerSize - 1).
constexpr int32_t kLayerSize = 512;
// Must stay a multiple of four, since the float loop reads four layer weights from the channels of
// each alpha map and visits kLayers / 4 maps.
constexpr int32_t kLayers = 8;
constexpr int32_t kAlphaSize = 512;
constexpr float kTerrainSide = 1000.0f;
constexpr float kTileSize = 125.0f;  // 8 tiles across: 4 texels a pixel on level 0

// The colour space that BenchColorSpace reports. main installs that function as the setting's
// source, and SetLinear switches the value between benchmarks.
int gColorSpace = 0;
int BenchColorSpace() { return gColorSpace; }

struct Scene {
  TerrainAsset* asset = nullptr;
  Texture2D* textures[kLayers] = {};
};

// The lambda runs on the first call only. main makes that call after the object system and the
// graphics capabilities are ready and before any timing, so building the textures is not measured.
Scene& GetScene() {
  static Scene scene = [] {
    Scene made;
    made.asset = static_cast<TerrainAsset*>(CreateObjectOfType(&TerrainAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    made.asset->heightmap.SetResolution(33);
    made.asset->heightmap.SetSize({kTerrainSide, 100.0f, kTerrainSide});
    std::mt19937 random(7);
    std::vector<ColorRGBAf> texels(static_cast<size_t>(kLayerSize) * kLayerSize);
    SplatLayer layers[kLayers];
    for (int32_t i = 0; i < kLayers; ++i) {
      auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      texture->ResetToDefaults();
      texture->CompleteSetup(kSetupCreatedAtRunTime);
      texture->InitTexture(kLayerSize, kLayerSize, 4, 0, 1, 1, nullptr);
      for (ColorRGBAf& t : texels) {
        // Channels are multiples of 1/255, values that a byte per channel can represent.
        t = {(random() & 255) / 255.0f, (random() & 255) / 255.0f, (random() & 255) / 255.0f, (random() & 255) / 255.0f};
      }
      texture->SetPixels(0, 0, kLayerSize, kLayerSize, static_cast<int64_t>(texels.size()), texels.data(), 0, 0);
      made.textures[i] = texture;
      layers[i].texture = texture->GetObjectId();
      layers[i].tileSize = {kTileSize, kTileSize};
      // Each layer is shifted differently: layer 2 by (6, 10). The float loop repeats the factors
      // 3 and 5 in its own formula, so a change here has to be made there too.
      layers[i].tileOffset = {static_cast<float>(i) * 3.0f, static_cast<float>(i) * 5.0f};
    }
    SplatDatabase& splat = made.asset->splatDatabase;
    splat.alphaMapSize = kAlphaSize;
    splat.baseMapSize = kBaseSize;
    splat.SetSplatLayers(layers, kLayers);
    // Weights that sum to about 255 per pixel.
    std::vector<float> weights(static_cast<size_t>(kAlphaSize) * kAlphaSize * kLayers);
    // One step is one pixel, whose eight weights lie side by side. Each starts between 1 and 100,
    // so the sum is at least 8 and never zero; after the division the weights of a pixel add up to
    // about 1.
    for (size_t p = 0; p < weights.size(); p += kLayers) {
      float sum = 0.0f;
      for (int32_t i = 0; i < kLayers; ++i) sum += weights[p + i] = static_cast<float>(random() % 100 + 1);
      for (int32_t i = 0; i < kLayers; ++i) weights[p + i] /= sum;
    }
    splat.WriteAlphaRect(0, 0, kAlphaSize, kAlphaSize, weights.data());
    return made;
  }();
  return scene;
}

// Changes the global setting and the flag on each layer texture together, so that the two agree
// when a base map is built.
void SetLinear(bool linear) {
  gColorSpace = linear ? 1 : 0;
  for (Texture2D* texture : GetScene().textures) texture->SetColorSpaceFlagNoApply(linear ? 1 : 0);
}

void BM_BaseMapBuildBytes(benchmark::State& state) {
  SetLinear(false);
  for (auto _ : state) benchmark::DoNotOptimize(GetScene().asset->splatDatabase.BuildBaseMap(false));
}
BENCHMARK(BM_BaseMapBuildBytes)->Unit(benchmark::kMillisecond);

void BM_BaseMapBuildLinear(benchmark::State& state) {
  SetLinear(true);
  for (auto _ : state) benchmark::DoNotOptimize(GetScene().asset->splatDatabase.BuildBaseMap(false));
  // Puts the byte setting back, so whatever runs next does not inherit the linear one.
  SetLinear(false);
}
BENCHMARK(BM_BaseMapBuildLinear)->Unit(benchmark::kMillisecond);

// The peer: the same inputs read and converted, then float positions and float sums.
void BM_FloatNearestLoop(benchmark::State& state) {
  // The arrays are allocated once, outside the timed loop. Reading the textures and converting
  // them to floats stays inside it and counts towards the peer's time.
  Scene& scene = GetScene();
  SplatDatabase& splat = scene.asset->splatDatabase;
  std::vector<ColorRGBA32> bytes(static_cast<size_t>(kLayerSize) * kLayerSize);
  std::vector<float> texels(static_cast<size_t>(kLayers) * kLayerSize * kLayerSize * 4);
  std::vector<ColorRGBAf> alphaTexels(static_cast<size_t>(kAlphaSize) * kAlphaSize);
  std::vector<float> weights(static_cast<size_t>(kAlphaSize) * kAlphaSize * kLayers);
  std::vector<uint8_t> out(static_cast<size_t>(kBaseSize) * kBaseSize * 4);
  const float tiles = kTerrainSide / kTileSize;
  for (auto _ : state) {
    for (int32_t i = 0; i < kLayers; ++i) {
      scene.textures[i]->GetImageRGBA32(0, bytes.data(), static_cast<int64_t>(bytes.size()));
      // Layers follow one another, each taking 512 * 512 * 4 = 1,048,576 floats. The lookup
      // further down uses the same order.
      float* t = texels.data() + static_cast<size_t>(i) * kLayerSize * kLayerSize * 4;
      for (size_t p = 0; p < bytes.size(); ++p, t += 4) {
        t[0] = bytes[p].r / 255.0f;
        t[1] = bytes[p].g / 255.0f;
        t[2] = bytes[p].b / 255.0f;
        t[3] = bytes[p].a / 255.0f;
      }
    }
    for (int32_t k = 0; k < kLayers / 4; ++k) {
      splat.GetAlphaMapTexture(k)->GetPixels(0, 0, kAlphaSize, kAlphaSize, 0, alphaTexels.data(), 0);
      for (size_t p = 0; p < alphaTexels.size(); ++p) {
        const float channels[4] = {alphaTexels[p].r, alphaTexels[p].g, alphaTexels[p].b, alphaTexels[p].a};
        // Channel c of alpha map k is the weight of layer 4 * k + c, so the third channel of map 1
        // belongs to layer 6. Interleaving by pixel lets the inner loop read its eight weights in
        // sequence.
        for (int32_t c = 0; c < 4; ++c) weights[p * kLayers + 4 * k + c] = channels[c];
      }
    }
    for (int32_t y = 0; y < kBaseSize; ++y) {
      // The alpha map has half the base map's resolution, so two neighbouring rows share one alpha
      // row: rows 4 and 5 both read row 2. Columns work the same way, without filtering.
      const int32_t ay = y * kAlphaSize / kBaseSize;
      for (int32_t x = 0; x < kBaseSize; ++x) {
        const float* w = weights.data() + (static_cast<size_t>(ay) * kAlphaSize + x * kAlphaSize / kBaseSize) * kLayers;
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < kLayers; ++i) {
          // Maps the pixel centre to texels: x = 0 gives 0.5 * 8 * 512 / 1024 = 2, and each
          // further pixel adds 4. Layer 1 adds its offset of 3 / 125 * 512 = 12.288, which makes
          // 14.288 and so texel 14.
          const float u = (static_cast<float>(x) + 0.5f) * tiles * kLayerSize / kBaseSize + i * 3.0f / kTileSize * kLayerSize;
          // The offset is subtracted on this axis but added on the other, so v can be negative:
          // row 0 of layer 1 gives 2 - 20.48 = -18.48.
          const float v = (static_cast<float>(y) + 0.5f) * tiles * kLayerSize / kBaseSize - i * 5.0f / kTileSize * kLayerSize;
          const int32_t tx = static_cast<int32_t>(u - kLayerSize * std::floor(u / kLayerSize)) & (kLayerSize - 1);
          // Taking off whole tiles with floor wraps negative positions as well: -18.48 becomes
          // 493.52 and so texel 493, where a bare cast would give -18. The mask covers a result
          // that rounds up to exactly 512, which would lie outside the row.
          const int32_t tz = static_cast<int32_t>(v - kLayerSize * std::floor(v / kLayerSize)) & (kLayerSize - 1);
          const float* t = texels.data() + ((static_cast<size_t>(i) * kLayerSize + tz) * kLayerSize + tx) * 4;
          for (int32_t c = 0; c < 4; ++c) sum[c] += w[i] * t[c];
        }
        uint8_t* pixel = out.data() + (static_cast<size_t>(y) * kBaseSize + x) * 4;
        // Rounding can push a sum slightly above 1, and converting a float beyond 255 to a byte is
        // undefined, hence the min. No lower bound is needed because weights and texels are not
        // negative. The cast drops the fraction: 0.5 gives 127.
        for (int32_t c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>(std::min(sum[c], 1.0f) * 255.0f);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloatNearestLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // The texture classes are defined first, and only if that works does the object system start and
  // register the terrain class. A failure of either ends the program before a benchmark runs.
  if (!DefineTextureClasses() || !StartObjectSystem(&RegisterTerrainAssetClass)) return 1;
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The capabilities are filled in by hand before GetScene creates its textures; the memset puts 1
  // into every byte of the format table.
  caps->maxTextureSize = 16384;
  caps->nonPowerOfTwoSupport = 2;
  std::memset(caps->textureFormatSupported, 1, sizeof caps->textureFormatSupported);
  SetColorSpaceSettingSource(&BenchColorSpace);
  GetScene();
  // Both build paths are set against the same float loop, so the two ratios can be compared with
  // each other.
  const int result = RunWithRatios(argc, argv,
                                   {{"BM_BaseMapBuildBytes", "BM_FloatNearestLoop"},
                                    {"BM_BaseMapBuildLinear", "BM_FloatNearestLoop"}});
  // The asset goes before the textures its layers name by object id, and both go while the object
  // system is still running.
  DestroyObjectNow(GetScene().asset);
  for (Texture2D* texture : GetScene().textures) DestroyObjectNow(texture);
  StopObjectSystem();
  return result;
}
