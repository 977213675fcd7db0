// GameEngine.TerrainAsset's trees and the terrain component's planting: the hand bodies of the
// terrain trees block. Instances cross as whole 40-byte records (the managed TreeInstance has the
// native layout); tree kinds as managed tree templates.
#include <cstdint>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "terrain/components/terrain_component.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/data/tree_database.h"
#include "terrain/scripting/terrain_script_classes.h"
#include "terrain/scripting/terrain_script_support.h"

#include "terrain_bindings.gen.h"

// The array calls below use sizeof(PlacedTree) as the element stride and copy whole runs of
// records at once. A change in the record's size has to stop the build here, because the copies
// would otherwise step through the managed elements at the wrong distance.
static_assert(sizeof(PlacedTree) == 40, "a tree instance crosses to scripts as a 40-byte record");

// Gives scripts a snapshot in database order: edits to the returned array reach the terrain only
// when it is assigned back. The result is null when the script classes or the array cannot be had.
ManagedObject* Body_TerrainAsset_GetTreeInstances(TerrainAsset& native) {
  const DynamicArray<PlacedTree>& instances = native.treeDatabase.instances;
  const TerrainScriptClasses* classes = GetTerrainScriptClasses();
  ManagedClass* klass = classes != nullptr ? classes->treeInstanceClass : nullptr;
  if (klass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(klass, sizeof(PlacedTree), instances.size);
  // An empty list still gives an array, of length zero, but it has no element 0 whose address
  // could be taken.
  if (array != nullptr && instances.size != 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(PlacedTree)), instances.data,
                instances.size * sizeof(PlacedTree));
  }
  return array;
}

void Body_TerrainAsset_SetTreeInstances(TerrainAsset& native, ManagedObject* instances) {
  const uintptr_t count = GetManagedArrayLength(instances);
  // Copied out first: the database's validation may report, and the array must not be read then.
  DynamicArray<PlacedTree> copy;
  copy.tag = kMemoryTagThreadTemp;
  // The database has not been touched yet, so a failed allocation leaves the planted trees as they
  // were.
  if (!ResizeArrayElements(copy, count, kMemoryTagThreadTemp)) {
    ENGINE_ERROR("No memory to take %zu tree instances", static_cast<size_t>(count));
    return;
  }
  if (count != 0) {
    std::memcpy(copy.data, ManagedArrayElementAddress(instances, 0, sizeof(PlacedTree)), count * sizeof(PlacedTree));
  }
  native.treeDatabase.SetInstances(copy.data, copy.size);
  DestroyArrayElements(copy);
}

// On a bad index out is not written. The exception is only recorded as pending, so the body has to
// return by itself before the element is read.
void Body_TerrainAsset_GetTreeInstance(TerrainAsset& native, int32_t index, PlacedTree* out) {
  const TreeDatabase& trees = native.treeDatabase;
  if (!trees.IsInstanceIndexValid(index)) {
    SetPendingBindingException(kBindingRaiseIndexRange, "The tree instance %d is not among the %zu", index,
                               trees.instances.size);
    return;
  }
  std::memcpy(static_cast<void*>(out), &trees.instances[static_cast<size_t>(index)], sizeof(PlacedTree));
}

ManagedObject* Body_TerrainAsset_GetTreePrototypes(TerrainAsset& native) {
  const TerrainScriptClasses* classes = GetTerrainScriptClasses();
  ManagedClass* klass = classes != nullptr ? classes->treeTemplateClass : nullptr;
  if (klass == nullptr) return nullptr;
  return PrototypeArrayToManaged<TreeTemplate>(native.treeDatabase.prototypes, klass, &TreeTemplateToManaged);
}

void Body_TerrainAsset_SetTreePrototypes(TerrainAsset& native, ManagedObject* prototypes) {
  DynamicArray<TreeTemplate> list;
  int32_t bad = -1;
  // Two failures come back as false and bad tells them apart. If the third of five templates is
  // null, bad is 2 and an argument exception is raised; if memory ran out, bad stays -1 and an
  // error is logged.
  const bool taken = PrototypeArrayFromManaged<TreeTemplate>(prototypes, &TreeTemplateFromManaged, list, &bad);
  // Nothing is replaced when one element is not a tree template.
  if (taken) native.treeDatabase.SetPrototypes(list.data, list.size);
  DestroyArrayElements(list);
  if (bad >= 0) {
    SetPendingBindingException(kBindingRaiseArgument, "The tree prototype %d is null or not a tree template", bad);
  } else if (!taken) {
    ENGINE_ERROR("No memory to take the tree prototypes");
  }
}

// The component call does not give a count, so the number removed is the difference in list size
// around it: 10 trees before and 7 after answer 3. A component without an asset answers 0.
int32_t Body_TerrainComponent_RemoveTreesAround(TerrainComponent& native, const Float2& position, float radius,
                                                int32_t prototype) {
  TerrainAsset* asset = native.ResolveAsset();
  if (asset == nullptr) return 0;
  const size_t before = asset->treeDatabase.instances.size;
  native.RemoveTreesInCircle(position.x, position.y, radius, prototype);
  return static_cast<int32_t>(before - asset->treeDatabase.instances.size);
}
