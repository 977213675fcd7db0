// The collision pass of the collision module: detection against planes or the physics world (with
// the plane cache and its refresh slice), then the response to the hits.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_collision_events.h"
#include "particles/core/particle_effect_state.h"
#include "particles/core/sub_emitters.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "physics/queries/particle_collision.h"

namespace {

Float3 Load3(const ParticleStream& x, const ParticleStream& y, const ParticleStream& z, int32_t i) {
  return Float3{x.data[i], y.data[i], z.data[i]};
}
// Motion here is the particle's own velocity plus what modules add. RespondToHits takes the module
// part off again before storing, so the two must stay in step.
Float3 TotalVelocity(const ParticleBuffer& b, int32_t i) {
  return Float3{b.velocityX.data[i] + b.moduleVelocityX.data[i], b.velocityY.data[i] + b.moduleVelocityY.data[i],
                b.velocityZ.data[i] + b.moduleVelocityZ.data[i]};
}
// The y and z sizes are read only when the buffer has 3D sizes; otherwise x stands for all axes.
float LargestSize(const ParticleBuffer& b, int32_t i) {
  const float x = b.sizeX.data[i];
  return b.has3DSize ? std::max(x, std::max(b.sizeY.data[i], b.sizeZ.data[i])) : x;
}
// The products are formed in double, which keeps more digits when large coordinates nearly cancel,
// as in the plane distances below.
double DotD(const Float3& a, const Float3& b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}
Float3 AddV(const Float3& a, const Float3& b) { return Float3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Float3 SubV(const Float3& a, const Float3& b) { return Float3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 ScaleD(const Float3& a, double s) {
  return Float3{static_cast<float>(a.x * s), static_cast<float>(a.y * s), static_cast<float>(a.z * s)};
}

// Doubles the capacity when full, starting from at least 1: 0, 1, 2, 4. False means the hit was
// not stored; callers then stop detecting and keep the hits found so far.
bool PushHit(DynamicArray<ParticleCollisionHit>& hits, const ParticleCollisionHit& hit) {
  if (hits.size == hits.Capacity() && !hits.ReserveElements(std::max<size_t>(1, hits.Capacity() * 2))) return false;
  hits.PushBack(hit);
  return true;
}

// ---- Planes --------------------------------------------------------------------------------------------

void DetectPlanes(const CollisionPlane* planes, int32_t planeCount, const ParticleBuffer& buffer, int32_t first,
                  float radiusFactor, DynamicArray<ParticleCollisionHit>& hits) {
  const int32_t count = buffer.Count();
  for (int32_t i = first; i < count; ++i) {
    const Float3 p = Load3(buffer.positionX, buffer.positionY, buffer.positionZ, i);
    const Float3 v = TotalVelocity(buffer, i);
    const double r = static_cast<double>(LargestSize(buffer, i)) * radiusFactor;
    for (int32_t k = 0; k < planeCount; ++k) {
      const CollisionPlane& plane = planes[k];
      const double d = DotD(p, plane.normal) + plane.offset;
      const double vn = DotD(v, plane.normal);
      // The negated comparison also skips a distance that is not a number. A zero normal speed has
      // to be skipped because the next step divides by it.
      if (!(d <= r) || vn == 0.0 || vn == static_cast<double>(kExcludedNormalSpeed)) continue;
      // Slides the centre along the velocity to where it is exactly one radius from the plane.
      // With d = 0.1, r = 0.5 and vn = -2 the factor is 0.4 / -2 = -0.2, and the distance becomes
      // 0.1 + 0.4 = 0.5.
      const Float3 centre = AddV(p, ScaleD(v, -(d - r) / vn));
      if (!PushHit(hits, ParticleCollisionHit{i, p, v, plane.normal, centre, plane.sourceId, plane.sourceId})) return;
      // The first touching plane wins, so a particle gives at most one hit here and the order of
      // the planes matters.
      break;
    }
  }
}

// ---- World ---------------------------------------------------------------------------------------------

// The sweep groups of [begin, end): lanes past the end repeat the group's first lane with the range
// end as index.
ParticleGroup* BuildSweepGroups(const CoreSettingsModule& main, const ParticleEffectState& state,
                                const ParticleBuffer& buffer, int32_t begin, int32_t end, float dt,
                                float radiusFactor, bool cached, float rayLength, uint32_t& groupCount) {
  // Rounds up, so 10 particles make 3 groups, the last with two real and two filler lanes. The
  // range must not be empty. The caller owns the returned array and frees it under the same memory
  // tag; null comes back after the error is reported.
  groupCount = static_cast<uint32_t>((end - begin + 3) / 4);
  auto* groups = static_cast<ParticleGroup*>(AllocateParticleMemory(
      sizeof(ParticleGroup) * groupCount, kMemoryTagParticleTemporary, 16, __FILE__, __LINE__));
  if (groups == nullptr) {
    ENGINE_ERROR("particles: no memory to sweep %d particles", end - begin);
    return nullptr;
  }
  const bool local = main.particleSpace != kWorldSpace;
  for (uint32_t g = 0; g < groupCount; ++g) {
    ParticleGroup& group = groups[g];
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t i = begin + static_cast<int32_t>(g) * 4 + k;
      // Lane 0 of a group is always a real particle because of the rounding above, so it is filled
      // in before a later lane copies it.
      if (i >= end) {
        group.index[k] = end;
        group.x[k] = group.x[0];
        group.y[k] = group.y[0];
        group.z[k] = group.z[0];
        group.nextX[k] = group.nextX[0];
        group.nextY[k] = group.nextY[0];
        group.nextZ[k] = group.nextZ[0];
        group.radius[k] = group.radius[0];
        continue;
      }
      const Float3 p = Load3(buffer.positionX, buffer.positionY, buffer.positionZ, i);
      // The particle has already moved, so the start of the step is found by going back along its
      // total velocity.
      Float3 start = SubV(p, ScaleD(TotalVelocity(buffer, i), dt));
      Float3 next = p;
      // With a cache the sweep is stretched to rayLength so that planes further ahead can be
      // remembered. A motion of length 0.5 and a ray of 3 give a factor of 2 x 3 = 6, hence a
      // sweep 3 long.
      if (cached) {
        const Float3 d = SubV(p, start);
        const float w = d.x * d.x + d.y * d.y + d.z * d.z;
        // A particle at rest has no usable inverse length. _mm_min_ps returns its second operand
        // when the first is not a number, so the limit must stay second; the zero motion then
        // scales to zero.
        const __m128 inverse =
            _mm_min_ps(particle_lanes::RefinedInverseSqrt(_mm_set1_ps(w)), _mm_set1_ps(kMaxInverseLength));
        next = AddV(start, ScaleD(d, static_cast<double>(_mm_cvtss_f32(inverse)) * rayLength));
      }
      // The queries work in world space, so a locally simulated sweep is converted at both ends.
      if (local) {
        start = state.localToWorld.MultiplyPoint3(start);
        next = state.localToWorld.MultiplyPoint3(next);
      }
      group.index[k] = i;
      group.x[k] = start.x;
      group.y[k] = start.y;
      group.z[k] = start.z;
      group.nextX[k] = next.x;
      group.nextY[k] = next.y;
      group.nextZ[k] = next.z;
      group.radius[k] = LargestSize(buffer, i) * radiusFactor;
    }
  }
  return groups;
}

// Hits from the world into a locally simulating system's space: centres as points, normals through
// an orthonormal basis built from the matrix's first two columns.
void ConvertHitsToLocal(const Matrix44& worldToLocal, ParticleCollisionHit* hits, size_t first, size_t end) {
  Float3 a{worldToLocal.m[0], worldToLocal.m[1], worldToLocal.m[2]};
  const Float3 c1{worldToLocal.m[4], worldToLocal.m[5], worldToLocal.m[6]};
  Float3 b = SubV(c1, ScaleD(a, DotD(a, c1)));
  const double la = std::sqrt(DotD(a, a)), lb = std::sqrt(DotD(b, b));
  if (la > kBasisEpsilon && lb > kBasisEpsilon) {
    // Dividing by the lengths keeps scale out of the normals: a first column of (0.5, 0, 0)
    // becomes (1, 0, 0). Columns too short to divide by are replaced by fixed x and y directions.
    a = ScaleD(a, 1.0 / la);
    b = ScaleD(b, 1.0 / lb);
  } else {
    a = Float3{kUnitFloat, 0.0f, 0.0f};
    b = Float3{0.0f, kUnitFloat, 0.0f};
  }
  const Float3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  for (size_t h = first; h < end; ++h) {
    ParticleCollisionHit& hit = hits[h];
    hit.resolvedPosition = worldToLocal.MultiplyPoint3(hit.resolvedPosition);
    const Float3 n = hit.normal;
    hit.normal = AddV(AddV(ScaleD(a, n.x), ScaleD(b, n.y)), ScaleD(c, n.z));
  }
}

// Finds planes remembered from earlier sweeps for particles that are not swept in this step. The
// centre found may lie off this step's path; RespondToHits uses it as a point on the plane and
// works out the contact anew. An empty range does nothing.
void LookUpCached(const SpatialPlaneCache& cache, const CoreSettingsModule& main, const ParticleEffectState& state,
                  const ParticleBuffer& buffer, int32_t begin, int32_t end, float dt, float cellSize,
                  DynamicArray<ParticleCollisionHit>& hits) {
  const bool local = main.particleSpace != kWorldSpace;
  for (int32_t i = begin; i < end; ++i) {
    const Float3 p = Load3(buffer.positionX, buffer.positionY, buffer.positionZ, i);
    Float3 start = SubV(p, ScaleD(TotalVelocity(buffer, i), dt));
    Float3 motion = SubV(p, start);
    if (local) {
      start = state.localToWorld.MultiplyPoint3(start);
      // The motion is a difference of points, so it is converted as a vector, without translation.
      motion = state.localToWorld.MultiplyVector3(motion);
    }
    Float3 centre, normal;
    uint32_t collider = 0, receiver = 0;
    if (!cache.Find(start, motion, centre, normal, collider, receiver, cellSize)) continue;
    if (!PushHit(hits, ParticleCollisionHit{i, start, motion, normal, centre, static_cast<GlobalObjectId>(collider),
                                            static_cast<GlobalObjectId>(receiver)})) {
      return;
    }
  }
}

void DetectWorldCollisions(const CollisionResponseModule& module, const CoreSettingsModule& main,
                           ParticleEffectState& state, const ParticleBuffer& buffer, int32_t first,
                           const CollisionPassParameters& pass, float dt, DynamicArray<ParticleCollisionHit>& hits) {
  const int32_t count = buffer.Count();
  SpatialPlaneCache* cache = pass.cache;
  // With a cache only a slice of the particles is swept and the rest rely on remembered planes;
  // without one the sweep covers everything from first on.
  const int32_t begin = cache != nullptr ? pass.sliceStart : first;
  const int32_t end =
      cache != nullptr
          ? static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(pass.sliceStart) + pass.sliceLength))
          : count;
  // The cursor may pass the count: a slice from 90 of length 20 with 100 particles leaves 110, and
  // Run then starts the next slice at first.
  state.collisionRefreshCursor = static_cast<uint32_t>(pass.sliceStart + pass.sliceLength);
  // What was swept comes off the budget, and the rest is rounded up to whole groups: 16 less 10
  // leaves 6, stored as 8. A budget of 0 gives an empty slice, leaving cached particles to the
  // lookups alone.
  const int32_t left = std::max(0, state.collisionBudgetAligned - (end - begin));
  state.collisionBudgetAligned = (left + 3) & ~3;
  const float radiusFactor = _mm_cvtss_f32(pass.radiusFactor);
  if (end > begin) {
    const float rayLength = std::max(pass.cellSize, pass.cellSize * kCacheRayFactor);
    uint32_t groupCount = 0;
    ParticleGroup* groups = BuildSweepGroups(main, state, buffer, begin, end, dt, radiusFactor, cache != nullptr,
                                             rayLength, groupCount);
    if (groups == nullptr) return;
    const ParticleBlock<ParticleGroup> block{groups, groupCount};
    // Marks where the new hits begin, for the conversion and the cache inserts below.
    const size_t before = hits.size;
    const uint32_t maxColliders = static_cast<uint32_t>(module.maxGatheredColliders);
    if (pass.physics3D != nullptr) {
      pass.physics3D->CollideParticles(block, static_cast<uint32_t>(end), hits, module.layerMask.bits,
                                       module.includeMovingColliders && cache == nullptr, maxColliders, 0,
                                       module.worldSweepOption);
    } else if (pass.physics2D != nullptr) {
      pass.physics2D->CastParticleBatches(block, static_cast<uint32_t>(end), hits, module.layerMask.bits,
                                          static_cast<intptr_t>(maxColliders));
    }
    FreeParticleMemory(groups, kMemoryTagParticleTemporary);
    if (main.particleSpace != kWorldSpace) ConvertHitsToLocal(state.worldToLocal, hits.data, before, hits.size);
    if (cache != nullptr) {
      // Runs after the conversion, so the remembered centre and normal are in particle space while
      // the key is still the query's position and direction. The order of the two steps matters to
      // what the lookups return.
      for (size_t h = before; h < hits.size; ++h) {
        const ParticleCollisionHit& hit = hits.data[h];
        cache->Insert(hit.position, hit.direction, hit.resolvedPosition, hit.normal,
                      static_cast<uint32_t>(hit.colliderId), static_cast<uint32_t>(hit.bodyId), pass.cellSize);
      }
    }
  }
  if (cache != nullptr) {
    // The two ranges on either side of the slice, so no particle is both swept and looked up.
    LookUpCached(*cache, main, state, buffer, first, begin, dt, pass.cellSize, hits);
    LookUpCached(*cache, main, state, buffer, end, count, dt, pass.cellSize, hits);
  }
}

}  // namespace

void CollisionResponseModule::Run(const CoreSettingsModule& main, ParticleEffectState& state, ParticleBuffer& buffer,
                                  int32_t first, __m128 dt4) {
  const int32_t count = buffer.Count();
  if (first >= count) return;
  // Set ahead of the response, which reads the buffer's moduleListActive to decide whether to
  // record events.
  buffer.SetModuleListActive(recordCollisionEvents);
  const bool world = collisionTarget == kCollideWithWorld;
  CollisionPassParameters pass{};
  // Squared so the response can compare with the squared speed and skip the root: a limit of 2
  // becomes 4.
  pass.minSpeedSquared = minSurvivalSpeed * minSurvivalSpeed;
  pass.maxSpeedSquared = maxSurvivalSpeed * maxSurvivalSpeed;
  pass.radiusFactor = _mm_set1_ps(sizeToRadiusFactor * kSizeToRadius);
  // A null cache is how the later steps know that none is in use.
  pass.cache = world && cacheQuality > 0 ? &planeCache : nullptr;
  pass.physics3D = worldKind == kCollisionWorld3D ? GetPhysics3DAuxiliaryInterface() : nullptr;
  pass.physics2D = worldKind == kCollisionWorld2D ? GetPhysics2DModuleInterface() : nullptr;
  const uint32_t cursor = state.collisionRefreshCursor;
  // A cursor outside [first, count), after a full round or a change in the particle count, starts
  // again at first.
  pass.sliceStart = cursor >= static_cast<uint32_t>(first) && cursor < static_cast<uint32_t>(count)
                        ? static_cast<int32_t>(cursor)
                        : first;
  pass.sliceLength = std::max(state.collisionBudgetAligned, 0);
  pass.cellSize = cacheCellSize;

  DynamicArray<ParticleCollisionHit> hits;
  hits.tag = kMemoryTagParticleTemporary;
  // Only a starting size; the list grows beyond it as hits arrive.
  if (!hits.ReserveElements(static_cast<size_t>(std::min(count, kInitialHitCapacity)))) {
    ENGINE_ERROR("particles: no memory for the collision hits of %d particles", count);
    return;
  }
  const float dt = _mm_cvtss_f32(dt4);
  if (!world) {
    DetectPlanes(static_cast<const CollisionPlane*>(state.moduleWork.collisionPlanes),
                 state.moduleWork.collisionPlaneCount, buffer, first, _mm_cvtss_f32(pass.radiusFactor), hits);
  } else if (pass.physics3D != nullptr || pass.physics2D != nullptr) {
    DetectWorldCollisions(*this, main, state, buffer, first, pass, dt, hits);
  }
  if (hits.size > 0) {
    RespondToHits(hits, main, state, buffer, pass, dt4);
    // Sorted once after all hits are answered, not on each append.
    if (recordCollisionEvents) SortCollisionEvents(buffer);
  }
  hits.FreeStorage();
}

void CollisionResponseModule::RespondToHits(DynamicArray<ParticleCollisionHit>& hits, const CoreSettingsModule& main,
                                            ParticleEffectState& state, ParticleBuffer& buffer,
                                            const CollisionPassParameters& pass, __m128 dt4) {
  // The curves are sampled four hits at a time, so each array is rounded up: 5 hits take 8 slots,
  // or 96 bytes for the three arrays.
  const size_t slots = (hits.size + 3) & ~size_t{3};
  const size_t bytes = slots * 3 * sizeof(float);
  // A multiple of 12 floats, three arrays of four lanes. The sum agrees with the test below: if
  // the limit were 111 bytes, the array would hold 24 floats, and 8 slots need exactly those 96
  // bytes, with 96 + 15 not above 111.
  alignas(16) float stackSlots[(kHitArrayStackBytes - 15) / sizeof(float) / 12 * 12];
  float* storage = stackSlots;
  const bool onHeap = bytes + 15 > static_cast<size_t>(kHitArrayStackBytes);
  if (onHeap) {
    storage = static_cast<float*>(AllocateParticleMemory(bytes, kMemoryTagParticleTemporary, 16, __FILE__, __LINE__));
    // Without storage no hit is answered, and the particles go on as if nothing had been struck.
    if (storage == nullptr) {
      ENGINE_ERROR("particles: no memory to answer %zu collision hits", hits.size);
      return;
    }
  }
  float* reboundKeep = storage;
  float* ageLoss = storage + slots;
  float* speedKeep = storage + 2 * slots;
  // Curves are read at time 0 with fresh fractions: one advance per curve per group of four hits.
  const __m128 atStart = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(kUnitFloat);
  for (size_t h = 0; h < slots; h += 4) {
    // Stores what the bounce takes from the normal part: a restitution of 0.25 is kept as 0.75.
    // The order of the three draws decides which curve gets which fraction.
    _mm_store_ps(reboundKeep + h, _mm_sub_ps(one, normalRestitution.Sample4(atStart, random.NextFloats())));
    _mm_store_ps(ageLoss + h, ageLossPerHit.Sample4(atStart, random.NextFloats()));
    _mm_store_ps(speedKeep + h, _mm_sub_ps(one, speedDamping.Sample4(atStart, random.NextFloats())));
  }
  const double dt = _mm_cvtss_f32(dt4);
  const bool local = main.particleSpace != kWorldSpace;
  const bool recording = buffer.moduleListActive;
  const int32_t countBefore = buffer.Count();
  for (size_t k = hits.size; k-- > 0;) {
    const ParticleCollisionHit& hit = hits.data[k];
    const int32_t i = hit.particleIndex;
    // Read again for each hit, so a second hit on the same particle starts from the result of the
    // one answered before it.
    const Float3 p = Load3(buffer.positionX, buffer.positionY, buffer.positionZ, i);
    const Float3 v = TotalVelocity(buffer, i);
    const Float3 n = hit.normal;
    Float3 c = hit.resolvedPosition;
    if (pass.cache != nullptr) {
      // A remembered plane: the contact again from this step's own motion.
      const Float3 m = ScaleD(v, dt);
      const Float3 s = SubV(p, m);
      const double kn = DotD(n, m);
      // The plane counts only if the motion runs against its normal; the minimum also protects the
      // division below.
      if (std::fabs(kn) < kMinNormalMotion || kn >= 0.0) continue;
      const double t = -(DotD(n, s) - DotD(n, c)) / kn;
      // t is the fraction of the step at contact: a start 2 above the plane with a normal motion
      // of -4 gives 0.5. Outside 0 to 1 the plane is not reached in this step, and the hit is
      // dropped before it costs age or fires anything.
      if (!(t >= 0.0 && t <= 1.0)) continue;
      c = AddV(s, ScaleD(m, t));
    }
    float& age = buffer.normalizedAge.data[i];
    age += ageLoss[k];
    const double speed2 = DotD(v, v);
    // Judged on the speed before the bounce. A particle to be killed is not removed here; its age
    // is put past the end, and it still bounces, fires sub-emitters and records its event.
    if (age > kAgeEnd || speed2 < pass.minSpeedSquared || speed2 > pass.maxSpeedSquared) {
      age = kAgeEnd + kKillMargin;
    }
    const double keep = speedKeep[k];
    const double rebound = reboundKeep[k];
    const Float3 d = SubV(p, c);
    // Reflects the part of the motion beyond the contact and damps it. The next line then shortens
    // its normal part: 2 below the plane, with no damping and a restitution of 0.5, ends 1 above
    // it.
    const Float3 mirrored = ScaleD(SubV(d, ScaleD(n, 2.0 * DotD(d, n))), keep);
    const Float3 offset = SubV(mirrored, ScaleD(n, DotD(n, mirrored) * rebound));
    const Float3 position = AddV(c, offset);
    // The same reflection for velocity: a normal speed of -4 with keep 0.5 turns into 2, and a
    // rebound of 0.75 takes 1.5 off, leaving 0.5. The tangential part is scaled by keep alone.
    const Float3 bounced = ScaleD(SubV(v, ScaleD(n, 2.0 * DotD(v, n))), keep);
    const Float3 velocity = SubV(bounced, ScaleD(n, DotD(n, bounced) * rebound));
    buffer.positionX.data[i] = position.x;
    buffer.positionY.data[i] = position.y;
    buffer.positionZ.data[i] = position.z;
    // Stores only the particle's own share, so that adding the module velocity gives the bounced
    // velocity again.
    buffer.velocityX.data[i] = velocity.x - buffer.moduleVelocityX.data[i];
    buffer.velocityY.data[i] = velocity.y - buffer.moduleVelocityY.data[i];
    buffer.velocityZ.data[i] = velocity.z - buffer.moduleVelocityZ.data[i];
    // Called once the new position and velocity are stored. The age reference above is not used
    // after this call, which is handed the whole buffer.
    FireSubEmitterEntries(main, state, buffer, kSubEmitterCollision, i, kChildEmitterHitTime);
    // Hits with a collider id of 0 leave no event. The recorded velocity is the one before the
    // bounce, and events are in world space in either simulation mode.
    if (recording && hit.colliderId != 0) {
      Float3 ec = c, en = n, ev = v;
      if (local) {
        ec = state.localToWorld.MultiplyPoint3(c);
        en = state.localToWorld.MultiplyVector3(n);
        ev = state.localToWorld.MultiplyVector3(v);
      }
      const float cp[3] = {ec.x, ec.y, ec.z}, np[3] = {en.x, en.y, en.z}, vp[3] = {ev.x, ev.y, ev.z};
      if (!AppendCollisionEvent(buffer, ParticleCollisionEvent::Construct(cp, np, vp, hit.colliderId, hit.bodyId))) {
        ENGINE_ERROR("particles: no memory for a collision event");
      }
    }
  }
  // Brings the count back to its value before the loop, whatever the sub-emitter calls did to it.
  buffer.Resize(countBefore);
  if (onHeap) FreeParticleMemory(storage, kMemoryTagParticleTemporary);
}
