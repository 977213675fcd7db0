// GameEngine.TerrainModule: the hand bodies of the terrain module block, over the module interface
// (the terrain manager while the module runs).
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_manager.h"
#include "terrain/scripting/terrain_script_classes.h"

#include "terrain_bindings.gen.h"

namespace {

// The module publishes its terrain manager as the interface.
const TerrainManager* RunningTerrainManager() { return static_cast<const TerrainManager*>(GetTerrainModuleInterface()); }

}  // namespace

// Gives null when the module does not run, so a script can ask at any time.
ManagedObject* Body_TerrainModule_GetFirstTerrain() {
  const TerrainManager* manager = RunningTerrainManager();
  return manager != nullptr ? GetOrCreateScriptObject(manager->GetFirstTerrain()) : nullptr;
}

// Object ids are gathered first and turned into a managed array afterwards, because the array's
// length has to be known when it is made.
ManagedObject* Body_TerrainModule_GetAllTerrains() {
  const TerrainManager* manager = RunningTerrainManager();
  DynamicArray<GlobalObjectId> ids{nullptr, kMemoryTagThreadTemp, 0, 0};
  const TerrainListNode* head = manager != nullptr ? manager->GetTerrainList() : nullptr;
  if (head != nullptr) {
    // The list is a ring and its head carries no terrain: the walk starts behind the head and ends
    // on coming back to it. In an empty ring head->next is the head itself, so the loop does not
    // run.
    for (const TerrainListNode* node = head->next; node != head; node = node->next) {
      // Nodes without a terrain are skipped. If the id array cannot grow, the walk stops and the
      // script gets the terrains gathered so far.
      if (node->value != nullptr && ids.PushBack(node->value->GetObjectId()) == nullptr) break;
    }
  }
  const TerrainScriptClasses* classes = GetTerrainScriptClasses();
  // When the module does not run there are no ids, and the script gets an array of length 0. Null
  // is left for a missing class or a failed allocation.
  ManagedObject* array = classes != nullptr && classes->terrainComponentClass != nullptr
                             ? NewManagedArray(classes->terrainComponentClass, sizeof(void*), ids.size)
                             : nullptr;
  if (array != nullptr) FillManagedArrayFromObjectIds(array, ids.data, ids.size);
  ids.FreeStorage();
  return array;
}

ManagedObject* Body_TerrainModule_CreateForAsset(TerrainAsset* asset) {
  TerrainModuleInterface* terrains = GetTerrainModuleInterface();
  // No entity is made unless both the module and the asset are there.
  if (terrains == nullptr || asset == nullptr) return nullptr;
  return GetOrCreateScriptObject(terrains->CreateTerrainEntity(asset));
}
