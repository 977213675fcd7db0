// The binding functions of the engine object base class: an object's id, destroying an object and
// finding the objects of a managed type. Each reads the engine object through the wrapper's
// native-object field and raises the null-object exception when that object is gone.
#pragma once

#include <cstdint>

#include "platform/script_runtime/script_runtime_entries.h"

// Registers the bindings (a row of the core binding registration).
void RegisterEngineObjectBindings();

// GameEngine.EngineObject.GetObjectId (instance): the object's id.
int32_t EngineObjectGetObjectId(ManagedObject* self);
