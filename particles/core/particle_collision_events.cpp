/*
 * Treats the byte list of a particle buffer as whole collision records and tells entities about
 * them. AppendCollisionEvent adds records and SortCollisionEvents groups them by collider; only
 * after that can DeliverCollisionMessages and GetCollisionEvents take a run of equal ids as one
 * collider. The trigger half sends its message first and caps the particle ages afterwards, so
 * receivers run before the ages change. Collider ids are resolved to entities at the moment of
 * use, because a message receiver may remove objects.
 */
#include "particles/core/particle_collision_events.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "objects/core/object_table.h"
#include "objects/entities/builtin_message_entry.h"
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "particles/core/particle_effect_component.h"
#include "particles/particle_constants.h"

MessageDescriptor ParticleCollisionMessage{"ParticleCollision", 0, kMessageIdNone, &Entity::typeInfo,
                                           kMessageDefaultHandled};
// No payload type, to match the empty payload that DeliverTriggerMessage sends.
MessageDescriptor ParticleTriggerMessage{"ParticleTrigger", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};

namespace {

// The entity of the component id names, without loading anything; null when the id names no
// registered component of an entity.
Entity* ColliderEntity(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  if (object == nullptr || !IsA(object, &Component::typeInfo)) return nullptr;
  return static_cast<Component*>(object)->GetOwner();
}

}  // namespace

void RegisterParticleEventMessages() { EnterBuiltinMessages({&ParticleCollisionMessage, &ParticleTriggerMessage}); }

ParticleCollisionEvent ParticleCollisionEvent::Construct(const float position[3], const float normal[3],
                                                         const float velocity[3], int32_t colliderInstance,
                                                         int32_t colliderId) {
  ParticleCollisionEvent event{};
  std::memcpy(event.position, position, sizeof(event.position));
  std::memcpy(event.normal, normal, sizeof(event.normal));
  std::memcpy(event.velocity, velocity, sizeof(event.velocity));
  event.colliderInstance = colliderInstance;
  event.colliderId = colliderId;
  return event;
}

ParticleCollisionEvent* CollisionEventsOf(ParticleBuffer& buffer, int32_t& count) {
  // Integer division drops an incomplete tail: 100 bytes count as 2 records of 44, and the last 12
  // bytes are ignored.
  count = static_cast<int32_t>(buffer.moduleRecords.size / sizeof(ParticleCollisionEvent));
  return reinterpret_cast<ParticleCollisionEvent*>(buffer.moduleRecords.data);
}

const ParticleCollisionEvent* CollisionEventsOf(const ParticleBuffer& buffer, int32_t& count) {
  count = static_cast<int32_t>(buffer.moduleRecords.size / sizeof(ParticleCollisionEvent));
  return reinterpret_cast<const ParticleCollisionEvent*>(buffer.moduleRecords.data);
}

bool AppendCollisionEvent(ParticleBuffer& buffer, const ParticleCollisionEvent& event) {
  DynamicArray<uint8_t>& records = buffer.moduleRecords;
  const size_t size = records.size + sizeof(event);
  // Sizes here are bytes, not records. Doubling keeps repeated appends cheap, and std::max covers
  // an empty list, where twice a capacity of 0 would still hold nothing. On failure the size is
  // left as it was.
  if (size > records.Capacity() && !records.ReserveElements(std::max(size, records.Capacity() * 2))) return false;
  std::memcpy(records.data + records.size, &event, sizeof(event));
  records.size = size;
  return true;
}

void SortCollisionEvents(ParticleBuffer& buffer) {
  int32_t count = 0;
  ParticleCollisionEvent* events = CollisionEventsOf(buffer, count);
  if (count < 2) return;
  std::sort(events, events + count, [](const ParticleCollisionEvent& a, const ParticleCollisionEvent& b) {
    return a.colliderId < b.colliderId;
  });
}

void DeliverCollisionMessages(ParticleBuffer& buffer, ParticleEffectComponent& component) {
  int32_t count = 0;
  const ParticleCollisionEvent* events = CollisionEventsOf(buffer, count);
  // Starting at 0 means that records with collider id 0 are skipped without a lookup.
  GlobalObjectId last = 0;
  for (int32_t i = 0; i < count; ++i) {
    const GlobalObjectId id = events[i].colliderId;
    // Only neighbours are compared, which is why the list has to be sorted: ids 7, 7, 9 give two
    // message pairs, while 7, 9, 7 would give three.
    if (id == last) continue;
    Entity* collider = ColliderEntity(id);
    // A collider that is gone is passed over; the records after it are still delivered.
    if (collider == nullptr) continue;
    last = id;
    // Fetched again for each collider, since a receiver of an earlier message may have removed the
    // component's entity.
    Entity* self = component.GetOwner();
    if (self == nullptr) return;
    SendMessageToEntity(self, ParticleCollisionMessage,
                        MessagePayload{&Entity::typeInfo, reinterpret_cast<intptr_t>(collider), 0});
    // A receiver may have removed the collider's entity; it is looked up again before it is told.
    if (ColliderEntity(id) != collider) continue;
    SendMessageToEntity(collider, ParticleCollisionMessage,
                        MessagePayload{&Entity::typeInfo, reinterpret_cast<intptr_t>(self), 0});
  }
}

int32_t GetCollisionEvents(const ParticleBuffer& buffer, GlobalObjectId entityId, void* output, int32_t maximum) {
  if (output == nullptr || maximum <= 0) return 0;
  int32_t count = 0;
  const ParticleCollisionEvent* events = CollisionEventsOf(buffer, count);
  int32_t i = 0;
  // Without a match i ends at count, so the copy loop below does not start and the result is 0.
  for (; i < count; ++i) {
    const Entity* entity = ColliderEntity(events[i].colliderId);
    if (entity != nullptr && entity->GetObjectId() == entityId) break;
  }
  auto* out = static_cast<uint8_t*>(output);
  int32_t written = 0;
  // The run ends at the next collider id, so an entity with two colliders reports just the
  // contacts of the one sorted first. Copying 40 of the 44 bytes leaves out colliderId because it
  // is the last field.
  for (int32_t k = i; k < count && written < maximum && events[k].colliderId == events[i].colliderId; ++k) {
    std::memcpy(out + static_cast<size_t>(written) * kScriptCollisionEventSize, &events[k], kScriptCollisionEventSize);
    ++written;
  }
  return written;
}

void DeliverTriggerMessage(ParticleEffectComponent& component, ParticleBuffer& buffer) {
  component.SendMessageToEntity(ParticleTriggerMessage, kEmptyMessagePayload);
  // Rounded up to whole groups of four, so 5 particles give 8. The count is read after the
  // message, so it includes what the receivers changed.
  const int32_t padded = (buffer.Count() + 3) & ~3;
  if (padded > buffer.Capacity()) return;
  const __m128 limit = _mm_set1_ps(kTriggerAgeLimit);
  for (int32_t i = 0; i < padded; i += 4) {
    // The aligned load and store need a 16-byte aligned array; steps of four floats keep every
    // group on that boundary.
    float* age = buffer.normalizedAge.data + i;
    _mm_store_ps(age, _mm_min_ps(_mm_load_ps(age), limit));
  }
}

int32_t GetTriggerEventParticles(const ParticleBuffer& buffer, int32_t listIndex, ScriptParticle* output,
                                 int32_t maximum) {
  return GetEventListParticles(buffer, listIndex, output, maximum);
}
