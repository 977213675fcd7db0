#include "navigation/navigation_module.h"

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_area_table.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/scene_navigation_binding.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"

#include "navigation_bindings.gen.h"

namespace {

ModuleSlot gNavigationSlot{"Navigation"};

const NavigationClassRegistration kNavigationClasses[kNavigationClassCount] = {
    {kClassIdNavigationAreaTable, kNavigationAreaTableTypeName, &NavigationAreaTable::RegisterClass},
    {kClassIdNavigationMeshAsset, kNavigationMeshAssetTypeName, &NavigationMeshAsset::RegisterClass},
    {kClassIdNavigationAgent, kNavigationAgentTypeName, &NavigationAgent::RegisterClass},
    {kClassIdSceneNavigationBinding, kSceneNavigationBindingTypeName, &SceneNavigationBinding::RegisterClass},
    {kClassIdNavigationLinkComponent, kNavigationLinkComponentTypeName, &NavigationLinkComponent::RegisterClass},
    {kClassIdNavigationObstacle, kNavigationObstacleTypeName, &NavigationObstacle::RegisterClass},
};

NavigationScriptClassCache* gScriptClasses = nullptr;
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
  // The triangulation the export fills and the path object; null before the engine assembly is there.
  cache->classes[0] = FindManagedClass(kEngineAssemblyName, "GameEngine", "NavigationTriangulation");
  cache->classes[1] = FindManagedClass(kEngineAssemblyName, "GameEngine", "NavigationPath");
  gScriptClasses = cache;
}

void ReleaseNavigationScriptClassCache() {
  if (gScriptClasses != nullptr) FreeTagged(gScriptClasses, kMemoryTagNavigationScriptClasses);
  gScriptClasses = nullptr;
}

NavigationScriptClassCache* GetNavigationScriptClassCache() {
  if (gScriptClasses == nullptr) BuildNavigationScriptClassCache();
  if (gScriptClasses != nullptr && !gScriptClassesRegistered) {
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
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&RegisterNavigationBindings, &gNavigationSlot);
  registry->moduleStart.Add(&DoNothing, &gNavigationSlot);
  registry->moduleStop.Add(&DoNothing, &gNavigationSlot);
}
