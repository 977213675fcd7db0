// The objects a 2D query hands the world's broad-phase entry points: each implements one engine
// callback, holds the query's shape, its filter (layer mask, depth range, triggers, the collider and
// body left out) and its result list, and turns what the broad phase reports into results. Also the
// candidate record of a shape cast and the orders results are sorted in.
//
// A query object lives on the caller's stack for one query and reads the world only: several may
// run at once on other threads provided nobody changes the world meanwhile (the particle update's
// rule, not theirs). Each shape cast builds its temporary contacts in a pool that the caller owns.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "foundation/containers/dynamic_array.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/body.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/engine/time_of_impact.h"

class CollisionComponent2D;
class PhysicsWorld2D;

// The memory tag of a shape cast's candidate list.
constexpr MemoryTag kMemoryTagCastCandidates2D = 68;

// A collider passes when the world z of its Entity lies in [minimum, maximum].
struct DepthRange2D {
  float minimum;
  float maximum;
  // -kNoLimit and kNoLimit become LowestDepth and HighestDepth; a reversed range is swapped.
  static DepthRange2D Normalised(float minimum, float maximum);
  bool Contains(float depth) const { return depth >= minimum && depth <= maximum; }
};

// What every query callback applies first to a reported body shape.
struct QueryFilter2D {
  uint32_t layerMask;
  DepthRange2D depth;
  const CollisionComponent2D* leftOutCollider;
  bool reportTriggers;
};

enum class FilterVerdict2D { kAccepted, kLeftOut, kSkipped };
// The collider of an accepted body shape is written to *collider.
FilterVerdict2D FilterQueryShape(const QueryFilter2D& filter, const BodyShape2D* bodyShape,
                                 CollisionComponent2D** collider);
// The world z of the collider's Entity (0 without one).
float ColliderDepth2D(const CollisionComponent2D* collider);
// -1, 0 or 1 as a's depth lies below, at or above b's.
int32_t CompareColliderDepth(const CollisionComponent2D* a, const CollisionComponent2D* b);
// Whether the queries report sensors, from the settings (on without them).
bool QueriesReportTriggers2D();

void SortHitsByFraction(CastHit2D* hits, size_t count);
void SortCollidersByDepth(CollisionComponent2D** colliders, size_t count);
void SortHitsByDepth(CastHit2D* hits, size_t count, bool ascending);

// The line query: every collider keeps its nearest hit and the ray is never shortened.
class LineQuery2D final : public RayCastCallback2D {
 public:
  // The origin gives each hit's travel; the engine's ray cast holds the segment itself.
  LineQuery2D(const QueryFilter2D& filter, const Float2& origin, DynamicArray<CastHit2D>* hits)
      : filter_(filter), origin_(origin), hits_(hits) {}
  float ReportRayHit(BodyShape2D* bodyShape, const Float2& point, const Float2& normal, float fraction) override;

 private:
  QueryFilter2D filter_;
  Float2 origin_;
  DynamicArray<CastHit2D>* hits_;
};

// The overlaps: each lists every accepted collider once.
class OverlapQuery2D : public ShapeQueryCallback2D {
 public:
  bool ReportShape(BodyShape2D* bodyShape) override;
  const Bounds2D& QueryBounds() const { return bounds_; }

 protected:
  OverlapQuery2D(const QueryFilter2D& filter, DynamicArray<CollisionComponent2D*>* results)
      : filter_(filter), results_(results), bounds_{} {}
  // The query shape against child 0 of the reported shape in its body's transform (each child of a
  // chain until one overlaps), or the point test when the query has no shape.
  bool Overlaps(const BodyShape2D& bodyShape) const;

  QueryFilter2D filter_;
  DynamicArray<CollisionComponent2D*>* results_;
  Bounds2D bounds_;
  Float2 point_{0.0f, 0.0f};
  const Shape2D* shape_ = nullptr;  // null: the point test
  Transform2D transform_ = Transform2D::Identity();
};

class PointOverlapQuery2D final : public OverlapQuery2D {
 public:
  PointOverlapQuery2D(const Float2& point, const QueryFilter2D& filter, DynamicArray<CollisionComponent2D*>* results);
};

class CircleOverlapQuery2D final : public OverlapQuery2D {
 public:
  // Below PointModeRadius the circle is its centre.
  CircleOverlapQuery2D(const Float2& centre, float radius, const QueryFilter2D& filter,
                       DynamicArray<CollisionComponent2D*>* results);
  bool InPointMode() const { return shape_ == nullptr; }

 private:
  CircleShape2D circle_;
};

class BoxOverlapQuery2D final : public OverlapQuery2D {
 public:
  BoxOverlapQuery2D(const Float2& centre, const Float2& size, float angleRadians, const QueryFilter2D& filter,
                    DynamicArray<CollisionComponent2D*>* results);

 private:
  PolygonShape2D box_;
};

class CapsuleOverlapQuery2D final : public OverlapQuery2D {
 public:
  CapsuleOverlapQuery2D(const Float2& centre, const Float2& size, int32_t capsuleDirection, float angleRadians,
                        const QueryFilter2D& filter, DynamicArray<CollisionComponent2D*>* results);

 private:
  CapsuleShape2D capsule_;
};

// Each size component not above the bound of MinimumShapeSize becomes its replacement.
Float2 RepairShapeSize2D(const Float2& size);
// The capsule of size and direction (0 vertical, else horizontal) in its own frame: two points at
// -+length/2 on the axis and the inner box of half-extents radius across and length/2 along it.
void MakeQueryCapsule2D(CapsuleShape2D* capsule, const Float2& size, int32_t capsuleDirection);

// A broad-phase candidate of a shape cast; the cast core fills the fraction, travel and transforms.
struct CastCandidate2D {
  BodyShapeProxy2D proxy;
  float castFraction;
  float travel;
  Transform2D castTransform;  // the cast shape's at the time of impact
  Transform2D bodyTransform;  // the candidate body's
};

void SortCandidatesByFraction(CastCandidate2D* candidates, size_t count);

// Whether a box meets the path of a shape's bounds moving along a sweep without turning: the start
// bounds' centre moving along the sweep against the box grown by their half extents and a margin,
// by the separating axes of a segment and a box: x and y (the sweep's bounds) and the segment's
// normal. Inline: a shape cast's tree walk runs it on every node it reaches.
struct SweptBoundsTest2D {
  Bounds2D sweepBounds;
  Float2 normal;            // perpendicular to the sweep, not normalised
  Float2 absNormal;         // its components' magnitudes
  float twiceCentreAcross;  // 2 normal . the start bounds' centre
  float twiceReach;         // 2 (|normal| . grow), grow: the start bounds' half extents and the margin

  void Set(const Bounds2D& start, const Bounds2D& sweep, const Float2& sweepNormal, float margin);
  bool operator()(const Bounds2D& box) const {
    const int apart = static_cast<int>(sweepBounds.lower.x - box.upper.x > 0.0f) |
                      static_cast<int>(sweepBounds.lower.y - box.upper.y > 0.0f) |
                      static_cast<int>(box.lower.x - sweepBounds.upper.x > 0.0f) |
                      static_cast<int>(box.lower.y - sweepBounds.upper.y > 0.0f);
    // The box's size and twice its centre, against the doubled reach.
    const float across =
        twiceCentreAcross - (normal.x * (box.lower.x + box.upper.x) + normal.y * (box.lower.y + box.upper.y));
    const float reach =
        absNormal.x * (box.upper.x - box.lower.x) + absNormal.y * (box.upper.y - box.lower.y) + twiceReach;
    return (apart | static_cast<int>(std::fabs(across) > reach)) == 0;
  }
};

// The shape cast: a shape swept from start to end at a constant angle. The kinds give the shape.
class ShapeCastQuery2D : public ProxyQueryCallback2D {
 public:
  // With the left-out-body request and a collider, the body of its first body shape (else its rigid
  // body's, else the ground body) is left out as well. pool, when given, holds the temporary
  // contacts instead of a pool of the query's own.
  ShapeCastQuery2D(const Float2& start, const Float2& end, float angleRadians, const QueryFilter2D& filter,
                   bool leftOutBodyRequest, DynamicArray<CastHit2D>* hits, BlockPool2D* pool);
  ~ShapeCastQuery2D() override;
  ShapeCastQuery2D(const ShapeCastQuery2D&) = delete;
  ShapeCastQuery2D& operator=(const ShapeCastQuery2D&) = delete;

  bool ReportProxy(BodyShapeProxy2D* proxy) override;
  virtual const Shape2D* GetShape() = 0;

  void Prepare();
  // The candidates of the sweep bounds, each tested for its time of impact; the kept ones become
  // hits in fraction order. Returns the number of hits.
  int32_t Run(PhysicsWorld2D* world, bool reportStartOverlaps);
  void AddHitFromCandidate(const CastCandidate2D& candidate);
  bool EvaluateCandidateContact(const CastCandidate2D& candidate, CastHit2D* hit);

  const Bounds2D& SweepBounds() const { return sweepBounds_; }

 protected:
  // Whether the cast shape's bounds meet the box somewhere along the sweep.
  bool BoundsPathMeets(const Bounds2D& box) const { return pathTest_(box); }
  // Every proxy in the sweep's bounds that the path meets, through ReportProxy.
  void CollectCandidates(const PhysicsWorld2D& world);
  // The candidate's time of impact with the cast shape along the sweep.
  void FindImpact(const CastCandidate2D& candidate, ImpactResult2D* impact) const;

  Float2 start_;
  Float2 end_;
  float angle_;
  QueryFilter2D filter_;
  const Shape2D* castShape_ = nullptr;
  BodyShape2D castBodyShape_;
  Transform2D startTransform_;
  Bounds2D sweepBounds_{};
  SweptBoundsTest2D pathTest_{};
  DistanceOutline2D castOutline_;
  Motion2D castMotion_{};
  Float2 castCentreStart_{0.0f, 0.0f};  // a one-point outline's point along the sweep
  Float2 castCentreEnd_{0.0f, 0.0f};
  BlockPool2D* pool_;
  std::optional<BlockPool2D> ownPool_;
  DynamicArray<CastHit2D>* hits_;
  // The candidate list starts on a buffer of the query's own, and moves to the heap only when a
  // cast meets more candidates than it holds (a few is the rule).
  static constexpr size_t kInPlaceCandidates = 8;
  CastCandidate2D inPlaceCandidates_[kInPlaceCandidates];
  DynamicArray<CastCandidate2D> candidates_;
  const Body2DCore* leftOutBody_ = nullptr;
  bool prepared_ = false;
};

class CircleCastQuery2D final : public ShapeCastQuery2D {
 public:
  CircleCastQuery2D(const Float2& start, const Float2& end, float radius, const QueryFilter2D& filter,
                    DynamicArray<CastHit2D>* hits, BlockPool2D* pool = nullptr)
      : ShapeCastQuery2D(start, end, 0.0f, filter, false, hits, pool), radius_(radius) {}
  const Shape2D* GetShape() override {
    circle_.radius = radius_;
    return &circle_;
  }

 private:
  CircleShape2D circle_;
  float radius_;
};

class BoxCastQuery2D final : public ShapeCastQuery2D {
 public:
  BoxCastQuery2D(const Float2& start, const Float2& end, const Float2& size, float angleRadians,
                 const QueryFilter2D& filter, DynamicArray<CastHit2D>* hits, BlockPool2D* pool = nullptr)
      : ShapeCastQuery2D(start, end, angleRadians, filter, false, hits, pool), size_(size) {}
  const Shape2D* GetShape() override;

 private:
  PolygonShape2D box_;
  Float2 size_;
};

class CapsuleCastQuery2D final : public ShapeCastQuery2D {
 public:
  CapsuleCastQuery2D(const Float2& start, const Float2& end, const Float2& size, int32_t capsuleDirection,
                     float angleRadians, const QueryFilter2D& filter, DynamicArray<CastHit2D>* hits,
                     BlockPool2D* pool = nullptr)
      : ShapeCastQuery2D(start, end, angleRadians, filter, false, hits, pool),
        size_(size),
        direction_(capsuleDirection) {}
  const Shape2D* GetShape() override {
    MakeQueryCapsule2D(&capsule_, size_, direction_);
    return &capsule_;
  }

 private:
  CapsuleShape2D capsule_;
  Float2 size_;
  int32_t direction_;
};

// The cast of one child of a collider's body shape, from the body's pose; a chain's child is its
// edge.
class ColliderCastQuery2D final : public ShapeCastQuery2D {
 public:
  ColliderCastQuery2D(const Float2& start, const Float2& end, float angleRadians, const Shape2D* shape,
                      int32_t childIndex, const QueryFilter2D& filter, bool leftOutBodyRequest,
                      DynamicArray<CastHit2D>* hits, BlockPool2D* pool = nullptr)
      : ShapeCastQuery2D(start, end, angleRadians, filter, leftOutBodyRequest, hits, pool),
        shape_(shape),
        child_(childIndex) {}
  const Shape2D* GetShape() override;

 private:
  const Shape2D* shape_;
  int32_t child_;
  SegmentShape2D edge_;
};
