// The live particles of one system: one 16-byte aligned stream per attribute (structure of arrays),
// optional stream groups created when a module asks for them, the per-kind event lists, the
// script-facing record and the reference count that lets a render job keep the buffer alive.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/bit_array.h"

using ParticleStream = DynamicArray<float, 16>;
using ParticleWordStream = DynamicArray<uint32_t, 16>;

struct alignas(16) ParticleScriptVector {
  float v[4];
};

// The record scripts read and write: 30 little-endian 4-byte words.
struct ScriptParticle {
  float position[3];
  float velocity[3];
  float moduleVelocity[3];
  float zeroVector[3];
  float defaultVector[3];
  float rotation[3];
  float angularVelocity[3];
  float size[3];
  uint32_t color;
  uint32_t randomSeed;
  float remainingLifetime;
  float startLifetime;
  uint32_t custom[2];
};
static_assert(sizeof(ScriptParticle) == 120, "scripts exchange 30 four-byte words per particle");

// Per-particle rings of recent points; the trail module fills them.
struct ParticleHistoryRing {
  DynamicArray<ParticleScriptVector> points;
  DynamicArray<uint32_t> head;
  DynamicArray<uint32_t> start;
  DynamicArray<uint32_t> count;
  uint32_t particleCapacity = 0;
  uint32_t ringLength = 0;
};

// The three streams of one vector group.
struct ParticleStreamGroup {
  ParticleStream* x;
  ParticleStream* y;
  ParticleStream* z;
};

class alignas(16) ParticleBuffer {
 public:
  ParticleBuffer();
  ~ParticleBuffer() { Destroy(); }
  ParticleBuffer(const ParticleBuffer&) = delete;
  ParticleBuffer& operator=(const ParticleBuffer&) = delete;

  void Destroy();

  int32_t Count() const { return static_cast<int32_t>(positionX.size); }
  int32_t Capacity() const { return static_cast<int32_t>(positionX.Capacity()); }

  // False (nothing changed beyond the streams already grown) when an allocation fails.
  bool Reserve(int32_t capacity);
  bool Resize(int32_t count);
  void MoveParticle(int32_t destination, int32_t source);
  // Moves the last particle into slot and shrinks count by one.
  void RemoveParticle(int32_t slot, int32_t& count);

  void Enable3DRotation();
  void EnableAngularVelocity();
  void Enable3DSize();
  void EnableZeroVectorGroup();
  void EnableDefaultVectorGroup();
  void EnableModuleBitArray();
  void SetScriptBitArrayEnabled(bool enabled);
  void SetCustomStreamCount(int32_t count);
  void EnableHistoryRings();
  // Every ring to ringLength points (at least its points), each keeping its order from slot 0 on;
  // false (nothing changed) when the storage cannot be had.
  bool ResizeHistoryRings(uint32_t ringLength);
  void SetModuleListActive(bool active);
  // Empties the particles, the event lists and the event bits (a cleared system).
  void ClearAll();

  // Copy count particles from slot first on; counts and slots outside the buffer are cut to it.
  // Returns the number copied.
  int32_t GetParticles(ScriptParticle* out, int32_t count, int32_t first) const;
  int32_t SetParticles(const ScriptParticle* in, int32_t count, int32_t first);
  void GetParticle(int32_t slot, ScriptParticle& out) const;
  void SetParticle(int32_t slot, const ScriptParticle& in);

  // Repeats the last particle's kinematic values in the slots up to the next multiple of 4.
  void PadToMultipleOfFour();

  // Slots i to i + 3 (i a multiple of 4) of a group's three streams: stored, or added to.
  static void StoreVector4(const ParticleStreamGroup& group, int32_t i, __m128 x, __m128 y, __m128 z) {
    _mm_store_ps(group.x->data + i, x);
    _mm_store_ps(group.y->data + i, y);
    _mm_store_ps(group.z->data + i, z);
  }
  static void AddVector4(const ParticleStreamGroup& group, int32_t i, __m128 x, __m128 y, __m128 z) {
    _mm_store_ps(group.x->data + i, _mm_add_ps(_mm_load_ps(group.x->data + i), x));
    _mm_store_ps(group.y->data + i, _mm_add_ps(_mm_load_ps(group.y->data + i), y));
    _mm_store_ps(group.z->data + i, _mm_add_ps(_mm_load_ps(group.z->data + i), z));
  }
  ParticleStreamGroup Velocity() { return {&velocityX, &velocityY, &velocityZ}; }

  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // True when this call dropped the count to 0 (the caller then frees the buffer).
  bool ReleaseReference() { return referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  ParticleStream positionX, positionY, positionZ;
  ParticleStream velocityX, velocityY, velocityZ;
  ParticleStream moduleVelocityX, moduleVelocityY, moduleVelocityZ;
  ParticleStream zeroVectorX, zeroVectorY, zeroVectorZ;
  ParticleStream defaultVectorX, defaultVectorY, defaultVectorZ;
  ParticleStream rotationX, rotationY, rotationZ;
  ParticleStream angularVelocityX, angularVelocityY, angularVelocityZ;
  ParticleStream sizeX, sizeY, sizeZ;
  ParticleWordStream color;
  ParticleWordStream randomSeed;
  ParticleStream normalizedAge;
  ParticleStream inverseLifetime;
  ParticleWordStream customStream[2];
  BitArray moduleBits;
  DynamicArray<uint8_t> moduleRecords;
  DynamicArray<int32_t> eventLists[4];
  BitArray eventBits;
  ParticleHistoryRing historyRings;
  DynamicArray<ParticleScriptVector, 16> scriptVectors[2];
  bool hasDefaultVectorGroup = false;
  bool hasAngularVelocity = false;
  bool has3DRotation = false;
  bool has3DSize = false;
  bool hasZeroVectorGroup = false;
  bool hasModuleBits = false;
  bool hasHistoryRings = false;
  bool moduleListActive = false;
  bool eventBitsEnabled = false;
  int32_t customStreamCount = 0;
  std::atomic<int32_t> referenceCount{1};

 private:
  // Calls f(stream) for every active float and word stream.
  template <class F>
  void ForEachActiveStream(F&& f);
};

// The script view of the event lists (kinds 0 to 3). Copies min(list size, count) records of the
// particles a list names; returns the number copied.
int32_t GetEventListParticles(const ParticleBuffer& buffer, int32_t kind, ScriptParticle* out, int32_t count);
// Writes record i to the particle at list position first + i, holding the event bits off so that no
// bit is cleared. A position at or past the list's size is reported and stops the write; what was
// written stays. Returns the number written.
int32_t SetEventListParticles(ParticleBuffer& buffer, int32_t kind, const ScriptParticle* in, int32_t count,
                              int32_t first);

// Spawning into aligned slots. BeginSpawn cuts request to the room under limit, makes room from the
// first multiple of 4 at or past the count, stores min(limit, count) in startIndex and returns that
// first slot. EndSpawn closes the gap between the old count and the first slot.
int32_t BeginParticleSpawn(ParticleBuffer& buffer, int32_t limit, int32_t& request, int32_t& startIndex);
void EndParticleSpawn(ParticleBuffer& buffer, int32_t alignedFirst, int32_t oldCount, int32_t spawned);
