// The collision module (slot 18): makes a system's particles collide with up to six planes given by
// transforms, or with the colliders of the 3D or the 2D physics world. Detection gathers the hits
// after the particles moved; the response puts each hit particle back in front of the surface,
// mirrors and damps its velocity, ages it, kills the too old, too slow and too fast, fires the
// collision sub-emitters and records a collision event. With a positive cache quality a world query
// refreshes only a slice of the particles per step; the rest are answered from a plane cache.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/spatial_plane_cache.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/archive_types.h"
#include "objects/core/object_ids.h"
#include "objects/interfaces/particle_query_records.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/module_constants.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"
#include "particles/values/simd_random.h"

class ParticleBuffer;
class ParticleEffectComponent;
class Physics2DModuleInterface;
class Physics3DAuxiliaryInterface;
struct CoreSettingsModule;
struct ParticleEffectState;

// What the per-frame collision budget reads: world collisions take part, and cache quality 2 also
// runs on every fifth frame only.
constexpr int32_t kCollisionModeBudgeted = kCollideWithWorld;
constexpr int32_t kCollisionQualityEveryFifthFrame = 2;

// One live plane of the frame: signed distance = dot(position, normal) + offset.
struct CollisionPlane {
  Float3 normal;
  float offset;
  int32_t sourceId;  // the plane transform's GlobalObjectId
};

// A detected hit: start is the particle's position, motion its velocity (planes) or motion (world),
// resolvedPosition the contact centre; colliderId and bodyId the collider and the receiver.
using ParticleCollisionHit = ParticleCollisionRecord;

// The values of one pass.
struct CollisionPassParameters {
  float minSpeedSquared;
  float maxSpeedSquared;
  __m128 radiusFactor;
  SpatialPlaneCache* cache;  // null unless world collisions go through the cache
  Physics3DAuxiliaryInterface* physics3D;
  Physics2DModuleInterface* physics2D;
  int32_t sliceStart;
  int32_t sliceLength;
  float cellSize;
};

class CollisionResponseModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = kCollisionModuleVersion;

  CollisionResponseModule();

  SpatialPlaneCache planeCache;
  int32_t collisionTarget = kCollideWithPlanes;
  int32_t worldKind = kCollisionWorld3D;
  RangeCurve speedDamping;
  RangeCurve normalRestitution;
  RangeCurve ageLossPerHit;
  float minSurvivalSpeed = 0.0f;
  float maxSurvivalSpeed = kDefaultMaxSurvivalSpeed;
  float sizeToRadiusFactor = 1.0f;
  bool includeMovingColliders = true;
  bool worldSweepOption = true;
  int32_t maxGatheredColliders = 256;
  BitMask32 layerMask{0xFFFFFFFFu};  // version 1 masks held 16 layers; the reader widens them
  int32_t cacheQuality = 0;
  float cacheCellSize = kDefaultCacheCellSize;
  bool recordCollisionEvents = false;
  GlobalObjectId planes[kCollisionPlaneSlots] = {};
  SimdRandom random;

  // Every field but the cache, the planes and the random lanes; the curves keep modes and keys.
  void ResetDefaults();
  // Clamps the read values into range (run after every read).
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;
  void SeedRandom(uint32_t systemSeed);

  // The frame's planes in the state's working storage (plane collisions only); the conversion into
  // a locally simulating system's space; the release at the end of the update.
  void BuildPlaneList(ParticleEffectState& state) const;
  void ConvertPlanesToSimulationSpace(const CoreSettingsModule& main, ParticleEffectState& state) const;
  static void ReleasePlaneList(ParticleEffectState& state);

  // The collision pass over the particles from first on: detection, then the response.
  void Run(const CoreSettingsModule& main, ParticleEffectState& state, ParticleBuffer& buffer, int32_t first,
           __m128 dt4);
  void RespondToHits(DynamicArray<ParticleCollisionHit>& hits, const CoreSettingsModule& main,
                     ParticleEffectState& state, ParticleBuffer& buffer, const CollisionPassParameters& pass,
                     __m128 dt4);

  // 0 to 2 the curve scalars, 3 the minimum survival speed, 4 and 5 the two query switches, 6 the
  // radius factor. Binding records carry the CRC-32 of the name, the value type and the index.
  float GetParameter(int32_t index) const;
  void SetParameter(int32_t index, float value);
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
