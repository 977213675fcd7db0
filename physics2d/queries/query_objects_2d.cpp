/*
 * Filters, tests and orders what the world's broad phase offers to a query object, turning body
 * shapes into one result per collider. Line and overlap queries work inside the callback: the
 * shared filter runs first, then the hit or collider goes into the caller's array. A shape cast
 * works in stages instead: it prepares the swept bounds, gathers candidates along the path, finds
 * each one's time of impact, sorts the survivors by fraction and builds a temporary contact for
 * the hit's point and normal. The overlap constructors place their shapes in world coordinates,
 * while a cast keeps its shape local and moves it with a transform.
 */
#include "physics2d/queries/query_objects_2d.h"

#include <algorithm>
#include <cmath>

#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/engine/circle_sweep_impact.h"
#include "physics2d/engine/collide.h"
#include "physics2d/engine/contact.h"
#include "physics2d/engine/distance.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/physics2d_constants.h"

// The unlimited values are replaced before the ends are compared, then reversed ends are
// exchanged: (5, -2) becomes the range from -2 to 5. Equal ends are kept and describe a single
// depth.
DepthRange2D DepthRange2D::Normalised(float minimum, float maximum) {
  if (minimum == -kNoLimit) minimum = LowestDepth;
  if (maximum == kNoLimit) maximum = HighestDepth;
  if (!(maximum > minimum)) std::swap(minimum, maximum);
  return {minimum, maximum};
}

// A null collider, or one without a transform, counts as lying at depth 0, so the sorts and the
// depth filter need no null checks of their own.
float ColliderDepth2D(const CollisionComponent2D* collider) {
  const TransformComponent* transform = collider != nullptr ? collider->GetTransform() : nullptr;
  return transform != nullptr ? transform->GetWorldPosition().z : 0.0f;
}

// Equal depths give 0, which leaves the order of such colliders open: the sorts built on this are
// not stable.
int32_t CompareColliderDepth(const CollisionComponent2D* a, const CollisionComponent2D* b) {
  const float da = ColliderDepth2D(a), db = ColliderDepth2D(b);
  return da < db ? -1 : (da > db ? 1 : 0);
}

// Triggers are reported when there is no settings object to ask.
bool QueriesReportTriggers2D() {
  const Physics2DSystem* settings = GetPhysics2DSystem();
  return settings == nullptr || settings->queriesReportTriggers;
}

// Decides from the cheapest facts first and writes the collider only on acceptance, so callers
// must not read it after another verdict. The left-out collider has its own verdict because a line
// cast answers it with a different return value than a skipped shape. That test comes before layer
// and depth, so the verdict holds whatever the collider's layer, but a trigger that is not to be
// reported is skipped earlier.
FilterVerdict2D FilterQueryShape(const QueryFilter2D& filter, const BodyShape2D* bodyShape,
                                 CollisionComponent2D** collider) {
  if (bodyShape->trigger != 0 && !filter.reportTriggers) return FilterVerdict2D::kSkipped;
  auto* owner = static_cast<CollisionComponent2D*>(bodyShape->owner);
  if (owner == nullptr) return FilterVerdict2D::kSkipped;
  if (owner == filter.leftOutCollider) return FilterVerdict2D::kLeftOut;
  const Entity* entity = owner->GetOwner();
  if (entity == nullptr) return FilterVerdict2D::kSkipped;
  const int32_t layer = entity->GetLayer();
  // The range is checked before the shift, since shifting by a negative count is undefined. Layer
  // 3 passes when bit 3 of the mask, value 8, is set.
  if (layer < 0 || layer > kHighestLayer2D || (filter.layerMask & (1u << layer)) == 0) {
    return FilterVerdict2D::kSkipped;
  }
  if (!filter.depth.Contains(ColliderDepth2D(owner))) return FilterVerdict2D::kSkipped;
  *collider = owner;
  return FilterVerdict2D::kAccepted;
}

// Hits with equal fractions may come out in either order, because std::sort is not stable.
void SortHitsByFraction(CastHit2D* hits, size_t count) {
  std::sort(hits, hits + count, [](const CastHit2D& a, const CastHit2D& b) { return a.castFraction < b.castFraction; });
}

void SortCollidersByDepth(CollisionComponent2D** colliders, size_t count) {
  std::sort(colliders, colliders + count, [](const CollisionComponent2D* a, const CollisionComponent2D* b) {
    return CompareColliderDepth(a, b) < 0;
  });
}

void SortHitsByDepth(CastHit2D* hits, size_t count, bool ascending) {
  // Descending order tests for greater rather than negating the ascending answer: equal depths
  // must compare false both ways, or std::sort's ordering requirement is broken.
  std::sort(hits, hits + count, [ascending](const CastHit2D& a, const CastHit2D& b) {
    const int32_t order = CompareColliderDepth(a.hitCollider, b.hitCollider);
    return ascending ? order < 0 : order > 0;
  });
}

// Stores the path as a strip: the start bounds' centre and reach measured along a normal
// perpendicular to the sweep. The normal need not have unit length, since centre and reach scale
// with it alike. For half extents (1, 0.5), no margin and normal (0, 4), twiceReach is 2 * (0 * 1
// + 4 * 0.5) = 4. A sweep of no length has a zero normal, which makes both values 0 and leaves
// only sweepBounds to tell boxes apart.
void SweptBoundsTest2D::Set(const Bounds2D& start, const Bounds2D& sweep, const Float2& sweepNormal, float margin) {
  sweepBounds = sweep;
  normal = sweepNormal;
  absNormal = {std::fabs(normal.x), std::fabs(normal.y)};
  const Float2 grow = start.HalfExtents() + Float2{margin, margin};
  twiceCentreAcross = 2.0f * Dot2D(normal, start.Centre());
  twiceReach = 2.0f * (absNormal.x * grow.x + absNormal.y * grow.y);
}

void SortCandidatesByFraction(CastCandidate2D* candidates, size_t count) {
  std::sort(candidates, candidates + count,
            [](const CastCandidate2D& a, const CastCandidate2D& b) { return a.castFraction < b.castFraction; });
}

namespace {

// A linear search, as is the duplicate check for overlaps. The pointer leads into the array, so it
// must not be used after a push that may move the storage.
CastHit2D* FindHitOf(DynamicArray<CastHit2D>& hits, const CollisionComponent2D* collider) {
  for (CastHit2D& hit : hits) {
    if (hit.hitCollider == collider) return &hit;
  }
  return nullptr;
}

// The angle comes back between -pi and pi. Lost full turns do not matter to the caller, which uses
// the same angle for the start and the end of a motion.
float AngleOf(const Rotation2D& rotation) { return std::atan2(rotation.s, rotation.c); }

}  // namespace

// Called for each shape the ray meets, in no order of distance that this code relies on. The
// return value steers the ray: a skipped shape gives the ignore value, the left-out collider and
// accepted hits give the full length. Hits are stored in the order of arrival, so sorting is left
// to whoever runs the query.
float LineQuery2D::ReportRayHit(BodyShape2D* bodyShape, const Float2& point, const Float2& normal, float fraction) {
  CollisionComponent2D* collider = nullptr;
  switch (FilterQueryShape(filter_, bodyShape, &collider)) {
    case FilterVerdict2D::kSkipped:
      return RayIgnoreValue;
    case FilterVerdict2D::kLeftOut:
      return UnitLimit;
    case FilterVerdict2D::kAccepted:
      break;
  }
  CastHit2D hit;
  hit.shapePosition = point;
  hit.contactPoint = point;
  hit.surfaceNormal = normal;
  hit.castFraction = fraction;
  // Travel is a true distance from the ray's origin, whereas the fraction is relative to the ray's
  // length. A hit at the start is given exactly 0.
  hit.travel = fraction > 0.0f ? Length2D(point - origin_) : 0.0f;
  hit.hitCollider = collider;
  // Each collider keeps its nearest hit; returning 1 keeps the whole ray for the others.
  if (CastHit2D* earlier = FindHitOf(*hits_, collider)) {
    // With fractions 0.6, 0.3 and 0.4 for one collider, the second replaces the first and the
    // third changes nothing.
    if (earlier->castFraction > fraction) *earlier = hit;
  } else {
    hits_->PushBack(hit);
  }
  return UnitLimit;
}

// A null shape_ means point mode, which the point query and very small circles use. Otherwise the
// query's shape is tested until the first child overlaps.
bool OverlapQuery2D::Overlaps(const BodyShape2D& bodyShape) const {
  const Transform2D& bodyTransform = bodyShape.body->transform;
  if (shape_ == nullptr) return bodyShape.shape->ContainsPoint(bodyTransform, point_);
  // A chain is tested segment by segment; other shape types are tested once, as child 0.
  const int32_t children = bodyShape.shape->type == kShapeChain2D ? bodyShape.shape->CountChildren() : 1;
  for (int32_t child = 0; child < children; ++child) {
    if (ShapesOverlap(*shape_, 0, *bodyShape.shape, child, transform_, bodyTransform)) return true;
  }
  return false;
}

// Returns true on every path so that the broad phase goes on to the next shape. Skipped and
// left-out shapes are treated alike here.
bool OverlapQuery2D::ReportShape(BodyShape2D* bodyShape) {
  CollisionComponent2D* collider = nullptr;
  if (FilterQueryShape(filter_, bodyShape, &collider) != FilterVerdict2D::kAccepted) return true;
  // A collider with several shapes is listed once. Checking this before the exact test also saves
  // that test for its remaining shapes.
  for (CollisionComponent2D* listed : *results_) {
    if (listed == collider) return true;
  }
  if (Overlaps(*bodyShape)) results_->PushBack(collider);
  return true;
}

// shape_ is not set here, which is what makes Overlaps test the point. The bounds have no extent.
PointOverlapQuery2D::PointOverlapQuery2D(const Float2& point, const QueryFilter2D& filter,
                                         DynamicArray<CollisionComponent2D*>* results)
    : OverlapQuery2D(filter, results) {
  point_ = point;
  bounds_ = {point, point};
}

CircleOverlapQuery2D::CircleOverlapQuery2D(const Float2& centre, float radius, const QueryFilter2D& filter,
                                           DynamicArray<CollisionComponent2D*>* results)
    : OverlapQuery2D(filter, results) {
  // Radii below the threshold, negative ones included, turn the query into a point test at the
  // centre, and circle_ stays unused.
  if (radius < PointModeRadius) {
    point_ = centre;
    bounds_ = {centre, centre};
    return;
  }
  circle_.centre = centre;
  circle_.radius = radius;
  // shape_ points into this same object, as in the box and capsule queries, so a memberwise copy
  // of the query would still refer to the original's shape.
  shape_ = &circle_;
  circle_.ComputeBounds(&bounds_, transform_, 0, true);
}

// Each side is repaired on its own, so zero and negative sides become the replacement while the
// other side keeps its value.
Float2 RepairShapeSize2D(const Float2& size) {
  auto repair = [](float value) {
    return static_cast<double>(value) <= MinimumShapeSize.bound ? MinimumShapeSize.replacement : value;
  };
  return {repair(size.x), repair(size.y)};
}

BoxOverlapQuery2D::BoxOverlapQuery2D(const Float2& centre, const Float2& size, float angleRadians,
                                     const QueryFilter2D& filter, DynamicArray<CollisionComponent2D*>* results)
    : OverlapQuery2D(filter, results) {
  // MakeOrientedBox takes half sides: size (4, 2) is passed as 2 and 1. Centre and angle go into
  // the box's own points.
  const Float2 repaired = RepairShapeSize2D(size);
  box_.MakeOrientedBox(repaired.x * static_cast<float>(HalfFactor), repaired.y * static_cast<float>(HalfFactor),
                       centre, angleRadians);
  shape_ = &box_;
  box_.ComputeBounds(&bounds_, transform_, 0, true);
}

// Size is the full extent including the round caps. A vertical capsule of size (2, 6) gets radius
// 1 and length 6 - 2 = 4, so its endpoints are (0, -2) and (0, 2) and the caps reach -3 and 3.
// Direction 0 is vertical; other values are horizontal.
void MakeQueryCapsule2D(CapsuleShape2D* capsule, const Float2& size, int32_t capsuleDirection) {
  const Float2 repaired = RepairShapeSize2D(size);
  const bool vertical = capsuleDirection == 0;
  const float half = static_cast<float>(HalfFactor);
  const float radius = (vertical ? repaired.x : repaired.y) * half;
  float length = vertical ? repaired.y - repaired.x : repaired.x - repaired.y;
  // When the size across is as large as the size along, nothing remains between the caps and the
  // length takes the replacement. The radius is not reduced: a vertical capsule of size (6, 2)
  // still has radius 3.
  if (static_cast<double>(length) <= MinimumShapeSize.bound) length = MinimumShapeSize.replacement;
  const Float2 axis = vertical ? Float2{0.0f, 1.0f} : Float2{1.0f, 0.0f};
  const Float2 across = vertical ? Float2{radius, 0.0f} : Float2{0.0f, radius};
  capsule->SetEndpoints(radius, (-half * length) * axis, (half * length) * axis, across);
}

CapsuleOverlapQuery2D::CapsuleOverlapQuery2D(const Float2& centre, const Float2& size, int32_t capsuleDirection,
                                             float angleRadians, const QueryFilter2D& filter,
                                             DynamicArray<CollisionComponent2D*>* results)
    : OverlapQuery2D(filter, results) {
  CapsuleShape2D local;
  MakeQueryCapsule2D(&local, size, capsuleDirection);
  // The capsule is built around the origin and then moved. The endpoints are rotated and
  // translated, but across is an offset and may only be rotated.
  const Transform2D place = {centre, Rotation2D::FromAngle(angleRadians)};
  const Float2 across =
      place.rotation.Apply(capsuleDirection == 0 ? Float2{local.radius, 0.0f} : Float2{0.0f, local.radius});
  capsule_.SetEndpoints(local.radius, place.Apply(local.point1), place.Apply(local.point2), across);
  shape_ = &capsule_;
  capsule_.ComputeBounds(&bounds_, transform_, 0, true);
}

// Stores the arguments and sets up storage; the shape is not touched yet, because GetShape is
// overridden by derived classes and cannot be reached from a base constructor. Candidates start in
// the buffer inside the object. Without a pool from the caller, the query creates its own for the
// temporary contacts.
ShapeCastQuery2D::ShapeCastQuery2D(const Float2& start, const Float2& end, float angleRadians,
                                   const QueryFilter2D& filter, bool leftOutBodyRequest,
                                   DynamicArray<CastHit2D>* hits, BlockPool2D* pool)
    : start_(start),
      end_(end),
      angle_(angleRadians),
      filter_(filter),
      startTransform_(Transform2D::Identity()),
      pool_(pool),
      hits_(hits) {
  candidates_.tag = kMemoryTagCastCandidates2D;
  candidates_.BorrowBuffer(inPlaceCandidates_, kInPlaceCandidates);
  candidates_.Clear();
  if (pool_ == nullptr) {
    ownPool_.emplace();
    pool_ = &*ownPool_;
  }
  // Finds the body to leave out from the collider's first body shape, else from its attached rigid
  // body, else takes the scene's ground body. All colliders on that body are then passed over, not
  // just the one named. If the body found is null, ReportProxy leaves out no body.
  if (leftOutBodyRequest && filter.leftOutCollider != nullptr) {
    auto* collider = const_cast<CollisionComponent2D*>(filter.leftOutCollider);
    if (collider->bodyShapes.size > 0) {
      leftOutBody_ = collider->bodyShapes[0]->body;
    } else if (RigidBodyComponent2D* rigidBody = collider->GetAttachedRigidBody(false)) {
      leftOutBody_ = rigidBody->GetEngineBody();
    } else {
      leftOutBody_ = GetSceneGroundBody2D();
    }
  }
}

ShapeCastQuery2D::~ShapeCastQuery2D() {
  candidates_.FreeStorage();
}

// Runs the tests in order of cost and stores a copy of the proxy. It never ends the walk early,
// since the nearest candidate is unknown until the times of impact are computed.
bool ShapeCastQuery2D::ReportProxy(BodyShapeProxy2D* proxy) {
  // The shape keeps its angle, so its bounds move along the sweep unchanged: a proxy that their
  // path misses cannot be touched.
  if (!BoundsPathMeets(proxy->bounds)) return true;
  CollisionComponent2D* collider = nullptr;
  if (FilterQueryShape(filter_, proxy->bodyShape, &collider) != FilterVerdict2D::kAccepted) return true;
  // The filter has already dropped the left-out collider itself; this drops the others that share
  // its body.
  if (leftOutBody_ != nullptr && proxy->bodyShape->body == leftOutBody_) return true;
  CastCandidate2D candidate{};
  candidate.proxy = *proxy;
  candidates_.PushBack(candidate);
  return true;
}

void ShapeCastQuery2D::CollectCandidates(const PhysicsWorld2D& world) {
  // The broad phase's box query over the sweep's bounds, descending only into the nodes that the
  // shape's bounds meet along the way: a slanted cast's bounds cover far more than its path.
  const BoundsTree2D& tree = world.contacts.broadPhase.Tree();
  const SweptBoundsTest2D pathTest = pathTest_;  // a copy the walk keeps in registers
  tree.WalkInOrder([pathTest](const Bounds2D& box) { return pathTest(box); },
                   [this, &tree](int32_t index) {
                     ReportProxy(static_cast<BodyShapeProxy2D*>(tree.GetUserData(index)));
                     return true;
                   });
}

// Computes what stays the same for all candidates of the cast. It needs the complete derived
// object for GetShape, and must run before candidates are collected, because the path test and the
// depth range are set here.
void ShapeCastQuery2D::Prepare() {
  castShape_ = GetShape();
  castBodyShape_.shape = const_cast<Shape2D*>(castShape_);
  filter_.depth = DepthRange2D::Normalised(filter_.depth.minimum, filter_.depth.maximum);
  const Rotation2D rotation = Rotation2D::FromAngle(angle_);
  startTransform_ = {start_, rotation};
  const Transform2D endTransform = {end_, rotation};
  Bounds2D atStart, atEnd;
  castShape_->ComputeBounds(&atStart, startTransform_, 0, true);
  castShape_->ComputeBounds(&atEnd, endTransform, 0, true);
  sweepBounds_.lower = {std::min(atStart.lower.x, atEnd.lower.x), std::min(atStart.lower.y, atEnd.lower.y)};
  sweepBounds_.upper = {std::max(atStart.upper.x, atEnd.upper.x), std::max(atStart.upper.y, atEnd.upper.y)};
  // The margin is the tolerance within which the time of impact counts shapes as touching.
  pathTest_.Set(atStart, sweepBounds_, {start_.y - end_.y, end_.x - start_.x}, LinearTolerance);
  MakeDistanceOutline(&castOutline_, *castShape_, 0);
  // An outline of a single point is a circle. Its centre's world positions at both ends are kept
  // for the closed form in FindImpact.
  if (castOutline_.count == 1) {
    castCentreStart_ = startTransform_.Apply(castOutline_.points[0]);
    castCentreEnd_ = endTransform.Apply(castOutline_.points[0]);
  }
  // With the local centre at zero, c0 and c are the positions of the shape's origin, and equal
  // angles make the motion a pure translation.
  castMotion_.localCentre = {0.0f, 0.0f};
  castMotion_.c0 = start_;
  castMotion_.c = end_;
  castMotion_.a0 = angle_;
  castMotion_.a = angle_;
  castMotion_.startFraction = 0.0f;
  prepared_ = true;
}

// Tries the closed form for circles first, and falls back to the general time of impact when that
// does not apply or returns false.
void ShapeCastQuery2D::FindImpact(const CastCandidate2D& candidate, ImpactResult2D* impact) const {
  const Shape2D& shape = *candidate.proxy.bodyShape->shape;
  ImpactQuery2D query;
  MakeDistanceOutline(&query.outlineB, shape, candidate.proxy.childIndex);
  // A cast circle keeps no angle that matters: its centre's straight path has a closed form, except
  // where it starts in contact.
  const Float2* normals =
      shape.type == kShapePolygon2D ? static_cast<const PolygonShape2D&>(shape).normals : nullptr;
  if (castOutline_.count == 1 && ComputeCircleSweepImpact(impact, castCentreStart_, castCentreEnd_,
                                                          castOutline_.radius, query.outlineB, normals,
                                                          candidate.bodyTransform, UnitLimit)) {
    return;
  }
  query.outlineA = castOutline_;
  query.motionA = castMotion_;
  // The other shape is held still: its start and end positions and angles are the same, so all the
  // movement belongs to the cast shape.
  query.motionB.localCentre = {0.0f, 0.0f};
  query.motionB.c0 = candidate.bodyTransform.position;
  query.motionB.c = candidate.bodyTransform.position;
  query.motionB.a0 = AngleOf(candidate.bodyTransform.rotation);
  query.motionB.a = query.motionB.a0;
  query.motionB.startFraction = 0.0f;
  query.maxFraction = UnitLimit;
  ComputeTimeOfImpact(impact, query);
}

// Leaves the hits ordered by fraction, with one per collider. The result can be smaller than the
// number of surviving candidates, since a collider may have several shapes or children and a
// contact may yield no points.
int32_t ShapeCastQuery2D::Run(PhysicsWorld2D* world, bool reportStartOverlaps) {
  if (!prepared_) Prepare();
  hits_->Clear();
  candidates_.Clear();
  CollectCandidates(*world);
  if (candidates_.size == 0) return 0;
  // Survivors are packed to the front of the same array. kept never passes i, and each candidate
  // is worked on as a copy, so no unread entry is overwritten.
  size_t kept = 0;
  for (size_t i = 0; i < candidates_.size; ++i) {
    CastCandidate2D candidate = candidates_[i];
    const BodyShape2D* bodyShape = candidate.proxy.bodyShape;
    candidate.bodyTransform = bodyShape->body->transform;
    ImpactResult2D impact;
    FindImpact(candidate, &impact);
    bool keep = impact.state == kImpactTouching2D || (impact.state == kImpactOverlapped2D && reportStartOverlaps);
    // Without start overlaps, a shape touching at once is dropped when it overlaps the start.
    if (keep && !reportStartOverlaps && impact.fraction <= StartOverlapFraction &&
        ShapesOverlap(*castShape_, 0, *bodyShape->shape, candidate.proxy.childIndex, startTransform_,
                      candidate.bodyTransform)) {
      keep = false;
    }
    if (!keep) continue;
    // An overlap at the start counts as fraction 0, whatever fraction the impact holds.
    const float t = impact.state == kImpactOverlapped2D ? 0.0f : impact.fraction;
    castMotion_.TransformAt(&candidate.castTransform, t);
    candidate.castFraction = t;
    candidate.travel = Length2D(candidate.castTransform.position - start_);
    candidates_[kept++] = candidate;
  }
  candidates_.size = kept;
  // Sorting before the hits are made means that the first hit stored for a collider is its
  // nearest, and that hits_ needs no sort of its own.
  SortCandidatesByFraction(candidates_.data, candidates_.size);
  for (const CastCandidate2D& candidate : candidates_) AddHitFromCandidate(candidate);
  return static_cast<int32_t>(hits_->size);
}

// A later candidate replaces a collider's hit only with a strictly smaller fraction. If a
// collider's nearest candidate gives no contact points, nothing is stored and its next candidate
// gets the chance.
void ShapeCastQuery2D::AddHitFromCandidate(const CastCandidate2D& candidate) {
  const auto* collider = static_cast<const CollisionComponent2D*>(candidate.proxy.bodyShape->owner);
  if (CastHit2D* earlier = FindHitOf(*hits_, collider)) {
    if (earlier->castFraction > candidate.castFraction) EvaluateCandidateContact(candidate, earlier);
    return;
  }
  CastHit2D hit{};
  if (EvaluateCandidateContact(candidate, &hit)) hits_->PushBack(hit);
}

// Builds a contact between the two shapes at the moment of impact, reads the point and normal from
// it and destroys it again. The hit is written only when the manifold has points, so an earlier
// hit passed in survives a false result.
bool ShapeCastQuery2D::EvaluateCandidateContact(const CastCandidate2D& candidate, CastHit2D* hit) {
  BodyShape2D* other = candidate.proxy.bodyShape;
  Contact2D* contact = CreateContactForPair(&castBodyShape_, 0, other, candidate.proxy.childIndex, pool_);
  if (contact == nullptr) return false;
  // The contact may hold the pair in either order, so the transforms have to follow the order it
  // chose.
  const bool castFirst = contact->shapeA == &castBodyShape_;
  const Transform2D& transformA = castFirst ? candidate.castTransform : candidate.bodyTransform;
  const Transform2D& transformB = castFirst ? candidate.bodyTransform : candidate.castTransform;
  contact->geometry.radiusA = contact->shapeA->shape->radius;
  contact->geometry.radiusB = contact->shapeB->shape->radius;
  contact->BuildManifold(&contact->geometry, transformA, transformB);
  const ContactManifold2D& manifold = contact->geometry.manifold;
  const bool touched = manifold.pointCount > 0;
  if (touched) {
    WorldContacts2D world;
    ComputeWorldContacts(&world, manifold, transformA, contact->geometry.radiusA, transformB,
                         contact->geometry.radiusB);
    hit->hitCollider = static_cast<CollisionComponent2D*>(other->owner);
    // The normal is reversed when the cast shape is the contact's first, so that its sense
    // relative to the hit collider does not depend on the pair's order.
    hit->surfaceNormal = castFirst ? -1.0f * world.normal : world.normal;
    hit->castFraction = candidate.castFraction;
    hit->travel = candidate.travel;
    hit->shapePosition = candidate.castTransform.position;
    // Two points with nearly equal separations, as when flat sides meet, are reported as their
    // midpoint. Otherwise the smaller separation wins: -0.02 is taken over 0.01 when their
    // difference exceeds the tolerance.
    if (manifold.pointCount == 1) {
      hit->contactPoint = world.points[0];
    } else if (std::fabs(world.separations[0] - world.separations[1]) <= PointBlendTolerance) {
      hit->contactPoint = static_cast<float>(HalfFactor) * (world.points[0] + world.points[1]);
    } else {
      hit->contactPoint = world.separations[0] < world.separations[1] ? world.points[0] : world.points[1];
    }
  }
  // No points left: destroying the record wakes nobody (the cast shape has no body).
  contact->geometry.manifold.pointCount = 0;
  DestroyContactRecord(contact, pool_);
  return touched;
}

// The box is centred on its own origin without rotation; the cast's transforms supply place and
// angle. It is a member because the base class keeps the returned pointer.
const Shape2D* BoxCastQuery2D::GetShape() {
  box_.radius = ShapeSkinRadius;
  box_.MakeBox(size_.x * static_cast<float>(HalfFactor), size_.y * static_cast<float>(HalfFactor));
  return &box_;
}

// The cast always uses child 0 of the returned shape, so a chain's chosen segment is first
// extracted into edge_, which lives as long as the query. Other shapes are returned directly and
// child_ is not used.
const Shape2D* ColliderCastQuery2D::GetShape() {
  if (shape_->type != kShapeChain2D) return shape_;
  static_cast<const ChainShape2D*>(shape_)->ChildSegment(&edge_, child_);
  return &edge_;
}
