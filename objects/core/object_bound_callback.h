// The object model's side of ObjectBoundCallback (the record itself lives with the background
// operations, which embed it): completion callbacks name their target by GlobalObjectId, and the
// object table resolves the id only when the callback is due, so a target destroyed in the meantime
// is skipped while the user data still reaches the free function.
#pragma once

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object.h"

// The target of an id: the registered object, else the object loaded from its file; null for 0 and
// for ids that name nothing.
void* ResolveObjectBoundTarget(int32_t targetId);

// Makes every ObjectBoundCallback resolve through the object table. Object-system start-up installs
// it; removing it makes every later Invoke skip its callback (the free functions still run).
void InstallObjectBoundCallbackResolver();
void RemoveObjectBoundCallbackResolver();

// ObjectBoundCallback::Set with the target given as an object: it is stored as its GlobalObjectId (0
// for null). The callback receives the target as an Object*.
void SetObjectBoundCallback(ObjectBoundCallback& record, ObjectBoundCallbackFunction callback, const Object* target,
                            void* userData, ObjectBoundFreeFunction freeFunction);
