// What the collision and trigger modules recorded in one update, told to the game: the collision
// records grouped by collider with one message pair per collider, the trigger message, and the
// script queries of both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object.h"
#include "objects/entities/component_messages.h"
#include "particles/core/particle_buffer.h"

class ParticleEffectComponent;

// One contact, as the collision module appends it to the buffer's module records.
struct ParticleCollisionEvent {
  float position[3];  // world position of the contact
  float normal[3];
  float velocity[3];  // of the particle at the contact
  int32_t colliderInstance;  // a value the collision module keeps with the contact
  int32_t colliderId;        // GlobalObjectId of the collider: the records are grouped by it

  static ParticleCollisionEvent Construct(const float position[3], const float normal[3], const float velocity[3],
                                          int32_t colliderInstance, int32_t colliderId);
};
static_assert(sizeof(ParticleCollisionEvent) == 44, "the collision module appends 44-byte records");
// Scripts receive the record without its collider id.
constexpr size_t kScriptCollisionEventSize = 40;
static_assert(offsetof(ParticleCollisionEvent, colliderId) == kScriptCollisionEventSize);

// Sent to the particle system's entity and to the collider's entity (each with the other entity as
// payload), and to the system's entity when its trigger module collected particles. Entered into the
// built-in list by RegisterParticleEventMessages.
extern MessageDescriptor ParticleCollisionMessage;
extern MessageDescriptor ParticleTriggerMessage;
void RegisterParticleEventMessages();

// The records of the buffer's module record list (whole records only).
ParticleCollisionEvent* CollisionEventsOf(ParticleBuffer& buffer, int32_t& count);
const ParticleCollisionEvent* CollisionEventsOf(const ParticleBuffer& buffer, int32_t& count);
// Appends one record; false when the list cannot grow.
bool AppendCollisionEvent(ParticleBuffer& buffer, const ParticleCollisionEvent& event);

// By colliderId, ascending (signed compare); records of one collider keep no particular order.
void SortCollisionEvents(ParticleBuffer& buffer);
// Sorted records: each collider that still names a component of an entity is told once.
void DeliverCollisionMessages(ParticleBuffer& buffer, ParticleEffectComponent& component);
// The records of the first collider whose entity has entityId, as 40-byte script records: at most
// maximum of them (nothing for a maximum of 0 or less); returns the number written.
// entry point for scripts' collision event listing (no binding row in game's tables): nothing in game calls it.
int32_t GetCollisionEvents(const ParticleBuffer& buffer, GlobalObjectId entityId, void* output, int32_t maximum);
// The trigger message to the component's entity; then every age at most kTriggerAgeLimit.
void DeliverTriggerMessage(ParticleEffectComponent& component, ParticleBuffer& buffer);
// The particles event list k names, at most maximum (0 for lists outside 0..3); returns the number
// written.
// entry point for scripts' trigger particle listing (no binding row in game's tables): nothing in game calls it.
int32_t GetTriggerEventParticles(const ParticleBuffer& buffer, int32_t listIndex, ScriptParticle* output,
                                 int32_t maximum);
