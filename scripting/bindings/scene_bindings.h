// What the scene binding blocks share: a scene handle turned into its record (null for 0 or a handle
// no record has), the build's scene list, and the destruction restriction an immediate unload obeys.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/manifest/content_manifest.h"
#include "objects/scenes/scene_registry.h"
#include "scripting/bindings/scene_handle.h"

SceneRecord* SceneOfHandle(int32_t handle);
inline SceneRecord* SceneOfHandle(const SceneHandle& handle) { return SceneOfHandle(handle.handle); }
// The record's state; 0 for an invalid handle.
int32_t SceneStateOfHandle(int32_t handle);
// The handle of the record, 0 for none, through a managed out address (nothing at a null one).
void StoreSceneHandle(SceneHandle* out, const SceneRecord* scene);

// The number of scenes in the build's list, and the path of one (empty outside the list).
int32_t BuildSceneCount();
CoreString BuildScenePath(int32_t index);

// Starts loading the scene of the name or path (or of the build index when it is not -1), additively or
// alone, and to its end before the next frame when it must complete; the operation's handle, or null
// (reported) when nothing names a scene.
ManagedObject* LoadSceneForScript(const CoreString& name, int32_t buildIndex, bool additive, bool mustComplete);

// Entities may not be destroyed now (a destruction callback runs).
bool IsSceneDestructionRestricted();
