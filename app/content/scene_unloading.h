// Removing the entities of the scenes being replaced: every live Entity that is neither marked to
// survive a scene change (ObjectFlags bit 15) nor loaded from a file (bit 20) is destroyed, the scene
// registry drops its loaded scenes and the scene-objects-unloaded list is fired. Main thread only.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"

// Appends the id of every unkept live Entity, in the object table's order.
void CollectUnkeptEntityIds(DynamicArray<GlobalObjectId>& out);
// Roots first (each with its hierarchy), then whatever of the collected ids is still alive.
void DestroyUnkeptSceneEntities();

// Makes single-mode scene loads use this sweep in place of the scene loader's own root-list pass,
// keeping the other scene-load services as they are. Start-up calls it once.
void InstallSceneUnloadingForSingleLoads();
