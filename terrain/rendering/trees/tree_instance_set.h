// The instance side of a tree renderer: per prototype what its trees are drawn with, per instance
// its drawables (a mesh-tree renderable, or a detail-level group's renderables and billboard), the
// wind records of group trees with a vegetation source, and the detail-level manager that selects
// the group trees' levels for the renderer's camera. Drawables live in one arena and go together.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "foundation/memory/chained_block_arena.h"
#include "objects/core/object_ids.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "terrain/components/vegetation_component.h"

class ImpostorAsset;
class Mesh;
class Object;
class Renderable;
class ShaderValueSheet;
class TreeDatabase;
struct PlacedTree;
struct TreeTemplateRenderData;

constexpr float kDefaultTreeLodBiasScale = 1.0f;
constexpr size_t kTreeRenderableArenaBlockSize = 8192;
constexpr uint8_t kTreeEntryHidden = 1u << 2;
constexpr uint8_t kTreeWindRefreshed = 1u << 0;
constexpr uint8_t kTreeWindSimulated = 1u << 1;

// A drawable as the camera's cull takes it: drawable, layer, -1, the detail-level manager's id and
// the tree's entry in it, the levels it is drawn in, and the hidden bit.
using TreeRenderEntry = SceneRendererEntry;

struct TreeLodRendererEntry {
  GlobalObjectId rendererId;
  Matrix44 localMatrix;
  uint32_t levelMask;
};

struct alignas(16) TreeTemplateRecord {
  Mesh* mesh = nullptr;
  std::vector<TreeLodRendererEntry> lodRenderers;
  GlobalObjectId vegetationSourceId = 0;
  Object* vegetationSource = nullptr;
  uint8_t prepared = 0;
  GlobalObjectId impostorAssetId = 0;
  ImpostorAsset* impostorAsset = nullptr;
};

struct TreeWindRecord {
  uint8_t windFlags;
  uint8_t spare;
  int16_t prototypeIndex;
  AABB bounds;
  Object* source;
  uint32_t poolHandle;
  VegetationWindValues windCache;
  ShaderValueSheet* meshSheet;
  ShaderValueSheet* billboardSheet;
};

struct TreeWindSheet {
  ShaderValueSheet* sheet;
  bool active;
  float phase;
};

class TreeInstanceSet {
 public:
  // Builds the records and drawables of the database's instances (none for a null database).
  TreeInstanceSet(TreeDatabase* trees, const Float3& position, const Float3& size);
  ~TreeInstanceSet();
  TreeInstanceSet(const TreeInstanceSet&) = delete;
  TreeInstanceSet& operator=(const TreeInstanceSet&) = delete;

  void BuildInstances();
  void ReleaseInstances();
  // The database's last instance gets its drawables; true when it is a mesh tree (the caller places
  // it in its hierarchy).
  bool OnInstanceAdded();
  // After a change, drawables are placed exactly as creation places them and take the new bounds.
  void OnInstanceChanged(uint32_t instance);
  void SetInstanceDataRange(int32_t base, int32_t count);
  // The global manager's selection settings with the bias scaled; a new layer reaches every entry.
  void SetLodParameters(int32_t newLayer);
  // The candidates' mesh-tree entries and every group entry, with their bounds; then every wind
  // record may refresh once more.
  void AppendCullingInput(const DynamicArray<uint32_t>& meshCandidates, DynamicArray<TreeRenderEntry>& entries,
                          DynamicArray<AABB>& bounds);
  // Refreshes the wind of each visible group drawable whose done byte is clear and sets it.
  void RefreshVisibleWind(const int32_t* visible, size_t visibleCount, Renderable* const* renderables,
                          uint8_t* done);
  // The record's sheet of the layout, whether it is simulated and its phase; the pool is asked at
  // most once between two culling hand-overs.
  TreeWindSheet GetWindSheet(int32_t index, bool billboardLayout);
  // Re-resolves sources, impostor assets and meshes; drawables follow the ones that changed.
  void RefreshReferences();

  TreeDatabase* database;
  Float3 terrainPosition;
  Float3 terrainSize;
  int32_t layer = -1;
  ChainedBlockArena renderableArena;
  DynamicArray<int32_t> instanceEntry;
  DynamicArray<TreeRenderEntry> meshTreeEntries;
  DynamicArray<AABB> meshTreeBounds;
  int32_t instanceDataBase = -1;
  int32_t instanceDataCount = 0;
  DetailLevelManager lodSet;
  float lodBiasScale = kDefaultTreeLodBiasScale;
  std::vector<TreeTemplateRecord> prototypeRecords;
  DynamicArray<TreeWindRecord> windRecords;
  DynamicArray<TreeRenderEntry> lodEntries;
  DynamicArray<AABB> lodBounds;
  // Since the last culling hand-over: the group drawables found visible and the wind records
  // refreshed for them (each record at most once).
  int32_t visibleGroupDrawables = 0;
  int32_t windRefreshes = 0;
  // Of those refreshes, the ones the pool answered with simulated wind.
  int32_t windSimulations = 0;

 private:
  void RefreshPrototypeRecords();
  void CreateMeshTreeInstance(uint32_t i);
  void CreateLodTreeInstance(uint32_t i);
  void PrepareWindRecordSheets(TreeWindRecord& record);
  Float3 WorldPosition(const PlacedTree& tree) const;
  AABB ScaledBounds(const TreeTemplateRenderData& data, const PlacedTree& tree) const;
  // A mesh tree's matrix: its foot at its world position, scaled by its prototype's scale times its
  // own, so that every pass and every program draws it at its size; and the local bounds under it.
  Matrix44 MeshTreeMatrix(const TreeTemplateRenderData& data, const PlacedTree& tree) const;
  static AABB MeshTreeLocalBounds(const TreeTemplateRenderData& data);
  void DestroyRenderables(DynamicArray<TreeRenderEntry>& entries);
};

// A group tree's world size: the group's size times the larger of its vertical and horizontal scale.
float TreeLodWorldSize(float groupSize, const TreeTemplateRenderData& data, const PlacedTree& tree);
