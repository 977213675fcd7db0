#include "objects/scenes/scene_preload_table.h"

#include <new>


TypeInfo ScenePreloadTable::typeInfo;

ScenePreloadTable::ScenePreloadTable(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode) {
  preloadReferences_.tag = kMemoryTagPreloadReferences;
  names_.tag = memoryTag;
}

ScenePreloadTable::~ScenePreloadTable() {
  for (SharedString& name : names_) name.~SharedString();
  names_.size = 0;
  names_.FreeStorage();
  preloadReferences_.FreeStorage();
}

Object* ScenePreloadTable::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ScenePreloadTable), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ScenePreloadTable(memoryTag, creationMode) : nullptr;
}

void ScenePreloadTable::InitializeClass() { SetPreloadIdReader(&ReadScenePreloadIds); }
void ScenePreloadTable::CleanupClass() { SetPreloadIdReader(nullptr); }

void ReadScenePreloadIds(Object* preloadAsset, DynamicArray<GlobalObjectId>& ids) {
  if (preloadAsset == nullptr || !IsA(preloadAsset, &ScenePreloadTable::typeInfo)) return;
  for (GlobalObjectId id : static_cast<ScenePreloadTable*>(preloadAsset)->GetPreloadReferences()) ids.PushBack(id);
}
