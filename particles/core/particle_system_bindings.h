// The hand-written parts of a particle system's script bindings: the particle records copied in
// place between a managed array and the system, and the simulation flags of a script's call.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "particles/core/particle_buffer.h"
#include "scripting/classes/script_class_caches.h"

struct ManagedObject;
class Object;
class ParticleEffectComponent;

// The particle bindings' class cache: the managed records they make arrays of for lists.
struct ParticleScriptClasses {
  ManagedClass* particleRecordClass;    // GameEngine.ParticleRecord, 120 bytes
  ManagedClass* collisionEventClass;    // GameEngine.ParticleCollisionEvent, 40 bytes
  ManagedClass* burstClass;             // GameEngine.ParticleBurst, 8 bytes
};
void FillParticleScriptClasses(ParticleScriptClasses& classes);
using ParticleScriptClassSlot = ModuleScriptClassCache<ParticleScriptClasses, &FillParticleScriptClasses>;
// Null while no managed runtime runs.
ParticleScriptClasses* GetParticleScriptClasses();

// Bit 0 steps at the fixed time step, bit 1 starts the system over first.
inline uint32_t SimulateFlags(bool restart, bool fixedStep) { return (restart ? 2u : 0u) | (fixedStep ? 1u : 0u); }

// The number of records a replacement takes from an array of length: size when it lies within the
// array, else the whole array (a negative size asks for it).
inline int32_t ParticleRecordsToTake(int32_t size, uintptr_t length) {
  const int32_t whole = length > static_cast<uintptr_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
  return size >= 0 && size <= whole ? size : whole;
}

// The custom data streams a particle carries (one 4-float vector each).
constexpr int32_t kParticleCustomDataStreams = 2;

// The vectors of stream for the first count particles (no more than live): the stream is made,
// zeroed, when it did not exist. Returns the number written.
int32_t SetParticleCustomData(ParticleBuffer& buffer, int32_t stream, const ParticleScriptVector* vectors, int32_t count);
// The stream's vectors of the first count particles (zeros for a stream never made).
void GetParticleCustomData(const ParticleBuffer& buffer, int32_t stream, ParticleScriptVector* vectors, int32_t count);

// The particle's size after the enabled size modules (by age, then by speed): per axis with
// threeAxis, y and z equal to x when the system keeps no 3D sizes; only x is meaningful otherwise.
Float3 CurrentParticleSize(const ParticleEffectComponent& component, const ScriptParticle& particle, bool threeAxis);
// The particle's colour after the enabled colour modules, as its four bytes.
Rgba8Color CurrentParticleColorBytes(const ParticleEffectComponent& component, const ScriptParticle& particle);

// The collision events the last update stored (every collider's).
int32_t CollisionEventCount(const ParticleEffectComponent& component);
// The particles collected for the volume-event kind: 0 for another kind or when the module's action
// for it is not to collect.
int32_t VolumeEventCount(const ParticleEffectComponent& component, int32_t kind);

// The script object of the collider id names, or null when the id names no live collider.
ManagedObject* ColliderScriptObjectById(GlobalObjectId id);

void Body_ParticleEffectComponent_SetParticles(ParticleEffectComponent& native, ManagedObject* particles, int32_t size);
int32_t Body_ParticleEffectComponent_GetParticles(ParticleEffectComponent& native, ManagedObject* particles);
void Body_ParticleEffectComponent_SetCustomData(ParticleEffectComponent& native, ManagedObject* data, int32_t stream);
int32_t Body_ParticleEffectComponent_GetCollisionEvents(ParticleEffectComponent& native, Object* hit, ManagedObject* events);
int32_t Body_ParticleEffectComponent_GetCollisionEventList(ParticleEffectComponent& native, Object* hit, ManagedObject* events);
int32_t Body_ParticleEffectComponent_GetVolumeEventParticles(ParticleEffectComponent& native, int32_t kind,
                                                            ManagedObject* particles);
void Body_ParticleEffectComponent_SetVolumeEventParticles(ParticleEffectComponent& native, int32_t kind,
                                                         ManagedObject* particles, int32_t offset, int32_t count);
int32_t Body_ParticleEffectComponent_GetCustomData(ParticleEffectComponent& native, ManagedObject* data, int32_t stream);
