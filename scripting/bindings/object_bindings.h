// What the object block's rows call beyond the engine's own operations: an object's name and its
// display text as scripts see them, and keeping an object across single-mode scene loads.
#pragma once

#include "foundation/text/core_string.h"
#include "objects/core/object.h"
#include "objects/interfaces/script_runtime_interface.h"

// The object's name; empty when it has none.
CoreString ObjectNameText(const Object& object);
// "name (class)", or the fixed text for no object.
CoreString ObjectDisplayText(const Object* object);
constexpr const char* kNoObjectDisplayText = "(no object)";
// Destroys an asset loaded from a file at once; any other object (one made at run time, an entity,
// a component or a kind the engine keeps) gets an error report naming it. Nothing for null.
void UnloadAssetFromScript(Object* object);
// Queues a sweep of the objects nothing refers to (managed references counted); null when none
// could be queued.
ManagedObject* QueueUnusedAssetSweep();
// Keeps the object's root entity across single-mode loads; nothing for null or without a registry.
void MarkObjectPersistent(Object* object);
