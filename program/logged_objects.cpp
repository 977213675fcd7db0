/*
 * Serves one class's objects from a cached vector, walking the object table again only when its
 * address or either of its running counts differs from the last walk.
 */
#include "program/logged_objects.h"

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_table.h"

const std::vector<Object*>& LoggedObjects::Get() {
  const void* table = GetObjectTable();
  // Both counts: the live count alone hides a destruction followed by a creation.
  const uint64_t registered = GetObjectRegisterCount();
  const uint64_t unregistered = GetObjectUnregisterCount();
  if (collected_ && table == table_ && registered == registered_ && unregistered == unregistered_) return objects_;
  DynamicArray<Object*> found;
  found.tag = kMemoryTagDefault;
  CollectObjectsOfClass(typeInfo_, found, 1);
  objects_.assign(found.begin(), found.end());
  // The vector holds its own copy of the pointers by now.
  found.FreeStorage();
  table_ = table;
  registered_ = registered;
  unregistered_ = unregistered;
  collected_ = true;
  return objects_;
}
