/*
 * Hooks the particle code into the module registry. Registration defines the classes at once and
 * also adds the same function as a class registration callback, then adds the script, start and
 * stop callbacks under one slot. Start publishes an object through which callers can wait for
 * running particle updates and adds the light callback to camera culling; stop undoes both.
 */
#include "particles/core/particle_module_registration.h"

#include "particles_bindings.gen.h"

#include <new>

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/particle_module_interface.h"
#include "particles/modules/attached_light_module.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_system_bindings.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"

namespace {

ModuleSlot gParticleSlot{"ParticleSimulation"};

class ParticleModuleInterfaceImpl final : public ParticleModuleInterface {
 public:
  void CompleteUpdates() override { WaitForParticleUpdate(true); }
};

}  // namespace

void RegisterParticleClasses() {
  ParticleEffectComponent::RegisterClass();
  DefineParticleEffectRendererClass();
}

int32_t ReleaseParticleScriptClasses(void*) {
  RegisterParticleModuleBindings();
  RegisterParticleRangeValueBindings();
  RegisterParticleSystemBindings();
  RegisterParticleShapeAndRateBindings();
  RegisterParticleRendererBindings();
  RegisterParticleAgeSpeedBindings();
  RegisterParticleLookImpactBindings();
  RegisterParticleEventLightBindings();
  // The bindings register before the assemblies load: their class cache is built after every load
  // and freed before every unload (or built by its first use).
  ParticleScriptClassSlot::Register();
  return 0;
}

int32_t StartParticleModule(void*) {
  // A published interface means the module has already started, so a repeated start neither
  // replaces the object nor adds the light callback twice.
  if (GetParticleModuleInterface() != nullptr) return 0;
  void* block = AllocateParticleMemory(sizeof(ParticleModuleInterfaceImpl), kMemoryTagParticleModuleInterface, 16,
                                       __FILE__, __LINE__);
  // Placement new builds the object in particle memory, so stop has to run the destructor itself
  // and free the block under the same tag.
  SetParticleModuleInterface(block != nullptr ? new (block) ParticleModuleInterfaceImpl() : nullptr);
  GetEngineEventList(kEventListCameraCullingLights).Add(ToCallbackFunction(&AddParticleLights), nullptr, nullptr);
  LogFormatted("particles: module started\n");
  return 0;
}

int32_t StopParticleModule(void*) {
  if (ParticleModuleInterface* object = GetParticleModuleInterface()) {
    object->~ParticleModuleInterface();
    FreeParticleMemory(object, kMemoryTagParticleModuleInterface);
  }
  // Clearing the pointer also lets a later start get past its early return.
  SetParticleModuleInterface(nullptr);
  GetEngineEventList(kEventListCameraCullingLights).Remove(&AddParticleLights);
  const ParticleEffectManager* manager = GetParticleEffectManager();
  LogFormatted("particles: module stopped, %zu systems live\n", manager != nullptr ? manager->liveSystems.size : 0);
  return 0;
}

void RegisterParticleModule() {
  RegisterParticleClasses();
  AddModuleClassRegistration(&RegisterParticleClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  // Without a registry the classes above stay registered, but no script, start or stop callback is
  // added.
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&ReleaseParticleScriptClasses, &gParticleSlot);
  registry->moduleStart.Add(&StartParticleModule, &gParticleSlot);
  registry->moduleStop.Add(&StopParticleModule, &gParticleSlot);
}
