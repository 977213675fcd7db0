/*
 * Ties the terrain code to the module registry. Registration installs the drawing hooks and
 * registers the classes at once, then queues the script-binding, start and stop callbacks under
 * one shared slot. Start and stop share no variable here: the published interface pointer is their
 * only link, so start tests it to see whether a manager exists and stop takes from it the object
 * to destroy.
 */
#include "terrain/components/terrain_module.h"

#include "terrain_bindings.gen.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/module_interfaces.h"
#include "terrain/components/response_wind_pool.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_manager.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/detail_renderer.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/terrain_material_set.h"
#include "terrain/rendering/trees/tree_renderer.h"
#include "terrain/scripting/terrain_script_classes.h"

namespace {

ModuleSlot gTerrainSlot{"Terrain"};

void RegisterTerrainComponentClass() { TerrainComponent::RegisterClass(); }

bool AddTreeToDatabase(TreeDatabase& trees, const PlacedTree& instance) { return trees.AddInstance(instance); }

int32_t RemoveTreesInCircle(TreeDatabase& trees, float x, float z, float radius, int32_t prototype) {
  return trees.RemoveInstancesInCircle(x, z, radius, prototype);
}

void SnapTreesToGround(TreeDatabase& trees) { trees.SnapInstancesToGround(); }

TerrainTreePassRenderer* CreateTreeRenderer(TreeDatabase& trees, const Float3& position) {
  return NewTagged<TreeRenderer>(kMemoryTagTerrainRendering, trees, position);
}

// The drawing parts: the splat material set, the tree renderer, the ground cover and the tree edits.
constexpr TerrainPassHooks kTerrainPassHooks{&CreateSplatMaterialSet, &CreateTreeRenderer,
                                             &CreateTerrainDetailRenderer, &AddTreeToDatabase,
                                             &RemoveTreesInCircle,         &SnapTreesToGround};

constexpr ModuleRegistration kClassRegistrations[] = {
    &RegisterTerrainAssetClass,
    &RegisterTerrainComponentClass,
    &RegisterVegetationComponentClass,
};

}  // namespace

TerrainClassRegistrations GetTerrainClassRegistrations() {
  // The count comes from the array itself, so a registration added to the table is picked up here
  // and in the loop below.
  return {kClassRegistrations, sizeof kClassRegistrations / sizeof kClassRegistrations[0]};
}

void RegisterTerrainClasses() {
  for (ModuleRegistration registration : kClassRegistrations) registration();
}

int32_t StartTerrainModule(void*) {
  // A repeated start keeps the published manager and leaves before the wind pool is installed a
  // second time.
  if (GetTerrainModuleInterface() != nullptr) return 0;
  void* block = AllocateTagged(sizeof(TerrainManager), alignof(TerrainManager), kMemoryTagTerrainRendering,
                               kAllocateNoFailureReport, __FILE__, __LINE__);
  if (block == nullptr) {
    ReportMessage("Could not make the terrain manager: terrains are not drawn", 0, __FILE__, __LINE__, kReportError, 0,
                  0, 0);
    SetTerrainModuleInterface(nullptr);
    return 0;
  }
  auto* manager = new (block) TerrainManager();
  // The constructor can end without a list head. Placement new means the destructor and the free
  // are separate steps here, and null is then published as after a failed allocation, though this
  // path still installs the wind pool.
  if (!manager->IsValid()) {
    manager->~TerrainManager();
    FreeTagged(block, kMemoryTagTerrainRendering);
    manager = nullptr;
  }
  SetTerrainModuleInterface(manager);
  // Trees and plants read the response manager's wind while the module runs.
  InstallResponseWindPool();
  return 0;
}

int32_t StopTerrainModule(void*) {
  // Undoes start in reverse: the wind pool goes before the manager, and it is removed even when no
  // manager was published.
  RemoveResponseWindPool();
  if (TerrainModuleInterface* manager = GetTerrainModuleInterface()) {
    // The virtual destructor runs TerrainManager's own. Freeing through the interface pointer
    // relies on that base sitting at the start of the allocated block.
    manager->~TerrainModuleInterface();
    FreeTagged(manager, kMemoryTagTerrainRendering);
  }
  // Clears the dangling pointer, which also lets a later start build a new manager.
  SetTerrainModuleInterface(nullptr);
  return 0;
}

int32_t ReleaseTerrainScriptClasses(void*) {
  RegisterTerrainScriptClasses();
  RegisterTerrainBindings();
  RegisterTerrainTreeBindings();
  RegisterTerrainComponentBindings();
  RegisterTerrainAssetDataBindings();
  RegisterTerrainModuleBindings();
  RegisterTerrainDetailBindings();
  return 0;
}

// The table has static storage, as the setter keeps only its address.
void InstallTerrainPassHooks() { SetTerrainPassHooks(&kTerrainPassHooks); }

void RegisterTerrainRuntimeModule() {
  InstallTerrainPassHooks();
  RegisterTerrainClasses();
  AddModuleClassRegistration(&RegisterTerrainClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  // Without a registry the hooks and classes stay in place, but no callback is queued.
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&ReleaseTerrainScriptClasses, &gTerrainSlot);
  registry->moduleStart.Add(&StartTerrainModule, &gTerrainSlot);
  registry->moduleStop.Add(&StopTerrainModule, &gTerrainSlot);
}
