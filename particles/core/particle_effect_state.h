// The run-time state of one particle system: here its clock and the lists one update fills (the
// sub-emitter entries and the spawn events of sub-emitters); the rest of the record joins it with
// the component.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"

struct SubEmitterEntry;

// The carry of continuous emission between two counts: the spacing of the last call's particles (a
// fraction of its span), the fractional particle left over and the scalar xorshift128 state the
// counts draw from (the seeding of 0 until the component reseeds it).
struct SpawnRateAccumulator {
  float interval = 0.0f;
  float carry = 0.0f;
  uint32_t random[4] = {0u, 1u, 1812433254u, 1900727103u};
};
static_assert(sizeof(SpawnRateAccumulator) == 24);

// One sub-emitter spawn, recorded during a parent's update and delivered when it finishes.
struct SubEmitterSpawnEvent {
  SpawnRateAccumulator accumulator;  // the copy used for this event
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

enum ParticlePlayState : int32_t {
  kParticleStopped = 0,
  kParticlePlaying = 1,
  kParticlePaused = 2,
};

// The working storage the wind response, collision and attached light modules keep for one update.
struct ParticleModuleWorkingStorage {
  void* windSamples = nullptr;  // WindSample records (temporary heap)
  int32_t windSampleCount = 0;
  float windTime = 0.0f;      // the frame clock's time at preparation
  void* collisionPlanes = nullptr;
  int32_t collisionPlaneCount = 0;
  void* templateLight = nullptr;
  int32_t lightCount = 0;
};

// A batch of particles queued by the prefill path: born at system time `time`; particle i is
// elapsed + (firstIndex + i) * interval old at the step's end when i < offsetCount, else elapsed.
struct SpawnRequest {
  float time;
  float elapsed;
  float firstIndex;
  float interval;
  uint32_t count;
  uint32_t offsetCount;
};

// The rigid-body motion of the emitter, written by the emitter velocity source.
struct ParticleEmitterMotion {
  bool followsBody = false;
  Float3 previousPosition{};
  Float3 currentPosition{};
  Float3 bodyVelocity{};
};

struct alignas(16) ParticleEffectState {
  float pendingTime = 0.0f;     // simulated time still owed
  float delayRemaining = 0.0f;  // initial delay still to wait
  ParticlePlayState playState = kParticleStopped;
  bool needsRestart = true;  // the next Play starts a new cycle
  bool stopping = false;     // emission stopped; Stopped once the last particle dies
  int32_t collisionBudgetAligned = 0;  // the collision refresh budget of this update
  uint32_t collisionRefreshCursor = 0;  // where the next collision refresh slice starts
  bool isSubEmitter = false;
  bool proceduralBounds = true;
  bool rescanBounds = false;
  bool scaleSourceChanged = false;
  bool keep3DRotation = false;
  bool keep3DSize = false;
  bool culled = false;
  bool firstUpdatePending = true;
  double cullTime = 0.0;
  double stopTime = 0.0;
  int32_t restartWord = 0;  // zeroed by a restart
  Matrix44 localToWorld;
  Matrix44 emitterToSimulation;
  Matrix44 worldToLocal;
  Matrix33 emitterRotation;
  Float3 previousPosition{};
  Float3 emitterVelocity{};
  Float3 emitterScaleForShape{1.0f, 1.0f, 1.0f};
  Float3 emitterScale{1.0f, 1.0f, 1.0f};
  ParticleEmitterMotion emitterMotion;
  Float3 boundsMin{};
  Float3 boundsMax{};
  float largestScriptSize = 0.0f;
  float systemTime = 0.0f;  // time within the current cycle
  int32_t cycleCount = 0;   // cycles completed since the last restart
  ParticleUpdateLists updateLists{};
  ParticleModuleWorkingStorage moduleWork;
  DynamicArray<SpawnRequest> pendingSpawns;
  SpawnRateAccumulator emission;

  ParticleEffectState();
};

// The scalar xorshift128 state of seed s: s, then each word the previous times kSeedMultiplier plus
// kSeedAddend.
void SeedParticleRandom(uint32_t state[4], uint32_t seed);
// One step; returns the new w.
uint32_t NextParticleRandom(uint32_t state[4]);

// Destroys the sub-emitter entries, frees both per-update arrays and empties every list.
void ResetSystemUpdateLists(ParticleEffectState& state);
