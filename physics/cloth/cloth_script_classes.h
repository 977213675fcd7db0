// The managed classes of the cloth bindings, looked up on first use and rebuilt with every load of
// the managed assemblies: the vertex coefficient pair (two floats), the collider pair (two sphere
// collider references) and the capsule collider class, the element class of the capsule arrays.
// The free function empties the getter's record too, so no call after an unload reads a class of
// the unloaded domain. Main thread only.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"
#include "scripting/classes/script_class_caches.h"

struct ClothScriptClassCache {
  ManagedClass* coefficientClass;
  ManagedClass* colliderPairClass;
  ManagedClass* capsuleClass;
};
void FillClothScriptClasses(ClothScriptClassCache& cache);
using ClothScriptClassCacheSlot = ModuleScriptClassCache<ClothScriptClassCache, &FillClothScriptClasses>;
// Null while no managed runtime is loaded.
ClothScriptClassCache* GetClothScriptClassCache();
void FreeClothScriptClassCache();
