/*
 * Answers raycasts, sweeps and overlaps against the Bullet world in two stages. The broadphase
 * proposes actors whose boxes meet the query's segment or box; the shapes of those actors that
 * pass the filters are then tested, rays against boxes, spheres and capsules by closed formulas
 * and the rest through Bullet's GJK and casts. One QueryRun per scene query ties the stages
 * together: it applies the filters, tightens the distance limit as blocks come in, batches touches
 * in the caller's buffer and has to be ended with Finish. The body sweeps at the end send a body's
 * shapes one at a time through PxScene::sweep and merge the results.
 */
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <new>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_scene_world.h"

namespace {

// A query shape of the layer's geometry, built in place (no allocation per query).
class QueryShape {
 public:
  // Geometry other than a sphere, capsule or box leaves shape_ null, so get() has to be checked
  // before use.
  explicit QueryShape(const PxGeometry& geometry) {
    switch (geometry.type) {
      case PxGeometryType::eSPHERE:
        shape_ = new (storage_) btSphereShape(static_cast<const PxSphereGeometry&>(geometry).radius);
        break;
      case PxGeometryType::eCAPSULE: {
        const auto& capsule = static_cast<const PxCapsuleGeometry&>(geometry);
        // Bullet takes the full distance between the cap centres, so a halfHeight of 0.5 is passed
        // as 1.0.
        shape_ = new (storage_) btCapsuleShapeX(capsule.radius, 2.0f * capsule.halfHeight);
        break;
      }
      case PxGeometryType::eBOX: {
        const PxVec3& h = static_cast<const PxBoxGeometry&>(geometry).halfExtents;
        auto* box = new (storage_) btBoxShape(ToBullet(h));
        // A margin no larger than the box keeps thin boxes their size.
        const float smallest = std::fmin(h.x, std::fmin(h.y, h.z));
        // Bullet stores a box as a core of half extent minus margin: a half extent of 0.01 under a
        // margin of 0.04 would give a core of -0.03, while a margin of 0.01 gives 0. An extent of
        // zero or less gets margin 0.
        if (smallest < box->getMargin()) box->setMargin(smallest > 0.0f ? smallest : 0.0f);
        shape_ = box;
        break;
      }
      default:
        break;
    }
  }
  // Placement new needs the destructor called by hand; the storage itself goes with the object.
  ~QueryShape() {
    if (shape_ != nullptr) shape_->~btConvexShape();
  }
  // shape_ points into this object's own storage_, so a copy would refer to, and destroy, the
  // shape of the original.
  QueryShape(const QueryShape&) = delete;
  QueryShape& operator=(const QueryShape&) = delete;
  const btConvexShape* get() const { return shape_; }

 private:
  static constexpr size_t kStorage = sizeof(btBoxShape) > sizeof(btCapsuleShapeX) ? sizeof(btBoxShape)
                                                                                    : sizeof(btCapsuleShapeX);
  // Room for the largest of the three shapes, aligned to 16 bytes because Bullet's vector members
  // may be SIMD types.
  alignas(16) unsigned char storage_[kStorage > sizeof(btSphereShape) ? kStorage : sizeof(btSphereShape)];
  btConvexShape* shape_ = nullptr;
};

float Dot(const PxVec3& a, const PxVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Ray against an axis-aligned box of half extents h in its own space; t in [0, maxT].
bool RayBox(const PxVec3& o, const PxVec3& d, const PxVec3& h, float maxT, float& t, PxVec3& normal) {
  const float origin[3] = {o.x, o.y, o.z};
  const float dir[3] = {d.x, d.y, d.z};
  const float half[3] = {h.x, h.y, h.z};
  float enter = -FLT_MAX;
  float exit = FLT_MAX;
  int enterAxis = -1;
  float enterSign = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to this pair of faces never crosses them, and dividing by such a small
    // component would blow up; it either runs between them all the way or misses the box.
    if (std::fabs(dir[axis]) < 1e-12f) {
      if (origin[axis] < -half[axis] || origin[axis] > half[axis]) return false;
      continue;
    }
    const float inverse = 1.0f / dir[axis];
    float t0 = (-half[axis] - origin[axis]) * inverse;
    float t1 = (half[axis] - origin[axis]) * inverse;
    // The sign is that of the face entered first: going in the positive direction the ray meets
    // the negative face. From x = -5 along +x against a half extent of 1, t0 is 4 and t1 is 6,
    // which gives t = 4 and the normal (-1, 0, 0).
    float sign = -1.0f;
    if (t0 > t1) {
      const float swap = t0;
      t0 = t1;
      t1 = swap;
      sign = 1.0f;
    }
    // The ray is inside the box only while it is between all three pairs of faces, so the latest
    // entry and the earliest exit count; the axis of the latest entry gives the normal.
    if (t0 > enter) {
      enter = t0;
      enterAxis = axis;
      enterSign = sign;
    }
    if (t1 < exit) exit = t1;
    // Either the intervals no longer overlap or the box lies wholly behind the origin.
    if (enter > exit || exit < 0.0f) return false;
  }
  // The origin is inside or on the box: a hit at distance 0, with the normal facing back along the
  // ray since no face was entered.
  if (enter <= 0.0f || enterAxis < 0) {
    t = 0.0f;
    normal = PxVec3() - d;
    return true;
  }
  if (enter > maxT) return false;
  t = enter;
  float n[3] = {0.0f, 0.0f, 0.0f};
  n[enterAxis] = enterSign;
  normal = PxVec3(n[0], n[1], n[2]);
  return true;
}

// Ray against a sphere at the origin; the smallest t in [0, maxT].
bool RaySphere(const PxVec3& o, const PxVec3& d, float r, float maxT, float& t) {
  // Solves t² + 2bt + c = 0, which holds only for a unit d. With o = (-5, 0, 0), d = (1, 0, 0) and
  // r = 1, b is -5, c is 24 and the discriminant 1, so t = 5 - 1 = 4.
  const float b = Dot(o, d);
  const float c = Dot(o, o) - r * r;
  // c is not positive when the origin is in or on the sphere; callers choose the normal for that
  // case themselves.
  if (c <= 0.0f) {
    t = 0.0f;
    return true;
  }
  // Outside the sphere and heading away from its centre, so both roots lie behind the origin.
  if (b > 0.0f) return false;
  const float discriminant = b * b - c;
  if (discriminant < 0.0f) return false;
  t = -b - std::sqrt(discriminant);
  return t <= maxT;
}

// Ray against a capsule along x (half height hh, radius r) in its own space.
bool RayCapsule(const PxVec3& o, const PxVec3& d, float r, float hh, float maxT, float& t, PxVec3& normal) {
  // Inside: the point's distance to the axis segment.
  const float clamped = std::fmax(-hh, std::fmin(hh, o.x));
  // Clamping x to the segment gives the axis point nearest to the origin. Once this test fails the
  // origin is outside both end spheres too, so RaySphere cannot answer 0 for a start inside
  // further down.
  const PxVec3 fromAxis = o - PxVec3(clamped, 0.0f, 0.0f);
  if (Dot(fromAxis, fromAxis) <= r * r) {
    t = 0.0f;
    normal = PxVec3() - d;
    return true;
  }
  float best = FLT_MAX;
  PxVec3 bestNormal;
  // The cylinder's side: the ray in the y-z plane against a circle.
  const float a = d.y * d.y + d.z * d.z;
  // A ray almost parallel to the axis cannot enter through the side and would divide by nearly
  // zero; only the end spheres are left to test.
  if (a > 1e-12f) {
    const float b = o.y * d.y + o.z * d.z;
    const float c = o.y * o.y + o.z * o.z - r * r;
    const float discriminant = b * b - a * c;
    if (discriminant >= 0.0f) {
      // The direction in the y-z plane is not of unit length, hence the division by a. With r = 1,
      // hh = 2, o = (0, 5, 0) and d = (0, -1, 0), a is 1, b is -5 and c is 24, so side = 4 at x =
      // 0 and the normal is (0, 1, 0).
      const float side = (-b - std::sqrt(discriminant)) / a;
      const float x = o.x + d.x * side;
      // The circle stands for an endless cylinder, so entries beyond the ends are refused and left
      // to the spheres. An origin beyond an end but within the radius gives a negative root,
      // refused here as well.
      if (side >= 0.0f && x >= -hh && x <= hh) {
        best = side;
        bestNormal = PxVec3(0.0f, o.y + d.y * side, o.z + d.z * side) * (1.0f / r);
      }
    }
  }
  // Whole spheres are tested, though half of each lies within the cylinder. That does no harm: a
  // ray entering through the side meets it no later than the sphere inside, and only a strictly
  // smaller distance replaces best.
  for (float end : {-hh, hh}) {
    const PxVec3 local = o - PxVec3(end, 0.0f, 0.0f);
    float cap;
    if (RaySphere(local, d, r, best, cap) && cap < best) {
      best = cap;
      bestNormal = (local + d * cap) * (1.0f / r);
    }
  }
  if (best > maxT) return false;
  t = best;
  normal = bestNormal;
  return true;
}

// Keeps the latest hit Bullet reports. Returning the hit's fraction shortens the ray for the
// triangles still to come, so later reports can only be nearer.
struct SingleRayResult : btCollisionWorld::RayResultCallback {
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
    m_closestHitFraction = result.m_hitFraction;
    // hasHit() asks for the object.
    m_collisionObject = result.m_collisionObject;
    normal = result.m_hitNormalLocal;
    // Bullet says with each hit which space the normal is in; the raycast rotates it to world
    // space when this is false.
    worldNormal = normalInWorldSpace;
    if (result.m_localShapeInfo != nullptr) triangle = result.m_localShapeInfo->m_triangleIndex;
    return result.m_hitFraction;
  }
  btVector3 normal;
  bool worldNormal = true;
  // Stays -1 when the hit carries no shape information; the raycast then reports the face index
  // 0xFFFFFFFF.
  int triangle = -1;
};

// Length of a segment from origin that reaches every point of the box (and not much further).
float ReachOf(const PxVec3& origin, const btVector3& low, const btVector3& high, float extra) {
  // Callers may pass a distance as large as FLT_MAX, and an end point that far away would ruin the
  // precision of Bullet's hit fractions. The farthest corner bounds the useful length: from the
  // centre of a box reaching from -1 to 1 on each axis the corners are about 1.73 away, so the
  // result is about 2.73 plus extra.
  float reach = 0.0f;
  for (int corner = 0; corner < 8; ++corner) {
    const btVector3 c((corner & 1) ? high.x() : low.x(), (corner & 2) ? high.y() : low.y(),
                      (corner & 4) ? high.z() : low.z());
    const float length = static_cast<float>((c - ToBullet(origin)).length());
    if (length > reach) reach = length;
  }
  return reach + extra + 1.0f;
}

// Distance between two convex shapes, negative when they penetrate: GJK handles separated shapes
// and the EPA solver supplies the depth. The normal collected is on b and points towards a, so the
// order of the arguments decides its direction. False means that the detector produced no result.
bool ConvexDistance(const btConvexShape* a, const btTransform& poseA, const btConvexShape* b, const btTransform& poseB,
                    btPointCollector& result) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver depth;
  btGjkPairDetector detector(a, b, &simplex, &depth);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = poseA;
  input.m_transformB = poseB;
  detector.getClosestPoints(input, result, nullptr);
  return result.m_hasResult;
}

// The run of one query over its candidates: filters, keeps the block, batches the touches.
template <class Hit>
class QueryRun {
 public:
  // Clears what an earlier query left in the callback. The callback and the filter data are held
  // by reference and have to outlive the run.
  QueryRun(PxHitCallback<Hit>& callback, const PxQueryFilterData& filterData, PxQueryFilterCallback* filter,
           float maxDistance, uint32_t hitFlags)
      : maxDistance(maxDistance), callback_(callback), filterData_(filterData), filter_(filter), hitFlags_(hitFlags) {
    callback_.hasBlock = false;
    callback_.nbTouches = 0;
  }

  // Test (shape, pose, hit flags, max distance, hit) fills the hit; false when it misses.
  template <class Test>
  void Visit(PxRigidActor* actor, Test test) {
    // Candidates keep arriving from the broadphase after the run has stopped, and proxies without
    // an actor arrive as null; both are turned away here.
    if (stopped || actor == nullptr) return;
    const bool dynamic = actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC;
    if ((filterData_.flags & (dynamic ? PxQueryFlag::eDYNAMIC : PxQueryFlag::eSTATIC)) == 0) return;
    const uint32_t count = actor->getNbShapes();
    for (uint32_t i = 0; i < count && !stopped; ++i) {
      PxShape* shape = actor->getShape(i);
      if ((shape->getFlags() & PxShapeFlag::eSCENE_QUERY_SHAPE) == 0) continue;
      uint32_t type = PxQueryHitType::eBLOCK;
      // A fresh copy for each shape, so a change made by the pre-filter stays with that shape.
      uint32_t flags = hitFlags_;
      if ((filterData_.flags & PxQueryFlag::ePREFILTER) != 0 && filter_ != nullptr) {
        type = filter_->preFilter(filterData_.data, shape, actor, flags);
      }
      // Refusing the shape here, before the geometric test, saves that work. Without a pre-filter
      // each shape counts as a block.
      if (type == PxQueryHitType::eNONE) continue;
      Hit hit;
      // maxDistance is read anew for each shape, so a block found earlier already shortens this
      // test.
      if (!test(*shape, PxShapeGlobalPose(*shape), flags, maxDistance, hit)) continue;
      hit.actor = actor;
      hit.shape = shape;
      if ((filterData_.flags & PxQueryFlag::ePOSTFILTER) != 0 && filter_ != nullptr) {
        // The post-filter sees the finished hit, actor and shape included, and its answer replaces
        // the one of the pre-filter.
        type = filter_->postFilter(filterData_.data, hit);
        if (type == PxQueryHitType::eNONE) continue;
      }
      Record(hit, type);
    }
  }

  // Has to be called once after the last candidate, even when none was visited, since it hands
  // over the last partial batch and calls finalizeQuery. The trimming comes first because a touch
  // may have been stored before a nearer block was found; batches already handed over are not
  // trimmed. touched_ remembers those batches, as nbTouches was reset after each.
  bool Finish() {
    if (callback_.hasBlock) DropTouchesBeyond(DistanceOf(callback_.block));
    if (callback_.nbTouches > 0) {
      touched_ = true;
      callback_.processTouches(callback_.touches, callback_.nbTouches);
    }
    callback_.finalizeQuery();
    return callback_.hasBlock || touched_;
  }

  // The limit for the tests still to come; it starts at the query's distance and only shrinks.
  float maxDistance;
  bool stopped = false;

 private:
  PxHitCallback<Hit>& callback_;
  const PxQueryFilterData& filterData_;
  PxQueryFilterCallback* filter_;
  uint32_t hitFlags_;
  bool touched_ = false;

  // A hit that is not a PxLocationHit has no distance. With FLT_MAX for each of them the first
  // block stays, the limit does not move and no touch is dropped.
  static float DistanceOf(const PxQueryHit&) { return FLT_MAX; }
  static float DistanceOf(const PxLocationHit& hit) { return hit.distance; }

  // Compacts the buffer in place and keeps the order. With touches at 3, 9 and 5 and the block at
  // 6, 3 and 5 stay and nbTouches becomes 2; a touch at exactly the block's distance stays too.
  void DropTouchesBeyond(float distance) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < callback_.nbTouches; ++i) {
      if (DistanceOf(callback_.touches[i]) <= distance) callback_.touches[kept++] = callback_.touches[i];
    }
    callback_.nbTouches = kept;
  }

  // Files a hit as the block or as a touch. With eANY_HIT the first hit of either type is stored
  // as the block and ends the run, so it need not be the nearest.
  void Record(const Hit& hit, uint32_t type) {
    if ((filterData_.flags & PxQueryFlag::eANY_HIT) != 0) {
      callback_.block = hit;
      callback_.hasBlock = true;
      stopped = true;
      return;
    }
    // Turned into a touch before the block branch, so that the hit neither sets hasBlock nor
    // shortens the limit.
    if (type == PxQueryHitType::eBLOCK && (filterData_.flags & PxQueryFlag::eNO_BLOCK) != 0) {
      type = PxQueryHitType::eTOUCH;
    }
    if (type == PxQueryHitType::eBLOCK) {
      if (!callback_.hasBlock || DistanceOf(hit) < DistanceOf(callback_.block)) {
        callback_.block = hit;
        callback_.hasBlock = true;
        const float distance = DistanceOf(hit);
        // Sweeps can report negative distances for penetration, so the limit may drop below zero;
        // after that only a deeper start overlap can replace the block.
        if (distance < maxDistance) maxDistance = distance;
      }
      return;
    }
    // A caller without a touch buffer gets only blocks; touches are dropped and do not count in
    // the return value.
    if (callback_.maxNbTouches == 0 || callback_.touches == nullptr) return;
    callback_.touches[callback_.nbTouches++] = hit;
    if (callback_.nbTouches < callback_.maxNbTouches) return;
    // The buffer is full, so it is handed over now and used again from the start. Resetting
    // nbTouches also keeps Finish from delivering the same batch twice. A false answer from the
    // callback ends the whole run, blocks included.
    touched_ = true;
    const bool more = callback_.processTouches(callback_.touches, callback_.nbTouches);
    callback_.nbTouches = 0;
    if (!more) stopped = true;
  }

};

// Relies on each object in the broadphase having either null or its PxRigidActor as user pointer,
// since the cast is unchecked. Null is passed on and turned away by QueryRun::Visit.
PxRigidActor* ActorOfProxy(const btBroadphaseProxy* proxy) {
  const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  return object != nullptr ? static_cast<PxRigidActor*>(object->getUserPointer()) : nullptr;
}

// Holds only a reference to the visitor, which has to live through the broadphase call. process
// answers true each time; stopping early is left to the run's own stopped flag.
template <class Visit>
struct RayCandidates : btBroadphaseRayCallback {
  explicit RayCandidates(Visit& visitor) : visit(visitor) {}
  bool process(const btBroadphaseProxy* proxy) override {
    visit(ActorOfProxy(proxy));
    return true;
  }
  Visit& visit;
};

// The counterpart of RayCandidates for box queries, with the same rule on the visitor's lifetime.
template <class Visit>
struct BoxCandidates : btBroadphaseAabbCallback {
  explicit BoxCandidates(Visit& visitor) : visit(visitor) {}
  bool process(const btBroadphaseProxy* proxy) override {
    visit(ActorOfProxy(proxy));
    return true;
  }
  Visit& visit;
};

// Every proxy whose box a segment from `from` to `to` (grown by the box low..high) passes.
template <class Visit>
void VisitAlongSegment(btBroadphaseInterface* broadphase, const btVector3& from, const btVector3& to,
                       const btVector3& low, const btVector3& high, Visit visit) {
  // Bullet's ray callback expects its creator to fill in the inverse direction, the signs and the
  // length. From (0, 0, 0) to (0, 10, 0) the inverse is (BT_LARGE_FLOAT, 1, BT_LARGE_FLOAT), the
  // signs are all 0 and m_lambda_max is 10.
  RayCandidates<Visit> candidates(visit);
  btVector3 direction = to - from;
  const btScalar length = direction.length();
  // A segment of no length keeps a zero direction, with large inverses and a length of 0, instead
  // of dividing by zero.
  if (length > 0.0f) direction /= length;
  candidates.m_rayDirectionInverse[0] = direction[0] == 0.0f ? BT_LARGE_FLOAT : 1.0f / direction[0];
  candidates.m_rayDirectionInverse[1] = direction[1] == 0.0f ? BT_LARGE_FLOAT : 1.0f / direction[1];
  candidates.m_rayDirectionInverse[2] = direction[2] == 0.0f ? BT_LARGE_FLOAT : 1.0f / direction[2];
  // A sign of 1 tells the box test that the ray meets the upper face of that axis first.
  candidates.m_signs[0] = candidates.m_rayDirectionInverse[0] < 0.0f;
  candidates.m_signs[1] = candidates.m_rayDirectionInverse[1] < 0.0f;
  candidates.m_signs[2] = candidates.m_rayDirectionInverse[2] < 0.0f;
  candidates.m_lambda_max = direction.dot(to - from);
  broadphase->rayTest(from, to, candidates, low, high);
}

}  // namespace

// World pose of the shape as the layer's users see it: body pose, then the shape's pose in the
// body frame, then a shift by minus the geometry offset. BulletPose adds the offset back, so the
// two have to change together. The shape has to belong to an actor, as the body pose is read
// through it.
PxTransform PxShapeGlobalPose(const PxShape& shape) {
  const btTransform& object = shape.getActor()->getBulletObject()->getWorldTransform();
  const PxTransform bullet = FromBullet(object) * shape.getBodyFramePose();
  const PxVec3& offset = shape.getGeometryOffset();
  return offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f ? bullet
                                                                  : bullet * PxTransform(PxVec3() - offset);
}

namespace {

// Where Bullet sees the shape of a kit pose (a height field's grid is centred there).
btTransform BulletPose(const PxShape& shape, const PxTransform& kitPose) {
  // The offset is applied on the right, hence along the shape's own axes; a rotated shape moves
  // along its rotated axes.
  return ToBullet(kitPose * PxTransform(shape.getGeometryOffset()));
}

}  // namespace

namespace PxGeometryQuery {

// inflation scales the box about its centre and is not a distance to add: a half extent of 2 with
// 1.01 becomes 2.02, and 1 leaves the box as it is. Geometry that QueryShape cannot build gives
// the single point pose.p.
void getWorldBounds(const PxGeometry& geometry, const PxTransform& pose, PxVec3& minimum, PxVec3& maximum,
                    float inflation) {
  QueryShape shape(geometry);
  if (shape.get() == nullptr) {
    minimum = maximum = pose.p;
    return;
  }
  btVector3 low;
  btVector3 high;
  shape.get()->getAabb(ToBullet(pose), low, high);
  const btVector3 centre = (low + high) * 0.5f;
  const btVector3 half = (high - low) * (0.5f * inflation);
  minimum = FromBullet(centre - half);
  maximum = FromBullet(centre + half);
}

// Tests one shape at the given pose. The ray is moved into the shape's space for the closed
// formulas, which needs unitDir to be of unit length; rotation keeps lengths, so t is the world
// distance as well. hit is written only when the answer is true.
bool raycast(const PxVec3& origin, const PxVec3& unitDir, const PxShape& shape, const PxTransform& shapePose,
             float maxDistance, uint32_t, PxRaycastHit& hit) {
  const PxVec3 o = shapePose.q.rotateInv(origin - shapePose.p);
  const PxVec3 d = shapePose.q.rotateInv(unitDir);
  float t = 0.0f;
  PxVec3 localNormal;
  bool hitShape = false;
  switch (shape.getGeometryType()) {
    case PxGeometryType::eBOX: {
      // The zero size is only a placeholder that the getter below fills in.
      PxBoxGeometry box(PxVec3(0.0f, 0.0f, 0.0f));
      shape.getBoxGeometry(box);
      hitShape = RayBox(o, d, box.halfExtents, maxDistance, t, localNormal);
      break;
    }
    case PxGeometryType::eSPHERE: {
      PxSphereGeometry sphere(0.0f);
      shape.getSphereGeometry(sphere);
      hitShape = RaySphere(o, d, sphere.radius, maxDistance, t);
      if (hitShape) {
        const PxVec3 point = o + d * t;
        const float length = point.magnitude();
        // From outside, the normal runs from the centre through the hit point. For a start inside,
        // t is 0 and the normal faces back along the ray, as RayBox and RayCapsule do it.
        localNormal = t > 0.0f && length > 0.0f ? point * (1.0f / length) : PxVec3() - d;
      }
      break;
    }
    case PxGeometryType::eCAPSULE: {
      PxCapsuleGeometry capsule(0.0f, 0.0f);
      shape.getCapsuleGeometry(capsule);
      hitShape = RayCapsule(o, d, capsule.radius, capsule.halfHeight, maxDistance, t, localNormal);
      break;
    }
    default: {
      // Other geometry goes through Bullet's own ray test over a bounded segment.
      const btTransform pose = BulletPose(shape, shapePose);
      btVector3 low;
      btVector3 high;
      shape.getBulletShape()->getAabb(pose, low, high);
      // Bullet casts between two points and answers with a fraction, so the segment is cut to what
      // can reach the shape's box. A fraction of 0.2 over a reach of 50 is a distance of 10.
      const float reach = std::fmin(maxDistance, ReachOf(origin, low, high, 0.0f));
      const btTransform from(btQuaternion::getIdentity(), ToBullet(origin));
      const btTransform to(btQuaternion::getIdentity(), ToBullet(origin + unitDir * reach));
      btCollisionObjectWrapper wrapper(nullptr, shape.getBulletShape(), shape.getActor()->getBulletObject(), pose, -1,
                                       -1);
      SingleRayResult result;
      btCollisionWorld::rayTestSingleInternal(from, to, &wrapper, result);
      if (!result.hasHit()) return false;
      hit.distance = static_cast<float>(result.m_closestHitFraction) * reach;
      hit.position = origin + unitDir * hit.distance;
      const btVector3 n = result.worldNormal ? result.normal : pose.getBasis() * result.normal;
      hit.normal = FromBullet(n.length2() > 0.0f ? n.normalized() : n);
      hit.faceIndex = result.triangle >= 0 ? static_cast<uint32_t>(result.triangle) : 0xFFFFFFFFu;
      hit.flags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
      return true;
    }
  }
  if (!hitShape) return false;
  hit.distance = t;
  hit.position = origin + unitDir * t;
  hit.normal = shapePose.q.rotate(localNormal);
  hit.faceIndex = 0xFFFFFFFFu;
  hit.u = 0.0f;
  hit.v = 0.0f;
  hit.flags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
  return true;
}

// Sweeps the geometry against one shape in two steps: a distance test at the start pose, for
// convex shapes only, then Bullet's cast along the path. hit is written only when the answer is
// true.
bool sweep(const PxVec3& unitDir, float distance, const PxGeometry& geometry, const PxTransform& pose,
           const PxShape& shape, const PxTransform& shapePose, PxSweepHit& hit, uint32_t hitFlags, float inflation) {
  QueryShape query(geometry);
  if (query.get() == nullptr) return false;
  const btTransform start = ToBullet(pose);
  const btTransform target = BulletPose(shape, shapePose);
  const btCollisionShape* other = shape.getBulletShape();
  if (other->isConvex()) {
    btPointCollector closest;
    // A gap of up to inflation counts as contact at the start: with inflation 0.02 a gap of 0.01
    // is a hit at distance 0.
    if (ConvexDistance(query.get(), start, static_cast<const btConvexShape*>(other), target, closest) &&
        closest.m_distance <= inflation) {
      // Starts inside: the normal points out of the other shape towards the swept one.
      hit.distance = (hitFlags & PxHitFlag::eMTD) != 0 ? static_cast<float>(closest.m_distance) : 0.0f;
      // With eMTD a penetration of 0.1 is reported as -0.1, so deeper overlaps sort as nearer
      // blocks; a gap within the inflation would be positive and becomes 0.
      if (hit.distance > 0.0f) hit.distance = 0.0f;
      hit.normal = FromBullet(closest.m_normalOnBInWorld);
      hit.position = FromBullet(closest.m_pointInWorld);
      hit.faceIndex = 0xFFFFFFFFu;
      hit.flags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
      return true;
    }
  }
  // Start overlaps are settled above, so nothing is left for a sweep of no length. The limit can
  // also be negative here after an eMTD block, and the negated test catches NaN too.
  if (!(distance > 0.0f)) return false;
  btVector3 low;
  btVector3 high;
  other->getAabb(target, low, high);
  btVector3 queryLow;
  btVector3 queryHigh;
  query.get()->getAabb(btTransform::getIdentity(), queryLow, queryHigh);
  // The reach is measured from the centre of the moving shape, so the diagonal of its box is added
  // for the parts that stick out.
  const float reach = std::fmin(distance, ReachOf(pose.p, low, high, static_cast<float>((queryHigh - queryLow).length())));
  // The end pose keeps the start's rotation, so the shape only translates.
  const btTransform end(start.getBasis(), start.getOrigin() + ToBullet(unitDir) * reach);
  btCollisionObjectWrapper wrapper(nullptr, other, shape.getActor()->getBulletObject(), target, -1, -1);
  btCollisionWorld::ClosestConvexResultCallback result(start.getOrigin(), end.getOrigin());
  btCollisionWorld::objectQuerySingleInternal(query.get(), start, end, &wrapper, result, 0.0f);
  if (!result.hasHit()) return false;
  hit.distance = static_cast<float>(result.m_closestHitFraction) * reach;
  hit.normal = FromBullet(result.m_hitNormalWorld.length2() > 0.0f ? result.m_hitNormalWorld.normalized()
                                                                     : result.m_hitNormalWorld);
  hit.position = FromBullet(result.m_hitPointWorld);
  hit.faceIndex = 0xFFFFFFFFu;
  hit.flags = PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eDISTANCE;
  return true;
}

// Touching counts as overlap, as a distance of exactly 0 passes. Geometry that QueryShape cannot
// build and shapes that are not convex in Bullet give false.
bool overlap(const PxGeometry& geometry, const PxTransform& pose, const PxShape& shape, const PxTransform& shapePose) {
  QueryShape query(geometry);
  const btCollisionShape* other = shape.getBulletShape();
  if (query.get() == nullptr || !other->isConvex()) return false;
  btPointCollector closest;
  return ConvexDistance(query.get(), ToBullet(pose), static_cast<const btConvexShape*>(other), BulletPose(shape, shapePose),
                        closest) &&
         closest.m_distance <= 0.0f;
}

}  // namespace PxGeometryQuery

// Cuts the ray to the broadphase's bounds for the candidate search only; the run keeps the full
// distance as its limit. A negative distance visits nothing but still goes through Finish, so the
// callback is finalized in each case.
bool PxScene::raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, PxRaycastCallback& hitCall,
                      uint32_t hitFlags, const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall) const {
  QueryRun<PxRaycastHit> run(hitCall, filterData, filterCall, distance, hitFlags);
  btVector3 low;
  btVector3 high;
  world_->broadphase->getBroadphaseAabb(low, high);
  const float reach = std::fmin(distance, ReachOf(origin, low, high, 0.0f));
  if (reach >= 0.0f) {
    const btVector3 from = ToBullet(origin);
    const btVector3 to = ToBullet(origin + unitDir * reach);
    VisitAlongSegment(world_->broadphase, from, to, btVector3(0, 0, 0), btVector3(0, 0, 0), [&](PxRigidActor* actor) {
      // The inner lambda binds the ray, while limit and flags come from the run at each shape; so
      // a nearer block shortens the later tests although the broadphase segment stays as it was.
      run.Visit(actor, [&](const PxShape& shape, const PxTransform& pose, uint32_t flags, float limit,
                           PxRaycastHit& hit) {
        return PxGeometryQuery::raycast(origin, unitDir, shape, pose, limit, flags, hit);
      });
    });
  }
  return run.Finish();
}

bool PxScene::sweep(const PxGeometry& geometry, const PxTransform& pose, const PxVec3& unitDir, float distance,
                    PxSweepCallback& hitCall, uint32_t hitFlags, const PxQueryFilterData& filterData,
                    PxQueryFilterCallback* filterCall, float inflation) const {
  QueryRun<PxSweepHit> run(hitCall, filterData, filterCall, distance, hitFlags);
  // Built here only for its box, which the broadphase search needs; the test of each shape builds
  // its own.
  QueryShape query(geometry);
  if (query.get() != nullptr) {
    btVector3 low;
    btVector3 high;
    world_->broadphase->getBroadphaseAabb(low, high);
    btVector3 queryLow;
    btVector3 queryHigh;
    // Only the rotation is applied, so the box is relative to pose.p: the broadphase grows the
    // segment by it, and a world position in it would be counted twice.
    query.get()->getAabb(btTransform(ToBullet(pose.q)), queryLow, queryHigh);
    const float reach =
        std::fmax(0.0f, std::fmin(distance, ReachOf(pose.p, low, high, static_cast<float>((queryHigh - queryLow).length()))));
    const btVector3 from = ToBullet(pose.p);
    const btVector3 to = ToBullet(pose.p + unitDir * reach);
    VisitAlongSegment(world_->broadphase, from, to, queryLow, queryHigh, [&](PxRigidActor* actor) {
      run.Visit(actor, [&](const PxShape& shape, const PxTransform& shapePose, uint32_t flags, float limit,
                           PxSweepHit& hit) {
        return PxGeometryQuery::sweep(unitDir, limit, geometry, pose, shape, shapePose, hit, flags, inflation);
      });
    });
  }
  return run.Finish();
}

bool PxScene::overlap(const PxGeometry& geometry, const PxTransform& pose, PxOverlapCallback& hitCall,
                      const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall) const {
  // An overlap has no distance, so the limit is FLT_MAX and stays there. The test leaves the hit
  // alone, and the run fills in the actor and the shape.
  QueryRun<PxOverlapHit> run(hitCall, filterData, filterCall, FLT_MAX, 0);
  PxVec3 low;
  PxVec3 high;
  PxGeometryQuery::getWorldBounds(geometry, pose, low, high);
  auto visit = [&](PxRigidActor* actor) {
    run.Visit(actor, [&](const PxShape& shape, const PxTransform& shapePose, uint32_t, float, PxOverlapHit&) {
      return PxGeometryQuery::overlap(geometry, pose, shape, shapePose);
    });
  };
  // The visitor is a named variable because candidates keeps only a reference to it.
  BoxCandidates<decltype(visit)> candidates(visit);
  world_->broadphase->aabbTest(ToBullet(low), ToBullet(high), candidates);
  return run.Finish();
}

namespace {

// The body's own shapes swept one by one (each from its world pose); Visit takes each shape's
// hits with the shape's index.
template <class Visit>
void SweepBodyShapes(PxRigidDynamic& body, const PxVec3& unitDir, Visit visit) {
  const uint32_t count = body.getNbShapes();
  for (uint32_t i = 0; i < count; ++i) {
    const PxShape* shape = body.getShape(i);
    // Shapes that take no part in scene queries are not swept either, but the index handed on
    // still counts them, so it is valid for getShape.
    if ((shape->getFlags() & PxShapeFlag::eSCENE_QUERY_SHAPE) == 0) continue;
    const PxTransform pose = PxShapeGlobalPose(*shape);
    switch (shape->getGeometryType()) {
      case PxGeometryType::eBOX: {
        // The geometry lives only for the duration of the visit, so a visitor must not keep a
        // reference to it.
        PxBoxGeometry box(PxVec3(0.0f, 0.0f, 0.0f));
        shape->getBoxGeometry(box);
        visit(box, pose, i);
        break;
      }
      case PxGeometryType::eSPHERE: {
        PxSphereGeometry sphere(0.0f);
        shape->getSphereGeometry(sphere);
        visit(sphere, pose, i);
        break;
      }
      case PxGeometryType::eCAPSULE: {
        PxCapsuleGeometry capsule(0.0f, 0.0f);
        shape->getCapsuleGeometry(capsule);
        visit(capsule, pose, i);
        break;
      }
      default:
        break;
    }
  }
  (void)unitDir;
}

}  // namespace

namespace PxRigidBodyExt {

// Sweeps each shape over the full distance and keeps the nearest block; on equal distances the
// shape with the lower index wins. closestHit and shapeIndex are written only when the answer is
// true. The body's own shapes are candidates like others, so filterData or filterCall has to
// exclude them.
bool linearSweepSingle(PxRigidDynamic& body, PxScene& scene, const PxVec3& unitDir, float distance, uint32_t hitFlags,
                       PxSweepHit& closestHit, uint32_t& shapeIndex, const PxQueryFilterData& filterData,
                       PxQueryFilterCallback* filterCall) {
  bool found = false;
  PxQueryFilterData blocking = filterData;
  SweepBodyShapes(body, unitDir, [&](const PxGeometry& geometry, const PxTransform& pose, uint32_t index) {
    PxSweepBuffer result;
    if (!scene.sweep(geometry, pose, unitDir, distance, result, hitFlags, blocking, filterCall) || !result.hasBlock) {
      return;
    }
    if (!found || result.block.distance < closestHit.distance) {
      closestHit = result.block;
      shapeIndex = index;
      found = true;
    }
  });
  return found;
}

// Returns how many touches were written to touchHits, with the index of the body shape behind each
// in the parallel array if one is given. A blockingHitShapeIndex of -1 means that block was not
// written. Touches are trimmed against the block of their own shape's sweep, not against the
// nearest block over all shapes.
int32_t linearSweepMultiple(PxRigidDynamic& body, PxScene& scene, const PxVec3& unitDir, float distance,
                            uint32_t hitFlags, PxSweepHit* touchHits, uint32_t* touchHitShapeIndices,
                            uint32_t touchHitsSize, PxSweepHit& block, int32_t& blockingHitShapeIndex, bool& overflow,
                            const PxQueryFilterData& filterData, PxQueryFilterCallback* filterCall) {
  uint32_t written = 0;
  overflow = false;
  blockingHitShapeIndex = -1;
  // Each shape's touches land after the last shape's in the caller's buffer.
  struct Collect : PxSweepCallback {
    Collect(PxSweepHit* buffer, uint32_t capacity) : PxSweepCallback(buffer, capacity) {}
    // The hits already lie in the caller's buffer, so only the count is taken. Answering false
    // stops the run once its slice is full; otherwise the next touch would overwrite the slice
    // from its start.
    bool processTouches(const PxSweepHit*, uint32_t count) override {
      delivered += count;
      return false;
    }
    uint32_t delivered = 0;
  };
  SweepBodyShapes(body, unitDir, [&](const PxGeometry& geometry, const PxTransform& pose, uint32_t index) {
    if (written >= touchHitsSize) {
      overflow = true;
      return;
    }
    // With room for 8 touches and 3 written by the first shape, the second gets the slice from
    // index 3 with a capacity of 5.
    Collect result(touchHits + written, touchHitsSize - written);
    scene.sweep(geometry, pose, unitDir, distance, result, hitFlags, filterData, filterCall);
    if (result.hasBlock && (blockingHitShapeIndex < 0 || result.block.distance < block.distance)) {
      block = result.block;
      blockingHitShapeIndex = static_cast<int32_t>(index);
    }
    // A filled slice counts as overflow even if no further touch existed, because the run stops
    // there and cannot tell.
    if (result.delivered >= touchHitsSize - written && result.delivered > 0) overflow = true;
    for (uint32_t k = 0; k < result.delivered; ++k) {
      if (touchHitShapeIndices != nullptr) touchHitShapeIndices[written + k] = index;
    }
    written += result.delivered;
  });
  return static_cast<int32_t>(written);
}

}  // namespace PxRigidBodyExt
