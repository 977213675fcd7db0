/*
 * Carries particles, custom vectors, collision events and volume events between managed arrays or
 * lists and a component's particle buffer, and works out a particle's current size and colour.
 * Array calls use the elements in place, limited by the array's length. Calls that fill a list
 * prepare its items for the largest count possible, write into them, then finish the list with the
 * count really written. Raising only leaves an exception pending, so each body must return by
 * itself straight afterwards.
 */
#include "particles/core/particle_system_bindings.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_collision_events.h"
#include "physics/colliders/collision_component.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/module_constants.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/particle_constants.h"
#include "particles_bindings.gen.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_list_fill.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/managed_strings.h"

namespace {

// The records of a managed particle array in place, or null (raised) for a null array.
ScriptParticle* RecordsOrRaise(ManagedObject* array) {
  // Control comes back here after the exception is set, so the null result is what tells both
  // callers to stop.
  if (array == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "particles");
    return nullptr;
  }
  return reinterpret_cast<ScriptParticle*>(ManagedArrayElementAddress(array, 0, sizeof(ScriptParticle)));
}

}  // namespace

void Body_ParticleEffectComponent_SetParticles(ParticleEffectComponent& native, ManagedObject* particles, int32_t size) {
  const ScriptParticle* records = RecordsOrRaise(particles);
  if (records == nullptr) return;
  native.SetParticles(records, ParticleRecordsToTake(size, GetManagedArrayLength(particles)));
}

int32_t Body_ParticleEffectComponent_GetParticles(ParticleEffectComponent& native, ManagedObject* particles) {
  ScriptParticle* records = RecordsOrRaise(particles);
  if (records == nullptr) return 0;
  const int32_t room = ParticleRecordsToTake(-1, GetManagedArrayLength(particles));
  // The smaller of the array's room and the live count is asked for: with room for 10 and 30 live
  // particles, 10 records are requested, starting at particle 0.
  return native.GetBuffer()->GetParticles(records, std::min(room, native.GetBuffer()->Count()), 0);
}

// Brings the stream up to one vector per live particle, then overwrites the first ones from
// vectors and returns how many it took. With 8 live particles, a stream of 3 and a count of 5,
// entries 3 to 7 are cleared, entries 0 to 4 are written, and the result is 5. The stream number
// indexes scriptVectors directly, so it must be in range.
int32_t SetParticleCustomData(ParticleBuffer& buffer, int32_t stream, const ParticleScriptVector* vectors, int32_t count) {
  auto& target = buffer.scriptVectors[stream];
  const int32_t live = buffer.Count();
  // Without live particles nothing is stored, and a stream that was not yet allocated stays so.
  if (live == 0) return 0;
  if (target.data == nullptr || target.size < static_cast<size_t>(live)) {
    // From now on the stream grows and shrinks with the particles.
    if (target.data == nullptr) target.tag = kMemoryTagParticleStream;
    if (!target.ReserveElements(static_cast<size_t>(live))) {
      ENGINE_ERROR("No room for custom data stream %d of %d particles", stream, live);
      return 0;
    }
    // Reserving gives room but not contents that may be read. The entries between the old size and
    // the live count are cleared before the size covers them, since a short input may not
    // overwrite them all.
    for (size_t i = target.size; i < static_cast<size_t>(live); ++i) target.data[i] = ParticleScriptVector{};
    target.size = static_cast<size_t>(live);
  }
  // A negative count becomes zero, and vectors is then not read, so it may be null. Vectors beyond
  // the live count are ignored.
  const int32_t n = std::min(std::max(count, 0), live);
  for (int32_t i = 0; i < n; ++i) target.data[i] = vectors[i];
  return n;
}

void GetParticleCustomData(const ParticleBuffer& buffer, int32_t stream, ParticleScriptVector* vectors, int32_t count) {
  const auto& source = buffer.scriptVectors[stream];
  for (int32_t i = 0; i < count; ++i) {
    // The stream may be unallocated, or shorter than the number of vectors asked for; the
    // positions it lacks are filled with default vectors, so the whole output is written.
    vectors[i] = source.data != nullptr && static_cast<size_t>(i) < source.size ? source.data[i] : ParticleScriptVector{};
  }
}

void Body_ParticleEffectComponent_SetCustomData(ParticleEffectComponent& native, ManagedObject* data, int32_t stream) {
  ManagedObject* items = nullptr;
  size_t count = 0;
  if (!ReadManagedListItems(data, &items, &count)) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The custom data is not a list of vectors");
    return;
  }
  const auto* vectors = items != nullptr ? reinterpret_cast<const ParticleScriptVector*>(
                                               ManagedArrayElementAddress(items, 0, sizeof(ParticleScriptVector)))
                                         : nullptr;
  // A list without items still makes this call, with a count of 0: for a system with live
  // particles that creates or extends the stream with cleared vectors, while entries it already
  // had keep their values.
  SetParticleCustomData(*native.GetBuffer(), stream, vectors, vectors != nullptr ? static_cast<int32_t>(count) : 0);
}

int32_t Body_ParticleEffectComponent_GetCustomData(ParticleEffectComponent& native, ManagedObject* data, int32_t stream) {
  const int32_t live = native.GetBuffer()->Count();
  // Prepared even when no particle is live, so that a bad list is still reported and a good one is
  // finished with a count of 0.
  ManagedObject* items = PrepareManagedListItems(data, GetCommonManagedTypes().vector4Class, sizeof(ParticleScriptVector),
                                                 static_cast<size_t>(live));
  if (items == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The custom data is not a list of vectors");
    return 0;
  }
  if (live > 0) {
    GetParticleCustomData(*native.GetBuffer(), stream,
                          reinterpret_cast<ParticleScriptVector*>(ManagedArrayElementAddress(items, 0, sizeof(ParticleScriptVector))),
                          live);
  }
  FinishManagedListFill(data, static_cast<size_t>(live));
  return live;
}

Float3 CurrentParticleSize(const ParticleEffectComponent& component, const ScriptParticle& particle, bool threeAxis) {
  float sizes[3] = {particle.size[0], particle.size[1], particle.size[2]};
  // Both modules work on the same sizes array, so speed scaling starts from what age scaling left.
  // The slot number decides the concrete module type, which the static casts rely on.
  if (component.IsModuleEnabled(kParticleSlotSizeByAge)) {
    static_cast<const SizeByAgeModule*>(component.ModuleAt(kParticleSlotSizeByAge))->ScaleParticleSize(particle, threeAxis, sizes);
  }
  if (component.IsModuleEnabled(kParticleSlotSpeedSize)) {
    static_cast<const SpeedSizeModule*>(component.ModuleAt(kParticleSlotSpeedSize))->ScaleParticleSize(particle, threeAxis, sizes);
  }
  // Unless the caller asks for three axes and the buffer stores 3D sizes, x stands for all of
  // them: sizes of 2, 3 and 4 come back as 2, 2, 2.
  if (!threeAxis || !component.GetBuffer()->has3DSize) return Float3{sizes[0], sizes[0], sizes[0]};
  return Float3{sizes[0], sizes[1], sizes[2]};
}

Rgba8Color CurrentParticleColorBytes(const ParticleEffectComponent& component, const ScriptParticle& particle) {
  const uint32_t word = CurrentParticleColor(component, particle);
  Rgba8Color bytes;
  // Copied byte for byte, so the channels keep the order they have in the packed word's memory,
  // with no shifting or reordering.
  std::memcpy(&bytes, &word, sizeof bytes);
  return bytes;
}

void FillParticleScriptClasses(ParticleScriptClasses& classes) {
  // The list bodies below test the record and event classes for null before preparing a list, so a
  // class missing here ends in their argument exception.
  classes.particleRecordClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ParticleRecord");
  classes.collisionEventClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ParticleCollisionEvent");
  classes.burstClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ParticleBurst");
}

ParticleScriptClasses* GetParticleScriptClasses() { return ParticleScriptClassSlot::Get(); }

int32_t CollisionEventCount(const ParticleEffectComponent& component) {
  int32_t count = 0;
  CollisionEventsOf(*component.GetBuffer(), count);
  return count;
}

int32_t VolumeEventCount(const ParticleEffectComponent& component, int32_t kind) {
  // The unsigned comparison also rejects negative kinds: -1 turns into 4294967295, which is above
  // 3. This has to come before kind is used as an index below.
  if (static_cast<uint32_t>(kind) > 3u || !component.IsModuleEnabled(kParticleSlotTrigger)) return 0;
  const auto* module = static_cast<const TriggerVolumeModule*>(component.ModuleAt(kParticleSlotTrigger));
  // The order here must match the buffer's eventLists: 0 inside, 1 outside, 2 enter, 3 exit. A
  // kind whose action is not the callback reports 0, whatever its list holds.
  const int32_t actions[4] = {module->insideAction, module->outsideAction, module->enterAction, module->exitAction};
  if (actions[kind] != kTriggerCallback) return 0;
  return static_cast<int32_t>(component.GetBuffer()->eventLists[kind].size);
}

namespace {

// Copies the events of the collider id into out (at most room, 40 bytes each, the collider's id
// last); the number copied.
int32_t CopyCollisionEventsOf(const ParticleEffectComponent& component, GlobalObjectId id, char* out, int32_t room) {
  int32_t count = 0;
  const ParticleCollisionEvent* stored = CollisionEventsOf(*component.GetBuffer(), count);
  int32_t copied = 0;
  // Stored order is kept and matches are packed together: for collider ids 7, 9, 7 and a wanted id
  // of 7, events 0 and 2 land in records 0 and 1. The scan ends early once room is used up.
  for (int32_t i = 0; i < count && copied < room; ++i) {
    if (stored[i].colliderId != id) continue;
    // The script's record ends with the collider's id where the stored one keeps its instance value.
    char* record = out + static_cast<size_t>(copied) * kScriptCollisionEventSize;
    // With 40-byte records, the first 36 bytes come straight from the stored event and the last 4
    // take the collider's id. The stored event's leading fields must therefore stay laid out as
    // the script's record.
    std::memcpy(record, &stored[i], kScriptCollisionEventSize - sizeof(int32_t));
    std::memcpy(record + kScriptCollisionEventSize - sizeof(int32_t), &stored[i].colliderId, sizeof(int32_t));
    ++copied;
  }
  return copied;
}

}  // namespace

int32_t Body_ParticleEffectComponent_GetCollisionEvents(ParticleEffectComponent& native, Object* hit, ManagedObject* events) {
  if (events == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "events");
    return 0;
  }
  const int32_t room = ParticleRecordsToTake(-1, GetManagedArrayLength(events));
  // Leaves before the address of element 0 is taken, which an empty array does not have.
  if (room == 0) return 0;
  return CopyCollisionEventsOf(native, hit->GetObjectId(), ManagedArrayElementAddress(events, 0, kScriptCollisionEventSize),
                               room);
}

int32_t Body_ParticleEffectComponent_GetCollisionEventList(ParticleEffectComponent& native, Object* hit, ManagedObject* events) {
  const ParticleScriptClasses* classes = GetParticleScriptClasses();
  // Counts the events of all colliders, because the number belonging to hit is known only after
  // the copy.
  const int32_t stored = CollisionEventCount(native);
  // Room for every stored event; the list then holds only the ones copied.
  ManagedObject* items = classes != nullptr && classes->collisionEventClass != nullptr
                             ? PrepareManagedListItems(events, classes->collisionEventClass, kScriptCollisionEventSize,
                                                       static_cast<size_t>(stored))
                             : nullptr;
  if (items == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The events are not a list of collision events");
    return 0;
  }
  const int32_t copied =
      stored > 0 ? CopyCollisionEventsOf(native, hit->GetObjectId(),
                                         ManagedArrayElementAddress(items, 0, kScriptCollisionEventSize), stored)
                 : 0;
  // Finished with the matches, not the prepared size: with 5 events stored and 2 from this
  // collider, the list is prepared for 5 and finished with 2.
  FinishManagedListFill(events, static_cast<size_t>(copied));
  return copied;
}

int32_t Body_ParticleEffectComponent_GetVolumeEventParticles(ParticleEffectComponent& native, int32_t kind,
                                                            ManagedObject* particles) {
  const ParticleScriptClasses* classes = GetParticleScriptClasses();
  // An unknown kind, a disabled trigger module or a non-callback action gives 0 here. The list is
  // then prepared and finished empty, and the event list is not read.
  const int32_t count = VolumeEventCount(native, kind);
  ManagedObject* items =
      classes != nullptr && classes->particleRecordClass != nullptr
          ? PrepareManagedListItems(particles, classes->particleRecordClass, sizeof(ScriptParticle), static_cast<size_t>(count))
          : nullptr;
  if (items == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The particles are not a list of particle records");
    return 0;
  }
  const int32_t copied =
      count > 0 ? GetEventListParticles(*native.GetBuffer(), kind,
                                        reinterpret_cast<ScriptParticle*>(ManagedArrayElementAddress(items, 0, sizeof(ScriptParticle))),
                                        count)
                : 0;
  FinishManagedListFill(particles, static_cast<size_t>(copied));
  return copied;
}

void Body_ParticleEffectComponent_SetVolumeEventParticles(ParticleEffectComponent& native, int32_t kind,
                                                         ManagedObject* particles, int32_t offset, int32_t count) {
  if (offset < 0) {
    // Positions before the list's start name no collected particle.
    ENGINE_ERROR("particles: volume-event particles written from position %d; positions start at 0", offset);
    return;
  }
  ManagedObject* items = nullptr;
  size_t listed = 0;
  if (!ReadManagedListItems(particles, &items, &listed)) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The particles are not a list of particle records");
    return;
  }
  // The list's length and the caller's count both limit the write: 10 listed records and a count
  // of 4 give 4. A zero or negative count writes nothing and raises nothing.
  const int32_t n = std::min(ParticleRecordsToTake(-1, listed), count);
  if (n <= 0 || items == nullptr) return;
  // Here offset is a position among the particles collected for this kind, not an index into the
  // managed list, which is read from its first item.
  SetEventListParticles(*native.GetBuffer(), kind,
                        reinterpret_cast<const ScriptParticle*>(ManagedArrayElementAddress(items, 0, sizeof(ScriptParticle))),
                        n, offset);
}

ManagedObject* ColliderScriptObjectById(GlobalObjectId id) {
  if (id == 0) return nullptr;
  // Events hold an id rather than a pointer, so the object is looked up at the time of the call.
  // An id that resolves to nothing, or to an object that is not a collider, gives null.
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &CollisionComponent::typeInfo) ? GetOrCreateScriptObject(object) : nullptr;
}
