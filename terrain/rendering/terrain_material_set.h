// The splat materials of one terrain: one material per group of four splat layers (one per alpha
// map, at most eight) and one base-map material for distant patches. It picks the three shaders
// (first pass, add pass, base map), keeps the per-layer values in step with the asset's splat
// database, and tells the database which optional surface values the shaders read, which decides
// how the base and surface maps are built.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"
#include "terrain/components/terrain_pass_hooks.h"

class Shader;
class TerrainAsset;

constexpr int32_t kTerrainSplatPassLimit = 8;
// The object bits of every material the set makes: hidden, never saved.
constexpr uint32_t kTerrainMaterialObjectBits = 61;
// The names a first-pass shader gives its add-pass and base-map shaders under.
inline constexpr char kTerrainAddPassDependency[] = "TerrainAddPass";
inline constexpr char kTerrainBaseMapDependency[] = "TerrainBaseMap";
// What a terrain draws with when a shader cannot be found.
inline constexpr char kTerrainFallbackShaderName[] = "Terrain/Fallback";
// The height-grey shader of our picture tests: normalised height as grey.
inline constexpr char kTerrainHeightGreyShaderName[] = "Terrain/HeightGrey";
inline constexpr char kTerrainHeightRangeProperty[] = "_TerrainHeightRange";
inline constexpr char kTerrainNormalMapKeyword[] = "TERRAIN_NORMAL_MAPS";

// The property ids the set writes (interned on first use).
struct TerrainMaterialPropertyIds {
  int32_t baseMap;
  int32_t control;
  int32_t splat[4];
  int32_t normal[4];
  int32_t layerColor[4];
  int32_t layerW[4];
  int32_t layerScalar[4];
  int32_t surfaceGrey;
  int32_t surfaceColor;
  int32_t tintColor;
  int32_t tintScalar;
};
// Interned in the pipeline's name table: ask after it started (a set keeps the ids it was made with).
TerrainMaterialPropertyIds GetTerrainMaterialPropertyIds();

class SplatMaterialSet final : public TerrainMaterialSet {
 public:
  SplatMaterialSet(GlobalObjectId asset, GlobalObjectId material, const TerrainShaderNames* names,
                   const Rgba8Color& tint, float tintScalar);
  ~SplatMaterialSet() override;
  SplatMaterialSet(const SplatMaterialSet&) = delete;
  SplatMaterialSet& operator=(const SplatMaterialSet&) = delete;

  void SetAsset(GlobalObjectId newAsset) override;
  void SetMaterial(GlobalObjectId newMaterial, const TerrainShaderNames* names) override;
  void SetTintValues(const Rgba8Color& color, float scalar) override;
  void Refresh() override;
  Material* GetBaseMapMaterial() override;
  int32_t GetPassMaterials(Material** out, int32_t capacity) override;
  // Appends the pass materials in order until the first null.
  // Entry point for callers outside the engine: nothing in game calls it; game asks GetPassMaterials.
  void CollectPassMaterials(DynamicArray<Material*>& out) const;
  // Clears the references and shaders and destroys every material at once.
  void Reset();
  bool AnyPassMaterialHasProperty(int32_t id) const;

  Shader* GetFirstPassShader() const { return firstPassShader; }
  Shader* GetAddPassShader() const { return addPassShader; }
  Shader* GetBaseMapShader() const { return baseMapShader; }

 private:
  TerrainAsset* ResolveAsset() const;
  Material* ResolveMaterial() const;
  void ResolveShaders();
  void DestroyMaterials();
  void UpdatePassMaterials(Material* source, bool applyTint);
  void SetPassProperties(int32_t pass, Material& target, TerrainAsset* terrainAsset);
  void UpdateBaseMapMaterial(Material* source, bool applyTint);
  void ApplyTint(Material& target);

  TerrainMaterialPropertyIds ids;
  GlobalObjectId asset;
  GlobalObjectId material;
  int32_t lastMaterialHash = -1;
  GlobalObjectId lastShader = 0;
  const TerrainShaderNames* shaderNames;
  Rgba8Color tintColor;
  float tintScalar;
  Shader* baseMapShader = nullptr;
  Shader* firstPassShader = nullptr;
  Shader* addPassShader = nullptr;
  GlobalObjectId passMaterials[kTerrainSplatPassLimit] = {};
  GlobalObjectId baseMapMaterial = 0;
};

// The hook that makes a SplatMaterialSet (under the terrain rendering tag).
TerrainMaterialSet* CreateSplatMaterialSet(GlobalObjectId asset, GlobalObjectId material,
                                           const TerrainShaderNames* names, const Rgba8Color& tint, float tintScalar);
