/*
 * Connects the classic particle classes, their script bindings and the per-frame update to the
 * engine. Registration records the classes at once and leaves the rest to callbacks, which the
 * module registry runs when it binds scripts, starts modules and stops them.
 */
#include "particles/classic/classic_particle_module.h"

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/engine_event_lists.h"
#include "particles/classic/classic_mesh_emitter.h"
#include "particles/classic/classic_particle_bindings.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_collider.h"
#include "particles/classic/classic_particle_renderer.h"
#include "particles/classic/classic_volume_emitter.h"
#include "particles/core/particle_collision_events.h"
#include "particles_bindings.gen.h"

namespace {
// One slot shared by the three callbacks added to the registry.
ModuleSlot gClassicParticleSlot{"ClassicParticles"};

// Gives the update the int32_t result that the event list's callbacks return.
int32_t UpdateClassicParticleEmittersCallback() {
  UpdateClassicParticleEmitters();
  return 0;
}
}  // namespace

void RegisterClassicParticleClasses() {
  ClassicParticleAffector::RegisterClass();
  ClassicVolumeEmitter::RegisterClass();
  ClassicParticleRenderer::RegisterClass();
  ClassicParticleCollider::RegisterClass();
  ClassicMeshEmitter::RegisterClass();
  ClassicParticleEmitter::RegisterClass();
  RegisterParticleEventMessages();
}

int32_t BindClassicParticleScripts(void*) {
  RegisterClassicParticleBindings();
  // The bindings register before the assemblies load: the cache is built after every load and
  // freed before every unload (or built by its first use, after ReleaseClassicParticleScriptClasses).
  ClassicParticleScriptClassSlot::Register();
  return 0;
}

int32_t StartClassicParticleModule(void*) {
  SetFrameHook(kClassicParticleFrameHookSlot, &UpdateClassicParticleEmitters);
  CallbackList& afterLoad = GetEngineEventList(kEventListAfterSingleLoad);
  // Removed before it is added, so starting the module again leaves one entry; with two, the
  // emitters would step twice after a load.
  afterLoad.Remove(&UpdateClassicParticleEmittersCallback);
  afterLoad.Add(&UpdateClassicParticleEmittersCallback);
  LogFormatted("classic particles: started, emitters update in frame hook %d\n", kClassicParticleFrameHookSlot);
  return 0;
}

int32_t StopClassicParticleModule(void*) {
  // Nothing to undo but the hooks, which the shell clears with its table.
  return 0;
}

void RegisterClassicParticleComponentsModule() {
  RegisterClassicParticleClasses();
  // The same function is also kept for later class registration. The collider, emitter and
  // renderer skip an id that is already known, so running it again does them no harm.
  AddModuleClassRegistration(&RegisterClassicParticleClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  // Without a registry the classes stay registered, but no bindings, start or stop callbacks are
  // added.
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&BindClassicParticleScripts, &gClassicParticleSlot);
  registry->moduleStart.Add(&StartClassicParticleModule, &gClassicParticleSlot);
  registry->moduleStop.Add(&StopClassicParticleModule, &gClassicParticleSlot);
}
