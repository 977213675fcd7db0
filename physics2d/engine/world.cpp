/*
 * Creates and destroys the contents of a 2D world and answers spatial queries on it. Bodies and
 * constraints sit in doubly linked lists headed by the world, and a constraint also carries two
 * links that enter it in the lists of the bodies it joins, so both levels have to be kept in step.
 * Destruction starts with the dependents: couplings go before their driver, and constraints,
 * contacts and shapes before their body. The queries go to the contact manager's broad phase and
 * turn the proxy ids it finds back into proxies or shapes for the callback.
 */
#include "physics2d/engine/world.h"

#include <new>

#include "physics2d/engine/constraints/coupling_constraint_2d.h"

PhysicsWorld2D::PhysicsWorld2D(const Float2& worldGravity)
    : worldFlags(kWorldClearForces),
      bodyList(nullptr),
      constraintList(nullptr),
      bodyCount(0),
      constraintCount(0),
      gravity(worldGravity),
      sleepingAllowed(1),
      removalListener(nullptr),
      inverseLastStep(0.0f),
      warmStart(1),
      continuousCollision(1),
      singleEventSubSteps(0),
      stepFinished(1),
      stepTimings{} {
  // The pointer holds for the manager's whole life: blockPool is declared before contacts, so it
  // is destroyed after it.
  contacts.blockPool = &blockPool;
}

PhysicsWorld2D::~PhysicsWorld2D() {
  for (Body2DCore* body = bodyList; body != nullptr; body = body->nextBody) {
    for (BodyShape2D* s = body->shapeList; s != nullptr; s = s->nextShape) {
      // Unlike DestroyBody, nothing is taken out of the broad phase proxy by proxy here, as the
      // whole broad phase is about to go; the shape is simply left with no proxies before its
      // release.
      s->proxyCount = 0;
      s->Release(&blockPool);
    }
  }
  // The broad phase, the step stack and the pool go with their members; the records with the pool.
}

// Returns null while the world is locked or when the pool gives no memory. A new body becomes the
// head, so bodyList runs from newest to oldest, and the step visits bodies in that order.
Body2DCore* PhysicsWorld2D::CreateBody(const BodyDescription2D& description) {
  if (IsLocked()) return nullptr;
  void* memory = blockPool.Allocate(static_cast<int32_t>(sizeof(Body2DCore)));
  if (memory == nullptr) return nullptr;
  Body2DCore* body = new (memory) Body2DCore(description, this);
  body->prevBody = nullptr;
  body->nextBody = bodyList;
  if (bodyList != nullptr) bodyList->prevBody = body;
  bodyList = body;
  ++bodyCount;
  return body;
}

void PhysicsWorld2D::DestroyBody(Body2DCore* body) {
  if (IsLocked()) return;
  // Destroying a driver also destroys its couplings, which may be the next links of this body:
  // take the head again after every destruction.
  while (ConstraintLink2D* constraintLink = body->constraintLinks) {
    // The listener hears of the constraint before it is destroyed, while its fields can still be
    // read.
    if (removalListener != nullptr) removalListener->OnConstraintRemoved(constraintLink->constraint);
    DestroyConstraint(constraintLink->constraint);
  }
  body->constraintLinks = nullptr;
  ContactLink2D* contactLink = body->contactLinks;
  while (contactLink != nullptr) {
    // The next link is read first, so the walk needs nothing from this link once its contact is
    // destroyed.
    ContactLink2D* next = contactLink->next;
    contacts.DestroyContact(contactLink->contact);
    contactLink = next;
  }
  body->contactLinks = nullptr;
  BodyShape2D* bodyShape = body->shapeList;
  while (bodyShape != nullptr) {
    BodyShape2D* next = bodyShape->nextShape;
    if (removalListener != nullptr) removalListener->OnBodyShapeRemoved(bodyShape);
    // The proxies leave the broad phase before Release gives back the proxy array that describes
    // them.
    bodyShape->DestroyProxies(&contacts.broadPhase);
    bodyShape->Release(&blockPool);
    bodyShape->~BodyShape2D();
    blockPool.Free(bodyShape, static_cast<int32_t>(sizeof(BodyShape2D)));
    --body->shapeCount;
    bodyShape = next;
  }
  body->shapeList = nullptr;
  if (body->prevBody != nullptr) body->prevBody->nextBody = body->nextBody;
  if (body->nextBody != nullptr) body->nextBody->prevBody = body->prevBody;
  // The head has no previous body to relink, so bodyList itself has to move on.
  if (body == bodyList) bodyList = body->nextBody;
  --bodyCount;
  // The body was built by placement new in pool memory: its destructor is called by hand, and the
  // pool gets back the same size that CreateBody asked for.
  body->~Body2DCore();
  blockPool.Free(body, static_cast<int32_t>(sizeof(Body2DCore)));
}

void PhysicsWorld2D::RefilterContactsBetween(Body2DCore* bodyA, Body2DCore* bodyB) {
  for (ContactLink2D* link = bodyB->contactLinks; link != nullptr; link = link->next) {
    // Only a mark is set here; the contact stays in its lists.
    if (link->other == bodyA) link->contact->contactFlags |= kContactRefilter;
  }
}

Constraint2D* PhysicsWorld2D::CreateConstraint(const ConstraintDef2D& description) {
  if (IsLocked()) return nullptr;
  Constraint2D* constraint = Constraint2D::Create(description, *this);
  if (constraint == nullptr) return nullptr;
  constraint->prevConstraint = nullptr;
  constraint->nextConstraint = constraintList;
  if (constraintList != nullptr) constraintList->prevConstraint = constraint;
  constraintList = constraint;
  ++constraintCount;
  Body2DCore* bodyA = constraint->firstBody;
  Body2DCore* bodyB = constraint->secondBody;
  // Each link names the body at the far end: linkA sits in body A's list and points to B, linkB
  // the reverse. Both are pushed at the front, so the old head becomes next and prev stays null.
  constraint->linkA = {bodyB, constraint, nullptr, bodyA->constraintLinks};
  if (bodyA->constraintLinks != nullptr) bodyA->constraintLinks->prev = &constraint->linkA;
  bodyA->constraintLinks = &constraint->linkA;
  constraint->linkB = {bodyA, constraint, nullptr, bodyB->constraintLinks};
  if (bodyB->constraintLinks != nullptr) bodyB->constraintLinks->prev = &constraint->linkB;
  bodyB->constraintLinks = &constraint->linkB;
  // The pair may already have contacts from before the constraint existed, and these have to be
  // filtered anew.
  if (!description.bodiesCollide) RefilterContactsBetween(bodyA, bodyB);
  return constraint;
}

namespace {

// Joins the neighbours and moves the body's head if the link was first. It works from the link's
// own pointers, so it must run before the constraint that holds the link is destroyed.
void UnlinkConstraintLink(ConstraintLink2D* link, Body2DCore* body) {
  if (link->prev != nullptr) link->prev->next = link->next;
  if (link->next != nullptr) link->next->prev = link->prev;
  if (link == body->constraintLinks) body->constraintLinks = link->next;
  link->prev = nullptr;
  link->next = nullptr;
}

}  // namespace

void PhysicsWorld2D::DestroyConstraint(Constraint2D* constraint) {
  if (IsLocked()) return;
  // The couplings driven by this constraint go first, so none is left reading a freed driver.
  if (constraint->kind == kConstraintPivot || constraint->kind == kConstraintRail) {
    Constraint2D* other = constraintList;
    while (other != nullptr) {
      // The recursive call below removes just this one coupling, because a coupling is neither
      // pivot nor rail and so starts no search of its own. The saved next therefore stays valid.
      Constraint2D* next = other->nextConstraint;
      if (other->kind == kConstraintCoupling && static_cast<CouplingConstraint2D*>(other)->DrivesFrom(constraint)) {
        if (removalListener != nullptr) removalListener->OnConstraintRemoved(other);
        DestroyConstraint(other);
      }
      other = next;
    }
  }
  // Kept in a local because it is needed after the constraint has been destroyed.
  const bool bodiesCollide = constraint->bodiesCollide;
  if (constraint->prevConstraint != nullptr) constraint->prevConstraint->nextConstraint = constraint->nextConstraint;
  if (constraint->nextConstraint != nullptr) constraint->nextConstraint->prevConstraint = constraint->prevConstraint;
  if (constraint == constraintList) constraintList = constraint->nextConstraint;
  Body2DCore* bodyA = constraint->firstBody;
  Body2DCore* bodyB = constraint->secondBody;
  // Bodies that slept in a pose held by the constraint have to move again once it is gone.
  bodyA->Wake();
  bodyB->Wake();
  UnlinkConstraintLink(&constraint->linkA, bodyA);
  UnlinkConstraintLink(&constraint->linkB, bodyB);
  Constraint2D::Destroy(constraint, *this);
  --constraintCount;
  if (!bodiesCollide) RefilterContactsBetween(bodyA, bodyB);
}

void PhysicsWorld2D::QueryShapes(ShapeQueryCallback2D* callback, const Bounds2D& box) {
  const BroadPhase2D& broadPhase = contacts.broadPhase;
  broadPhase.Query(
      [&](int32_t proxyId) {
        // The callback runs once per matching proxy, so a shape with several proxies in the box
        // can be reported several times. Its return value is passed straight back to the broad
        // phase.
        auto* proxy = static_cast<BodyShapeProxy2D*>(broadPhase.GetUserData(proxyId));
        return callback->ReportShape(proxy->bodyShape);
      },
      box);
}

void PhysicsWorld2D::QueryProxies(ProxyQueryCallback2D* callback, const Bounds2D& box) {
  const BroadPhase2D& broadPhase = contacts.broadPhase;
  broadPhase.Query(
      [&](int32_t proxyId) {
        return callback->ReportProxy(static_cast<BodyShapeProxy2D*>(broadPhase.GetUserData(proxyId)));
      },
      box);
}

void PhysicsWorld2D::CastRay(RayCastCallback2D* callback, const Float2& start, const Float2& end) {
  const BroadPhase2D& broadPhase = contacts.broadPhase;
  const RayInput2D input = {start, end, 1.0f};
  broadPhase.CastRay(
      [&](const RayInput2D& clipped, int32_t proxyId) {
        auto* proxy = static_cast<BodyShapeProxy2D*>(broadPhase.GetUserData(proxyId));
        BodyShape2D* bodyShape = proxy->bodyShape;
        RayHit2D hit;
        if (!bodyShape->shape->CastRay(&hit, clipped, bodyShape->body->transform, proxy->childIndex)) {
          // A miss hands back the current limit, so this shape does not shorten the ray.
          return clipped.maxFraction;
        }
        const float f = hit.fraction;
        // The fraction is measured along the whole ray, not the clipped part: from (0, 0) to (10,
        // 0), a hit at 0.25 gives the point (2.5, 0).
        const Float2 point = (1.0f - f) * start + f * end;
        return callback->ReportRayHit(bodyShape, point, hit.normal, f);
      },
      input);
}
