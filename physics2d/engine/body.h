// Bodies and the shapes attached to them, with the links that tie a body to its contacts and
// constraints, and the listener interfaces a world calls. Records are plain structures from the
// world's block pool, kept in intrusive doubly linked lists with the newest record at the head:
// later steps walk these lists in that order, so simulation results depend on it.
#pragma once

#include <cstdint>

#include "physics2d/engine/collide.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/engine/time_of_impact.h"

class PhysicsWorld2D;
class BroadPhase2D;
class Contact2D;
class Constraint2D;
struct Body2DCore;
struct BodyShape2D;

enum BodyType2D : int32_t {
  kBodyStatic = 0,
  kBodyKinematic = 1,
  kBodyDynamic = 2,
};

enum BodyFlags2D : uint16_t {
  kBodyInIsland = 0x1,
  kBodyAwake = 0x2,
  kBodyMaySleep = 0x4,
  kBodyBullet = 0x8,
  kBodyRotationLocked = 0x10,
  kBodyEnabled = 0x20,
};

// What a body's mass reset reads from the component that owns a dynamic body. The component
// decides the final mass; the shapes decide only the centre and the shape of the inertia.
class BodyMassOwner2D {
 public:
  virtual ~BodyMassOwner2D() = default;
  virtual float OwnerMass() const = 0;
  virtual bool UsesAutomaticMass() const = 0;
  // The automatic mass after clamping, written back into the component.
  virtual void StoreAutomaticMass(float mass) = 0;
  virtual bool HasInertiaOverride() const = 0;
  virtual float InertiaOverride() const = 0;
  virtual bool HasCentreOverride() const = 0;
  virtual Float2 CentreOverride() const = 0;  // body-local
  // Called back by the mass reset: the owner's axis constraints follow the new centre.
  virtual void RefreshAxisLocks(bool skipCreate) = 0;
  // The world holding the body is going away with the body in it: the owner drops its pointers.
  virtual void ForgetEngineBody() {}

 protected:
  BodyMassOwner2D() = default;
  BodyMassOwner2D(const BodyMassOwner2D&) = default;
  BodyMassOwner2D& operator=(const BodyMassOwner2D&) = default;
};

struct ContactLink2D {
  Body2DCore* other;
  Contact2D* contact;
  ContactLink2D* prev;
  ContactLink2D* next;
};

struct ConstraintLink2D {
  Body2DCore* other;
  Constraint2D* constraint;
  ConstraintLink2D* prev;
  ConstraintLink2D* next;
};

struct BodyDescription2D {
  int32_t bodyType = kBodyStatic;
  Float2 position = {0.0f, 0.0f};
  float angle = 0.0f;
  Float2 velocity = {0.0f, 0.0f};
  float spin = 0.0f;
  float velocityDamping = 0.0f;
  float spinDamping = 0.0f;
  uint8_t maySleep = 1;
  uint8_t awake = 1;
  uint8_t rotationLocked = 0;
  uint8_t bullet = 0;
  uint8_t enabled = 1;
  BodyMassOwner2D* owner = nullptr;
  float gravityFactor = 1.0f;
};

struct CollisionBits2D {
  uint16_t category;
  uint16_t acceptMask;
  int16_t group;
};

struct BodyShapeDescription2D {
  const Shape2D* shape = nullptr;
  void* owner = nullptr;
  float friction = 0.2f;
  float bounciness = 0.0f;
  float density = 0.0f;
  uint8_t trigger = 0;
  CollisionBits2D bits = {0x0001, 0xFFFF, 0};
};

struct BodyShapeProxy2D {
  Bounds2D bounds;
  BodyShape2D* bodyShape;
  int32_t childIndex;
  int32_t proxyId;
};

struct BodyShape2D {
  BodyShape2D();
  void Initialize(BlockPool2D* pool, Body2DCore* owningBody, const BodyShapeDescription2D& description);
  void Release(BlockPool2D* pool);
  void CreateProxies(BroadPhase2D* broadPhase, const Transform2D& transform);
  void DestroyProxies(BroadPhase2D* broadPhase);
  void MoveProxies(BroadPhase2D* broadPhase, const Transform2D& start, const Transform2D& end);
  void Refilter();

  MassRecord2D massCache;
  float density;
  BodyShape2D* nextShape;
  // The shape before this one on the body's list (null at the head), so removal needs no walk.
  BodyShape2D* prevShape;
  Body2DCore* body;
  Shape2D* shape;
  float friction;
  float bounciness;
  BodyShapeProxy2D* proxies;
  int32_t proxyCount;
  CollisionBits2D bits;
  uint8_t trigger;
  void* owner;
};

struct Body2DCore {
  Body2DCore(const BodyDescription2D& description, PhysicsWorld2D* owningWorld);

  void ResetMass();
  void SetPose(const Float2& position, float angle);
  void SyncProxies();
  void SetEnabled(bool enabled);
  void SetRotationLocked(bool locked);
  void SetBodyType(int32_t type);
  BodyShape2D* AddShape(const BodyShapeDescription2D& description, bool resetMass);
  void RemoveShape(BodyShape2D* bodyShape, bool resetMass);
  bool CanCollideWith(const Body2DCore* other) const;
  void Wake();
  void PutToRest();

  bool IsAwake() const { return (flags & kBodyAwake) != 0; }
  bool IsEnabled() const { return (flags & kBodyEnabled) != 0; }

  int32_t bodyType;
  uint16_t flags;
  int32_t islandIndex;
  Transform2D transform;
  Motion2D motion;
  Float2 velocity;
  float spin;
  Float2 accumulatedForce;
  float accumulatedTorque;
  PhysicsWorld2D* world;
  Body2DCore* prevBody;
  Body2DCore* nextBody;
  BodyShape2D* shapeList;
  int32_t shapeCount;
  ConstraintLink2D* constraintLinks;
  ContactLink2D* contactLinks;
  float mass;
  float massInverse;
  float inertia;
  float inertiaInverse;
  float velocityDamping;
  float spinDamping;
  float gravityFactor;
  float sleepTimer;
  BodyMassOwner2D* owner;

 private:
  // Destroys every contact in the contact links and empties them.
  void DestroyContacts();
};

// The manifold of a contact with the radii the solver gives its two shapes.
struct ContactGeometry2D {
  ContactManifold2D manifold;
  float radiusA;
  float radiusB;
};

struct ContactImpulses2D {
  float normalImpulses[2];
  float tangentImpulses[2];
  int32_t count;
};

class ContactCallbacks2D {
 public:
  virtual ~ContactCallbacks2D() = default;
  virtual void OnContactBegin(Contact2D* contact) = 0;
  virtual void OnContactEnd(Contact2D* contact) = 0;
  virtual void OnBeforeSolve(Contact2D* contact, const ContactGeometry2D& previous) = 0;
  virtual void OnAfterSolve(Contact2D* contact, const ContactImpulses2D& impulses) = 0;
};

class CollisionFilter2D {
 public:
  virtual ~CollisionFilter2D() = default;
  virtual bool ShouldPairCollide(BodyShape2D* shapeA, BodyShape2D* shapeB) = 0;
};

class DefaultCollisionFilter2D : public CollisionFilter2D {
 public:
  bool ShouldPairCollide(BodyShape2D* shapeA, BodyShape2D* shapeB) override;
};

class RemovalCallbacks2D {
 public:
  virtual ~RemovalCallbacks2D() = default;
  virtual void OnBodyShapeRemoved(BodyShape2D* bodyShape) = 0;
  virtual void OnConstraintRemoved(Constraint2D* constraint) = 0;
};

class ShapeQueryCallback2D {
 public:
  virtual ~ShapeQueryCallback2D() = default;
  virtual bool ReportShape(BodyShape2D* bodyShape) = 0;
};

class ProxyQueryCallback2D {
 public:
  virtual ~ProxyQueryCallback2D() = default;
  virtual bool ReportProxy(BodyShapeProxy2D* proxy) = 0;
};

class RayCastCallback2D {
 public:
  virtual ~RayCastCallback2D() = default;
  virtual float ReportRayHit(BodyShape2D* bodyShape, const Float2& point, const Float2& normal, float fraction) = 0;
};
