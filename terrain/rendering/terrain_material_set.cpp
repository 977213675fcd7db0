/*
 * Makes and keeps the materials a terrain is drawn with: one per splat pass, each covering four
 * layers, and one for the base map. They are held as object ids and looked up again on use, so a
 * material destroyed elsewhere is found missing instead of leaving a dangling pointer. The
 * constructor and the setters end in Refresh, which compares the custom material's shader and
 * state hash with those of the last run, replaces or updates the materials, and then tells the
 * asset's splat database which inputs the base map should use. Shaders must be resolved before
 * materials are made, and the pass materials before the base-map material, which asks them for
 * their properties.
 */
#include "terrain/rendering/terrain_material_set.h"

#include <cstdio>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "serialization/shader/shader.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_renderer.h"

namespace {

TerrainMaterialPropertyIds MakePropertyIds() {
  TerrainMaterialPropertyIds ids{};
  ids.baseMap = ShaderPropertyName::IdFromString("_TerrainBaseMap");
  ids.control = ShaderPropertyName::IdFromString("_TerrainControl");
  char name[40];
  // The index becomes part of the name, so k = 2 yields "_TerrainSplat2". The longest name,
  // "_TerrainLayerScalar3", takes 21 bytes with its terminator and fits the buffer.
  for (int32_t k = 0; k < 4; ++k) {
    std::snprintf(name, sizeof name, "_TerrainSplat%d", k);
    ids.splat[k] = ShaderPropertyName::IdFromString(name);
    std::snprintf(name, sizeof name, "_TerrainNormal%d", k);
    ids.normal[k] = ShaderPropertyName::IdFromString(name);
    std::snprintf(name, sizeof name, "_TerrainLayerColor%d", k);
    ids.layerColor[k] = ShaderPropertyName::IdFromString(name);
    std::snprintf(name, sizeof name, "_TerrainLayerW%d", k);
    ids.layerW[k] = ShaderPropertyName::IdFromString(name);
    std::snprintf(name, sizeof name, "_TerrainLayerScalar%d", k);
    ids.layerScalar[k] = ShaderPropertyName::IdFromString(name);
  }
  ids.surfaceGrey = ShaderPropertyName::IdFromString("_TerrainSurfaceGrey");
  ids.surfaceColor = ShaderPropertyName::IdFromString("_TerrainSurfaceColor");
  ids.tintColor = ShaderPropertyName::IdFromString("_TerrainTintColor");
  ids.tintScalar = ShaderPropertyName::IdFromString("_TerrainTintScalar");
  return ids;
}

// Id 0, an id without an object and an object of another type all give null, so callers need one
// test for "no such material".
Material* ResolveMaterialId(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

Texture2D* ResolveTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Texture2D::typeInfo) ? static_cast<Texture2D*>(object) : nullptr;
}

// By id: at shutdown the object table may already have destroyed it.
void DestroyMaterialById(GlobalObjectId& id) {
  if (id == 0) return;
  // The id is cleared below even when no object is found, so a second call does nothing and the
  // next refresh makes a new material.
  if (Object* object = FindRegisteredObjectById(id)) DestroyObjectNow(object);
  id = 0;
}

// A null texture is set like any other, which is how the slots of absent layers are emptied.
void SetTextureIfPresent(Material& target, int32_t id, const Texture* texture) {
  if (target.HasProperty(id)) target.SetTexture(id, texture);
}

}  // namespace

TerrainMaterialPropertyIds GetTerrainMaterialPropertyIds() { return MakePropertyIds(); }

SplatMaterialSet::SplatMaterialSet(GlobalObjectId assetId, GlobalObjectId materialId, const TerrainShaderNames* names,
                                   const Rgba8Color& tint, float scalar)
    : ids(MakePropertyIds()), asset(assetId), material(materialId), shaderNames(names), tintColor(tint),
      tintScalar(scalar) {
  // With a custom material the first refresh sees a new shader and resolves them itself.
  if (ResolveMaterial() == nullptr) ResolveShaders();
  // Makes the materials from the resolved shaders, so it has to be the last step here.
  Refresh();
}

// Destroys the materials made here. The custom material and the asset are merely referred to by id
// and live on.
SplatMaterialSet::~SplatMaterialSet() { Reset(); }

TerrainAsset* SplatMaterialSet::ResolveAsset() const {
  if (asset == 0) return nullptr;
  // The lookup takes the id's address; working on a copy leaves the stored id untouched.
  GlobalObjectId reference = asset;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &TerrainAsset::typeInfo) ? static_cast<TerrainAsset*>(object) : nullptr;
}

Material* SplatMaterialSet::ResolveMaterial() const { return ResolveMaterialId(material); }

// The pass materials are kept and given the new asset's values. With id 0 the refresh leaves one
// pass with empty textures and destroys the base-map material.
void SplatMaterialSet::SetAsset(GlobalObjectId newAsset) {
  if (newAsset == asset) return;
  asset = newAsset;
  Refresh();
}

void SplatMaterialSet::SetMaterial(GlobalObjectId newMaterial, const TerrainShaderNames* names) {
  // The names are compared by pointer: another struct with equal text counts as a change.
  if (newMaterial == material && names == shaderNames) return;
  material = newMaterial;
  shaderNames = names;
  // A material is made for one shader, so the old ones have to go before new shaders are resolved;
  // the refresh then fills the emptied slots.
  DestroyMaterials();
  ResolveShaders();
  Refresh();
}

void SplatMaterialSet::SetTintValues(const Rgba8Color& color, float scalar) {
  if (color.r == tintColor.r && color.g == tintColor.g && color.b == tintColor.b && color.a == tintColor.a &&
      scalar == tintScalar) {
    return;
  }
  // Under a custom material the values are stored but not written to any material; they take
  // effect once the custom material is removed.
  tintColor = color;
  tintScalar = scalar;
  Refresh();
}

// The custom material's shader, or else the built-in first pass, leads. The other two are sought
// among its dependencies, then by built-in name, then replaced by the fallback. A custom shader
// that declares only a base-map dependency thus gets its add pass from shaderNames.
void SplatMaterialSet::ResolveShaders() {
  // Cleared first, since the tests below take a non-null pointer as found and would otherwise keep
  // a shader of the previous material.
  firstPassShader = addPassShader = baseMapShader = nullptr;
  if (Material* custom = ResolveMaterial()) {
    firstPassShader = custom->GetShaderOrDefault();
  } else if (shaderNames != nullptr) {
    firstPassShader = FindBuiltinShaderByName(shaderNames->firstPass);
  }
  if (firstPassShader != nullptr) {
    addPassShader = FindShaderDependency(firstPassShader, kTerrainAddPassDependency);
    baseMapShader = FindShaderDependency(firstPassShader, kTerrainBaseMapDependency);
  }
  if (addPassShader == nullptr && shaderNames != nullptr) addPassShader = FindBuiltinShaderByName(shaderNames->addPass);
  if (baseMapShader == nullptr && shaderNames != nullptr) baseMapShader = FindBuiltinShaderByName(shaderNames->baseMap);
  if (baseMapShader != nullptr && firstPassShader != nullptr && addPassShader != nullptr) return;
  Shader* fallback = FindBuiltinShaderByName(kTerrainFallbackShaderName);
  // Only the missing shaders are replaced. If the fallback is not found either they stay null,
  // which UpdateBaseMapMaterial tests for.
  if (baseMapShader == nullptr) baseMapShader = fallback;
  if (firstPassShader == nullptr) firstPassShader = fallback;
  if (addPassShader == nullptr) addPassShader = fallback;
  const char* first = material != 0 ? "the custom material's" : (shaderNames != nullptr ? shaderNames->firstPass : "");
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(asset),
                  "A terrain shader is missing (first pass %s): the terrain is drawn with %s", first,
                  kTerrainFallbackShaderName);
}

void SplatMaterialSet::DestroyMaterials() {
  for (GlobalObjectId& id : passMaterials) DestroyMaterialById(id);
  DestroyMaterialById(baseMapMaterial);
}

void SplatMaterialSet::Reset() {
  asset = 0;
  material = 0;
  firstPassShader = addPassShader = baseMapShader = nullptr;
  DestroyMaterials();
  // Differs from the 0 that Refresh uses for "no custom material", so the next refresh counts as a
  // change.
  lastMaterialHash = -1;
  lastShader = 0;
}

void SplatMaterialSet::Refresh() {
  Material* custom = ResolveMaterial();
  const int32_t hash = custom != nullptr ? static_cast<int32_t>(custom->ComputeStateHash()) : 0;
  const GlobalObjectId shader = custom != nullptr ? custom->shaderId : 0;
  bool changed = hash != lastMaterialHash;
  // An edit within the same shader merely changes the hash and is copied into the existing
  // materials; another shader needs new materials.
  if (shader != lastShader) {
    DestroyMaterials();
    ResolveShaders();
    changed = true;
  }
  // Null means "copy nothing": the custom material's properties are copied only after a change,
  // while the terrain's own values are written on every refresh.
  Material* source = changed ? custom : nullptr;
  UpdatePassMaterials(source, custom == nullptr);
  // Has to follow the pass materials, whose properties decide which surface slot is filled.
  UpdateBaseMapMaterial(source, custom == nullptr);
  if (TerrainAsset* terrainAsset = ResolveAsset()) {
      // Layer 0's property stands for all four, and one pass material that has it is enough.
      terrainAsset->splatDatabase.SetBaseMapFromLayerW(AnyPassMaterialHasProperty(ids.layerW[0]));
    terrainAsset->splatDatabase.SetBaseMapAlphaFromLayerScalar(AnyPassMaterialHasProperty(ids.layerScalar[0]));
  }
  lastMaterialHash = hash;
  lastShader = shader;
}

void SplatMaterialSet::ApplyTint(Material& target) {
  if (target.HasProperty(ids.tintColor)) {
    // Bytes become fractions of one: 255 gives 1.0 and 51 gives 0.2.
    target.SetVector(ids.tintColor, {tintColor.r / 255.0f, tintColor.g / 255.0f, tintColor.b / 255.0f,
                                     tintColor.a / 255.0f});
  }
  if (target.HasProperty(ids.tintScalar)) target.SetFloat(ids.tintScalar, tintScalar);
}

void SplatMaterialSet::UpdatePassMaterials(Material* source, bool applyTint) {
  TerrainAsset* terrainAsset = ResolveAsset();
  int32_t passCount = terrainAsset != nullptr ? terrainAsset->splatDatabase.GetAlphaMapCount() : 1;
  // Without an asset or any alpha map one pass remains, so there is still a first-pass material to
  // draw with.
  if (passCount < 1) passCount = 1;
  for (int32_t i = 0; i < kTerrainSplatPassLimit; ++i) {
    if (i >= passCount) {
      // Drops passes left over from a time with more alpha maps. If the count falls from 3 to 1,
      // passes 1 and 2 go.
      DestroyMaterialById(passMaterials[i]);
      continue;
    }
    Material* pass = ResolveMaterialId(passMaterials[i]);
    if (pass == nullptr) {
      pass = Material::CreateForShader(i == 0 ? firstPassShader : addPassShader, kTerrainMaterialObjectBits);
      if (pass == nullptr) {
        ENGINE_ERROR("The terrain's pass material %d cannot be made", i);
        // The 0 leaves a gap at which GetPassMaterials stops, so later passes are not handed out
        // either.
        passMaterials[i] = 0;
        continue;
      }
      // Offsets each pass by its index: with an add-pass shader at queue 2000, passes 1 and 2 get
      // 2001 and 2002.
      pass->customRenderQueue = pass->GetRenderQueue() + i;
      passMaterials[i] = pass->GetObjectId();
    }
    if (source != nullptr) {
      // Saved around the copy, so that the custom material's queue cannot replace the pass's own.
      const int32_t queue = pass->customRenderQueue;
      pass->CopyPropertiesFrom(*source);
      pass->customRenderQueue = queue;
    }
    // Comes after the copy so that the terrain's textures and layer values win over those of the
    // custom material.
    SetPassProperties(i, *pass, terrainAsset);
    if (applyTint) ApplyTint(*pass);
  }
}

void SplatMaterialSet::SetPassProperties(int32_t pass, Material& target, TerrainAsset* terrainAsset) {
  if (terrainAsset == nullptr) {
    SetTextureIfPresent(target, ids.baseMap, nullptr);
    SetTextureIfPresent(target, ids.control, nullptr);
    for (int32_t k = 0; k < 4; ++k) {
      SetTextureIfPresent(target, ids.splat[k], nullptr);
      SetTextureIfPresent(target, ids.normal[k], nullptr);
    }
    return;
  }
  SplatDatabase& splats = terrainAsset->splatDatabase;
  if (target.HasProperty(ids.baseMap)) target.SetTexture(ids.baseMap, splats.GetBaseMap());
  const Float3 size = terrainAsset->heightmap.GetSize();
  // Pass 0 exists even with no alpha map, hence the range test.
  SetTextureIfPresent(target, ids.control, pass < splats.GetAlphaMapCount() ? splats.GetAlphaMapTexture(pass) : nullptr);
  bool anyNormalMap = false;
  for (int32_t k = 0; k < 4; ++k) {
    // Each pass covers four consecutive layers: pass 1 with k = 2 is layer 6.
    const int32_t index = 4 * pass + k;
    if (index < splats.GetLayerCount()) {
      const SplatLayer& layer = splats.splatLayers[static_cast<size_t>(index)];
      Texture2D* texture = ResolveTexture(layer.texture);
      if (target.HasProperty(ids.splat[k])) {
        // A zero tile size would divide by zero: such a layer repeats once over the terrain.
        const float scaleX = layer.tileSize.x != 0.0f ? size.x / layer.tileSize.x : 1.0f;
        const float scaleZ = layer.tileSize.y != 0.0f ? size.z / layer.tileSize.y : 1.0f;
        // The offset is turned from terrain units into tiles. For size 1000, tile 20 and offset 5
        // the scale is 50 and the result 5 / 1000 * 50 = 0.25, a quarter of a tile.
        const float offsetX = size.x != 0.0f ? layer.tileOffset.x / size.x * scaleX : 0.0f;
        const float offsetZ = size.z != 0.0f ? layer.tileOffset.y / size.z * scaleZ : 0.0f;
        target.SetTexture(ids.splat[k], texture);
        target.SetTextureScaleOffset(ids.splat[k], scaleX, scaleZ, offsetX, offsetZ);
      }
      Texture2D* normalMap = ResolveTexture(layer.normalMap);
      SetTextureIfPresent(target, ids.normal[k], normalMap);
      // The keyword applies to the whole material, so one normal map among the four layers
      // switches it on for all of them.
      if (normalMap != nullptr) anyNormalMap = true;
      if (target.HasProperty(ids.layerColor[k])) {
        target.SetVector(ids.layerColor[k], {layer.color.x, layer.color.y, layer.color.z, 0.0f});
      }
      if (target.HasProperty(ids.layerW[k])) target.SetFloat(ids.layerW[k], layer.color.w);
      if (target.HasProperty(ids.layerScalar[k])) {
        const bool alpha = texture != nullptr && TextureFormatHasAlpha(static_cast<TextureFormat>(texture->GetFormat()));
        // A texture format with alpha overrides the layer's own scalar with 1; a missing texture
        // counts as having no alpha.
        target.SetFloat(ids.layerScalar[k], alpha ? 1.0f : layer.scalar);
      }
    } else {
      // The material outlives layer changes, so a slot whose layer was removed would otherwise
      // keep showing the old textures and colour.
      SetTextureIfPresent(target, ids.splat[k], nullptr);
      SetTextureIfPresent(target, ids.normal[k], nullptr);
      if (target.HasProperty(ids.layerColor[k])) target.SetVector(ids.layerColor[k], {0.0f, 0.0f, 0.0f, 0.0f});
      if (target.HasProperty(ids.layerW[k])) target.SetFloat(ids.layerW[k], 0.0f);
    }
  }
  // Both calls leave the keyword set alone when it already is as asked.
  if (anyNormalMap) {
    target.EnableKeyword(kTerrainNormalMapKeyword);
  } else {
    target.DisableKeyword(kTerrainNormalMapKeyword);
  }
}

void SplatMaterialSet::UpdateBaseMapMaterial(Material* source, bool applyTint) {
  TerrainAsset* terrainAsset = ResolveAsset();
  if (terrainAsset == nullptr || baseMapShader == nullptr) {
    DestroyMaterialById(baseMapMaterial);
    return;
  }
  Material* base = ResolveMaterialId(baseMapMaterial);
  if (base == nullptr) {
    base = Material::CreateForShader(baseMapShader, kTerrainMaterialObjectBits);
    if (base == nullptr) {
      ENGINE_ERROR("The terrain's base-map material cannot be made");
      baseMapMaterial = 0;
      return;
    }
    baseMapMaterial = base->GetObjectId();
  }
  // The same test that Refresh passes to SetBaseMapFromLayerW, so the slot chosen for the surface
  // map follows the mode set in the database.
  const int32_t surfaceId = AnyPassMaterialHasProperty(ids.layerW[0]) ? ids.surfaceGrey : ids.surfaceColor;
  // Copied before the textures are set, or the custom material's values would replace the
  // terrain's maps.
  if (source != nullptr) base->CopyPropertiesFrom(*source);
  SplatDatabase& splats = terrainAsset->splatDatabase;
  base->SetTexture(ids.baseMap, splats.GetBaseMap());
  base->SetTexture(surfaceId, splats.GetSurfaceMap());
  if (applyTint) ApplyTint(*base);
}

// Null when there is no asset or no base-map shader, since the refresh then keeps no such
// material.
Material* SplatMaterialSet::GetBaseMapMaterial() { return ResolveMaterialId(baseMapMaterial); }

// Stops at the first missing pass or when out is full, so the result is an unbroken run from pass
// 0. The pointers are borrowed and may die in the next refresh.
int32_t SplatMaterialSet::GetPassMaterials(Material** out, int32_t capacity) {
  int32_t count = 0;
  for (GlobalObjectId id : passMaterials) {
    Material* pass = ResolveMaterialId(id);
    if (pass == nullptr || count >= capacity) break;
    out[count++] = pass;
  }
  return count;
}

// Appends to out without clearing it, and stops at a gap as GetPassMaterials does.
void SplatMaterialSet::CollectPassMaterials(DynamicArray<Material*>& out) const {
  for (GlobalObjectId id : passMaterials) {
    Material* pass = ResolveMaterialId(id);
    if (pass == nullptr) break;
    out.PushBack(pass);
  }
}

// Asks every pass, since the first and the added ones can have different shaders. Unlike the two
// methods above it skips a gap instead of stopping there.
bool SplatMaterialSet::AnyPassMaterialHasProperty(int32_t id) const {
  for (GlobalObjectId passId : passMaterials) {
    if (Material* pass = ResolveMaterialId(passId); pass != nullptr && pass->HasProperty(id)) return true;
  }
  return false;
}

TerrainMaterialSet* CreateSplatMaterialSet(GlobalObjectId asset, GlobalObjectId material,
                                           const TerrainShaderNames* names, const Rgba8Color& tint, float tintScalar) {
  // The allocator is told not to report a failure because the error below says what it means for
  // the terrain.
  void* block = AllocateTagged(sizeof(SplatMaterialSet), alignof(SplatMaterialSet), kMemoryTagTerrainRendering,
                               kAllocateNoFailureReport, __FILE__, __LINE__);
  if (block == nullptr) {
    ENGINE_ERROR("The terrain's material set cannot be made: the terrain is not drawn");
    return nullptr;
  }
  // The constructor already refreshes, so the set returns with its materials made. It lies in a
  // tagged block, which has to go back to the memory manager after the destructor has run.
  return new (block) SplatMaterialSet(asset, material, names, tint, tintScalar);
}
