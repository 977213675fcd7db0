/*
 * Builds a temporary table of sub-emitter entries for a parent effect, turns births, collisions
 * and deaths of its particles into queued spawn events, and later places those events' particles
 * in the children's buffers. PrepareSubEmitters fills the table in the parent's update lists,
 * grouped by kind. TriggerSubEmitter reads a parent particle, works out a count and queues a
 * world-space event that names its entry by index. DeliverSpawnEvents finds the child through that
 * index, so it has to run while the table the events were queued against is still in place.
 */
#include "particles/core/sub_emitters.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/frame_clock.h"
#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/rotation.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_update.h"
#include "particles/modules/sub_emitter_module.h"
#include "particles/particle_constants.h"

namespace {

// Compares key counts only, not key values. That is enough for its one use, telling whether a
// copied curve received all its keys.
bool SameKeys(const RangeCurve& a, const RangeCurve& b) {
  return a.maxCurve.keys.size == b.maxCurve.keys.size && a.minCurve.keys.size == b.minCurve.keys.size;
}

Float3 Load3(const ParticleStream& x, const ParticleStream& y, const ParticleStream& z, int32_t i) {
  return {x.data[i], y.data[i], z.data[i]};
}

}  // namespace

// Returns null for a zero id, an object of another type, or a component whose owner is gone or not
// effectively active. The type test has to come before the static_cast.
ParticleEffectComponent* ResolveLiveSubEmitter(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  if (object == nullptr || !IsA(object, &ParticleEffectComponent::typeInfo)) return nullptr;
  auto* child = static_cast<ParticleEffectComponent*>(object);
  Entity* owner = child->GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive() ? child : nullptr;
}

void SubEmitterEntry::Construct(SubEmitterEntry* at) { new (at) SubEmitterEntry(); }

// A curve copy that came up short shows only as a differing key count, so both rate curves are
// compared after construction. On false the slot has already been destroyed and is raw memory
// again, so the caller must not destroy it.
bool SubEmitterEntry::CopyConstruct(SubEmitterEntry* at, const SubEmitterEntry& source) {
  SubEmitterEntry* copy = new (at) SubEmitterEntry(source);
  if (SameKeys(copy->emission.ratePerSecond, source.emission.ratePerSecond) &&
      SameKeys(copy->emission.ratePerDistance, source.emission.ratePerDistance)) {
    return true;
  }
  copy->~SubEmitterEntry();
  return false;
}

void SubEmitterEntry::Destroy(SubEmitterEntry* entry) { entry->~SubEmitterEntry(); }

// Changes the child as well as the entry: its stream requirements are refreshed, its state is
// marked as a stopping sub-emitter whose bounds need a rescan, and an enabled shape acquires its
// mesh. The entry keeps the child's id rather than a pointer, so delivery can look the child up
// again.
void SubEmitterEntry::CopyEmission(ParticleEffectComponent& child, int32_t flags) {
  child.UpdateStreamRequirements();
  emission.ratePerSecond = child.emission.ratePerSecond;
  emission.ratePerDistance = child.emission.ratePerDistance;
  std::copy(std::begin(child.emission.burstTimes), std::end(child.emission.burstTimes), emission.burstTimes);
  std::copy(std::begin(child.emission.burstMinCounts), std::end(child.emission.burstMinCounts),
            emission.burstMinCounts);
  std::copy(std::begin(child.emission.burstMaxCounts), std::end(child.emission.burstMaxCounts),
            emission.burstMaxCounts);
  emission.SetBurstsInUse(child.emission.burstsInUse);
  ParticleEffectState& state = *child.GetState();
  state.stopping = true;
  state.rescanBounds = true;
  state.isSubEmitter = true;
  if (child.shape.enabled) child.shape.AcquireMeshForEmission(state.worldToLocal);
  inheritFlags = flags;
  childId = child.GetObjectId();
}

// All or nothing: when a copy fails, the entries before it are destroyed and the range is raw
// memory again. With four slots and a failure at the third, slots 0 and 1 are destroyed and slot 2
// has cleaned up after itself.
bool FillSubEmitterEntries(SubEmitterEntry* first, SubEmitterEntry* end, const SubEmitterEntry& prototype) {
  for (SubEmitterEntry* entry = first; entry != end; ++entry) {
    if (SubEmitterEntry::CopyConstruct(entry, prototype)) continue;
    for (SubEmitterEntry* made = first; made != entry; ++made) SubEmitterEntry::Destroy(made);
    return false;
  }
  return true;
}

// The birth, collision and death pointers point into the one block held by subEmitterEntries, so
// only that block is freed. Everything is then reset to null and zero, which makes a second call
// do nothing.
void DestroySubEmitterEntries(ParticleUpdateLists& lists) {
  for (int32_t i = 0; i < lists.subEmitterCount; ++i) SubEmitterEntry::Destroy(lists.subEmitterEntries + i);
  if (lists.subEmitterEntries != nullptr) FreeParticleMemory(lists.subEmitterEntries, kMemoryTagParticleTemporary);
  lists.subEmitterEntries = lists.birthEntries = lists.collisionEntries = lists.deathEntries = nullptr;
  lists.subEmitterCount = lists.birthCount = lists.collisionCount = lists.deathCount = 0;
}

// Both output arrays need room for kMaxResolvedSubEmitters elements. Without a sub-emitter module
// the kind counts are still written, as zeros.
int32_t ResolveSubEmitterChildren(const ParticleEffectComponent& parent, ParticleEffectComponent** children,
                                  int32_t* inheritFlags, int32_t kindCounts[kSubEmitterKindCount]) {
  const auto* module = static_cast<const SubEmitterModule*>(parent.ModuleAt(kParticleSlotSubEmitter));
  if (module == nullptr) {
    for (int32_t kind = 0; kind < kSubEmitterKindCount; ++kind) kindCounts[kind] = 0;
    return 0;
  }
  return module->CollectActiveSystems(parent, children, inheritFlags, kMaxResolvedSubEmitters, kindCounts);
}

// Returns the number of entries built. The old table is destroyed first and the new one is
// published only once it is completely constructed, so a return of 0, for no children or for lack
// of memory, leaves the lists empty.
int32_t PrepareSubEmitters(ParticleEffectComponent& component, ParticleEffectState& state) {
  ParticleEffectComponent* children[kMaxResolvedSubEmitters];
  int32_t flags[kMaxResolvedSubEmitters];
  int32_t counts[kSubEmitterKindCount];
  ParticleUpdateLists& lists = state.updateLists;
  DestroySubEmitterEntries(lists);
  const int32_t n = ResolveSubEmitterChildren(component, children, flags, counts);
  if (n == 0) return 0;
  auto* entries = static_cast<SubEmitterEntry*>(AllocateParticleMemory(
      sizeof(SubEmitterEntry) * static_cast<size_t>(n), kMemoryTagParticleTemporary, 16, __FILE__, __LINE__));
  if (entries == nullptr) {
    ENGINE_ERROR("particles: no memory for the entries of %d sub-emitters", n);
    return 0;
  }
  SubEmitterEntry prototype;
  // A failed fill has already destroyed what it constructed, so only the raw block is left to free
  // here.
  if (!FillSubEmitterEntries(entries, entries + n, prototype)) {
    FreeParticleMemory(entries, kMemoryTagParticleTemporary);
    ENGINE_ERROR("particles: no memory to copy the emission of %d sub-emitters", n);
    return 0;
  }
  lists.subEmitterEntries = entries;
  lists.subEmitterCount = n;
  // The three kinds are consecutive slices of one array, which relies on children being ordered
  // births, collisions, deaths. With counts 2, 3 and 1 the slices start at 0, 2 and 5.
  lists.birthEntries = entries;
  lists.birthCount = counts[kSubEmitterBirth];
  lists.collisionEntries = entries + counts[kSubEmitterBirth];
  lists.collisionCount = counts[kSubEmitterCollision];
  lists.deathEntries = lists.collisionEntries + counts[kSubEmitterCollision];
  lists.deathCount = counts[kSubEmitterDeath];
  for (int32_t i = 0; i < n; ++i) {
    ParticleEffectComponent& child = *children[i];
    SubEmitterEntry& entry = entries[i];
    // Birth entries come first, so this index test picks exactly them. Start delay, cycle length
    // and start lifetime are filled in for no other kind.
    if (i < lists.birthCount) {
      const CoreSettingsModule& main = *child.GetCoreSettings();
      entry.childStartDelay = SampleInitialDelay(main);
      entry.childCycleLength = main.looping ? kLoopingCycleLength : main.duration;
      entry.childStartLifetime = child.GetStartValues()->lifetimeAtSpawn.scalar;
    }
    entry.CopyEmission(child, flags[i]);
  }
  return n;
}

// Events with an index outside the table, and those whose child is the component itself, are
// skipped. The list is emptied at the end either way, so a skipped event is not retried.
void DeliverSpawnEvents(ParticleEffectComponent& component, ParticleEffectState& state) {
  ParticleUpdateLists& lists = state.updateLists;
  for (int32_t i = 0; i < lists.spawnEventCount; ++i) {
    const SubEmitterSpawnEvent& event = lists.spawnEvents[i];
    if (event.entryIndex < 0 || event.entryIndex >= lists.subEmitterCount) continue;
    // The entry's own child, found again: one made inactive since the preparation receives nothing,
    // and no other child takes its events.
    ParticleEffectComponent* child = ResolveLiveSubEmitter(lists.subEmitterEntries[event.entryIndex].childId);
    if (child == nullptr || child == &component) continue;
    SpawnSubEmitterParticles(*child, event);
  }
  lists.spawnEventCount = 0;
}

void SpawnSubEmitterParticles(ParticleEffectComponent& child, const SubEmitterSpawnEvent& event) {
  if (event.count <= 0) return;
  CoreSettingsModule& main = *child.GetCoreSettings();
  ParticleEffectState& state = *child.GetState();
  ParticleBuffer& buffer = *child.GetBuffer();
  // The squares are summed in double, where even the largest float components do not overflow. A
  // velocity too short to normalise leaves the direction at kZeroVector.
  const double vx = event.velocity[0], vy = event.velocity[1], vz = event.velocity[2];
  const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
  Float3 dir{kZeroVector[0], kZeroVector[1], kZeroVector[2]};
  if (length > kAxisEpsilon) {
    dir = Float3{static_cast<float>(vx / length), static_cast<float>(vy / length), static_cast<float>(vz / length)};
  }
  // The up vector is blended so that it does not line up with the direction. A direction along the
  // default axis gives d = 1 and the reference up; one perpendicular to it gives d = 0 and the
  // default axis itself. If no rotation can be built, identity is used.
  const float d = std::fabs(dir.x * kDefaultAxis[0] + dir.y * kDefaultAxis[1] + dir.z * kDefaultAxis[2]);
  const Float3 up{kReferenceUp[0] * d + (kUnitFloat - d) * kDefaultAxis[0],
                  kReferenceUp[1] * d + (kUnitFloat - d) * kDefaultAxis[1],
                  kReferenceUp[2] * d + (kUnitFloat - d) * kDefaultAxis[2]};
  Matrix33 r;
  if (!BuildLookRotationMatrix(dir, up, r)) r.SetIdentity();
  r.MultiplyAssign(state.emitterRotation);
  Matrix44 m;
  m.SetIdentity();
  // Widens the 3x3 rotation to 4x4 column by column: for c = 1 and row = 2, r.m[5] goes to m.m[6].
  // Elements 12 to 14 hold the translation.
  for (int c = 0; c < 3; ++c) {
    for (int row = 0; row < 3; ++row) m.m[c * 4 + row] = r.m[c * 3 + row];
  }
  m.m[12] = event.position[0], m.m[13] = event.position[1], m.m[14] = event.position[2];
  Matrix44 spawnMatrix = m;
  Float3 velocity{event.velocity[0], event.velocity[1], event.velocity[2]};
  // Events carry world-space position and velocity, so a child simulating in another space needs
  // both brought through its worldToLocal first.
  if (main.particleSpace != kWorldSpace) {
    MultiplyAffineMatrices(state.worldToLocal, m, spawnMatrix);
    velocity = state.worldToLocal.MultiplyVector3(velocity);
  }
  float catchUp = event.age;
  const FrameClock* clock = GetFrameClock();
  const float h = clock != nullptr ? clock->fixed.delta : kBaselineFloat;
  // A looping child gets the time within its cycle: with a duration of 5, an event at 12 is placed
  // at 2.
  const float t = main.looping ? std::fmod(event.time, main.duration) : event.time;
  StartValuesModule& start = *child.GetStartValues();
  // The inherited values are set on the child's shared start-value module, so they must be in
  // place before the particles are initialised and cleared straight afterwards. Otherwise the
  // child's later spawns would pick them up too.
  start.SetSpawnOverrides(static_cast<uint32_t>(event.color), Float3{event.size[0], event.size[1], event.size[2]},
                          Float3{event.rotation[0], event.rotation[1], event.rotation[2]},
                          Float3{event.axis[0], event.axis[1], event.axis[2]});
  int32_t count = event.count;
  int32_t oldCount = 0;
  const int32_t first = BeginSpawn(child, count, oldCount);
  const double axisLength = static_cast<double>(event.axis[0]) * event.axis[0] +
                            static_cast<double>(event.axis[1]) * event.axis[1] +
                            static_cast<double>(event.axis[2]) * event.axis[2];
  // A practically zero axis means that none was inherited, and only then may initialisation write
  // the axis itself.
  const bool writeAxis = axisLength < kAxisEpsilon;
  if (count > 0) {
    InitialiseSpawnedParticles(child, main, state, event.accumulator, true, velocity, spawnMatrix, buffer, first,
                               event.step, t, event.continuousCount, 0.0f, oldCount, count, true, writeAxis);
  }
  start.ClearSpawnOverrides();
  // A first index of 0 means the child held no particles before this event, so it may not be in
  // the live list yet. It is set playing if needed and joined to the list, provided that its owner
  // is active.
  if (first == 0) {
    Entity* owner = child.GetOwner();
    if (owner != nullptr && owner->IsEffectivelyActive()) {
      if (state.playState != kParticlePlaying) {
        state.playState = kParticlePlaying;
        state.stopping = true;
      }
      child.JoinLiveList();
    }
    state.stopping = true;
    state.stopTime = ParticleClockTime();
  }
  // The event's age is caught up in whole fixed steps on the new particles alone (the count covers
  // exactly them while the passes run).
  buffer.Resize(first + count);
  // The lower limit on h also keeps the loop finite, since a zero step would never use up catchUp.
  // With h = 0.02 and an age of 0.05, two steps run and the remaining 0.01 is dropped. The loop
  // ends early once all the new particles have died.
  if (count > 0 && static_cast<double>(h) > kMinVelocityStep && h <= catchUp) {
    const __m128 h4 = _mm_set1_ps(h);
    while (h <= catchUp && buffer.Count() > first) {
      catchUp -= h;
      RunModulePassA(child, main, state, buffer, first, buffer.Count(), h4);
      IntegrateParticles(child, main, state, buffer, first, h4, nullptr);
      RunModulePassB(child, main, state, buffer, first, h4);
    }
  }
  EndSpawn(child, first, oldCount, std::max(buffer.Count() - first, 0));
}

void AppendSpawnEvent(ParticleUpdateLists& list, const SpawnRateAccumulator& accumulator, const Float3& position,
                      const Float3& velocity, int32_t color, const Float3& size, const Float3& rotation,
                      const Float3& axis, int32_t entryIndex, int32_t count, int32_t continuousCount, float time,
                      float step) {
  // An event is dropped without a report when it has no particles, when the list has no storage or
  // when the list is full.
  if (count == 0 || list.spawnEvents == nullptr || list.spawnEventCount >= list.spawnEventCapacity) return;
  SubEmitterSpawnEvent& e = list.spawnEvents[list.spawnEventCount++];
  e.accumulator = accumulator;
  e.position[0] = position.x, e.position[1] = position.y, e.position[2] = position.z;
  e.velocity[0] = velocity.x, e.velocity[1] = velocity.y, e.velocity[2] = velocity.z;
  e.color = color;
  e.size[0] = size.x, e.size[1] = size.y, e.size[2] = size.z;
  e.rotation[0] = rotation.x, e.rotation[1] = rotation.y, e.rotation[2] = rotation.z;
  e.axis[0] = axis.x, e.axis[1] = axis.y, e.axis[2] = axis.z;
  e.entryIndex = entryIndex;
  e.count = count;
  e.continuousCount = continuousCount;
  e.step = step;
  e.time = time;
  // Age starts at zero, so delivery runs no catch-up steps unless the age is raised in between.
  e.age = 0.0f;
}

// Reads particle i from the buffer, so it must run while that slot still holds the particle. The
// accumulator is advanced by the counting and then copied into the event.
void TriggerSubEmitter(SpawnRateAccumulator& accumulator, const SubEmitterEntry& entry,
                       const CoreSettingsModule& coreSettings, ParticleEffectState& state, const ParticleBuffer& buffer,
                       int32_t kind, int32_t entryIndexInKind, int32_t i, float time, float step, float cycleLength) {
  Float3 position = Load3(buffer.positionX, buffer.positionY, buffer.positionZ, i);
  // The velocity passed on is the particle's own plus the part contributed by modules.
  Float3 velocity{buffer.velocityX.data[i] + buffer.moduleVelocityX.data[i],
                  buffer.velocityY.data[i] + buffer.moduleVelocityY.data[i],
                  buffer.velocityZ.data[i] + buffer.moduleVelocityZ.data[i]};
  if (coreSettings.particleSpace != kWorldSpace) {
    position = state.localToWorld.MultiplyPoint3(position);
    velocity = state.localToWorld.MultiplyVector3(velocity);
  }
  const ParticleUpdateLists& lists = state.updateLists;
  // Turns an index within a kind into one for the whole table, relying on the kind order birth,
  // collision, death. With 2 birth and 3 collision entries, death entry 1 becomes 1 + 2 + 3 = 6.
  int32_t index = entryIndexInKind;
  if (kind >= kSubEmitterCollision) index += lists.birthCount;
  if (kind >= kSubEmitterDeath) index += lists.collisionCount;
  const int32_t flags = entry.inheritFlags;
  // Values used when nothing is inherited: -1 becomes 0xFFFFFFFF once cast to unsigned at
  // delivery, size is one unit, and rotation and axis stay zero.
  int32_t color = -1;
  Float3 size{kUnitFloat, kUnitFloat, kUnitFloat};
  Float3 rotation{}, axis{};
  if ((flags & kInheritColor) != 0) color = static_cast<int32_t>(buffer.color.data[i]);
  if ((flags & kInheritSize) != 0) {
    const float x = buffer.sizeX.data[i];
    // Without 3D size only the x stream is read and its value serves all three axes; rotation
    // below does the same with its z stream.
    size = buffer.has3DSize ? Float3{x, buffer.sizeY.data[i], buffer.sizeZ.data[i]} : Float3{x, x, x};
  }
  if ((flags & kInheritRotation) != 0) {
    const float z = buffer.rotationZ.data[i];
    rotation = buffer.has3DRotation ? Float3{buffer.rotationX.data[i], buffer.rotationY.data[i], z} : Float3{z, z, z};
    if (buffer.hasDefaultVectorGroup) {
      axis = Load3(buffer.defaultVectorX, buffer.defaultVectorY, buffer.defaultVectorZ, i);
    }
  }
  const SpawnRateModule& emission = entry.emission;
  if (kind == kSubEmitterBirth) {
    const int32_t distance = emission.CountOverDistance(accumulator, velocity, time, step, cycleLength);
    int32_t continuous = 0;
    // The interval is clamped to the start of the cycle: at time 0.01 with a step of 0.02 it
    // begins at 0, not at -0.01.
    const float from = std::max(time - step, 0.0f);
    // The timed count includes bursts, while continuous receives only the rate's share. With 2
    // from distance and 5 timed, 3 of them continuous, the event holds 7 particles, of which 5 are
    // spread over the step and 2 are burst particles.
    const int32_t timed = emission.CountOverTime(accumulator, continuous, from, time, cycleLength);
    AppendSpawnEvent(state.updateLists, accumulator, position, velocity, color, size, rotation, axis, index,
                     distance + timed, distance + continuous, time, step);
    return;
  }
  // Collisions and deaths ignore the rates and use only the first burst, so an entry without
  // bursts emits nothing.
  if (emission.burstsInUse == 0) return;
  // 64-bit arithmetic keeps hi - lo + 1 from overflowing. Both ends are included: 2 and 4 give a
  // remainder of 0 to 2, hence 2, 3 or 4. When hi is not above lo, lo is taken without drawing a
  // random number.
  const int64_t lo = emission.burstMinCounts[0], hi = emission.burstMaxCounts[0];
  int64_t count = lo;
  if (hi > lo) count = lo + NextParticleRandom(accumulator.random) % static_cast<uint64_t>(hi - lo + 1);
  AppendSpawnEvent(state.updateLists, accumulator, position, velocity, color, size, rotation, axis, index,
                   static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX)), 0, time, step);
}

// Handles collisions and deaths; any kind other than death selects the collision entries.
void FireSubEmitterEntries(const CoreSettingsModule& coreSettings, ParticleEffectState& state,
                           const ParticleBuffer& buffer, int32_t kind, int32_t particle, float time) {
  const ParticleUpdateLists& lists = state.updateLists;
  const SubEmitterEntry* entries = kind == kSubEmitterDeath ? lists.deathEntries : lists.collisionEntries;
  const int32_t count = kind == kSubEmitterDeath ? lists.deathCount : lists.collisionCount;
  for (int32_t i = 0; i < count; ++i) {
    // Each entry starts with a fresh accumulator, so no fraction or random state carries over from
    // one entry to the next.
    SpawnRateAccumulator accumulator;
    accumulator.interval = 0.0f;
    accumulator.carry = 0.0f;
    SeedParticleRandom(accumulator.random, state.emission.random[0]);
    // The time is passed as the step as well and is merely recorded in the event, and the cycle
    // length goes unread, because only the birth branch counts over an interval.
    TriggerSubEmitter(accumulator, entries[i], coreSettings, state, buffer, kind, i, particle, time, time, kUnitFloat);
  }
}

void RemoveParticleWithDeathTriggers(const CoreSettingsModule& coreSettings, ParticleEffectState& state,
                                     ParticleBuffer& buffer, int32_t particle, int32_t& count) {
  // The triggers must fire before the removal, because they read the dying particle's position,
  // velocity and inherited values from its slot.
  FireSubEmitterEntries(coreSettings, state, buffer, kSubEmitterDeath, particle, kDeathTriggerTime);
  buffer.RemoveParticle(particle, count);
}
