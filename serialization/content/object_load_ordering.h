// Turning a list of object ids into the list to load and its load order. The expansion adds, for
// every object not in memory yet, what the content package holding it says must be loaded with it,
// through the packages it depends on; the sort puts script assets first and then the rest file by
// file in the order of their local ids.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "objects/core/object_ids.h"
#include "objects/core/shared_string.h"

class ContentPackage;
class ContentPackageRegistry;

// The sort record.
struct ObjectLoadRecord {
  int32_t objectId;
  int32_t fileIndex;  // -1: no file knows the id
  int64_t localId;
  int32_t kindKey;    // -1 for script assets, else 0
};
// By kindKey, then fileIndex, then localId (signed).
bool ObjectLoadRecordLess(const ObjectLoadRecord& a, const ObjectLoadRecord& b);

// Every id reached enters visited once; ids of objects in memory are not expanded. Uses a work list,
// so long package chains do not deepen the stack.
using ObjectIdSet = IntHashMap<GlobalObjectId, uint8_t>;
void MakeObjectIdSet(ObjectIdSet& set);
void ExpandObjectDependencies(ContentPackageRegistry* registry, const ContentPackage* package,
                              const DynamicArray<SharedString>& dependencyNames, const DynamicArray<GlobalObjectId>& ids,
                              ObjectIdSet& visited);
// With names given, the ids are expanded first (each reached id once); without, they are taken as
// they are (duplicates stay). scriptsOnly keeps only script assets. Ids of equal records keep the
// order in which they were given (or expanded).
void SortObjectIdsForLoading(ContentPackageRegistry* registry, const ContentPackage* package,
                             const DynamicArray<SharedString>& dependencyNames, bool scriptsOnly,
                             DynamicArray<GlobalObjectId>& ids);
