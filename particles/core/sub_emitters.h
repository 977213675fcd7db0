// Sub-emitters: the child systems a parent drives when its particles are born, collide or die. The
// preparation takes a snapshot of every live child's emission (one entry per child and trigger
// kind); the update turns particle events into spawn events; the finish step spawns the children's
// particles on the main thread.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/spawn_rate_module.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;

enum SubEmitterKind : int32_t {
  kSubEmitterBirth = 0,
  kSubEmitterCollision = 1,
  kSubEmitterDeath = 2,
};
constexpr int32_t kSubEmitterKindCount = 3;
// Inherit flags of a child.
constexpr int32_t kInheritColor = 1;
constexpr int32_t kInheritSize = 2;
constexpr int32_t kInheritRotation = 4;

struct alignas(16) SubEmitterEntry {
  SpawnRateModule emission;  // the child's emission when the update was prepared
  float childStartLifetime = 0.0f;
  float childStartDelay = 0.0f;
  float childCycleLength = 0.0f;
  int32_t inheritFlags = 0;
  // The child the entry was made for: the delivery finds it again by this id and skips it when it
  // is gone or inactive.
  GlobalObjectId childId = 0;

  static void Construct(SubEmitterEntry* at);
  // False (nothing left constructed at `at`) when the copy's curves could not get their keys.
  static bool CopyConstruct(SubEmitterEntry* at, const SubEmitterEntry& source);
  static void Destroy(SubEmitterEntry* entry);
  // The snapshot of child's emission; the child stops emitting by itself from now on.
  void CopyEmission(ParticleEffectComponent& child, int32_t flags);
};

// Copy-constructs [first, end) from prototype; when one copy fails the entries made are destroyed in
// order and false is returned.
bool FillSubEmitterEntries(SubEmitterEntry* first, SubEmitterEntry* end, const SubEmitterEntry& prototype);
// Destroys and frees the entry table of the state's update lists (the counts go to 0).
void DestroySubEmitterEntries(ParticleUpdateLists& lists);

// The child a reference names when it is a particle system on an effectively active entity (loaded
// when it is not yet); null otherwise.
ParticleEffectComponent* ResolveLiveSubEmitter(GlobalObjectId id);

// The live children of a parent by kind (births, collisions, deaths), each child once per kind:
// children with an active entity, at most kMaxResolvedSubEmitters of them; kindCounts receives the
// count per kind. Returns the total.
constexpr int32_t kMaxResolvedSubEmitters = 32;
int32_t ResolveSubEmitterChildren(const ParticleEffectComponent& parent, ParticleEffectComponent** children,
                                  int32_t* inheritFlags, int32_t kindCounts[kSubEmitterKindCount]);

int32_t PrepareSubEmitters(ParticleEffectComponent& component, ParticleEffectState& state);
void DeliverSpawnEvents(ParticleEffectComponent& component, ParticleEffectState& state);
void SpawnSubEmitterParticles(ParticleEffectComponent& child, const SubEmitterSpawnEvent& event);

// Appends a spawn event when count is not 0 and the list has room (a full list drops it silently).
void AppendSpawnEvent(ParticleUpdateLists& list, const SpawnRateAccumulator& accumulator, const Float3& position,
                      const Float3& velocity, int32_t color, const Float3& size, const Float3& rotation,
                      const Float3& axis, int32_t entryIndex, int32_t count, int32_t continuousCount, float time,
                      float step);
// One particle event of the parent into a spawn event for entry (index entryIndexInKind of kind).
void TriggerSubEmitter(SpawnRateAccumulator& accumulator, const SubEmitterEntry& entry,
                       const CoreSettingsModule& coreSettings, ParticleEffectState& state, const ParticleBuffer& buffer,
                       int32_t kind, int32_t entryIndexInKind, int32_t particle, float time, float step,
                       float cycleLength);
// Every entry of kind (collision or death) fires for particle at time, each from a fresh emission
// state seeded with the system's emission seed word.
void FireSubEmitterEntries(const CoreSettingsModule& coreSettings, ParticleEffectState& state,
                           const ParticleBuffer& buffer, int32_t kind, int32_t particle, float time);
// The death triggers of particle, then its removal (the last particle takes its slot).
void RemoveParticleWithDeathTriggers(const CoreSettingsModule& coreSettings, ParticleEffectState& state,
                                     ParticleBuffer& buffer, int32_t particle, int32_t& count);
