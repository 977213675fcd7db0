// The run-time state of one particle system: here its clock and the lists one update fills (the
// sub-emitter entries and the spawn events of sub-emitters); the rest of the record joins it with
// the component.
#pragma once

#include <cstdint>

struct SubEmitterEntry;

// One sub-emitter spawn, recorded during a parent's update and delivered when it finishes.
struct SubEmitterSpawnEvent {
  uint32_t accumulator[6];  // the copy of the spawn-rate accumulator used for this event
  float position[3];
  float velocity[3];
  int32_t color;  // -1: every channel 255
  float size[3];
  float rotation[3];
  float axis[3];
  int32_t entryIndex;
  int32_t count;
  int32_t continuousCount;
  float step;
  float time;
  float age;  // 0 when created; advanced with the parent's clock
};
static_assert(sizeof(SubEmitterSpawnEvent) == 112);

// The per-update lists: the sub-emitter entries in three consecutive parts (births, collisions,
// deaths) and the spawn events, both temporary arrays (kMemoryTagParticleTemporary).
struct ParticleUpdateLists {
  SubEmitterEntry* subEmitterEntries;
  int32_t subEmitterCount;
  SubEmitterEntry* birthEntries;
  int32_t birthCount;
  SubEmitterEntry* collisionEntries;
  int32_t collisionCount;
  SubEmitterEntry* deathEntries;
  int32_t deathCount;
  SubEmitterSpawnEvent* spawnEvents;
  int32_t spawnEventCount;
  int32_t spawnEventCapacity;
};

struct ParticleEffectState {
  float systemTime = 0.0f;  // time within the current cycle
  int32_t cycleCount = 0;   // cycles completed since the last restart
  ParticleUpdateLists updateLists{};
};

// Frees both per-update arrays (their elements need no destruction here: the sub-emitter step
// destroys its entries' curves before) and empties every list.
void ResetSystemUpdateLists(ParticleEffectState& state);
