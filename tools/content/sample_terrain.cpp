#include "tools/content/sample_terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/system/physics_constants.h"
#include "physics/terrain/terrain_collision.h"
#include "terrain/components/terrain_component.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_image_data.h"
#include "objects/queries/entity_queries.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/terrain_material_set.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_trees.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"
#include "tools/content/stored_texture.h"

namespace {

using content_tools::Store;
using content_tools::StoreWithLocalReferences;

inline constexpr char kTerrainDataReferenceType[] = "Ref<TerrainAsset>";

// A terrain component in its stored form: the enableable base with its owner, then the component's
// own settings as the component writes them.
struct TerrainComponentRecord {
  EnableableComponentRecord base;
  TerrainComponent* settings = nullptr;
  template <class Archive>
  void Transfer(Archive& archive) {
    base.Transfer(archive);
    settings->TransferSettings(archive);
  }
};

// A TerrainCollision in its stored form: the collider's part, then the terrain data and the trees
// switch.
struct TerrainColliderRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  StoredReferenceRecord<kSceneSurfaceMaterialReferenceType> material;
  uint8_t isTrigger = 0, enabled = 1;
  StoredReferenceRecord<kTerrainDataReferenceType> terrainData;
  uint8_t enableTreeColliders = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferColliderPart(*this, archive);
    archive.Align();
    archive.Transfer(terrainData, "terrainData");
    archive.Transfer(enableTreeColliders, "enableTreeColliders", 1);
  }
};

// A SphereCollision in its stored form: the collider's part, then its radius and centre.
struct SphereColliderRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  StoredReferenceRecord<kSceneSurfaceMaterialReferenceType> material;
  uint8_t isTrigger = 0, enabled = 1;
  float radius = 0.5f;
  Vector3Record center;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferColliderPart(*this, archive);
    archive.Transfer(radius, "radius");
    archive.Transfer(center, "center");
  }
};

// Hills that differ along x and z, and the flat plateau.
float SampleHeight(int32_t x, int32_t z) {
  const bool plateau = x >= kSampleTerrainPlateauFirst && x < kSampleTerrainPlateauFirst + kSampleTerrainPlateauSamples &&
                       z >= kSampleTerrainPlateauFirst && z < kSampleTerrainPlateauFirst + kSampleTerrainPlateauSamples;
  if (plateau) return kSampleTerrainPlateauHeight;
  const float u = static_cast<float>(x) / (kSampleTerrainResolution - 1);
  const float v = static_cast<float>(z) / (kSampleTerrainResolution - 1);
  const float h = 0.35f + 0.25f * std::sin(6.0f * u + 0.4f) * std::cos(4.0f * v - 0.3f) + 0.15f * u * u - 0.1f * v;
  return h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
}

// The height at normalised (u, v), bilinear between the samples.
float HeightAt(float u, float v) {
  const float fx = u * (kSampleTerrainResolution - 1), fz = v * (kSampleTerrainResolution - 1);
  const int32_t x = std::min(static_cast<int32_t>(fx), kSampleTerrainResolution - 2);
  const int32_t z = std::min(static_cast<int32_t>(fz), kSampleTerrainResolution - 2);
  const float tx = fx - static_cast<float>(x), tz = fz - static_cast<float>(z);
  const float near = SampleHeight(x, z) + (SampleHeight(x + 1, z) - SampleHeight(x, z)) * tx;
  const float far = SampleHeight(x, z + 1) + (SampleHeight(x + 1, z + 1) - SampleHeight(x, z + 1)) * tx;
  return near + (far - near) * tz;
}

// count trees of the two prototypes by turns, scattered by a fixed sequence so that every run of
// the tool plants the same forest, inside a margin of the terrain's edge, white, turned at random.
bool PlantSampleTrees(TreeDatabase& trees, int32_t count, float height) {
  uint32_t state = 0x2545f491u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  for (int32_t i = 0; i < count; ++i) {
    PlacedTree tree;
    const float u = 0.03f + 0.94f * next(), v = 0.03f + 0.94f * next();
    tree.position = {u, HeightAt(u, v), v};
    tree.verticalScale = height * (0.8f + 0.4f * next());
    tree.horizontalScale = 0.4f * height;
    tree.rotation = 6.2831853f * next();
    tree.color = {255, 255, 255, 255};
    tree.shadeColor = {255, 255, 255, 255};
    tree.prototype = i % kSampleTreePrototypes;
    if (trees.instances.PushBack(tree) == nullptr) return false;
  }
  return true;
}

// The pair of mesh trees of kSampleTreePair, of the box prototype, on the ground, white, unturned.
bool PlantSampleTreePair(TreeDatabase& trees, bool flatGround) {
  for (const SampleTreeSpot& spot : kSampleTreePair) {
    PlacedTree tree;
    tree.position = {spot.u, flatGround ? 0.0f : HeightAt(spot.u, spot.v), spot.v};
    tree.verticalScale = tree.horizontalScale = spot.scale;
    tree.rotation = 0.0f;
    tree.color = {255, 255, 255, 255};
    tree.shadeColor = {255, 255, 255, 255};
    tree.prototype = 0;
    if (trees.instances.PushBack(tree) == nullptr) return false;
  }
  return true;
}

constexpr int32_t kLayerTextureSize = kSampleFourLayerTextureSize;
constexpr int32_t kAlphaMapSize = 64;

// A layer texture of our own: two shades of a colour in a checker of cells of cell texels (row 0
// at v 0), so that its tiling shows; its alpha is the sharpness of the layer's highlight.
bool StoreLayerTexture(const char* name, int64_t localId, const uint8_t (&light)[3], const uint8_t (&dark)[3],
                       ObjectFileWriter& writer, uint8_t alpha = 255, int32_t cell = 4) {
  constexpr int32_t n = kLayerTextureSize;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatRGBA32, n * n * 4, 1, 1,
                                                     true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* colour = ((x / cell + y / cell) & 1) != 0 ? dark : light;
      uint8_t* texel = image->pixels.data + 4 * (y * n + x);
      texel[0] = colour[0];
      texel[1] = colour[1];
      texel[2] = colour[2];
      texel[3] = alpha;
    }
  }
  StoreTextureImage(name, localId, image, writer);
  return true;
}

// A normal map of one tangent-space normal, stored as the usual (n + 1) / 2 bytes.
bool StoreReliefTexture(const char* name, int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t n = kLayerTextureSize;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatRGBA32, n * n * 4, 1, 1,
                                                     true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  for (int32_t i = 0; i < n * n; ++i) {
    uint8_t* texel = image->pixels.data + 4 * i;
    for (int32_t c = 0; c < 3; ++c) texel[c] = static_cast<uint8_t>((kSampleReliefNormal[c] + 1.0f) * 127.5f + 0.5f);
    texel[3] = 255;
  }
  StoreTextureImage(name, localId, image, writer);
  return true;
}

// The alpha map of the two layers (alpha, red, green, blue in memory): the second layer (red
// channel's neighbour, green) takes over from the first as the ground rises.
bool StoreAlphaMap(int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t n = kAlphaMapSize;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatARGB32, n * n * 4, 1, 1,
                                                     true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      const int32_t sx = x * (kSampleTerrainResolution - 1) / (n - 1);
      const int32_t sz = y * (kSampleTerrainResolution - 1) / (n - 1);
      float high = (SampleHeight(sx, sz) - 0.3f) / 0.3f;
      high = high < 0.0f ? 0.0f : (high > 1.0f ? 1.0f : high);
      const auto second = static_cast<uint8_t>(high * 255.0f + 0.5f);
      uint8_t* texel = image->pixels.data + 4 * (y * n + x);
      texel[0] = 0;
      texel[1] = static_cast<uint8_t>(255 - second);
      texel[2] = second;
      texel[3] = 0;
    }
  }
  StoreTextureImage("Hills Alpha 0", localId, image, writer);
  return true;
}

// The four-layer terrain's alpha map: each texel the weights of its region.
bool StoreFourLayerAlphaMap(int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t n = kAlphaMapSize;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatARGB32, n * n * 4, 1, 1,
                                                     true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* weights = kSampleFourLayerRegions[y * kSampleFourLayerRows / n][x * kSampleFourLayerColumns / n];
      uint8_t* texel = image->pixels.data + 4 * (y * n + x);
      // Alpha, red, green, blue in memory: layer 3 is the alpha byte.
      texel[0] = weights[3];
      texel[1] = weights[0];
      texel[2] = weights[1];
      texel[3] = weights[2];
    }
  }
  StoreTextureImage("Hills Four Layers Alpha", localId, image, writer);
  return true;
}

// The four layers of kSampleFourLayers, their textures, normal map and alpha map from firstId on.
bool AddFourLayers(SplatDatabase& splats, int64_t firstId, ObjectFileWriter& writer) {
  const int64_t alphaId = firstId + 4, reliefId = firstId + 5;
  static const char* const kNames[4] = {"Hills Layer 0", "Hills Layer 1", "Hills Layer 2", "Hills Layer 3"};
  for (int32_t k = 0; k < 4; ++k) {
    const SampleFourLayer& four = kSampleFourLayers[k];
    SplatLayer layer;
    layer.texture = static_cast<GlobalObjectId>(firstId + k);
    layer.normalMap = four.relief ? static_cast<GlobalObjectId>(reliefId) : 0;
    layer.color = {four.color[0], four.color[1], four.color[2], four.color[3]};
    layer.tileSize = {four.tileSize[0], four.tileSize[1]};
    layer.tileOffset = {four.tileOffset[0], four.tileOffset[1]};
    const uint8_t rgb[3] = {four.texel[0], four.texel[1], four.texel[2]};
    if (splats.splatLayers.PushBack(layer) == nullptr ||
        !StoreLayerTexture(kNames[k], firstId + k, rgb, four.checker, writer, four.texel[3], kSampleFourLayerCell)) {
      return false;
    }
  }
  if (splats.alphaTextures.PushBack(static_cast<GlobalObjectId>(alphaId)) == nullptr) return false;
  return StoreFourLayerAlphaMap(alphaId, writer) && StoreReliefTexture("Hills Four Layers Relief", reliefId, writer);
}

}  // namespace

int64_t AddSampleTerrain(ObjectFileWriter& writer, int64_t firstId, const SampleTerrainPlacement& placement,
                         bool bigEndian) {
  const int64_t assetId = firstId, entityId = firstId + 1;
  const int64_t componentId = firstId + kSampleTerrainComponentOffset, colliderId = firstId + 4;
  TerrainAsset asset(kMemoryTagDefault, 0);
  asset.SetName("Hills");
  Heightmap& map = asset.heightmap;
  map.SetResolution(kSampleTerrainResolution);
  map.SetSize({placement.size[0], placement.size[1], placement.size[2]});
  std::vector<float> heights(static_cast<size_t>(kSampleTerrainResolution) * kSampleTerrainResolution);
  for (int32_t z = 0; z < kSampleTerrainResolution; ++z) {
    for (int32_t x = 0; x < kSampleTerrainResolution; ++x) {
      heights[static_cast<size_t>(z) * kSampleTerrainResolution + x] = placement.flatGround ? 0.0f : SampleHeight(x, z);
    }
  }
  if (map.GetResolutionX() != kSampleTerrainResolution ||
      !map.WriteHeightRect(0, 0, kSampleTerrainResolution, kSampleTerrainResolution, heights.data(), false)) {
    return 0;
  }
  // The four layers take the ids of the two below and of the trees' (which they go without).
  SplatDatabase& splats = asset.splatDatabase;
  splats.alphaMapSize = kAlphaMapSize;
  splats.baseMapSize = 128;
  const bool twoLayers = !placement.fourLayers;
  if (placement.fourLayers && !AddFourLayers(splats, firstId + 9, writer)) return 0;
  // Two splat layers, grass below and rock above, after the terrain's other objects.
  const int64_t grassId = firstId + 9, rockId = firstId + 10, alphaId = firstId + 11;
  SplatLayer layers[2];
  layers[0].texture = static_cast<GlobalObjectId>(grassId);
  layers[1].texture = static_cast<GlobalObjectId>(rockId);
  for (SplatLayer& layer : layers) layer.tileSize = {placement.size[0] / 8.0f, placement.size[2] / 8.0f};
  if (twoLayers) {
    splats.splatLayers.PushBack(layers[0]);
    splats.splatLayers.PushBack(layers[1]);
    splats.alphaTextures.PushBack(static_cast<GlobalObjectId>(alphaId));
    if (!StoreLayerTexture("Hills Grass", grassId, {90, 150, 60}, {60, 115, 40}, writer) ||
        !StoreLayerTexture("Hills Rock", rockId, {150, 135, 120}, {110, 100, 90}, writer,
                           placement.layerSurfaces ? 0 : 255) ||
        !StoreAlphaMap(alphaId, writer)) {
      return 0;
    }
  }
  // The trees' prototypes take the ids after the terrain's own.
  const int64_t treeIds = firstId + 12;
  const bool trees = twoLayers && (placement.treeCount > 0 || placement.treePair);
  if (trees) {
    // The leaves' texture of their own, a darker green than the grass.
    const int64_t leavesId = treeIds + kSampleTreeIds;
    TreeTemplate prototypes[kSampleTreePrototypes];
    if (!StoreLayerTexture("Hills Leaves", leavesId, {50, 120, 40}, {35, 95, 30}, writer) ||
        !AddSampleTreePrototypes(writer, treeIds, leavesId, bigEndian, prototypes)) {
      return 0;
    }
    for (const TreeTemplate& prototype : prototypes) {
      if (asset.treeDatabase.prototypes.PushBack(prototype) == nullptr) return 0;
    }
    if (!(placement.treePair ? PlantSampleTreePair(asset.treeDatabase, placement.flatGround)
                             : PlantSampleTrees(asset.treeDatabase, placement.treeCount, placement.treeHeight))) {
      return 0;
    }
  }
  // One patch of grass cover: a quad kind on the ground's normals, painted into a square of cells
  // beside the middle (its texture takes the id after the trees').
  const int64_t grassBladeId = treeIds + (trees ? kSampleTreeIds + 1 : 0);
  // The grass layer's normal map after it.
  const int64_t reliefId = grassBladeId + (placement.grassPatch ? 1 : 0);
  if (twoLayers && placement.layerSurfaces) {
    SplatLayer& grass = asset.splatDatabase.splatLayers[0];
    grass.normalMap = static_cast<GlobalObjectId>(reliefId);
    SplatLayer& rock = asset.splatDatabase.splatLayers[1];
    rock.color = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!StoreReliefTexture("Hills Grass Relief", reliefId, writer)) return 0;
  }
  if (twoLayers && placement.grassPatch) {
    TerrainDetailStore& cover = asset.detailDatabase;
    constexpr int32_t kBlocks = 16, kCellsPerBlock = 8, kPatchFirst = 40, kPatchCells = 24, kCover = 3;
    DetailKind grass;
    grass.sourceTexture = static_cast<GlobalObjectId>(grassBladeId);
    grass.shape = kDetailShapeMeshGroundNormals;
    grass.widthLow = grass.widthHigh = 0.3f * placement.treeHeight;
    grass.heightLow = 0.4f * placement.treeHeight;
    grass.heightHigh = 0.6f * placement.treeHeight;
    std::vector<int32_t> cells(static_cast<size_t>(kPatchCells) * kPatchCells, kCover);
    if (!cover.SetResolution(kBlocks, kCellsPerBlock) || cover.kinds.PushBack(grass) == nullptr ||
        !StoreLayerTexture("Hills Grass Blade", grassBladeId, {120, 200, 60}, {95, 170, 45}, writer)) {
      return 0;
    }
    cover.SetCover(kPatchFirst, kPatchFirst, kPatchCells, kPatchCells, 0, cells.data(), cells.size());
  }
  writer.AddStored(StoreWithLocalReferences(asset, "TerrainAsset", kClassIdTerrainAsset, assetId, bigEndian));

  std::vector<int64_t> components = {componentId};
  if (placement.withCollider) components.push_back(colliderId);
  AddSceneEntity(writer, "Terrain", entityId, {placement.origin[0], placement.origin[1], placement.origin[2]}, {},
                 components, bigEndian);
  TerrainComponent settings(kMemoryTagDefault, 0);
  settings.asset = static_cast<GlobalObjectId>(assetId);
  settings.materialKind = placement.customMaterial != 0 ? 3 : 1;
  settings.customMaterial = static_cast<GlobalObjectId>(placement.customMaterial);
  if (placement.patchErrorTolerance >= 0.0f) settings.patchErrorTolerance = placement.patchErrorTolerance;
  if (placement.treeMeshDistance >= 0.0f) settings.treeMeshDistance = placement.treeMeshDistance;
  if (placement.treeFadeWidth >= 0.0f) settings.treeFadeWidth = placement.treeFadeWidth;
  if (placement.fullMaterialDistance >= 0.0f) settings.fullMaterialDistance = placement.fullMaterialDistance;
  TerrainComponentRecord component;
  component.base.owner = {0, entityId};
  component.base.enabled = placement.drawn ? 1 : 0;
  component.settings = &settings;
  writer.AddStored(StoreWithLocalReferences(component, "TerrainComponent", kClassIdTerrainComponent, componentId,
                                            bigEndian));
  if (placement.withCollider) {
    TerrainColliderRecord collider;
    collider.owner = {0, entityId};
    collider.terrainData = {0, assetId};
    writer.AddStored(Store(collider, "TerrainCollision", kClassIdTerrainCollision, colliderId, bigEndian));
  }
  int64_t next = colliderId + 1;
  if (placement.withBall) {
    // Above the plateau's middle.
    const float centre = static_cast<float>(kSampleTerrainPlateauFirst + kSampleTerrainPlateauSamples / 2) /
                         (kSampleTerrainResolution - 1);
    const int64_t ballId = next;
    AddSceneEntity(writer, "Terrain Ball", ballId,
                   {placement.origin[0] + centre * placement.size[0], placement.origin[1] + placement.size[1] + 4.0f,
                    placement.origin[2] + centre * placement.size[2]},
                   {}, {ballId + 2, ballId + 3}, bigEndian);
    RigidBodyRecord body;
    body.owner = {0, ballId};
    writer.AddStored(Store(body, "RigidBodyComponent", kClassIdRigidBodyComponent, ballId + 2, bigEndian));
    SphereColliderRecord sphere;
    sphere.owner = {0, ballId};
    writer.AddStored(Store(sphere, "SphereCollision", kClassIdSphereCollision, ballId + 3, bigEndian));
    next = ballId + 4;
  }
  next = reliefId + (twoLayers && placement.layerSurfaces ? 1 : 0);
  // Past the four layers' six objects (from firstId + 9).
  if (!twoLayers) next = std::max(next, firstId + 15);
  if (placement.windZoneRadius > 0.0f) {
    // Above the middle, at the trees' height: the group trees it reaches answer its pulse.
    const int64_t windId = next;
    AddSceneEntity(writer, "Hills Wind", windId,
                   {placement.origin[0] + 0.5f * placement.size[0],
                    placement.origin[1] + kSampleTerrainPlateauHeight * placement.size[1] + placement.treeHeight,
                    placement.origin[2] + 0.5f * placement.size[2]},
                   {}, {windId + 2}, bigEndian);
    ZoneComponentRecord zone;
    zone.owner = {0, windId};
    zone.mode = 1;
    zone.radius = placement.windZoneRadius;
    zone.strength = 2.0f;
    writer.AddStored(Store(zone, "ZoneComponent", kSampleZoneClassId, windId + 2, bigEndian));
    next = windId + 3;
  }
  return next;
}

namespace {

// The top view's camera entity (and its camera, the entity's id + 2) straight down on the top
// view's terrain, on the rendering path given.
void AddTopViewCamera(ObjectFileWriter& writer, int64_t cameraEntity, int32_t renderingPath) {
  const SampleTerrainPlacement& place = kTopViewSampleTerrain;
  // Straight down (a quarter turn about x): forward -y, screen up +z.
  const float half = std::sqrt(0.5f);
  AddSceneEntity(writer, "Top Camera", cameraEntity,
                 {place.origin[0] + 0.5f * place.size[0], place.origin[1] + kTopViewCameraHeight,
                  place.origin[2] + 0.5f * place.size[2]},
                 {half, 0.0f, 0.0f, half}, {cameraEntity + 2}, false);
  CameraRecord camera;
  camera.owner = {0, cameraEntity};
  camera.clearFlags = 2;
  camera.backgroundColor = {kTopViewClearColor[0], kTopViewClearColor[1], kTopViewClearColor[2], 1.0f};
  camera.nearClip = 1.0f;
  camera.farClip = 2.0f * kTopViewCameraHeight;
  camera.orthographic = 1;
  camera.orthographicSize = 0.5f * place.size[2];
  camera.depth = 1.0f;
  camera.renderingPath = renderingPath;
  writer.AddStored(Store(camera, "Camera", kClassIdCamera, cameraEntity + 2, false));
}

}  // namespace

int64_t AddSampleTerrainTopView(ObjectFileWriter& writer, int64_t firstId, float patchErrorTolerance) {
  const int64_t shaderId = firstId, materialId = firstId + 1, cameraEntity = firstId + 2;
  if (!StoreTerrainShader(kTerrainHeightGreyShaderName, shaderId, writer)) return 0;
  {
    const bool ownPropertyNames = !ShaderPropertyName::IsRegistryStarted();
    if (ownPropertyNames) ShaderPropertyName::InitializeRegistry();
    Material material(kMemoryTagDefault, 0);
    material.SetName("Hills Height Grey");
    material.shaderId = static_cast<GlobalObjectId>(shaderId);
    material.savedProperties.floats[ShaderPropertyName::IdFromString(kTerrainHeightRangeProperty)] =
        kTopViewSampleTerrain.size[1];
    writer.AddStored(StoreWithLocalReferences(material, "Material", kClassIdMaterial, materialId));
    if (ownPropertyNames) ShaderPropertyName::ReleaseRegistry();
  }
  AddTopViewCamera(writer, cameraEntity, -1);
  SampleTerrainPlacement placement = kTopViewSampleTerrain;
  placement.withCollider = false;
  placement.patchErrorTolerance = patchErrorTolerance;
  placement.customMaterial = materialId;
  return AddSampleTerrain(writer, cameraEntity + 3, placement, false);
}

int64_t AddSampleFourLayerTopView(ObjectFileWriter& writer, int64_t firstId, bool baseMapOnly) {
  // Forward, as the main camera: the splat and base-map shaders' lit passes are forward passes.
  AddTopViewCamera(writer, firstId, 1);
  SampleTerrainPlacement placement = kTopViewSampleTerrain;
  placement.withCollider = false;
  placement.flatGround = true;
  placement.fourLayers = true;
  if (baseMapOnly) placement.fullMaterialDistance = 0.0f;
  return AddSampleTerrain(writer, firstId + 3, placement, false);
}
