/*
 * Looks up three managed classes by name in the engine assembly and stores them in the cache; the
 * getter and the free function forward to the slot type, which has the fill function as its
 * template argument.
 */
#include "physics/cloth/cloth_script_classes.h"

#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"

namespace {

constexpr char kPhysicsNamespace[] = "GameEngine.Physics";

}  // namespace

void FillClothScriptClasses(ClothScriptClassCache& cache) {
  cache.coefficientClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "ClothCoefficient");
  cache.colliderPairClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "ClothColliderPair");
  cache.capsuleClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "CapsuleCollision");
}

ClothScriptClassCache* GetClothScriptClassCache() { return ClothScriptClassCacheSlot::Get(); }
void FreeClothScriptClassCache() { ClothScriptClassCacheSlot::Free(); }
