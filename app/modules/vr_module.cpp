/*
 * Keeps at most one module object between the registry's start and stop callbacks. What is
 * constructed, destroyed and bound comes from a table of function pointers, read each time a
 * callback runs, so the table must be set before start for the object to be constructed.
 */
#include "app/modules/vr_module.h"

#include "app/modules/module_registry.h"

namespace {

VrModuleServices gServices;
void* gObject = nullptr;

}  // namespace

// The table is copied, so the caller's struct need not outlive the call.
void SetVrModuleServices(const VrModuleServices* services) { gServices = services != nullptr ? *services : VrModuleServices{}; }

void* GetVrModuleObject() { return gObject; }

int32_t RegisterVrModuleBindings() {
  if (gServices.registerBindings != nullptr) gServices.registerBindings();
  return 0;
}

int32_t StartVrModule() {
  if (gObject != nullptr) return 0;  // started already: a second object would be lost
  void* block = AllocateAligned(gServices.objectSize, kMemoryTagVrModule, kVrModuleObjectAlignment, __FILE__, __LINE__);
  if (block != nullptr && gServices.construct != nullptr) gServices.construct(block);
  gObject = block;
  return 0;
}

int32_t StopVrModule() {
  // Destroy needs the block still allocated, so freeing follows.
  if (gObject != nullptr && gServices.destroy != nullptr) gServices.destroy(gObject);
  FreeTagged(gObject, kMemoryTagVrModule);
  gObject = nullptr;
  return 0;
}

void RegisterVrModule() {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&RegisterVrModuleBindings);
  registry->moduleStart.Add(&StartVrModule);
  registry->moduleStop.Add(&StopVrModule);
}
