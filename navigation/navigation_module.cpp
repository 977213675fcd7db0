/*
 * Connects navigation to the engine's registries and owns the small cache of managed classes that
 * its script bindings use. RegisterNavigationRuntimeModule is the entry: it registers the classes
 * at once, then hands the class, binding, start and stop callbacks to the registries. The script
 * class record has its own life: the getter builds it on first use, and the build and release
 * functions it registers can replace it later, so callers should fetch it anew instead of keeping
 * the pointer.
 */
#include "navigation/navigation_module.h"

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_area_table.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/scene_navigation_binding.h"
#include "scripting/classes/script_class_caches.h"

#include "navigation_bindings.gen.h"

namespace {

ModuleSlot gNavigationSlot{"Navigation"};

// The bound is fixed by kNavigationClassCount: one row too many does not compile, and a row left
// out becomes a zeroed entry at the end, which RegisterNavigationClasses skips.
const NavigationClassRegistration kNavigationClasses[kNavigationClassCount] = {
    {kClassIdNavigationAreaTable, kNavigationAreaTableTypeName, &NavigationAreaTable::RegisterClass},
    {kClassIdNavigationMeshAsset, kNavigationMeshAssetTypeName, &NavigationMeshAsset::RegisterClass},
    {kClassIdNavigationAgent, kNavigationAgentTypeName, &NavigationAgent::RegisterClass},
    {kClassIdSceneNavigationBinding, kSceneNavigationBindingTypeName, &SceneNavigationBinding::RegisterClass},
    {kClassIdNavigationLinkComponent, kNavigationLinkComponentTypeName, &NavigationLinkComponent::RegisterClass},
    {kClassIdNavigationObstacle, kNavigationObstacleTypeName, &NavigationObstacle::RegisterClass},
};

NavigationScriptClassCache* gScriptClasses = nullptr;
// Separate from the pointer because a release nulls gScriptClasses while the registration stands;
// testing the pointer alone would register the functions again after each rebuild.
bool gScriptClassesRegistered = false;

}  // namespace

const NavigationClassRegistration* GetNavigationClassRegistrations() { return kNavigationClasses; }

void RegisterNavigationClasses() {
  for (const NavigationClassRegistration& entry : kNavigationClasses) {
    if (entry.registerClass != nullptr) entry.registerClass();
  }
}

int32_t RegisterNavigationBindings(void*) {
  RegisterNavigationSettingsBindings();
  RegisterNavigationQueryBindings();
  RegisterNavigationAgentBindings();
  RegisterNavigationObstacleBindings();
  return 0;
}

void BuildNavigationScriptClassCache() {
  if (gScriptClasses != nullptr) return;
  auto* cache = static_cast<NavigationScriptClassCache*>(AllocateTagged(
      sizeof(NavigationScriptClassCache), 16, kMemoryTagNavigationScriptClasses, kAllocateNoFailureReport, __FILE__,
      __LINE__));
  if (cache == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the navigation script classes");
    return;
  }
  // The triangulation and path classes are looked up by the first binding that needs them (the
  // runtime runs then); a rebuild after an assembly reload starts empty again.
  cache->classes[0] = nullptr;
  // The allocation runs no constructor, so both entries must be null before the record is
  // published in gScriptClasses.
  cache->classes[1] = nullptr;
  gScriptClasses = cache;
}

void ReleaseNavigationScriptClassCache() {
  if (gScriptClasses != nullptr) FreeTagged(gScriptClasses, kMemoryTagNavigationScriptClasses);
  gScriptClasses = nullptr;
}

NavigationScriptClassCache* GetNavigationScriptClassCache() {
  if (gScriptClasses == nullptr) BuildNavigationScriptClassCache();
  if (gScriptClasses != nullptr && !gScriptClassesRegistered) {
    // Set before the call, so a nested call of this getter could not register twice. After a
    // failed build this is not reached, and the next call tries both steps again.
    gScriptClassesRegistered = true;
    RegisterScriptClassCache(&BuildNavigationScriptClassCache, &ReleaseNavigationScriptClassCache);
  }
  return gScriptClasses;
}

void RegisterNavigationRuntimeModule() {
  // Now, when the object model is registering its classes, and again whenever it does.
  RegisterNavigationClasses();
  AddModuleClassRegistration(&RegisterNavigationClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  // Without a module registry the classes are still registered, but no script bindings are.
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&RegisterNavigationBindings, &gNavigationSlot);
  registry->moduleStart.Add(&DoNothing, &gNavigationSlot);
  registry->moduleStop.Add(&DoNothing, &gNavigationSlot);
}
