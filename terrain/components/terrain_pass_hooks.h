// The parts of a terrain's drawing that other terrain work provides: the splat material set, the
// tree and ground-cover renderers of a camera entry, and the tree-instance edits of the tree
// database. The terrain component reaches them only through these interfaces and the hooks that
// make them. Until a hook is installed the part is absent: no material set, no tree or detail
// renderer (their camera-entry slots stay null), no tree edits (PlantTree answers false).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "render/pipeline/culling/culling_records.h"

class Camera;
class Light;
struct DetailLevelManager;
class Material;
class Renderable;
class TerrainAsset;
class TreeDatabase;
struct PlacedTree;

// The three default shader names of a material kind: first pass, add pass, base map.
struct TerrainShaderNames {
  const char* firstPass;
  const char* addPass;
  const char* baseMap;
};

// Kind 0 the first table, kind 2 the third, every other kind (custom 3 included) the second.
const TerrainShaderNames* GetTerrainShaderNames(int32_t materialKind);

// The materials a terrain draws with: one per splat pass and one base-map material.
class TerrainMaterialSet {
 public:
  virtual ~TerrainMaterialSet() = default;
  virtual void SetAsset(GlobalObjectId asset) = 0;
  // material is the custom material (0 for none); names are the kind's defaults.
  virtual void SetMaterial(GlobalObjectId material, const TerrainShaderNames* names) = 0;
  virtual void SetTintValues(const Rgba8Color& color, float scalar) = 0;
  virtual void Refresh() = 0;
  virtual Material* GetBaseMapMaterial() = 0;
  // Up to capacity pass materials (one per group of splat layers) into out; their number.
  virtual int32_t GetPassMaterials(Material** out, int32_t capacity) {
    (void)out;
    (void)capacity;
    return 0;
  }
};

// What a camera's tree pass draws with.
struct TerrainTreeDrawSettings {
  Camera* camera;
  Light* const* lights;
  int32_t lightCount;
  float cullDistance;
  float meshDistance;
  float fadeWidth;
  int32_t countSetting;
  int32_t layer;
};

// The tree pass of one camera.
class TerrainTreePassRenderer {
 public:
  virtual ~TerrainTreePassRenderer() = default;
  virtual void SetLodBiasScale(float scale) = 0;
  // The tree database gained one instance, its last.
  virtual void OnInstanceAdded() = 0;
  // Instances were removed or moved in bulk: the hierarchy is built again.
  virtual void RebuildHierarchy() = 0;
  virtual void UpdateInstance(int32_t instance) = 0;
  // The lightmap pair (index, scale-offset slot) its trees take from the scene's lighting data.
  virtual void SetLightmapPair(int32_t index, int32_t slot) {
    (void)index;
    (void)slot;
  }
  virtual void Draw(const TerrainTreeDrawSettings& settings) { (void)settings; }
  // Appends its renderables to the camera's cull: tree nodes and extra ones.
  virtual void CollectRenderables(DynamicArray<Renderable*>& nodeList, DynamicArray<Renderable*>& extraList) {
    (void)nodeList;
    (void)extraList;
  }
  // Appends the cull entries (with their detail-level manager, group entry and levels) and world
  // boxes of the drawables this pass hands the camera's cull.
  virtual void AppendCullingInput(DynamicArray<SceneRendererEntry>& entries, DynamicArray<AABB>& bounds) {
    (void)entries;
    (void)bounds;
  }
  // After the cull: the wind of the visible drawables (indices into renderables) whose done byte is
  // clear.
  virtual void RefreshVisibleWind(const int32_t* visible, size_t count, Renderable* const* renderables,
                                  uint8_t* done) {
    (void)visible;
    (void)count;
    (void)renderables;
    (void)done;
  }
  // The detail-level manager its entries name, or null.
  virtual DetailLevelManager* GetDetailLevels() { return nullptr; }
};

// The ground-cover pass of one camera.
class TerrainDetailPassRenderer {
 public:
  virtual ~TerrainDetailPassRenderer() = default;
  virtual void SetLightmapIndexes(uint32_t packed) = 0;
  virtual void SetLightmapTransform(const Float4& scaleOffset, int32_t which) = 0;
  // Drops the cached meshes of the patches whose cover changed.
  virtual void DropChangedPatches() = 0;
  // Drops every cached mesh.
  virtual void ClearMeshCache() = 0;
  virtual void Draw(Camera& camera, float cullDistance, int32_t layer, float densityFraction, bool passFlag) {
    (void)camera;
    (void)cullDistance;
    (void)layer;
    (void)densityFraction;
    (void)passFlag;
  }
};

// Objects the hooks make are allocated under the terrain rendering tag (62) and deleted by the
// component with DeleteTagged under it. A null hook, or a hook answering null, means absent.
struct TerrainPassHooks {
  TerrainMaterialSet* (*createMaterialSet)(GlobalObjectId asset, GlobalObjectId material,
                                           const TerrainShaderNames* names, const Rgba8Color& tint, float tintScalar);
  TerrainTreePassRenderer* (*createTreeRenderer)(TreeDatabase& trees, const Float3& position);
  TerrainDetailPassRenderer* (*createDetailRenderer)(TerrainAsset& asset, const Float3& position);
  // False when the database refuses the instance.
  bool (*addTreeInstance)(TreeDatabase& trees, const PlacedTree& instance);
  // The number removed within radius of (x, z) (normalised), of one prototype or of all (-1).
  int32_t (*removeTreesInCircle)(TreeDatabase& trees, float x, float z, float radius, int32_t prototype);
  // Sets every instance's height from the ground.
  void (*snapTreesToGround)(TreeDatabase& trees);
};

// hooks is kept, not copied; null makes every part absent again.
void SetTerrainPassHooks(const TerrainPassHooks* hooks);
const TerrainPassHooks& GetTerrainPassHooks();
