/*
 * Binds the data sets of one terrain to the entities that show it and carries them through load,
 * change and destruction. The data sets get a pointer back to the asset when it is built, and the
 * trees are reached by the detail store as well. A change ends in NotifyUsers, which walks a copy
 * of the sorted id list and sends the change flags to each entity that still resolves. The load
 * hooks bring generated data in line with what was read before the users are told. The end of the
 * code registers the class together with the callback that destroys the remaining assets.
 */
#include "terrain/data/terrain_asset.h"

#include <algorithm>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "physics/system/physics_messages.h"
#include "serialization/archives/archives.h"

TypeInfo TerrainAsset::typeInfo;

namespace {

constexpr FieldMetaFlags kDataSetMetaFlags = 1;

GlobalObjectId IdOf(const Object* object) { return object != nullptr ? object->GetObjectId() : 0; }

}  // namespace

// Members are built in declaration order, so treeDatabase exists before the detail store receives
// its address. Destruction runs the other way, so the tree data also outlives the store that
// points to it.
TerrainAsset::TerrainAsset(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode),
      splatDatabase(this),
      treeDatabase(this),
      detailDatabase(this, &treeDatabase),
      heightmap(this) {
  userEntities.tag = kMemoryTagTerrainData;
}

TerrainAsset::~TerrainAsset() {
  userEntities.FreeStorage();
  userEntities.size = 0;
}

Object* TerrainAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(TerrainAsset), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) TerrainAsset(memoryTag, creationMode) : nullptr;
}

void TerrainAsset::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  splatDatabase.AwakeFromLoad();
  // Cover layers of kinds that no longer exist never reach a mesh.
  detailDatabase.DropInvalidLayers();
  // Loaded trees of prototypes that do not exist never reach a renderer.
  treeDatabase.Validate();
  // Must follow Validate and precede the notification: a user that reacts to the message then
  // finds records that match the loaded prototypes.
  treeDatabase.RebuildPrototypeRenderData();
  NotifyUsers(kTerrainChangedEverything);
  // Handlers of the message above have already run when this makes the height field.
  heightmap.CreateHeightFieldAndRefreshColliders();
}

void TerrainAsset::CheckConsistency() {
  AssetObject::CheckConsistency();
  heightmap.AwakeFromLoad();
}

void TerrainAsset::AfterDataRead() {
  AssetObject::AfterDataRead();
  splatDatabase.baseMapStale = 1;
  splatDatabase.RebuildBaseMapValidated();
  detailDatabase.PrepareAfterLoad();
}

void TerrainAsset::CleanupBeforeDestroy() {
  // Sent while the base maps, tree materials and atlas still exist, so that users can let go of
  // them before the calls below destroy them.
  NotifyUsers(kTerrainChangedDestroying);
  splatDatabase.DestroyBaseMaps();
  treeDatabase.DestroyPrototypeMaterials();
  detailDatabase.DestroyAtlas();
  AssetObject::CleanupBeforeDestroy();
}

bool TerrainAsset::FindUser(const Object* entity, size_t& position) const {
  const GlobalObjectId id = IdOf(entity);
  const GlobalObjectId* found = std::lower_bound(userEntities.begin(), userEntities.end(), id);
  position = static_cast<size_t>(found - userEntities.begin());
  if (found != userEntities.end() && *found == id) return true;
  // A miss gives the size, not the place where the id would go. With ids 3 and 8, looking for 5
  // gives position 2, although lower_bound stopped at 1. AddUser therefore runs its own search.
  position = userEntities.size;
  return false;
}

void TerrainAsset::AddUser(const Object* entity) {
  const GlobalObjectId id = IdOf(entity);
  const GlobalObjectId* found = std::lower_bound(userEntities.begin(), userEntities.end(), id);
  if (found != userEntities.end() && *found == id) return;
  // Inserting at the lower bound keeps the list ascending: 5 goes between 3 and 8. A null entity
  // is stored as id 0, which NotifyUsers skips.
  if (userEntities.Insert(static_cast<size_t>(found - userEntities.begin()), id) == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory to add a user to the terrain asset '%s'", GetName());
  }
}

void TerrainAsset::RemoveUser(const Object* entity) {
  size_t position;
  if (!FindUser(entity, position)) return;
  // Closes the gap by moving the later ids down one place, which keeps the order the binary
  // searches rely on. For the last id there is nothing to move.
  std::copy(userEntities.begin() + position + 1, userEntities.end(), userEntities.begin() + position);
  --userEntities.size;
}

void TerrainAsset::NotifyUsers(uint32_t flags) {
  if (userEntities.size == 0) return;
  // Handlers may add or remove users: the walk goes over a copy.
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  if (!ResizeArrayElements(ids, userEntities.size, kMemoryTagThreadTemp)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory to tell the users of the terrain asset '%s' of a change", GetName());
    return;
  }
  // From here the list may change freely. A user removed by a handler during the walk still gets
  // this message, and one added during it does not.
  std::copy(userEntities.begin(), userEntities.end(), ids.begin());
  const MessagePayload payload{nullptr, static_cast<intptr_t>(flags), 0};
  for (GlobalObjectId id : ids) {
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    // An id whose object is gone or is no entity is passed over and stays in the list.
    if (object == nullptr || !IsA(object, &Entity::typeInfo)) continue;
    SendMessageToEntity(static_cast<Entity*>(object), TerrainChangedMessage, payload);
  }
  ids.FreeStorage();
}

// The index is dropped: users learn that trees changed, not which one.
void TerrainAsset::NotifyUsersTreeInstanceChanged(int32_t) { NotifyUsers(kTerrainChangedTrees); }

template <class Archive>
void TerrainAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.Transfer(splatDatabase, "splatDatabase", kDataSetMetaFlags);
  // The trees have no call of their own here, because their fields are stored inside the detail
  // store's node.
  archive.Transfer(detailDatabase, "detailDatabase", kDataSetMetaFlags);
  archive.Transfer(heightmap, "heightmap", kDataSetMetaFlags);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(TerrainAsset, "TerrainAsset")
ENGINE_INSTANTIATE_TRANSFERS(TerrainAsset);

void DestroyAllTerrainAssets() {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  CollectObjectIdsOfClass(&TerrainAsset::typeInfo, ids, 0);
  // The ids are gathered before the first object is destroyed, so the walk does not depend on a
  // table that shrinks under it.
  for (GlobalObjectId id : ids) DestroyObjectUnlocked(FindRegisteredObjectById(id));
  ids.FreeStorage();
}

void RegisterTerrainAssetClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call, or one after the registry was finalized, returns without registering
  // anything.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdTerrainAsset) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<TerrainAsset>(kClassIdTerrainAsset, "TerrainAsset",
                                                                      &AssetObject::typeInfo, &TerrainAsset::typeInfo);
  registration.info.createFunction = &TerrainAsset::Create;
  registration.initializeClass = [] { GetEngineEventList(kEventListAfterDestroyAllObjects).Add(ToCallbackFunction(&DestroyAllTerrainAssets), nullptr, nullptr); };
  registration.cleanupClass = [] {
    GetEngineEventList(kEventListAfterDestroyAllObjects).Remove(&DestroyAllTerrainAssets);
  };
  RegisterType(registration);
}
