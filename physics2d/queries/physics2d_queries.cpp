/*
 * Answers spatial questions against the scene's 2D engine world: traces, shape sweeps, overlap
 * tests, depth rays and batched particle casts. The forms that fill a growable array do the work:
 * they build a filter, run a query object that writes into an array, and order or scale what it
 * found. The buffer and single-collider forms run the array form on a temporary array and copy its
 * first results. The world is fetched on each call, and without one a query finds nothing. Helpers
 * in the unnamed namespace hold the rules the public functions share.
 */
#include "physics2d/queries/physics2d_queries.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/queries/query_objects_2d.h"

// The particle casts see depths from minus this value to plus this value. The default, infinity,
// leaves the range open on both sides.
float ParticleDepthLimit = kNoLimit;

namespace {

// Counts as off while there is no physics system to ask.
bool CastsReportStartOverlaps() {
  const Physics2DSystem* settings = GetPhysics2DSystem();
  return settings != nullptr && settings->castsReportStartOverlaps;
}

QueryFilter2D MakeFilter(const QueryOptions2D& options) {
  return {options.layerMask, DepthRange2D::Normalised(options.minimumDepth, options.maximumDepth),
          options.leftOutCollider, QueriesReportTriggers2D()};
}

// A size equal to the bound is refused too: 0.0001f widened to double is slightly less than
// 0.0001, so the test holds for it.
bool NotAboveMinimumSize(float value) { return static_cast<double>(value) <= MinimumShapeSize.bound; }

// A vector too short to normalise gives zero instead of a division by almost nothing. In
// MakeSegment that makes the end equal the start, so the cast stays where it begins.
Float2 UnitOrZero(const Float2& v) {
  const float length = Length2D(v);
  return length >= NormaliseEpsilon ? (1.0f / length) * v : Float2{0.0f, 0.0f};
}

// The cast's segment: an unlimited distance becomes LargeFiniteValue, and when that makes the
// segment's length overflow it runs UnlimitedFractionScale far instead; its fractions are then
// scaled by UnlimitedFractionScale so that they read as distances.
struct CastSegment2D {
  Float2 start;
  Float2 end;
  // True just when the caller passed kNoLimit. It decides whether the fractions are scaled
  // afterwards.
  bool unlimited;
};

CastSegment2D MakeSegment(const Float2& origin, const Float2& direction, float distance) {
  const Float2 unit = UnitOrZero(direction);
  const bool unlimited = distance == kNoLimit;
  // Infinity is replaced before the multiplication because infinity times a zero component would
  // be NaN, for example for a cast straight along x. The largest finite value times zero stays
  // zero.
  Float2 end = origin + (unlimited ? LargeFiniteValue : distance) * unit;
  // Tests the length, not the end point: the end can be finite while the squares inside the length
  // overflow.
  if (!std::isfinite(Length2D(end - origin))) end = origin + UnlimitedFractionScale * unit;
  return {origin, end, unlimited};
}

// Turns fractions into distances for an unlimited cast and leaves the others in segment units. On
// a run of 100000, a hit at fraction 0.25 becomes 25000. Entries before from are left alone, and
// scaling the same hits twice would give wrong distances.
void ScaleFractions(DynamicArray<CastHit2D>& hits, size_t from, bool unlimited) {
  if (!unlimited) return;
  for (size_t i = from; i < hits.size; ++i) hits[i].castFraction *= UnlimitedFractionScale;
}

// Uses up the array: its storage is freed once the results are copied, so the caller must not read
// it afterwards. With fewer results than maximum, the rest of the buffer keeps its old contents.
template <class T>
int32_t CopyFirst(DynamicArray<T>& all, T* results, int32_t maximum) {
  const int32_t count = std::min(static_cast<int32_t>(all.size), maximum);
  std::copy(all.data, all.data + count, results);
  all.FreeStorage();
  return count;
}

// A buffer form through its all form: at most maximum of the ordered results.
template <class T, class Query>
int32_t IntoBuffer(T* results, int32_t maximum, Query&& query) {
  // Without a usable buffer the query is not run at all. Otherwise it runs in full even for a
  // maximum of 1, because which results come first is known only after all have been collected and
  // ordered.
  if (maximum <= 0 || results == nullptr) return 0;
  DynamicArray<T> all;
  all.tag = kMemoryTagCastCandidates2D;
  query(all);
  return CopyFirst(all, results, maximum);
}

template <class Query>
CollisionComponent2D* FirstOf(Query&& query) {
  // Stays null when the query finds nothing, since no element is then copied over it.
  CollisionComponent2D* first = nullptr;
  IntoBuffer<CollisionComponent2D*>(&first, 1, query);
  return first;
}

// The shared core of the line traces and the depth ray. Hits at the start come from a point
// overlap and hits along the way from the engine's ray cast; both go into out, which is then
// sorted as one list.
int32_t LineCore(const CastSegment2D& segment, const QueryFilter2D& filter, bool reportStartOverlaps,
                 DynamicArray<CastHit2D>& out) {
  // Cleared before the world is checked, so that a call without a world leaves an empty list and
  // not the results of an earlier call.
  out.Clear();
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr) return 0;
  const Float2 back = segment.start - segment.end;
  // The engine ray is cast only for segments longer than about 0.00001, the root of the bound. A
  // shorter one can still report the colliders at its start.
  const bool longSegment = LengthSquared2D(back) > MinimumRayLengthSquared;
  // Either the caller or the global setting is enough to ask for start overlaps.
  if (reportStartOverlaps || CastsReportStartOverlaps()) {
    DynamicArray<CollisionComponent2D*> atStart;
    atStart.tag = kMemoryTagCastCandidates2D;
    PointOverlapQuery2D overlap(segment.start, filter, &atStart);
    world->QueryShapes(&overlap, overlap.QueryBounds());
    // There is no surface crossing at the start, so the normal points back along the ray, from end
    // to start. A segment too short to have a direction gets a zero normal.
    const Float2 normal = longSegment ? UnitOrZero(back) : Float2{0.0f, 0.0f};
    for (CollisionComponent2D* collider : atStart) {
      out.PushBack(CastHit2D{segment.start, segment.start, normal, 0.0f, 0.0f, collider});
    }
    atStart.FreeStorage();
  }
  if (longSegment) {
    LineQuery2D line(filter, segment.start, &out);
    world->CastRay(&line, segment.start, segment.end);
  }
  SortHitsByFraction(out.data, out.size);
  ScaleFractions(out, 0, segment.unlimited);
  return static_cast<int32_t>(out.size);
}

// Runs a cast query that was built to write into this same out. The array must hold nothing else,
// because the scaling covers it from index 0.
template <class Query>
int32_t RunShapeCast(Query& query, bool unlimited, DynamicArray<CastHit2D>& out) {
  out.Clear();
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr) return 0;
  query.Run(world, CastsReportStartOverlaps());
  ScaleFractions(out, 0, unlimited);
  return static_cast<int32_t>(out.size);
}

// Does not clear out: the callers empty it first and hand the same array to the query's
// constructor. The engine reports shapes in no promised order here, so the depth sort decides
// which collider the single-result forms return.
int32_t OverlapCore(OverlapQuery2D& query, DynamicArray<CollisionComponent2D*>& out) {
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr) return 0;
  world->QueryShapes(&query, query.QueryBounds());
  SortCollidersByDepth(out.data, out.size);
  return static_cast<int32_t>(out.size);
}

float RadiansOf(float degrees) { return static_cast<float>(degrees * DegreesToRadians); }

}  // namespace

int32_t TraceSegmentAll(const Float2& start, const Float2& end, const QueryOptions2D& options,
                        DynamicArray<CastHit2D>& out) {
  // A segment between two given points is never unlimited, so its fractions stay relative to the
  // distance from start to end.
  return LineCore({start, end, false}, MakeFilter(options), options.reportStartOverlaps, out);
}

int32_t TraceSegment(const Float2& start, const Float2& end, const QueryOptions2D& options, CastHit2D* results,
                     int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CastHit2D>& all) { TraceSegmentAll(start, end, options, all); });
}

int32_t TraceRayAll(const Float2& origin, const Float2& direction, float distance, const QueryOptions2D& options,
                    DynamicArray<CastHit2D>& out) {
  return LineCore(MakeSegment(origin, direction, distance), MakeFilter(options), options.reportStartOverlaps, out);
}

int32_t TraceRay(const Float2& origin, const Float2& direction, float distance, const QueryOptions2D& options,
                 CastHit2D* results, int32_t maximum) {
  return IntoBuffer(results, maximum,
                    [&](DynamicArray<CastHit2D>& all) { TraceRayAll(origin, direction, distance, options, all); });
}

int32_t SweepCircleAll(const Float2& origin, float radius, const Float2& direction, float distance,
                       const QueryOptions2D& options, DynamicArray<CastHit2D>& out) {
  out.Clear();
  // Too small a circle finds nothing. The check comes after the clear, so out is empty on this
  // path as well.
  if (NotAboveMinimumSize(radius)) return 0;
  const CastSegment2D segment = MakeSegment(origin, direction, distance);
  CircleCastQuery2D query(segment.start, segment.end, radius, MakeFilter(options), &out, GetSceneCastPool2D());
  return RunShapeCast(query, segment.unlimited, out);
}

int32_t SweepCircle(const Float2& origin, float radius, const Float2& direction, float distance,
                    const QueryOptions2D& options, CastHit2D* results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CastHit2D>& all) {
    SweepCircleAll(origin, radius, direction, distance, options, all);
  });
}

int32_t SweepBoxAll(const Float2& origin, const Float2& size, float angleDegrees, const Float2& direction,
                    float distance, const QueryOptions2D& options, DynamicArray<CastHit2D>& out) {
  out.Clear();
  // Both sides must exceed the minimum size; one flat side is enough to refuse the sweep.
  if (NotAboveMinimumSize(size.x) || NotAboveMinimumSize(size.y)) return 0;
  const CastSegment2D segment = MakeSegment(origin, direction, distance);
  BoxCastQuery2D query(segment.start, segment.end, size, RadiansOf(angleDegrees), MakeFilter(options), &out,
                       GetSceneCastPool2D());
  return RunShapeCast(query, segment.unlimited, out);
}

int32_t SweepBox(const Float2& origin, const Float2& size, float angleDegrees, const Float2& direction, float distance,
                 const QueryOptions2D& options, CastHit2D* results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CastHit2D>& all) {
    SweepBoxAll(origin, size, angleDegrees, direction, distance, options, all);
  });
}

int32_t SweepCapsuleAll(const Float2& origin, const Float2& size, int32_t capsuleDirection, float angleDegrees,
                        const Float2& direction, float distance, const QueryOptions2D& options,
                        DynamicArray<CastHit2D>& out) {
  out.Clear();
  if (NotAboveMinimumSize(size.x) || NotAboveMinimumSize(size.y)) return 0;
  const CastSegment2D segment = MakeSegment(origin, direction, distance);
  CapsuleCastQuery2D query(segment.start, segment.end, size, capsuleDirection, RadiansOf(angleDegrees),
                           MakeFilter(options), &out, GetSceneCastPool2D());
  return RunShapeCast(query, segment.unlimited, out);
}

int32_t SweepCapsule(const Float2& origin, const Float2& size, int32_t capsuleDirection, float angleDegrees,
                     const Float2& direction, float distance, const QueryOptions2D& options, CastHit2D* results,
                     int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CastHit2D>& all) {
    SweepCapsuleAll(origin, size, capsuleDirection, angleDegrees, direction, distance, options, all);
  });
}

// Sweeps the collider from where its body stands now, one cast per child of each of its shapes,
// and keeps one hit for each collider met. Unlike the other sweeps it does not clear out: the hits
// are appended, and the result counts just those added by this call.
int32_t SweepColliderAll(CollisionComponent2D* collider, const Float2& direction, float distance, uint32_t layerMask,
                         bool leftOutBodyRequest, DynamicArray<CastHit2D>& out) {
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (collider == nullptr || collider->bodyShapes.size == 0 || world == nullptr) return 0;
  // The pose is read from the body of the first shape and used for all shapes, which relies on
  // them sharing that body. It must come after the check for an empty shape list.
  const Transform2D& pose = collider->bodyShapes[0]->body->transform;
  const float angle = std::atan2(pose.rotation.s, pose.rotation.c);
  const CastSegment2D segment = MakeSegment(pose.position, direction, distance);
  // Naming the collider itself as the one left out keeps it from being reported by its own sweep.
  // Depth is not limited.
  const QueryFilter2D filter = {layerMask, DepthRange2D::Normalised(-kNoLimit, kNoLimit), collider,
                                QueriesReportTriggers2D()};
  const bool startOverlaps = CastsReportStartOverlaps();
  BlockPool2D* pool = GetSceneCastPool2D();
  DynamicArray<CastHit2D> merged, childHits;
  merged.tag = childHits.tag = kMemoryTagCastCandidates2D;
  for (const BodyShape2D* bodyShape : collider->bodyShapes) {
    const int32_t children = bodyShape->shape->CountChildren();
    for (int32_t child = 0; child < children; ++child) {
      ColliderCastQuery2D query(segment.start, segment.end, angle, bodyShape->shape, child, filter, leftOutBodyRequest,
                                &childHits, pool);
      query.Run(world, startOverlaps);
      for (const CastHit2D& hit : childHits) {
        CastHit2D* earlier = nullptr;
        for (CastHit2D& m : merged) {
          // The list holds at most one entry per collider, so this finds the one match or none.
          if (m.hitCollider == hit.hitCollider) earlier = &m;
        }
        if (earlier == nullptr) {
          // Several children can meet the same collider; the shortest travel wins. If one child
          // reaches it after 3 units and the next after 2, the hit at 2 replaces the first, while
          // an equal travel keeps the earlier one.
          merged.PushBack(hit);
        } else if (hit.travel < earlier->travel) {
          *earlier = hit;
        }
      }
    }
  }
  childHits.FreeStorage();
  SortHitsByFraction(merged.data, merged.size);
  // Scaled once after merging, on the local list, so hits that out already held are not touched.
  ScaleFractions(merged, 0, segment.unlimited);
  for (const CastHit2D& hit : merged) out.PushBack(hit);
  const auto count = static_cast<int32_t>(merged.size);
  merged.FreeStorage();
  return count;
}

int32_t SweepCollider(CollisionComponent2D* collider, const Float2& direction, float distance, uint32_t layerMask,
                      bool leftOutBodyRequest, CastHit2D* results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CastHit2D>& all) {
    SweepColliderAll(collider, direction, distance, layerMask, leftOutBodyRequest, all);
  });
}

// Traces a 3D ray through the flat colliders, each taken as a plane at its own depth. The ray's
// projection onto xy gives the candidates; each is then kept only if the ray meets its plane
// within reach and inside its outline.
int32_t TraceDepthRayAll(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                         CollisionComponent2D* leftOutCollider, DynamicArray<CastHit2D>& out) {
  out.Clear();
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  const Float3 unit = length >= NormaliseEpsilon ? Float3{direction.x / length, direction.y / length, direction.z / length}
                                                 : Float3{0.0f, 0.0f, 0.0f};
  const bool unlimited = distance == kNoLimit;
  // Makes the reported fractions relative to the given distance, or plain distances when there is
  // no limit. A distance of 0 gives infinity here, but such a ray leaves at the depth check below
  // before the value is used.
  const float inverseDistance = unlimited ? 1.0f : 1.0f / distance;
  float reach = unlimited ? LargeFiniteValue : distance;
  Float3 end = {origin.x + unit.x * reach, origin.y + unit.y * reach, origin.z + unit.z * reach};
  const float dx = end.x - origin.x, dy = end.y - origin.y, dz = end.z - origin.z;
  if (!std::isfinite(std::sqrt(dx * dx + dy * dy + dz * dz))) {
    reach = UnlimitedFractionScale;
    end = {origin.x + unit.x * reach, origin.y + unit.y * reach, origin.z + unit.z * reach};
  }
  // A ray that hardly changes depth crosses no collider plane. Leaving here also covers a zero
  // direction and keeps unit.z from being zero in the division below.
  if (std::fabs(end.z - origin.z) <= SmallValueEpsilon) return 0;
  QueryOptions2D options;
  options.layerMask = layerMask;
  // For a ray towards smaller z the larger value lands in the minimum; MakeFilter passes both
  // bounds through DepthRange2D::Normalised.
  options.minimumDepth = origin.z;
  options.maximumDepth = end.z;
  options.leftOutCollider = leftOutCollider;
  DynamicArray<CastHit2D> hits;
  hits.tag = kMemoryTagCastCandidates2D;
  // Start overlaps are required here: a ray straight along z projects to a single point, for which
  // LineCore casts no ray and the overlap test is the only source of candidates. Unlimited is
  // false because the fractions are recomputed below.
  LineCore({{origin.x, origin.y}, {end.x, end.y}, false}, MakeFilter(options), true, hits);
  const bool deeper = end.z > origin.z;
  // Replaces the order by fraction with one by depth, in the direction the ray runs, since that is
  // the order in which it passes the planes.
  SortHitsByDepth(hits.data, hits.size, deeper);
  for (CastHit2D hit : hits) {
    // The plane at the collider's depth, facing the ray: where the ray meets it must lie inside.
    const float t = (ColliderDepth2D(hit.hitCollider) - origin.z) / unit.z;
    // Drops planes behind the origin or beyond the reach; the negated form drops a NaN as well.
    if (!(t >= 0.0f && t <= reach)) continue;
    const Float2 point = {origin.x + unit.x * t, origin.y + unit.y * t};
    if (!hit.hitCollider->ContainsWorldPoint(point)) continue;
    hit.contactPoint = point;
    // From z -10 along +z with distance 20, a collider at depth 0 gives t = 10 and a fraction of
    // 10 / 20 = 0.5. Without a limit both fields would read 10. The surface normal is still the
    // one from the flat trace.
    hit.travel = t * inverseDistance;
    hit.castFraction = t * inverseDistance;
    out.PushBack(hit);
  }
  hits.FreeStorage();
  return static_cast<int32_t>(out.size);
}

int32_t TraceDepthRay(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                      CollisionComponent2D* leftOutCollider, CastHit2D* results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CastHit2D>& all) {
    TraceDepthRayAll(origin, direction, distance, layerMask, leftOutCollider, all);
  });
}

int32_t FindCollidersAtPointAll(const Float2& point, const QueryOptions2D& options,
                                DynamicArray<CollisionComponent2D*>& out) {
  out.Clear();
  PointOverlapQuery2D query(point, MakeFilter(options), &out);
  return OverlapCore(query, out);
}

int32_t FindCollidersAtPoint(const Float2& point, const QueryOptions2D& options, CollisionComponent2D** results,
                             int32_t maximum) {
  return IntoBuffer(results, maximum,
                    [&](DynamicArray<CollisionComponent2D*>& all) { FindCollidersAtPointAll(point, options, all); });
}

CollisionComponent2D* FindColliderAtPoint(const Float2& point, const QueryOptions2D& options) {
  // The first collider in the depth order of OverlapCore, or null when the point touches none.
  return FirstOf([&](DynamicArray<CollisionComponent2D*>& all) { FindCollidersAtPointAll(point, options, all); });
}

int32_t FindCollidersInCircleAll(const Float2& centre, float radius, const QueryOptions2D& options,
                                 DynamicArray<CollisionComponent2D*>& out) {
  out.Clear();
  // No minimum size is demanded of overlaps here, unlike the sweeps.
  CircleOverlapQuery2D query(centre, radius, MakeFilter(options), &out);
  return OverlapCore(query, out);
}

int32_t FindCollidersInCircle(const Float2& centre, float radius, const QueryOptions2D& options,
                              CollisionComponent2D** results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CollisionComponent2D*>& all) {
    FindCollidersInCircleAll(centre, radius, options, all);
  });
}

CollisionComponent2D* FindColliderInCircle(const Float2& centre, float radius, const QueryOptions2D& options) {
  return FirstOf(
      [&](DynamicArray<CollisionComponent2D*>& all) { FindCollidersInCircleAll(centre, radius, options, all); });
}

int32_t FindCollidersInBoxAll(const Float2& centre, const Float2& size, float angleDegrees,
                              const QueryOptions2D& options, DynamicArray<CollisionComponent2D*>& out) {
  out.Clear();
  BoxOverlapQuery2D query(centre, size, RadiansOf(angleDegrees), MakeFilter(options), &out);
  return OverlapCore(query, out);
}

int32_t FindCollidersInBox(const Float2& centre, const Float2& size, float angleDegrees, const QueryOptions2D& options,
                           CollisionComponent2D** results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CollisionComponent2D*>& all) {
    FindCollidersInBoxAll(centre, size, angleDegrees, options, all);
  });
}

CollisionComponent2D* FindColliderInBox(const Float2& centre, const Float2& size, float angleDegrees,
                                        const QueryOptions2D& options) {
  return FirstOf([&](DynamicArray<CollisionComponent2D*>& all) {
    FindCollidersInBoxAll(centre, size, angleDegrees, options, all);
  });
}

int32_t FindCollidersInCapsuleAll(const Float2& centre, const Float2& size, int32_t capsuleDirection,
                                  float angleDegrees, const QueryOptions2D& options,
                                  DynamicArray<CollisionComponent2D*>& out) {
  out.Clear();
  CapsuleOverlapQuery2D query(centre, size, capsuleDirection, RadiansOf(angleDegrees), MakeFilter(options), &out);
  return OverlapCore(query, out);
}

int32_t FindCollidersInCapsule(const Float2& centre, const Float2& size, int32_t capsuleDirection, float angleDegrees,
                               const QueryOptions2D& options, CollisionComponent2D** results, int32_t maximum) {
  return IntoBuffer(results, maximum, [&](DynamicArray<CollisionComponent2D*>& all) {
    FindCollidersInCapsuleAll(centre, size, capsuleDirection, angleDegrees, options, all);
  });
}

CollisionComponent2D* FindColliderInCapsule(const Float2& centre, const Float2& size, int32_t capsuleDirection,
                                            float angleDegrees, const QueryOptions2D& options) {
  return FirstOf([&](DynamicArray<CollisionComponent2D*>& all) {
    FindCollidersInCapsuleAll(centre, size, capsuleDirection, angleDegrees, options, all);
  });
}

// Sweeps each particle's circle from its present to its next position and appends at most one
// record per particle to out, which is not cleared. Motion is prepared for four particles at once,
// then each lane is cast by itself.
void CastParticleBatches2D(const ParticleBlock<ParticleGroup>& blocks, uint32_t particleCount,
                           DynamicArray<ParticleCollisionRecord>& out, uint32_t layerMask) {
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr || blocks.groups == nullptr) return;
  // Read once, so that the whole call works with one depth range.
  const float limit = ParticleDepthLimit;
  const QueryFilter2D filter = {layerMask, DepthRange2D::Normalised(-limit, limit), nullptr, QueriesReportTriggers2D()};
  const bool startOverlaps = CastsReportStartOverlaps();
  // The call's own contact pool and hit list: nothing is shared with other threads' calls.
  BlockPool2D pool;
  DynamicArray<CastHit2D> hits;
  hits.tag = kMemoryTagCastCandidates2D;
  for (uint32_t g = 0; g < blocks.groupCount; ++g) {
    const ParticleGroup& group = blocks.groups[g];
    // These aligned loads need the group's arrays to lie on 16-byte boundaries.
    const __m128 mx = _mm_sub_ps(_mm_load_ps(group.nextX), _mm_load_ps(group.x));
    const __m128 my = _mm_sub_ps(_mm_load_ps(group.nextY), _mm_load_ps(group.y));
    const __m128 s = _mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my));
    // For a particle at rest s is 0 and the estimate is infinite; the cap keeps infinity times 0
    // from becoming NaN in the next step.
    const __m128 u = _mm_min_ps(_mm_mul_ps(_mm_rsqrt_ps(s), _mm_set1_ps(RsqrtScale)), _mm_set1_ps(RsqrtCap));
    // One Newton step, (3 - u * s * u) * u * 0.5, sharpens the estimate. For s = 4 and a rough u
    // of 0.49 it gives about 0.4997, close to the exact 0.5.
    const __m128 newton = _mm_mul_ps(
        _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(RsqrtNewtonConstant), _mm_mul_ps(_mm_mul_ps(u, s), u)), u),
        _mm_set1_ps(RsqrtNewtonFactor));
    const __m128 moving = _mm_cmpgt_ps(s, _mm_set1_ps(MinimumMotionSquared));
    alignas(16) float dirX[4], dirY[4], lengths[4];
    // The comparison yields all-one or all-zero bits, so the mask keeps a direction or clears it
    // to zero. Motion of at most about 0.000001 counts as none, and the end then equals the start.
    _mm_store_ps(dirX, _mm_and_ps(_mm_mul_ps(mx, newton), moving));
    _mm_store_ps(dirY, _mm_and_ps(_mm_mul_ps(my, newton), moving));
    _mm_store_ps(lengths, _mm_sqrt_ps(s));
    for (int32_t lane = 0; lane < 4; ++lane) {
      const int32_t index = group.index[lane];
      // Lanes without a valid particle were computed along with the rest and are dropped here,
      // before a record could carry their index.
      if (index < 0 || static_cast<uint32_t>(index) >= particleCount) continue;
      const float radius = group.radius[lane];
      if (NotAboveMinimumSize(radius)) continue;
      const Float2 start = {group.x[lane], group.y[lane]};
      const Float2 direction = {dirX[lane], dirY[lane]};
      const Float2 end = start + lengths[lane] * direction;
      CircleCastQuery2D query(start, end, radius, filter, &hits, &pool);
      if (query.Run(world, startOverlaps) == 0) continue;
      const CastHit2D& hit = hits[0];
      ParticleCollisionRecord record;
      record.particleIndex = index;
      record.position = {group.x[lane], group.y[lane], group.z[lane]};
      record.direction = {direction.x, direction.y, 0.0f};
      record.normal = {hit.surfaceNormal.x, hit.surfaceNormal.y, 0.0f};
      // Moves the shape's position at the hit a little along the normal, so the particle does not
      // rest exactly on the surface: (2, 1) with normal (0, 1) becomes (2, 1.01). The depth stays
      // the particle's own.
      const Float2 contact = hit.shapePosition + ParticleContactOffset * hit.surfaceNormal;
      record.resolvedPosition = {contact.x, contact.y, group.z[lane]};
      record.colliderId = hit.hitCollider->GetObjectId();
      const RigidBodyComponent2D* rigidBody = hit.hitCollider->GetAttachedRigidBody(false);
      // A collider without a rigid body stands in with its own id, so bodyId is filled in either
      // case.
      record.bodyId = rigidBody != nullptr ? rigidBody->GetObjectId() : record.colliderId;
      out.PushBack(record);
    }
  }
  hits.FreeStorage();
}

// Looks up one collider for each id through the entity that owns the object, so the id may belong
// to another component of that entity. Results are packed: if the second of three ids fails, the
// third lands in out[1] and 2 is returned. Positions in out therefore need not match those in ids,
// and out needs room for count entries.
int32_t ResolveColliderIds2D(const GlobalObjectId* ids, CollisionComponent2D** out, int32_t count) {
  if (ids == nullptr || out == nullptr) return 0;
  int32_t stored = 0;
  for (int32_t i = 0; i < count; ++i) {
    Entity* entity = GetEntityOfObject(FindRegisteredObjectById(ids[i]));
    if (entity == nullptr) continue;
    if (Component* collider = FindComponentOfType(entity, &CollisionComponent2D::typeInfo)) {
      out[stored++] = static_cast<CollisionComponent2D*>(collider);
    }
  }
  return stored;
}
