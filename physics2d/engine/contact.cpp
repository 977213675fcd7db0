/*
 * Creates, refreshes and destroys the contacts between pairs of shapes, and builds the manifolds
 * for pairs that involve a capsule. CreateContactForPair looks the two shape types up in a
 * registry, which picks the contact class and puts the shapes in the order that class expects.
 * Refresh then calls the class's BuildManifold, carries impulses over from the previous manifold,
 * updates the touching flag and notifies the callbacks. A capsule is handled as an inner polygon,
 * a core segment and two end circles, and a part's manifold is kept only if its normal belongs to
 * that part. DestroyContactRecord finds the matching destroy routine through the same registry.
 */
#include "physics2d/engine/contact.h"

#include <cmath>
#include <mutex>
#include <new>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/distance.h"
#include "physics2d/engine/engine_tunables.h"

// Geometric mean, so 0.9 and 0.4 give 0.6, and a frictionless shape makes the whole pair
// frictionless.
float MixFriction2D(float frictionA, float frictionB) {
  const float product = frictionA * frictionB;
  return std::sqrt(product);
}

// The bouncier shape decides: 0.1 against 0.8 gives 0.8.
float MixBounciness2D(float bouncinessA, float bouncinessB) {
  return bouncinessA > bouncinessB ? bouncinessA : bouncinessB;
}

// Friction and bounciness are mixed once here and Refresh does not mix them again, so later
// changes to the shapes' values do not reach an existing contact through it. The manifold starts
// empty, so the first Refresh has no impulses to carry over.
Contact2D::Contact2D(BodyShape2D* a, int32_t indexA, BodyShape2D* b, int32_t indexB)
    : contactFlags(kContactEnabled),
      prevContact(nullptr),
      nextContact(nullptr),
      linkA{nullptr, nullptr, nullptr, nullptr},
      linkB{nullptr, nullptr, nullptr, nullptr},
      shapeA(a),
      shapeB(b),
      childA(indexA),
      childB(indexB),
      geometry{},
      impactCount(0),
      impactTime(0.0f),
      friction(MixFriction2D(a->friction, b->friction)),
      bounciness(MixBounciness2D(a->bounciness, b->bounciness)),
      surfaceSpeed(0.0f) {
  geometry.manifold.pointCount = 0;
  geometry.radiusA = a->shape->radius;
  geometry.radiusB = b->shape->radius;
}

void Contact2D::Refresh(ContactCallbacks2D* callbacks) {
  // A full copy, because BuildManifold overwrites geometry while the old points are still needed
  // for impulse matching and for OnBeforeSolve.
  const ContactGeometry2D previous = geometry;
  // Clearing kContactEnabled alone lasts until the next refresh; kContactHeldDisabled is what
  // keeps the flag from being set again here.
  if (!(contactFlags & kContactHeldDisabled)) contactFlags |= kContactEnabled;
  const bool wasTouching = (contactFlags & kContactTouching) != 0;
  const bool triggerPair = shapeA->trigger || shapeB->trigger;
  Body2DCore* bodyA = shapeA->body;
  Body2DCore* bodyB = shapeB->body;
  bool touching;
  if (triggerPair) {
    touching = ShapesOverlap(*shapeA->shape, childA, *shapeB->shape, childB, bodyA->transform, bodyB->transform);
    // Triggers report overlap only. With no manifold points there is nothing to carry impulses,
    // and this branch wakes neither body.
    geometry.manifold.pointCount = 0;
  } else {
    // The capsule routines may replace these radii with ShapeSkinRadius, so they are restored from
    // the shapes before each build; otherwise a capsule that rolled from its side onto a cap would
    // keep the skin radius.
    geometry.radiusA = shapeA->shape->radius;
    geometry.radiusB = shapeB->shape->radius;
    BuildManifold(&geometry, bodyA->transform, bodyB->transform);
    ContactManifold2D& manifold = geometry.manifold;
    touching = manifold.pointCount > 0;
    for (int32_t i = 0; i < manifold.pointCount; ++i) {
      ManifoldEntry2D& point = manifold.points[i];
      point.normalImpulse = 0.0f;
      point.tangentImpulse = 0.0f;
      // The key identifies the same point across two manifolds even if its index changed. A
      // matched point keeps its impulses for warm starting, and a new one starts from zero.
      const uint32_t key = point.key.Value();
      for (int32_t j = 0; j < previous.manifold.pointCount; ++j) {
        if (previous.manifold.points[j].key.Value() == key) {
          point.normalImpulse = previous.manifold.points[j].normalImpulse;
          point.tangentImpulse = previous.manifold.points[j].tangentImpulse;
          break;
        }
      }
    }
    // Only a change of state wakes the bodies, so a steady resting contact does not keep them
    // awake.
    if (touching != wasTouching) {
      bodyA->Wake();
      bodyB->Wake();
    }
  }
  if (touching) {
    contactFlags |= kContactTouching;
  } else {
    contactFlags &= ~static_cast<uint32_t>(kContactTouching);
  }
  // The flags are already up to date here, so a callback sees the new touching state. On the first
  // touching refresh of a solid pair, OnContactBegin comes before OnBeforeSolve; trigger pairs
  // never get OnBeforeSolve.
  if (callbacks == nullptr) return;
  if (!wasTouching && touching) callbacks->OnContactBegin(this);
  if (wasTouching && !touching) callbacks->OnContactEnd(this);
  if (!triggerPair && touching) callbacks->OnBeforeSolve(this, previous);
}

// ---- capsule parts ----------------------------------------------------------------------------

namespace {

// Splits one capsule into the parts that the circle and polygon routines accept, and decides which
// part a normal belongs to. The axis points from point2 to point1. A capsule with an empty inner
// polygon counts as degenerate, and callers then use end1 alone and skip the axis tests.
struct CapsuleParts2D {
  explicit CapsuleParts2D(const CapsuleShape2D& capsule) : source(&capsule) {
    axis = NormalizeOrKeep2D(capsule.point1 - capsule.point2);
    degenerate = capsule.innerPolygon.vertexCount == 0;
    end1.radius = capsule.radius;
    end1.centre = capsule.point1;
    end2.radius = capsule.radius;
    end2.centre = capsule.point2;
    core.MakeSegment(capsule.point1, capsule.point2);
    core.radius = capsule.radius;
  }
  // For unit vectors the cross product is the sine of the angle from the axis to n. With axis (1,
  // 0), a normal of (0, 1) gives 1, (0, -1) gives -1 and one along the axis gives 0, so the two
  // limits select normals nearly square to the axis on either side.
  bool IsSideNormal(const Float2& n) const {
    const float c = Cross2D(axis, n);
    return c >= CapsuleSideUpperLimit || c <= CapsuleSideLowerLimit;
  }
  // end 0 is point1 (its cap faces +axis), end 1 is point2.
  bool PassesCap(const Float2& n, int32_t end) const {
    // The comparison includes zero, so a normal exactly square to the axis passes for either end.
    // The zero vector passes as well, which is what the outward normal helpers return for a
    // circles manifold.
    return end == 0 ? Dot2D(n, axis) >= 0.0f : Dot2D(n, -axis) >= 0.0f;
  }
  const CircleShape2D& End(int32_t end) const { return end == 0 ? end1 : end2; }

  const CapsuleShape2D* source;
  Float2 axis;
  bool degenerate;
  CircleShape2D end1;
  CircleShape2D end2;
  PolygonShape2D core;
};

// The outward normals of A and B, each in its own frame, from a manifold between them.
Float2 OutwardNormalOfA(const ContactManifold2D& m, const Transform2D& ta, const Transform2D& tb) {
  if (m.kind == kManifoldCircles2D) return {0.0f, 0.0f};
  if (m.kind == kManifoldFaceA2D) return NormalizeOrKeep2D(m.localNormal);
  // The manifold's normal belongs to the other shape's face here. It is rotated to world space and
  // into A's frame, then negated, because the two outward normals oppose each other.
  return NormalizeOrKeep2D(-ta.rotation.ApplyInverse(tb.rotation.Apply(m.localNormal)));
}
Float2 OutwardNormalOfB(const ContactManifold2D& m, const Transform2D& ta, const Transform2D& tb) {
  if (m.kind == kManifoldCircles2D) return {0.0f, 0.0f};
  if (m.kind == kManifoldFaceB2D) return NormalizeOrKeep2D(m.localNormal);
  return NormalizeOrKeep2D(-tb.rotation.ApplyInverse(ta.rotation.Apply(m.localNormal)));
}

// Shape A (edge, polygon or a chain child) against capsule B; collidePolygon and collideCircle run
// A's routines against B's parts.
template <typename PolygonRoutine, typename CircleRoutine>
void CollideShapeCapsule(ContactGeometry2D* geometry, const Transform2D& ta, const CapsuleShape2D& capsuleB,
                         const Transform2D& tb, PolygonRoutine collidePolygon, CircleRoutine collideCircle) {
  const CapsuleParts2D b(capsuleB);
  ContactManifold2D* m = &geometry->manifold;
  // The inner polygon goes first. Its result counts only when the normal leaves the capsule
  // through a side; a normal near the axis belongs to a rounded end, so the points are dropped and
  // the end circles are tried.
  if (!b.degenerate) {
    collidePolygon(m, capsuleB.innerPolygon);
    if (m->pointCount > 0) {
      if (b.IsSideNormal(OutwardNormalOfB(*m, ta, tb))) {
        // A manifold against the inner polygon is paired with the skin radius in place of the
        // capsule radius that Refresh stored. The end circles below keep the capsule radius.
        geometry->radiusB = ShapeSkinRadius;
        return;
      }
      m->pointCount = 0;
    }
  }
  collideCircle(m, b.end1);
  if (m->pointCount > 0) {
    // An end circle also touches things beside the capsule's middle. The cap test rejects those
    // hits, whose normal points back along the capsule from that end.
    if (b.degenerate || b.PassesCap(OutwardNormalOfB(*m, ta, tb), 0)) return;
    m->pointCount = 0;
  } else if (b.degenerate) {
    // A degenerate capsule is a single circle, so a miss on end1 settles it.
    return;
  }
  collideCircle(m, b.end2);
  if (m->pointCount > 0 && !b.PassesCap(OutwardNormalOfB(*m, ta, tb), 1)) m->pointCount = 0;
}

}  // namespace

// Tries the end circles and then the core segment, choosing by where the circle's centre lies.
// With ends at (1, 0) and (-1, 0), a centre at (1.5, 0) lies beyond point1 and belongs to end1. A
// centre at (0, 0.5) fails both end tests, and the core accepts it through the normal (0, 1).
void CollideCapsuleCircle(ContactGeometry2D* geometry, const CapsuleShape2D& capsuleA, const Transform2D& ta,
                          const CircleShape2D& circleB, const Transform2D& tb) {
  const CapsuleParts2D a(capsuleA);
  ContactManifold2D* m = &geometry->manifold;
  // The circle's centre is brought into the capsule's frame, where the axis and end points are
  // given.
  const Float2 c = ta.ApplyInverse(tb.Apply(circleB.centre));
  CollideCircleCircle(m, a.end1, ta, circleB, tb);
  if (m->pointCount > 0) {
    if (a.degenerate || Dot2D(NormalizeOrKeep2D(c - capsuleA.point1), a.axis) >= 0.0f) return;
    m->pointCount = 0;
  } else if (a.degenerate) {
    return;
  }
  CollideCircleCircle(m, a.end2, ta, circleB, tb);
  if (m->pointCount > 0) {
    if (Dot2D(NormalizeOrKeep2D(c - capsuleA.point2), -a.axis) >= 0.0f) return;
    m->pointCount = 0;
  }
  CollidePolygonCircle(m, a.core, ta, circleB, tb, 0);
  // The segment's manifold stands only for a side normal; anything else is cleared, leaving the
  // pair not touching.
  if (m->pointCount > 0 && !a.IsSideNormal(NormalizeOrKeep2D(m->localNormal))) m->pointCount = 0;
}

void CollidePolygonCapsule(ContactGeometry2D* geometry, const PolygonShape2D& polygonA, const Transform2D& ta,
                           const CapsuleShape2D& capsuleB, const Transform2D& tb) {
  CollideShapeCapsule(
      geometry, ta, capsuleB, tb,
      [&](ContactManifold2D* m, const PolygonShape2D& inner) { CollidePolygonPolygon(m, polygonA, ta, inner, tb); },
      [&](ContactManifold2D* m, const CircleShape2D& end) { CollidePolygonCircle(m, polygonA, ta, end, tb, 0); });
}

void CollideEdgeCapsule(ContactGeometry2D* geometry, const SegmentShape2D& edgeA, const Transform2D& ta,
                        const CapsuleShape2D& capsuleB, const Transform2D& tb) {
  CollideShapeCapsule(
      geometry, ta, capsuleB, tb,
      [&](ContactManifold2D* m, const PolygonShape2D& inner) { CollideEdgePolygon(m, edgeA, ta, inner, tb); },
      [&](ContactManifold2D* m, const CircleShape2D& end) { CollideEdgeCircle(m, edgeA, ta, end, tb); });
}

// Tries part pairs from the flattest to the roundest: inner polygons, one core segment against the
// other's ends, then end circles against each other. The first manifold whose normal fits the
// parts on both capsules wins. Each rejected one has its points cleared, so falling through to the
// end means no contact.
void CollideCapsuleCapsule(ContactGeometry2D* geometry, const CapsuleShape2D& capsuleA, const Transform2D& ta,
                           const CapsuleShape2D& capsuleB, const Transform2D& tb) {
  const CapsuleParts2D a(capsuleA);
  const CapsuleParts2D b(capsuleB);
  ContactManifold2D* m = &geometry->manifold;
  // Cleared up front so that stale points from the previous step cannot pass for a result.
  m->pointCount = 0;
  if (!a.degenerate && !b.degenerate) {
    CollidePolygonPolygon(m, capsuleA.innerPolygon, ta, capsuleB.innerPolygon, tb);
    if (m->pointCount > 0) {
      // Both normals have to leave through a side. If one capsule's end presses on the other's
      // side, the polygon result is refused and the mixed tests below handle it.
      if (a.IsSideNormal(OutwardNormalOfA(*m, ta, tb)) && b.IsSideNormal(OutwardNormalOfB(*m, ta, tb))) {
        geometry->radiusA = ShapeSkinRadius;
        geometry->radiusB = ShapeSkinRadius;
        return;
      }
      m->pointCount = 0;
    }
  }
  // A's core segment against B's end circles: the polygon-circle manifold is A's face.
  if (!a.degenerate) {
    for (int32_t end = 0; end < (b.degenerate ? 1 : 2); ++end) {
      CollidePolygonCircle(m, a.core, ta, b.End(end), tb, 0);
      if (m->pointCount == 0) continue;
      const Float2 normalA = NormalizeOrKeep2D(m->localNormal);
      const Float2 normalB = NormalizeOrKeep2D(-tb.rotation.ApplyInverse(ta.rotation.Apply(m->localNormal)));
      // The flat side has to face the cap and the cap has to face the side; a degenerate B is
      // round all over and needs no cap test.
      if (a.IsSideNormal(normalA) && (b.degenerate || b.PassesCap(normalB, end))) return;
      m->pointCount = 0;
    }
  }
  // B's core segment against A's end circles, run with B first and turned back into B's face.
  if (!b.degenerate) {
    for (int32_t end = 0; end < 2; ++end) {
      CollidePolygonCircle(m, b.core, tb, a.End(end), ta, 0);
      if (m->pointCount == 0) continue;
      const Float2 normalB = NormalizeOrKeep2D(m->localNormal);
      const Float2 normalA = NormalizeOrKeep2D(-ta.rotation.ApplyInverse(tb.rotation.Apply(m->localNormal)));
      if (b.IsSideNormal(normalB) && (a.degenerate || a.PassesCap(normalA, end))) {
        // The call ran with B as its first shape, so the normal and points are already in the
        // frames a face-B manifold uses. Only the kind needs changing, and without that the normal
        // would be read in A's frame.
        m->kind = kManifoldFaceB2D;
        return;
      }
      m->pointCount = 0;
    }
  }
  // End circles against end circles.
  for (int32_t endA = 0; endA < (a.degenerate ? 1 : 2); ++endA) {
    for (int32_t endB = 0; endB < (b.degenerate ? 1 : 2); ++endB) {
      const CircleShape2D& circleA = a.End(endA);
      const CircleShape2D& circleB = b.End(endB);
      CollideCircleCircle(m, circleA, ta, circleB, tb);
      if (m->pointCount == 0) continue;
      // Each direction points from one end's centre towards the other's, in the frame of the
      // capsule being tested, so it can be compared with that capsule's axis.
      const Float2 dA = NormalizeOrKeep2D(ta.ApplyInverse(tb.Apply(circleB.centre)) - circleA.centre);
      const Float2 dB = NormalizeOrKeep2D(tb.ApplyInverse(ta.Apply(circleA.centre)) - circleB.centre);
      if ((a.degenerate || a.PassesCap(dA, endA)) && (b.degenerate || b.PassesCap(dB, endB))) return;
      m->pointCount = 0;
    }
  }
}

// ---- the twelve classes -------------------------------------------------------------------------

namespace {

// The cast is unchecked. It relies on CreateContactForPair having stored the shapes in the order
// registered for the contact class.
template <typename T>
const T& ShapeOf(const BodyShape2D* bodyShape) {
  return *static_cast<const T*>(bodyShape->shape);
}

// A chain child as a two-vertex polygon with the chain's radius; neighbour vertices are not used.
void ChainChildPolygon(PolygonShape2D* polygon, const ChainShape2D& chain, int32_t child) {
  polygon->MakeSegment(chain.vertices[child], chain.vertices[child + 1]);
  polygon->radius = chain.radius;
}

}  // namespace

void CircleCircleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollideCircleCircle(&g->manifold, ShapeOf<CircleShape2D>(shapeA), ta, ShapeOf<CircleShape2D>(shapeB), tb);
}

void EdgeCircleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollideEdgeCircle(&g->manifold, ShapeOf<SegmentShape2D>(shapeA), ta, ShapeOf<CircleShape2D>(shapeB), tb);
}

void PolygonCircleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollidePolygonCircle(&g->manifold, ShapeOf<PolygonShape2D>(shapeA), ta, ShapeOf<CircleShape2D>(shapeB), tb, 0);
}

void EdgePolygonContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollideEdgePolygon(&g->manifold, ShapeOf<SegmentShape2D>(shapeA), ta, ShapeOf<PolygonShape2D>(shapeB), tb);
}

void PolygonPolygonContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollidePolygonPolygon(&g->manifold, ShapeOf<PolygonShape2D>(shapeA), ta, ShapeOf<PolygonShape2D>(shapeB), tb);
}

void ChainCircleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  // The edge is rebuilt from the chain on each call, so the contact stores only the child index.
  SegmentShape2D edge;
  ShapeOf<ChainShape2D>(shapeA).ChildSegment(&edge, childA);
  CollideEdgeCircle(&g->manifold, edge, ta, ShapeOf<CircleShape2D>(shapeB), tb);
}

void ChainPolygonContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  const ChainShape2D& chain = ShapeOf<ChainShape2D>(shapeA);
  const PolygonShape2D& polygon = ShapeOf<PolygonShape2D>(shapeB);
  // The edge routine is used only when neither radius exceeds the skin radius. A thicker chain or
  // polygon goes through the polygon routine, with the child as a two-vertex polygon that carries
  // the chain's radius.
  if (ShapeSkinRadius >= chain.radius && ShapeSkinRadius >= polygon.radius) {
    SegmentShape2D edge;
    chain.ChildSegment(&edge, childA);
    CollideEdgePolygon(&g->manifold, edge, ta, polygon, tb);
  } else {
    PolygonShape2D segment;
    ChainChildPolygon(&segment, chain, childA);
    CollidePolygonPolygon(&g->manifold, segment, ta, polygon, tb);
  }
}

void CapsuleCircleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollideCapsuleCircle(g, ShapeOf<CapsuleShape2D>(shapeA), ta, ShapeOf<CircleShape2D>(shapeB), tb);
}

void EdgeCapsuleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollideEdgeCapsule(g, ShapeOf<SegmentShape2D>(shapeA), ta, ShapeOf<CapsuleShape2D>(shapeB), tb);
}

void PolygonCapsuleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollidePolygonCapsule(g, ShapeOf<PolygonShape2D>(shapeA), ta, ShapeOf<CapsuleShape2D>(shapeB), tb);
}

void ChainCapsuleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  PolygonShape2D segment;
  ChainChildPolygon(&segment, ShapeOf<ChainShape2D>(shapeA), childA);
  CollidePolygonCapsule(g, segment, ta, ShapeOf<CapsuleShape2D>(shapeB), tb);
}

void CapsuleCapsuleContact2D::BuildManifold(ContactGeometry2D* g, const Transform2D& ta, const Transform2D& tb) {
  CollideCapsuleCapsule(g, ShapeOf<CapsuleShape2D>(shapeA), ta, ShapeOf<CapsuleShape2D>(shapeB), tb);
}

// ---- the registry -------------------------------------------------------------------------------

namespace {

using ContactCreate2D = Contact2D* (*)(BodyShape2D*, int32_t, BodyShape2D*, int32_t, BlockPool2D*);
using ContactDestroy2D = void (*)(Contact2D*, BlockPool2D*);

// How to build and free the contact for one ordered pair of shape types. primary is 1 when that
// order is the one the class expects and 0 for the mirrored entry.
struct ContactRegistryEntry2D {
  ContactCreate2D create;
  ContactDestroy2D destroy;
  uint8_t primary;
};

// Returns null when the pool has no memory. Placement new is used because the pool owns the block,
// so the contact must be released through DestroyContactOf and not with delete.
template <typename T>
Contact2D* CreateContactOf(BodyShape2D* a, int32_t indexA, BodyShape2D* b, int32_t indexB, BlockPool2D* pool) {
  void* memory = pool->Allocate(static_cast<int32_t>(sizeof(T)));
  if (memory == nullptr) return nullptr;
  return new (memory) T(a, indexA, b, indexB);
}

// The concrete type matters twice: for the destructor, and for the size, which must equal the one
// given to Allocate.
template <typename T>
void DestroyContactOf(Contact2D* contact, BlockPool2D* pool) {
  static_cast<T*>(contact)->~T();
  pool->Free(contact, static_cast<int32_t>(sizeof(T)));
}

// Built once per process: shape casts may build temporary contacts on other threads.
struct ContactRegistry2D {
  ContactRegistryEntry2D entries[5][5];
};

// Static storage starts zeroed, so pairs that are never registered keep a null create pointer,
// which RegistryEntry checks for.
ContactRegistry2D gContactRegistry;
std::once_flag gContactRegistryOnce;

// Fills both orders with the same routines. Equal types get a single entry, as the mirrored write
// would overwrite it and clear primary.
template <typename T>
void RegisterContact(int32_t typeA, int32_t typeB) {
  gContactRegistry.entries[typeA][typeB] = {&CreateContactOf<T>, &DestroyContactOf<T>, 1};
  if (typeA != typeB) gContactRegistry.entries[typeB][typeA] = {&CreateContactOf<T>, &DestroyContactOf<T>, 0};
}

// Segment and chain pairs among themselves have no entry, so edges and chains never form contacts
// with each other.
void FillContactRegistry() {
  RegisterContact<CircleCircleContact2D>(kShapeCircle2D, kShapeCircle2D);
  RegisterContact<EdgeCircleContact2D>(kShapeSegment2D, kShapeCircle2D);
  RegisterContact<PolygonCircleContact2D>(kShapePolygon2D, kShapeCircle2D);
  RegisterContact<ChainCircleContact2D>(kShapeChain2D, kShapeCircle2D);
  RegisterContact<CapsuleCircleContact2D>(kShapeCapsule2D, kShapeCircle2D);
  RegisterContact<EdgePolygonContact2D>(kShapeSegment2D, kShapePolygon2D);
  RegisterContact<EdgeCapsuleContact2D>(kShapeSegment2D, kShapeCapsule2D);
  RegisterContact<PolygonPolygonContact2D>(kShapePolygon2D, kShapePolygon2D);
  RegisterContact<ChainPolygonContact2D>(kShapeChain2D, kShapePolygon2D);
  RegisterContact<PolygonCapsuleContact2D>(kShapePolygon2D, kShapeCapsule2D);
  RegisterContact<ChainCapsuleContact2D>(kShapeChain2D, kShapeCapsule2D);
  RegisterContact<CapsuleCapsuleContact2D>(kShapeCapsule2D, kShapeCapsule2D);
}

// The table is filled on first use, and call_once makes other threads wait until it is complete.
// Null means a type outside 0 to 4 or a pair with no contact class.
const ContactRegistryEntry2D* RegistryEntry(int32_t typeA, int32_t typeB) {
  std::call_once(gContactRegistryOnce, FillContactRegistry);
  if (typeA < 0 || typeA > 4 || typeB < 0 || typeB > 4) return nullptr;
  const ContactRegistryEntry2D* entry = &gContactRegistry.entries[typeA][typeB];
  return entry->create != nullptr ? entry : nullptr;
}

}  // namespace

// A circle given first with a polygon second finds the mirrored entry, so the shapes are swapped
// together with their child indices and the polygon becomes shapeA. Callers must not assume that
// shapeA is the shape they passed first. Null means either an unsupported pair or an exhausted
// pool.
Contact2D* CreateContactForPair(BodyShape2D* shapeA, int32_t childA, BodyShape2D* shapeB, int32_t childB,
                                BlockPool2D* pool) {
  const ContactRegistryEntry2D* entry = RegistryEntry(shapeA->shape->type, shapeB->shape->type);
  if (entry == nullptr) return nullptr;
  if (entry->primary) return entry->create(shapeA, childA, shapeB, childB, pool);
  return entry->create(shapeB, childB, shapeA, childA, pool);
}

// Wakes both bodies when a solid contact with points goes away, since something resting on it may
// now have to move. The shapes and bodies must still exist, the shape types must be those the
// contact was created with, and pool must be the one it came from.
void DestroyContactRecord(Contact2D* contact, BlockPool2D* pool) {
  if (contact->geometry.manifold.pointCount > 0 && !contact->shapeA->trigger && !contact->shapeB->trigger) {
    contact->shapeA->body->Wake();
    contact->shapeB->body->Wake();
  }
  const ContactRegistryEntry2D* entry = RegistryEntry(contact->shapeA->shape->type, contact->shapeB->shape->type);
  entry->destroy(contact, pool);
}
