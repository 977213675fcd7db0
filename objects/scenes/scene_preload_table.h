// ScenePreloadTable (class 150): the asset of a scene's preload file (its object with local id 1)
// that lists the objects to load before the scene's own, with the names they are known by.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "objects/core/asset_object.h"
#include "objects/core/shared_string.h"
#include "objects/interfaces/global_slots.h"

constexpr ClassId kClassIdScenePreloadTable = kPreloadTableClassId;
constexpr MemoryTag kMemoryTagPreloadReferences = 68;

class ScenePreloadTable : public AssetObject {
 public:
  ScenePreloadTable(MemoryTag memoryTag, int32_t creationMode);
  // Releases every name and frees both lists.
  ~ScenePreloadTable() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  DynamicArray<GlobalObjectId>& GetPreloadReferences() { return preloadReferences_; }
  const DynamicArray<GlobalObjectId>& GetPreloadReferences() const { return preloadReferences_; }
  DynamicArray<SharedString>& GetNames() { return names_; }

  // The class initialisation: the global-manager loader reads preload ids through the table.
  static void InitializeClass();
  static void CleanupClass();
  static TypeInfo typeInfo;

 private:
  DynamicArray<GlobalObjectId> preloadReferences_;
  DynamicArray<SharedString> names_;
};

// The table's preload ids appended to ids; nothing for an object that is not a table.
void ReadScenePreloadIds(Object* preloadAsset, DynamicArray<GlobalObjectId>& ids);
