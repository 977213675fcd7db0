#include "objects/core/object_bound_callback.h"

#include "objects/core/object_table.h"

void* ResolveObjectBoundTarget(int32_t targetId) {
  const GlobalObjectId id = targetId;
  return ResolveObjectReference(&id);
}

void InstallObjectBoundCallbackResolver() { SetObjectBoundCallbackResolver(&ResolveObjectBoundTarget); }

void RemoveObjectBoundCallbackResolver() { SetObjectBoundCallbackResolver(nullptr); }

void SetObjectBoundCallback(ObjectBoundCallback& record, ObjectBoundCallbackFunction callback, const Object* target,
                            void* userData, ObjectBoundFreeFunction freeFunction) {
  record.Set(callback, GetGlobalObjectIdOf(target), userData, freeFunction);
}
