// TerrainAsset (class 156): the stored asset of one terrain. It embeds its four data sets (surface
// texturing, trees, ground cover and the heightmap) and keeps the ascending ids of the entities that
// show it, so that a change to any data set reaches each of them (TerrainChangedMessage, with the
// change flags of heightmap.h as its value).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/asset_object.h"
#include "objects/core/load_activation_queue.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/splat_database.h"
#include "terrain/data/tree_database.h"
#include "terrain/detail/terrain_detail_store.h"

class TerrainAsset : public AssetObject, public TerrainDetailOwner {
 public:
  TerrainAsset(MemoryTag memoryTag, int32_t creationMode);
  ~TerrainAsset() override;
  // Null when the memory cannot be had.
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // After load: the data sets are told (the splat data makes missing alpha maps and its base map),
  // the users hear that everything changed, and the heightmap makes its physics height field and
  // refreshes its colliders.
  void CompleteSetup(int32_t mode) override;
  // The validation pass of loaded data.
  void CheckConsistency() override;
  // Generated data is made anew.
  void AfterDataRead() override;
  // The users hear that the asset goes; its generated data goes first.
  void CleanupBeforeDestroy() override;

  // Users by id (0 for null), ascending, each once.
  void AddUser(const Object* entity);
  void RemoveUser(const Object* entity);
  // The position of the entity's id and true, or the end and false.
  bool FindUser(const Object* entity, size_t& position) const;
  // Every user in ascending order (loaded when not in memory) gets TerrainChangedMessage with flags.
  void NotifyUsers(uint32_t flags);
  void NotifyUsersTreeInstanceChanged(int32_t instance);

  // The ground cover's view of the asset: notification, the heightmap's interpolated height and
  // normal, and the asset as report context.
  void NotifyChanged(uint32_t flags) override { NotifyUsers(flags); }
  float GetInterpolatedHeight(float u, float v) const override { return heightmap.HeightAt(u, v); }
  Float3 GetInterpolatedNormal(float u, float v) const override { return heightmap.NormalAt(u, v); }
  int32_t GetReportObjectId() const override { return GetObjectId(); }

  SplatDatabase splatDatabase;
  TreeDatabase treeDatabase;
  TerrainDetailStore detailDatabase;
  Heightmap heightmap;
  DynamicArray<GlobalObjectId> userEntities;

  static TypeInfo typeInfo;
};

// Registers class 156 under AssetObject; its class set-up puts DestroyAllTerrainAssets on the
// after-destroy-all-objects list and its tear-down takes it off.
void RegisterTerrainAssetClass();
// Destroys every live terrain asset.
void DestroyAllTerrainAssets();
