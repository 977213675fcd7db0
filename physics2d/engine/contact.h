// A contact between two body-shape children whose fat boxes overlap: it keeps their manifold
// current, decides when they start and stop touching and tells the world's callbacks. One class
// per supported pair of shape types; a 5 x 5 registry of shape type codes picks the class and the
// order of its shapes. Pairs with a capsule test its inner polygon, core segment and end circles
// and keep a partial result only when its normal fits the part that produced it.
#pragma once

#include <cstdint>

#include "physics2d/engine/body.h"
#include "physics2d/engine/collide.h"

class BlockPool2D;

enum ContactFlags2D : uint32_t {
  kContactInIsland = 0x1,
  kContactTouching = 0x2,
  kContactEnabled = 0x4,
  kContactRefilter = 0x8,
  kContactImpactCached = 0x20,
  kContactHeldDisabled = 0x40,
  kContactFromPair = 0x80,
};

class Contact2D {
 public:
  virtual void BuildManifold(ContactGeometry2D* geometry, const Transform2D& transformA,
                             const Transform2D& transformB) = 0;
  virtual ~Contact2D() = default;

  // The per-step update; null callbacks report nothing.
  void Refresh(ContactCallbacks2D* callbacks);

  bool IsTouching() const { return (contactFlags & kContactTouching) != 0; }

  uint32_t contactFlags;
  Contact2D* prevContact;
  Contact2D* nextContact;
  ContactLink2D linkA;  // in body A's links, naming body B
  ContactLink2D linkB;  // in body B's links, naming body A
  BodyShape2D* shapeA;
  BodyShape2D* shapeB;
  int32_t childA;
  int32_t childB;
  ContactGeometry2D geometry;
  int32_t impactCount;
  float impactTime;
  float friction;
  float bounciness;
  float surfaceSpeed;

 protected:
  Contact2D(BodyShape2D* a, int32_t indexA, BodyShape2D* b, int32_t indexB);
  Contact2D(const Contact2D&) = delete;
  Contact2D& operator=(const Contact2D&) = delete;
};

float MixFriction2D(float frictionA, float frictionB);
float MixBounciness2D(float bouncinessA, float bouncinessB);

// Null for a pair of types that never collide or when the allocation fails. The registry may swap
// the two shapes: the returned contact's shapeA is the shape its class names first.
Contact2D* CreateContactForPair(BodyShape2D* shapeA, int32_t childA, BodyShape2D* shapeB, int32_t childB,
                                BlockPool2D* pool);
// Wakes both bodies when the contact had points and neither shape is a trigger, then destroys the
// record. The contact must already be out of every list.
void DestroyContactRecord(Contact2D* contact, BlockPool2D* pool);

// The capsule pairs, for the contact classes and for tests that run them without bodies.
void CollideCapsuleCircle(ContactGeometry2D* geometry, const CapsuleShape2D& capsuleA, const Transform2D& transformA,
                          const CircleShape2D& circleB, const Transform2D& transformB);
void CollidePolygonCapsule(ContactGeometry2D* geometry, const PolygonShape2D& polygonA, const Transform2D& transformA,
                           const CapsuleShape2D& capsuleB, const Transform2D& transformB);
void CollideEdgeCapsule(ContactGeometry2D* geometry, const SegmentShape2D& edgeA, const Transform2D& transformA,
                        const CapsuleShape2D& capsuleB, const Transform2D& transformB);
void CollideCapsuleCapsule(ContactGeometry2D* geometry, const CapsuleShape2D& capsuleA, const Transform2D& transformA,
                           const CapsuleShape2D& capsuleB, const Transform2D& transformB);

#define CONTACT2D_CLASS(Name)                                                                     \
  class Name final : public Contact2D {                                                           \
   public:                                                                                        \
    Name(BodyShape2D* a, int32_t indexA, BodyShape2D* b, int32_t indexB)                          \
        : Contact2D(a, indexA, b, indexB) {}                                                      \
    void BuildManifold(ContactGeometry2D* geometry, const Transform2D& transformA,                \
                       const Transform2D& transformB) override;                                   \
  };

CONTACT2D_CLASS(CircleCircleContact2D)
CONTACT2D_CLASS(EdgeCircleContact2D)
CONTACT2D_CLASS(PolygonCircleContact2D)
CONTACT2D_CLASS(EdgePolygonContact2D)
CONTACT2D_CLASS(PolygonPolygonContact2D)
CONTACT2D_CLASS(ChainCircleContact2D)
CONTACT2D_CLASS(ChainPolygonContact2D)
CONTACT2D_CLASS(CapsuleCircleContact2D)
CONTACT2D_CLASS(EdgeCapsuleContact2D)
CONTACT2D_CLASS(PolygonCapsuleContact2D)
CONTACT2D_CLASS(ChainCapsuleContact2D)
CONTACT2D_CLASS(CapsuleCapsuleContact2D)

#undef CONTACT2D_CLASS
