// The scene queries of the physics system: one set-up (distance, filter, flags, poses), the kit
// query, and the conversion of each kit hit into a SceneQueryHit.
#include <cmath>
#include <limits>

#include "foundation/reporting/report.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/queries/scene_query_filter.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// Kit query flags: static | dynamic | pre-filter; the same with the post-filter; without the
// pre-filter.
constexpr uint32_t kQueryFlagsPre = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER;
// Rays and most sweeps use this set, because their hits carry the distance that
// SceneQueryFilter::postFilter reads. Overlap queries have no distance to test and stay with
// kQueryFlagsPre.
constexpr uint32_t kQueryFlagsPrePost = kQueryFlagsPre | PxQueryFlag::ePOSTFILTER;
constexpr uint32_t kQueryFlagsPost = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePOSTFILTER;
// These cover what ToHit copies out of a kit hit: position, distance, normal and, for rays, the u
// and v of the hit.
constexpr uint32_t kHitFlags = PxHitFlag::ePOSITION | PxHitFlag::eDISTANCE | PxHitFlag::eNORMAL | PxHitFlag::eUV;

// Swaps the engine's infinite distance for the largest finite float before it reaches the kit. The
// comparison is exact, so every other value passes through unchanged.
float FiniteDistance(float distance) {
  return distance == kInfiniteDistance ? std::numeric_limits<float>::max() : distance;
}


// The source mesh's triangle of a triangle-mesh hit: the kit names its cooked triangle (cooking drops
// triangles without area), which the mesh's remap table maps back; a mesh cooked without the table
// kept its triangles in order. -1 for other shapes and for an index outside the mesh.
int32_t SourceFaceIndex(const PxShape* shape, uint32_t kitFace) {
  PxTriangleMesh* mesh = nullptr;
  PxVec3 scale;
  // The order of the tests matters: the shape must exist before its geometry is read, that call
  // supplies the mesh, and the mesh supplies the triangle count that bounds kitFace before it
  // indexes the remap table.
  if (shape == nullptr || kitFace == 0xFFFFFFFFu || !shape->getTriangleMeshGeometry(mesh, scale) || mesh == nullptr ||
      kitFace >= mesh->getNbTriangles()) {
    return -1;
  }
  const uint32_t* remap = mesh->getTrianglesRemap();
  // For example, if cooking dropped triangle 1 of four and kept the rest in order, the table is
  // {0, 2, 3}, and kit triangle 1 is reported as source triangle 2.
  const uint32_t source = remap != nullptr ? remap[kitFace] : kitFace;
  // An index too large for int32_t becomes -1, so the cast can't produce some other negative
  // number.
  return source <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(source) : -1;
}

// Common conversion behind both overloads below. The kit's shape is read for the triangle index
// and the collider, so convert a hit while its shape still exists.
SceneQueryHit ToHit(const PxLocationHit& kit, bool sweep, float u, float v) {
  SceneQueryHit hit;
  // A sweep that starts in overlap has distance 0 and no meaningful contact point, so the point is
  // set to zero instead of copying the kit's position. Such hits come from SweepAll and SweepInto,
  // which run without the post-filter; callers recognise them by the distance, not by the point.
  hit.point = sweep && kit.distance <= 0.0f ? Float3{0.0f, 0.0f, 0.0f} : ToFloat3(kit.position);
  hit.normal = ToFloat3(kit.normal);
  hit.faceIndex = SourceFaceIndex(kit.shape, kit.faceIndex);
  hit.distance = kit.distance;
  hit.u = u;
  hit.v = v;
  // The shape's userData holds its CollisionComponent. The result borrows that pointer and does
  // not keep the collider alive.
  hit.collider = kit.shape != nullptr ? static_cast<CollisionComponent*>(kit.shape->userData) : nullptr;
  return hit;
}
// The two overloads let AllHits and HitsInto call ToHit on either hit type; the type alone decides
// whether u and v are copied and whether the overlap rule for sweeps applies.
SceneQueryHit ToHit(const PxRaycastHit& kit) { return ToHit(kit, false, kit.u, kit.v); }
SceneQueryHit ToHit(const PxSweepHit& kit) { return ToHit(kit, true, 0.0f, 0.0f); }

// The all-hits form: every batch appended (the array grows as needed), the kit told to go on.
template <class Hit>
struct AllHits : PxHitCallback<Hit> {
  // The kit writes raw touches straight into the buffer's reserved storage, so it is given the
  // capacity and the buffer's own size plays no part. Clearing the results here means that just
  // constructing this object empties the list of the previous query, even if no query follows.
  AllHits(DynamicArray<Hit>& buffer, DynamicArray<SceneQueryHit>& out)
      : PxHitCallback<Hit>(buffer.data, static_cast<uint32_t>(buffer.Capacity())), results(out) {
    results.Clear();
  }
  bool processTouches(const Hit* touches, uint32_t count) override {
    // The reservation is for the total, not the batch: with 5 results held and 3 touches arriving
    // it asks for 8. If it fails, returning false ends the query and the batches converted earlier
    // stay in the list.
    if (!results.ReserveElements(results.size + count)) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the hits of a physics query");
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) results.PushBack(ToHit(touches[i]));
    return true;
  }
  DynamicArray<SceneQueryHit>& results;
};

// The into form: hits appended while there is room; a full array stops the kit.
template <class Hit>
struct HitsInto : PxHitCallback<Hit> {
  // The caller owns the output array and must provide at least room elements; only the kit's raw
  // touches go through the shared buffer.
  HitsInto(DynamicArray<Hit>& buffer, SceneQueryHit* out, uint32_t room)
      : PxHitCallback<Hit>(buffer.data, static_cast<uint32_t>(buffer.Capacity())), hits(out), capacity(room) {}
  bool processTouches(const Hit* touches, uint32_t n) override {
    // With room for 4 and batches of 3, the first batch fills slots 0 to 2 and the query goes on;
    // the second fills slot 3, drops its other two touches and ends the query. Which hits are kept
    // therefore depends on the kit's order of delivery, which is not sorted by distance.
    for (uint32_t i = 0; i < n && count < capacity; ++i) hits[count++] = ToHit(touches[i]);
    // Also false when the last touch exactly fills the array, which spares the kit a further batch
    // that could not be stored.
    return count < capacity;
  }
  SceneQueryHit* hits;
  uint32_t capacity;
  uint32_t count = 0;
};

// The overlap counterpart of AllHits: it stores just the collider of each touch, since an overlap
// has no point, normal or distance. There is one entry per touched shape, so a collider appears as
// often as shapes that name it are touched.
struct AllColliders : PxOverlapCallback {
  AllColliders(DynamicArray<PxOverlapHit>& buffer, DynamicArray<CollisionComponent*>& out)
      : PxOverlapCallback(buffer.data, static_cast<uint32_t>(buffer.Capacity())), results(out) {
    results.Clear();
  }
  bool processTouches(const PxOverlapHit* touches, uint32_t n) override {
    // As in AllHits, room is reserved for old and new entries together, and a failure stops the
    // query with the earlier batches kept.
    if (!results.ReserveElements(results.size + n)) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the colliders of a physics query");
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) results.PushBack(static_cast<CollisionComponent*>(touches[i].shape->userData));
    return true;
  }
  DynamicArray<CollisionComponent*>& results;
};

// The overlap counterpart of HitsInto, with the same rule: write until the caller's array is full,
// then return false to stop the kit. The count member is the number of valid entries, and slots
// after it are left untouched.
struct CollidersInto : PxOverlapCallback {
  CollidersInto(DynamicArray<PxOverlapHit>& buffer, CollisionComponent** out, uint32_t room)
      : PxOverlapCallback(buffer.data, static_cast<uint32_t>(buffer.Capacity())), colliders(out), capacity(room) {}
  bool processTouches(const PxOverlapHit* touches, uint32_t n) override {
    for (uint32_t i = 0; i < n && count < capacity; ++i) {
      colliders[count++] = static_cast<CollisionComponent*>(touches[i].shape->userData);
    }
    return count < capacity;
  }
  CollisionComponent** colliders;
  uint32_t capacity;
  uint32_t count = 0;
};

// The visitor sees each candidate's collider from the post-filter, which then rejects it.
class VisitFilter : public SceneQueryFilter {
 public:
  // The context pointer is handed to the visitor as it is and never read here. The null actor
  // means that no body is left out.
  VisitFilter(uint32_t mask, bool triggers, ColliderVisitor visitor, void* context)
      : SceneQueryFilter(PxQueryHitType::eTOUCH, nullptr, mask, triggers), visitor_(visitor), context_(context) {}
  // Runs inside the kit's overlap call, once for each candidate shape that passes the geometric
  // test. Returning eNONE keeps the result empty, so the result buffer never fills up and cannot
  // end the search early. Unlike the base version it reads no distance, which an overlap hit does
  // not have.
  uint32_t postFilter(const PxFilterData&, const PxQueryHit& hit) override {
    if (visitor_ != nullptr && hit.shape != nullptr) visitor_(static_cast<CollisionComponent*>(hit.shape->userData), context_);
    return PxQueryHitType::eNONE;
  }

 private:
  ColliderVisitor visitor_;
  void* context_;
};

// Limits only the upper end of the radius; a value at or below kMaxQuerySphereRadius is used as
// given.
PxSphereGeometry QuerySphere(float radius) {
  return PxSphereGeometry(radius > kMaxQuerySphereRadius ? kMaxQuerySphereRadius : radius);
}

// The kit capsule (along its local x) between two points.
PxCapsuleGeometry CapsuleBetween(const Float3& point1, const Float3& point2, float radius, PxTransform& pose) {
  // The two points are the centres of the capsule's end spheres, so its full length is their
  // distance plus twice the radius. The pose is an output: its position is the midpoint, and its
  // rotation turns local x onto the line from point1 to point2.
  const Float3 d = point2 - point1;
  const float length = d.Magnitude();
  pose.p = ToPxVec3((point1 + point2) * 0.5f);
  // The rotation is built without trigonometry from the cross product of the x axis and d, which
  // is (0, -d.z, d.y), with length + d.x as the w part. Normalised, that is the shortest turn from
  // x to d.
  const float w = length + d.x;
  // When d points along negative x, length and d.x cancel and the quaternion would shrink to zero,
  // so a half turn about z is used instead. Coincident points also give w = 0 and land here; the
  // direction then makes no difference.
  if (w < kSmallArc) {
    pose.q = PxQuat(0.0f, 0.0f, 1.0f, 0.0f);
  } else {
    PxQuat q(0.0f, -d.z, d.y, w);
    // For d = (0, 2, 0), length and w are 2 and q is (0, 0, 2, 2). Its size is about 2.828, which
    // gives (0, 0, 0.707, 0.707): a quarter turn about z that takes x to y.
    const float size = std::sqrt(q.y * q.y + q.z * q.z + q.w * q.w);
    if (size > 0.0f) q = PxQuat(0.0f, q.y / size, q.z / size, q.w / size);
    pose.q = q;
  }
  // The kit wants half the distance between the sphere centres, without the radius.
  return PxCapsuleGeometry(radius, 0.5f * length);
}

}  // namespace

// Makes the file-local ray conversion available to other code that holds a kit ray hit, so both
// build a SceneQueryHit by the same rules.
SceneQueryHit ToSceneQueryHit(const PxRaycastHit& kit) { return ToHit(kit); }

// Decides whether a candidate shape takes part in a query. Each test can only reject; a shape that
// passes them all gets the hitType chosen by the query: eBLOCK where one hit is enough, eTOUCH
// where all are collected.
uint32_t SceneQueryFilter::Decide(const PxFilterData& queryData, const PxShape* shape, const PxRigidActor* actor) const {
  // With a null ignoredActor this matches nothing, which is how all queries except the body sweeps
  // use it.
  if (actor == ignoredActor) return PxQueryHitType::eNONE;
  if ((shape->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0 && !includeTriggers) return PxQueryHitType::eNONE;
  // An actor without userData has no body component to ask and stays a candidate. A body whose
  // applied collisions are off is hidden from queries as a whole, whatever its shapes' layers.
  if (actor->userData != nullptr && !static_cast<const RigidBodyComponent*>(actor->userData)->GetAppliedCollisionsEnabled()) {
    return PxQueryHitType::eNONE;
  }
  const PxFilterData shapeData = shape->getQueryFilterData();
  // The remainder keeps the shift below in the range 0 to 31, as shifting a 32-bit value by 32 or
  // more is undefined. A word0 of 37 gives layer 5, which passes if the mask contains 0x20.
  const uint32_t layer = shapeData.word0 % 32;
  // Queries carry no collider, so their pair is never excluded; the test stays for callers that do.
  const bool ignored = IsColliderPairExcluded(queryData.word1, shapeData.word1);
  return (layerMask & (1u << layer)) != 0 && !ignored ? hitType : PxQueryHitType::eNONE;
}

// Drops hits at distance 0, so shapes that a ray starts inside or a sweep already overlaps are not
// reported. The cast is valid for ray and sweep hits only: an overlap hit is not a PxLocationHit,
// so an overlap query with the post-filter flag must override this, as VisitFilter does.
uint32_t SceneQueryFilter::postFilter(const PxFilterData&, const PxQueryHit& hit) {
  return static_cast<const PxLocationHit&>(hit).distance <= 0.0f ? PxQueryHitType::eNONE : hitType;
}

SceneQueryBuffers::SceneQueryBuffers() {
  // The tags are set before the first reservation, so they are already in place when storage is
  // requested.
  sweepHits.tag = rayHits.tag = overlapHits.tag = hits.tag = colliders.tag = kMemoryTagPhysics;
  // The reservations are chained, so after the first failure the remaining arrays are not reserved
  // and keep their capacity as it was. The constructor still completes, and the capacities passed
  // to the kit are read from the arrays, not assumed to be kQueryTouchBufferSize.
  if (!sweepHits.ReserveElements(kQueryTouchBufferSize) || !rayHits.ReserveElements(kQueryTouchBufferSize) ||
      !overlapHits.ReserveElements(kQueryTouchBufferSize) || !colliders.ReserveElements(kQueryTouchBufferSize) ||
      !hits.ReserveElements(kQueryTouchBufferSize)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the physics query buffers: queries collect fewer touches");
  }
}

// The lists returned by reference from the All and Collect queries live in hits and colliders, so
// those references end here too.
SceneQueryBuffers::~SceneQueryBuffers() {
  sweepHits.FreeStorage();
  rayHits.FreeStorage();
  overlapHits.FreeStorage();
  colliders.FreeStorage();
  hits.FreeStorage();
}

// The two explicit settings override the system; every other value falls back to the system-wide
// queriesHitTriggers.
bool Physics3DSystem::IncludesTriggers(int32_t trigger) const {
  if (trigger == kQueryTriggersIgnore) return false;
  if (trigger == kQueryTriggersInclude) return true;
  return queriesHitTriggers;
}

uint32_t Physics3DSystem::GetLayerCollisionMask(int32_t layer) const {
  // A layer outside the table gets a mask with every bit set except bit 2, which is 0xFFFFFFFB.
  // The sign is tested before the cast to size_t.
  if (layer < 0 || static_cast<size_t>(layer) >= layerCollisionMasks.size) return ~(1u << 2);
  return layerCollisionMasks.data[layer];
}

namespace {

// Read from the system for each query, so a change of the back-face setting applies from the next
// query on.
uint32_t HitFlagsOf(const Physics3DSystem& system) {
  return system.GetRayHitsIncludeBackFaces() ? kHitFlags | PxHitFlag::eMESH_BOTH_SIDES : kHitFlags;
}

}  // namespace

bool Physics3DSystem::CastRayAny(const Float3& origin, const Float3& direction, float distance, uint32_t mask,
                                 int32_t trigger) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return false;
  // One hit is enough, so candidates block. With eANY_HIT the kit may stop at the first one it
  // finds, near or far, and no hit data is requested because only the yes or no is used.
  SceneQueryFilter filter(PxQueryHitType::eBLOCK, nullptr, mask, IncludesTriggers(trigger));
  PxRaycastBuffer result;
  return scene->raycast(ToPxVec3(origin), ToPxVec3(direction), FiniteDistance(distance), result, 0,
                        PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost | PxQueryFlag::eANY_HIT), &filter);
}

bool Physics3DSystem::CastRay(const Float3& origin, const Float3& direction, float distance, SceneQueryHit& hit,
                              uint32_t mask, int32_t trigger) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return false;
  // With blocking hits the kit keeps the closest one. The caller's hit is written only on success
  // and keeps its old content when this returns false.
  SceneQueryFilter filter(PxQueryHitType::eBLOCK, nullptr, mask, IncludesTriggers(trigger));
  PxRaycastBuffer result;
  scene->raycast(ToPxVec3(origin), ToPxVec3(direction), FiniteDistance(distance), result, HitFlagsOf(*this),
                 PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost), &filter);
  if (!result.hasBlock || result.block.shape == nullptr) return false;
  hit = ToHit(result.block);
  return true;
}

const DynamicArray<SceneQueryHit>& Physics3DSystem::CastRayAll(const Float3& origin, const Float3& direction,
                                                               float distance, uint32_t mask, int32_t trigger) {
  // Built before the scene check because its constructor clears the list: without a scene the
  // caller then gets an empty list and not the hits of an earlier query. The returned reference is
  // to a list shared with the All sweeps, so use or copy it before the next such call.
  AllHits<PxRaycastHit> result(queryBuffers.rayHits, queryBuffers.hits);
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return queryBuffers.hits;
  // Touching hits do not stop the ray, so shapes behind the first one are reported too; eBLOCK
  // here would cut the list off at the closest shape.
  SceneQueryFilter filter(PxQueryHitType::eTOUCH, nullptr, mask, IncludesTriggers(trigger));
  scene->raycast(ToPxVec3(origin), ToPxVec3(direction), FiniteDistance(distance), result, HitFlagsOf(*this),
                 PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost), &filter);
  return queryBuffers.hits;
}

uint32_t Physics3DSystem::CastRayInto(const Float3& origin, const Float3& direction, SceneQueryHit* hits,
                                      uint32_t capacity, float distance, uint32_t mask, int32_t trigger) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr || capacity == 0 || hits == nullptr) return 0;
  // The results go to the caller's array, but rayHits is still the kit's scratch space. Ray
  // queries that collect hits on the same system therefore must not overlap in time.
  HitsInto<PxRaycastHit> result(queryBuffers.rayHits, hits, capacity);
  SceneQueryFilter filter(PxQueryHitType::eTOUCH, nullptr, mask, IncludesTriggers(trigger));
  scene->raycast(ToPxVec3(origin), ToPxVec3(direction), FiniteDistance(distance), result, HitFlagsOf(*this),
                 PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost), &filter);
  return result.count;
}

namespace {

// Shared by the yes-or-no overlap tests. It needs no query buffers, since a single blocking shape
// settles the answer and nothing about it is returned.
bool OverlapAny(const PxGeometry& geometry, const PxTransform& pose, uint32_t mask, bool triggers) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return false;
  SceneQueryFilter filter(PxQueryHitType::eBLOCK, nullptr, mask, triggers);
  PxOverlapBuffer result;
  return scene->overlap(geometry, pose, result, PxQueryFilterData(PxFilterData(), kQueryFlagsPre | PxQueryFlag::eANY_HIT),
                        &filter);
}

// Returns the system's shared collider list, which the next call replaces. The collector is
// constructed outside the scene check so that the list is emptied even when there is no scene.
const DynamicArray<CollisionComponent*>& OverlapAll(SceneQueryBuffers& buffers, const PxGeometry& geometry,
                                                    const PxTransform& pose, uint32_t mask, bool triggers) {
  AllColliders result(buffers.overlapHits, buffers.colliders);
  if (PxScene* scene = GetPhysicsScene()) {
    SceneQueryFilter filter(PxQueryHitType::eTOUCH, nullptr, mask, triggers);
    scene->overlap(geometry, pose, result, PxQueryFilterData(PxFilterData(), kQueryFlagsPre), &filter);
  }
  return buffers.colliders;
}

uint32_t OverlapInto(SceneQueryBuffers& buffers, const PxGeometry& geometry, const PxTransform& pose,
                     CollisionComponent** colliders, uint32_t capacity, uint32_t mask, bool triggers) {
  PxScene* scene = GetPhysicsScene();
  // These checks come first, so with no scene, no room or no array the kit is never called and
  // nothing is written.
  if (scene == nullptr || capacity == 0 || colliders == nullptr) return 0;
  CollidersInto result(buffers.overlapHits, colliders, capacity);
  SceneQueryFilter filter(PxQueryHitType::eTOUCH, nullptr, mask, triggers);
  scene->overlap(geometry, pose, result, PxQueryFilterData(PxFilterData(), kQueryFlagsPre), &filter);
  return result.count;
}

// Finds the closest shape in the way of a moving shape. The post-filter is on, so shapes already
// overlapped at the start are skipped, and hit is written only when the sweep succeeds.
bool SweepOne(Physics3DSystem& system, const PxGeometry& geometry, const PxTransform& pose, const Float3& direction,
              float distance, SceneQueryHit& hit, uint32_t mask, bool triggers) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return false;
  SceneQueryFilter filter(PxQueryHitType::eBLOCK, nullptr, mask, triggers);
  PxSweepBuffer result;
  scene->sweep(geometry, pose, ToPxVec3(direction), distance, result, HitFlagsOf(system),
               PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost), &filter);
  if (!result.hasBlock) return false;
  hit = ToHit(result.block);
  return true;
}

// Unlike SweepOne this runs without the post-filter, so shapes overlapped at the start are
// included, with distance 0 and a zero point as set by ToHit.
const DynamicArray<SceneQueryHit>& SweepAll(Physics3DSystem& system, const PxGeometry& geometry,
                                            const PxTransform& pose, const Float3& direction, float distance,
                                            uint32_t mask, bool triggers) {
  AllHits<PxSweepHit> result(system.queryBuffers.sweepHits, system.queryBuffers.hits);
  if (PxScene* scene = GetPhysicsScene()) {
    SceneQueryFilter filter(PxQueryHitType::eTOUCH, nullptr, mask, triggers);
    scene->sweep(geometry, pose, ToPxVec3(direction), distance, result, HitFlagsOf(system),
                 PxQueryFilterData(PxFilterData(), kQueryFlagsPre), &filter);
  }
  return system.queryBuffers.hits;
}

uint32_t SweepInto(Physics3DSystem& system, const PxGeometry& geometry, const PxTransform& pose,
                   const Float3& direction, SceneQueryHit* hits, uint32_t capacity, float distance, uint32_t mask,
                   bool triggers) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr || capacity == 0 || hits == nullptr) return 0;
  // As in SweepAll, shapes overlapped at the start count as hits, so they take up room in the
  // caller's array as well.
  HitsInto<PxSweepHit> result(system.queryBuffers.sweepHits, hits, capacity);
  SceneQueryFilter filter(PxQueryHitType::eTOUCH, nullptr, mask, triggers);
  scene->sweep(geometry, pose, ToPxVec3(direction), distance, result, HitFlagsOf(system),
               PxQueryFilterData(PxFilterData(), kQueryFlagsPre), &filter);
  return result.count;
}

PxTransform BoxPose(const Float3& centre, const Quat& rotation) { return PxTransform(ToPxVec3(centre), ToPxQuat(rotation)); }

}  // namespace

// entry point for scripts' sphere overlap check (no binding row in game's tables): nothing in game calls it.
bool Physics3DSystem::TestSphereOverlap(const Float3& centre, float radius, uint32_t mask, int32_t trigger) {
  return OverlapAny(QuerySphere(radius), PxTransform(ToPxVec3(centre)), mask, IncludesTriggers(trigger));
}

const DynamicArray<CollisionComponent*>& Physics3DSystem::CollectSphereOverlaps(const Float3& centre, float radius,
                                                                                uint32_t mask, int32_t trigger) {
  return OverlapAll(queryBuffers, QuerySphere(radius), PxTransform(ToPxVec3(centre)), mask, IncludesTriggers(trigger));
}

uint32_t Physics3DSystem::CollectSphereOverlapsInto(const Float3& centre, float radius, CollisionComponent** colliders,
                                                    uint32_t capacity, uint32_t mask, int32_t trigger) {
  // The sphere pose needs only a position, since rotation does not change a sphere.
  return OverlapInto(queryBuffers, QuerySphere(radius), PxTransform(ToPxVec3(centre)), colliders, capacity, mask,
                     IncludesTriggers(trigger));
}

bool Physics3DSystem::TestCapsuleOverlap(const Float3& point1, const Float3& point2, float radius, uint32_t mask,
                                         int32_t trigger) {
  PxTransform pose;
  // CapsuleBetween returns the size and fills pose with the place and direction; the two belong
  // together and must come from the same points.
  const PxCapsuleGeometry capsule = CapsuleBetween(point1, point2, radius, pose);
  return OverlapAny(capsule, pose, mask, IncludesTriggers(trigger));
}

const DynamicArray<CollisionComponent*>& Physics3DSystem::CollectCapsuleOverlaps(const Float3& point1,
                                                                                 const Float3& point2, float radius,
                                                                                 uint32_t mask, int32_t trigger) {
  PxTransform pose;
  const PxCapsuleGeometry capsule = CapsuleBetween(point1, point2, radius, pose);
  return OverlapAll(queryBuffers, capsule, pose, mask, IncludesTriggers(trigger));
}

uint32_t Physics3DSystem::CollectCapsuleOverlapsInto(const Float3& point1, const Float3& point2, float radius,
                                                     CollisionComponent** colliders, uint32_t capacity, uint32_t mask,
                                                     int32_t trigger) {
  PxTransform pose;
  const PxCapsuleGeometry capsule = CapsuleBetween(point1, point2, radius, pose);
  return OverlapInto(queryBuffers, capsule, pose, colliders, capacity, mask, IncludesTriggers(trigger));
}

// entry point for scripts' box overlap check (no binding row in game's tables): nothing in game calls it.
bool Physics3DSystem::TestBoxOverlap(const Float3& centre, const Float3& halfExtents, const Quat& rotation,
                                     uint32_t mask, int32_t trigger) {
  // The box is given by half its size along each local axis: (1, 1, 1) is a cube with sides of 2.
  return OverlapAny(PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), mask,
                    IncludesTriggers(trigger));
}

const DynamicArray<CollisionComponent*>& Physics3DSystem::CollectBoxOverlaps(const Float3& centre,
                                                                             const Float3& halfExtents,
                                                                             const Quat& rotation, uint32_t mask,
                                                                             int32_t trigger) {
  return OverlapAll(queryBuffers, PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), mask,
                    IncludesTriggers(trigger));
}

uint32_t Physics3DSystem::CollectBoxOverlapsInto(const Float3& centre, const Float3& halfExtents, const Quat& rotation,
                                                 CollisionComponent** colliders, uint32_t capacity, uint32_t mask,
                                                 int32_t trigger) {
  return OverlapInto(queryBuffers, PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), colliders, capacity,
                     mask, IncludesTriggers(trigger));
}

// Hands colliders to the visitor while the query runs and builds no list, so the shared buffers
// are not used. The visitor and its context must stay valid until this returns.
bool Physics3DSystem::VisitCollidersInBox(const Float3& centre, const Float3& halfExtents, const Quat& rotation,
                                          uint32_t mask, int32_t trigger, ColliderVisitor visitor, void* context) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr) return false;
  VisitFilter filter(mask, IncludesTriggers(trigger), visitor, context);
  // The kit's single-touch result: the post-filter rejects everything, so it stays empty.
  PxOverlapHit touch;
  PxOverlapBuffer result(&touch, 1);
  return scene->overlap(PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), result,
                        PxQueryFilterData(PxFilterData(), kQueryFlagsPost), &filter);
}

// The capsule's start position comes from the two points; direction and distance then move it
// without turning it.
bool Physics3DSystem::SweepCapsule(const Float3& point1, const Float3& point2, float radius, const Float3& direction,
                                   float distance, SceneQueryHit& hit, uint32_t mask, int32_t trigger) {
  PxTransform pose;
  const PxCapsuleGeometry capsule = CapsuleBetween(point1, point2, radius, pose);
  return SweepOne(*this, capsule, pose, direction, distance, hit, mask, IncludesTriggers(trigger));
}

const DynamicArray<SceneQueryHit>& Physics3DSystem::SweepCapsuleAll(const Float3& point1, const Float3& point2,
                                                                    float radius, const Float3& direction,
                                                                    float distance, uint32_t mask, int32_t trigger) {
  PxTransform pose;
  const PxCapsuleGeometry capsule = CapsuleBetween(point1, point2, radius, pose);
  return SweepAll(*this, capsule, pose, direction, distance, mask, IncludesTriggers(trigger));
}

uint32_t Physics3DSystem::SweepCapsuleInto(const Float3& point1, const Float3& point2, float radius,
                                           const Float3& direction, SceneQueryHit* hits, uint32_t capacity,
                                           float distance, uint32_t mask, int32_t trigger) {
  PxTransform pose;
  const PxCapsuleGeometry capsule = CapsuleBetween(point1, point2, radius, pose);
  return SweepInto(*this, capsule, pose, direction, hits, capacity, distance, mask, IncludesTriggers(trigger));
}

bool Physics3DSystem::SweepBox(const Float3& centre, const Float3& halfExtents, const Float3& direction,
                               const Quat& rotation, float distance, SceneQueryHit& hit, uint32_t mask,
                               int32_t trigger) {
  return SweepOne(*this, PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), direction, distance, hit, mask,
                  IncludesTriggers(trigger));
}

const DynamicArray<SceneQueryHit>& Physics3DSystem::SweepBoxAll(const Float3& centre, const Float3& halfExtents,
                                                                const Float3& direction, const Quat& rotation,
                                                                float distance, uint32_t mask, int32_t trigger) {
  return SweepAll(*this, PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), direction, distance, mask,
                  IncludesTriggers(trigger));
}

uint32_t Physics3DSystem::SweepBoxInto(const Float3& centre, const Float3& halfExtents, const Float3& direction,
                                       SceneQueryHit* hits, uint32_t capacity, const Quat& rotation, float distance,
                                       uint32_t mask, int32_t trigger) {
  return SweepInto(*this, PxBoxGeometry(ToPxVec3(halfExtents)), BoxPose(centre, rotation), direction, hits, capacity,
                   distance, mask, IncludesTriggers(trigger));
}

bool Physics3DSystem::SweepBody(PxRigidDynamic* actor, const Float3& direction, float distance, SceneQueryHit& hit,
                                uint32_t mask, int32_t trigger) {
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr || actor == nullptr) return false;
  // The swept body is passed as the ignored actor, as its own shapes lie at the start of the sweep
  // and would otherwise be candidates.
  SceneQueryFilter filter(PxQueryHitType::eBLOCK, actor, mask, IncludesTriggers(trigger));
  PxSweepHit closest;
  uint32_t shapeIndex = 0;
  // The kit sweeps the actor's shapes from its current pose and gives the closest hit among them.
  // The shapeIndex output is required by the call and is not passed on to the caller.
  if (!PxRigidBodyExt::linearSweepSingle(*actor, *scene, ToPxVec3(direction), FiniteDistance(distance), HitFlagsOf(*this),
                                         closest, shapeIndex, PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost),
                                         &filter)) {
    return false;
  }
  hit = ToHit(closest);
  return true;
}

const DynamicArray<SceneQueryHit>& Physics3DSystem::SweepBodyAll(PxRigidDynamic* actor, const Float3& direction,
                                                                 float distance, uint32_t mask, int32_t trigger) {
  // The kit's body sweep takes a plain array instead of a callback, so no AllHits object clears
  // the list here. It has to be done by hand, before the early return.
  queryBuffers.hits.Clear();
  PxScene* scene = GetPhysicsScene();
  if (scene == nullptr || actor == nullptr) return queryBuffers.hits;
  SceneQueryFilter filter(PxQueryHitType::eTOUCH, actor, mask, IncludesTriggers(trigger));
  PxSweepHit block;
  int32_t blockShape = -1;
  bool overflow = false;
  // The kit writes its hits directly to the reserved storage of sweepHits and at most as many as
  // its capacity. All candidates are touches, so no blocking hit shortens the sweep. Because the
  // post-filter is on, shapes that the body already overlaps are left out, unlike in SweepAll.
  const int32_t count = PxRigidBodyExt::linearSweepMultiple(
      *actor, *scene, ToPxVec3(direction), FiniteDistance(distance), HitFlagsOf(*this), queryBuffers.sweepHits.data,
      nullptr, static_cast<uint32_t>(queryBuffers.sweepHits.Capacity()), block, blockShape, overflow,
      PxQueryFilterData(PxFilterData(), kQueryFlagsPrePost), &filter);
  // The list was cleared above, so count is the total needed. A count of zero or less skips both
  // the reservation and the loop and returns the empty list.
  if (count > 0 && !queryBuffers.hits.ReserveElements(static_cast<size_t>(count))) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the hits of a body sweep");
    return queryBuffers.hits;
  }
  // The hits are read through data because the kit filled the storage without changing the size of
  // sweepHits; count alone says how many entries are valid.
  for (int32_t i = 0; i < count; ++i) queryBuffers.hits.PushBack(ToHit(queryBuffers.sweepHits.data[i]));
  return queryBuffers.hits;
}
