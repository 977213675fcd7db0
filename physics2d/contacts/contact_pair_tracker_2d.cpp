/*
 * Folds the engine's contacts into one record per pair of collision components and turns the
 * records into script messages once per step. OnContactBegin, OnBeforeSolve and OnContactEnd
 * update a record's state, count and geometry in pairTable while the engine steps.
 * DispatchMessages then walks the table, copies what is due into pendingMessages, drops ended
 * pairs and sends the copies through SendRecord. Handlers may remove colliders or rigid bodies
 * during sending, so the removal methods mark pending copies as gone instead of erasing them.
 */
#include "physics2d/contacts/contact_pair_tracker_2d.h"

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/entities/entity.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/engine/contact.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"

constexpr MemoryTag kMemoryTagPendingContactMessages2D = 68;

MessageDescriptor TriggerEnterMessage{"OnTriggerBegin2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor TriggerExitMessage{"OnTriggerEnd2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor TriggerStayMessage{"OnTriggerPersist2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor CollisionEnterMessage{"OnCollisionBegin2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor CollisionExitMessage{"OnCollisionEnd2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor CollisionStayMessage{"OnCollisionPersist2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};

// The descriptors start without a parameter type. The type set here has to agree with the payload
// SendRecord builds: the other collider for triggers, the pair record for collisions.
void AppendContactPairMessages2D() {
  TypeInfo* record = GetBuiltinValueType(kValueTypePhysicsEvent2D);
  for (MessageDescriptor* message : {&TriggerEnterMessage, &TriggerExitMessage, &TriggerStayMessage}) {
    message->parameterType = &CollisionComponent2D::typeInfo;
  }
  for (MessageDescriptor* message : {&CollisionEnterMessage, &CollisionExitMessage, &CollisionStayMessage}) {
    message->parameterType = record;
  }
  AppendMessageDescriptorsOnce({&TriggerEnterMessage, &TriggerExitMessage, &TriggerStayMessage, &CollisionEnterMessage,
                                &CollisionExitMessage, &CollisionStayMessage});
}

namespace {

ContactEffectorHooks2D gNoEffectorHooks;
// Points at the do-nothing object when no hooks are installed, so the callbacks call through it
// without a null test.
ContactEffectorHooks2D* gEffectorHooks = &gNoEffectorHooks;

// Body shapes are owned by collider objects; engine-only shapes have no tracked pairs.
CollisionComponent2D* OwnerOf(const BodyShape2D* shape) {
  Object* owner = shape != nullptr ? static_cast<Object*>(shape->owner) : nullptr;
  return IsCollisionComponent2D(owner) ? static_cast<CollisionComponent2D*>(owner) : nullptr;
}

// Keys are the collider objects, the one with the smaller GlobalObjectId first.
struct PairKey2D {
  const Object* first;
  const Object* second;
};
// Both orders of two colliders give one key: ids 12 and 7 become (7, 12) whichever is passed
// first. A record's A and B sides follow the contact's shapes instead and can be the reverse of
// the key.
PairKey2D OrderedKey(const CollisionComponent2D* a, const CollisionComponent2D* b) {
  const Object* first = a;
  const Object* second = b;
  if (second->GetObjectId() < first->GetObjectId()) return PairKey2D{second, first};
  return PairKey2D{first, second};
}

bool KeyNames(const ContactPairTable2D::Entry& entry, const CollisionComponent2D* collider) {
  const Object* object = collider;
  return entry.first == object || entry.second == object;
}

const CollisionComponent2D* KeyCollider(const void* key) {
  return static_cast<const CollisionComponent2D*>(static_cast<const Object*>(key));
}

bool IsTouchingState(int32_t state) { return state == kPairEntered || state == kPairStaying; }

// The body whose motion a collider moves with: its rigid body's, else the scene's static body.
const Body2DCore* MotionBodyOf(CollisionComponent2D* collider) {
  if (RigidBodyComponent2D* rigidBody = collider->GetAttachedRigidBody(false)) {
    if (const Body2DCore* body = rigidBody->GetEngineBody()) return body;
  }
  return GetSceneGroundBody2D();
}

// Linear velocity plus what the spin adds at the point's offset from motion.c. With spin 2, no
// linear velocity and a point 3 to the right, the result is (0, 6). A null body counts as standing
// still.
Float2 PointVelocity(const Body2DCore* body, const Float2& point) {
  if (body == nullptr) return Float2{0.0f, 0.0f};
  const float rx = point.x - body->motion.c.x, ry = point.y - body->motion.c.y;
  return Float2{body->velocity.x - body->spin * ry, body->velocity.y + body->spin * rx};
}

// Layer 5 gives 0x20. The masking keeps the shift below 32, and a collider without an entity gives
// 0, which matches no mask.
uint32_t LayerBit(const CollisionComponent2D* collider) {
  const Entity* owner = collider->GetOwner();
  return owner != nullptr ? 1u << (static_cast<uint32_t>(owner->GetLayer()) & 31u) : 0u;
}

bool NamesCollider(const ContactPairRecord2D& record, const CollisionComponent2D* collider) {
  return record.colliderA == collider || record.colliderB == collider;
}

}  // namespace

void SetContactEffectorHooks2D(ContactEffectorHooks2D* hooks) {
  gEffectorHooks = hooks != nullptr ? hooks : &gNoEffectorHooks;
}

ContactPairTracker2D::ContactPairTracker2D() { pendingMessages.tag = kMemoryTagPendingContactMessages2D; }

ContactPairTracker2D::~ContactPairTracker2D() { ReleaseBuffers(); }

void ContactPairTracker2D::ReleaseBuffers() {
  pendingMessages.FreeStorage();
  pendingMessages.size = 0;
  pairTable.Clear();
}

// A result other than null also proves that both colliders were given, which OnContactEnd relies
// on when it reads them. The pointer leads into the table, so do not keep it across an insert or
// erase.
ContactPairRecord2D* ContactPairTracker2D::FindPair(const CollisionComponent2D* a, const CollisionComponent2D* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  const PairKey2D key = OrderedKey(a, b);
  return pairTable.Find(key.first, key.second);
}

void ContactPairTracker2D::OnContactBegin(Contact2D* contact) {
  // Runs before the flags are read, so a contact that a hook disables is recorded as disabled.
  gEffectorHooks->NotifyEffectorsContactBegin(contact);
  CollisionComponent2D* a = OwnerOf(contact->shapeA);
  CollisionComponent2D* b = OwnerOf(contact->shapeB);
  if (a == nullptr || b == nullptr) return;
  const uint8_t enabled = (contact->contactFlags & kContactEnabled) != 0 ? 1 : 0;
  const PairKey2D key = OrderedKey(a, b);
  bool inserted = false;
  ContactPairRecord2D* record = pairTable.Insert(key.first, key.second, ContactPairRecord2D{}, &inserted);
  if (record == nullptr) return;
  // A further contact of a touching pair raises the count and refreshes the enabled flag. With two
  // contacts touchCount is 2; the end of one leaves 1 and the pair goes on, and the end of the
  // other lets it exit.
  if (!inserted && IsTouchingState(record->pairState)) {
    ++record->touchCount;
    record->contactEnabled = enabled;
    return;
  }
  // A pair kept for a rebuild comes back as staying with its dispatched mark intact, so scripts
  // see no exit and second enter when its contacts are replaced between two dispatches.
  const bool rebuilt = !inserted && record->pairState == kPairKeptForRebuild;
  if (!rebuilt) record->dispatched = 0;
  record->colliderA = a;
  record->colliderB = b;
  // A collider's shapes all sit on one body: the contact's shape names it (GetAttachedRigidBody
  // without the search, one pointer walk shorter).
  record->rigidBodyA = RigidBodyOfEngineBody(contact->shapeA->body);
  record->rigidBodyB = RigidBodyOfEngineBody(contact->shapeB->body);
  record->pointCount = 0;
  record->touchCount = 1;
  record->viewFromA = 0;
  record->triggerPair = (contact->shapeA->trigger != 0 || contact->shapeB->trigger != 0) ? 1 : 0;
  record->contactEnabled = enabled;
  record->relativeVelocity = Float2{0.0f, 0.0f};
  record->pairState = rebuilt ? kPairStaying : kPairEntered;
}

void ContactPairTracker2D::OnBeforeSolve(Contact2D* contact, const ContactGeometry2D&) {
  // A held contact is disabled again at each solve and the hooks are not asked, so no effector can
  // switch it back on here.
  if ((contact->contactFlags & kContactHeldDisabled) != 0) {
    contact->contactFlags &= ~static_cast<uint32_t>(kContactEnabled);
  } else {
    gEffectorHooks->NotifyEffectorsBeforeSolve(contact);
  }
  CollisionComponent2D* a = OwnerOf(contact->shapeA);
  CollisionComponent2D* b = OwnerOf(contact->shapeB);
  ContactPairRecord2D* record = FindPair(a, b);
  if (record == nullptr) return;
  record->contactEnabled = (contact->contactFlags & kContactEnabled) != 0 ? 1 : 0;
  // Pairs that have already ended keep the geometry of their last solve for the exit message.
  if (record->pairState != kPairEntered && record->pairState != kPairStaying &&
      record->pairState != kPairKeptForRebuild) {
    return;
  }
  const ContactManifold2D& manifold = contact->geometry.manifold;
  // The record has room for one manifold, so with several contacts on a pair the last one solved
  // replaces the points and velocity of the others.
  record->pointCount = manifold.pointCount;
  ComputeWorldContacts(&record->worldContacts, manifold, contact->shapeA->body->transform, contact->geometry.radiusA,
                       contact->shapeB->body->transform, contact->geometry.radiusB);
  const Float2 p = record->worldContacts.points[0];
  const Float2 va = PointVelocity(MotionBodyOf(a), p);
  const Float2 vb = PointVelocity(MotionBodyOf(b), p);
  record->relativeVelocity = Float2{vb.x - va.x, vb.y - va.y};
}

void ContactPairTracker2D::OnContactEnd(Contact2D* contact) {
  gEffectorHooks->NotifyEffectorsContactEnd(contact);
  // The hold lasts for one touch; clearing it here lets the contact start enabled if it touches
  // again.
  contact->contactFlags &= ~static_cast<uint32_t>(kContactHeldDisabled);
  contact->contactFlags |= kContactEnabled;
  CollisionComponent2D* a = OwnerOf(contact->shapeA);
  CollisionComponent2D* b = OwnerOf(contact->shapeB);
  ContactPairRecord2D* record = FindPair(a, b);
  if (record == nullptr) return;
  if (--record->touchCount > 0) return;
  if (record->pairState == kPairGone || record->pairState == kPairKeptForRebuild) return;
  // The dispatched mark tells whether an enter was already queued; if not, DispatchMessages has to
  // send both enter and exit. When either collider is no longer live, the pair ends as gone and no
  // exit follows.
  if (a->IsLiveForShapes() && b->IsLiveForShapes()) {
    record->pairState = record->dispatched != 0 ? kPairExited : kPairEnteredAndExited;
  } else {
    record->pairState = kPairGone;
  }
}

// Pending records are copies, so they are marked separately, and as gone whatever state was asked
// for. Table entries already gone stay so, since a new state could make DispatchMessages send a
// message for them.
void ContactPairTracker2D::SetPairStates(const CollisionComponent2D* collider, int32_t state) {
  pairTable.ForEach([collider, state](ContactPairTable2D::Entry& entry) {
    if (KeyNames(entry, collider) && entry.value.pairState != kPairGone) {
      entry.value.pairState = state;
    }
  });
  for (ContactPairRecord2D& pending : pendingMessages) {
    if (NamesCollider(pending, collider)) pending.pairState = kPairGone;
  }
}

// Erasing the table entries means no exit message for these pairs. Pending copies are marked
// rather than erased because a handler may lead here while DispatchMessages is walking the array
// by index.
void ContactPairTracker2D::RemoveCollider(const CollisionComponent2D* collider) {
  pairTable.EraseIf([collider](const ContactPairTable2D::Entry& entry) { return KeyNames(entry, collider); });
  for (ContactPairRecord2D& pending : pendingMessages) {
    if (NamesCollider(pending, collider)) pending.pairState = kPairGone;
  }
}

void ContactPairTracker2D::RemoveRigidBody(const RigidBodyComponent2D* rigidBody) {
  // Without this test a null argument would match every record that has a side without a rigid
  // body, and erase it.
  if (rigidBody == nullptr) return;
  auto names = [rigidBody](const ContactPairRecord2D& record) {
    return record.rigidBodyA == rigidBody || record.rigidBodyB == rigidBody;
  };
  pairTable.EraseIf([&names](const ContactPairTable2D::Entry& entry) { return names(entry.value); });
  for (ContactPairRecord2D& pending : pendingMessages) {
    if (names(pending)) pending.pairState = kPairGone;
  }
}

bool ContactPairTracker2D::HasTouchingContact(const CollisionComponent2D* a, const CollisionComponent2D* b) {
  if (a == b) return false;
  const ContactPairRecord2D* record = FindPair(a, b);
  return record != nullptr && record->contactEnabled != 0 && IsTouchingState(record->pairState);
}

// Walks the whole bucket array, so the cost follows the table's capacity and not the collider's
// number of contacts. The collider may be either half of a key, hence both sides are tried.
bool ContactPairTracker2D::HasTouchingContactInLayers(const CollisionComponent2D* collider, uint32_t layerMask) const {
  if (collider == nullptr || layerMask == 0) return false;
  const ContactPairTable2D::Entry* buckets = pairTable.Buckets();
  for (uint32_t i = 0; buckets != nullptr && i < pairTable.BucketCount(); ++i) {
    const ContactPairTable2D::Entry& entry = buckets[i];
    if (!ContactPairTable2D::IsLive(entry) || entry.value.contactEnabled == 0 ||
        !IsTouchingState(entry.value.pairState)) {
      continue;
    }
    const CollisionComponent2D* first = KeyCollider(entry.first);
    const CollisionComponent2D* second = KeyCollider(entry.second);
    if (first == collider && (layerMask & LayerBit(second)) != 0) return true;
    if (second == collider && (layerMask & LayerBit(first)) != 0) return true;
  }
  return false;
}

void ContactPairTracker2D::AppendPending(const ContactPairRecord2D& record) {
  if (pendingMessages.PushBack(record) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the pending 2D contact messages; one pair's message is lost");
  }
}

void ContactPairTracker2D::DispatchMessages() {
  // Sending starts after this walk is over, so handlers that change the pairs do not disturb the
  // iteration. Returning true erases the entry.
  pairTable.EraseIf([this](ContactPairTable2D::Entry& entry) {
    ContactPairRecord2D& record = entry.value;
    switch (record.pairState) {
      // No contact took the pair up again before this dispatch, so the touch did end and an exit
      // is due.
      case kPairKeptForRebuild:
        record.pairState = kPairExited;
        [[fallthrough]];
      case kPairExited:
        AppendPending(record);
        return true;
      // The pair touched and parted between two dispatches. It yields two pending records, enter
      // before exit, so scripts get matching messages.
      case kPairEnteredAndExited: {
        ContactPairRecord2D enter = record;
        enter.pairState = kPairEntered;
        AppendPending(enter);
        record.pairState = kPairExited;
        AppendPending(record);
        return true;
      }
      case kPairEntered:
      case kPairStaying: {
        record.dispatched = 1;
        // A missing rigid body does not count as awake, so a resting body on static ground stops
        // producing stay messages. An enter goes out even if both sides rest.
        const bool awake = (record.rigidBodyA != nullptr && !record.rigidBodyA->IsBodyResting()) ||
                           (record.rigidBodyB != nullptr && !record.rigidBodyB->IsBodyResting());
        if (record.pairState == kPairEntered || awake) AppendPending(record);
        // Has to follow the append: the pending copy must still say entered for SendRecord to
        // choose the enter message.
        record.pairState = kPairStaying;
        return false;
      }
      default:
        return true;
    }
  });
  const Physics2DSystem* settings = GetPhysics2DSystem();
  const bool stopOnChange = settings != nullptr && settings->stopCallbacksOnContactChange;
  // Handlers only mark pending records (never append), so the array stays where it is.
  TypeInfo* eventType = GetBuiltinValueType(kValueTypePhysicsEvent2D);
  // No handler may destroy an Entity or a component while the records' pointers are in use (the
  // fixed step sets this already; a direct call gets it too).
  const uint32_t restriction = SetObjectDestroyRestriction(GetObjectDestroyRestriction() | kDestroyRestrictionEntities);
  for (size_t i = 0; i < pendingMessages.size; ++i) SendRecord(pendingMessages.data[i], stopOnChange, eventType);
  SetObjectDestroyRestriction(restriction);
  // The storage stays for the next step, which sends about as many.
  pendingMessages.size = 0;
}

// Sends one record to as many as four targets, side A before side B and the rigid body before the
// collider. Collision handlers get a pointer to the pending record itself, so it must not be kept
// after the call.
void ContactPairTracker2D::SendRecord(ContactPairRecord2D& record, bool stopOnChange, TypeInfo* eventType) {
  const MessageDescriptor* message;
  if (record.triggerPair != 0) {
    message = record.pairState == kPairEntered  ? &TriggerEnterMessage
              : record.pairState == kPairExited ? &TriggerExitMessage
                                                : &TriggerStayMessage;
  } else {
    message = record.pairState == kPairEntered  ? &CollisionEnterMessage
              : record.pairState == kPairExited ? &CollisionExitMessage
                                                : &CollisionStayMessage;
  }
  Component* const targets[4] = {record.rigidBodyA, record.colliderA, record.rigidBodyB, record.colliderB};
  // A rigid body and a collider on one entity would deliver the message there twice, so the
  // collider's turn is skipped. With the collider on a child entity, both entities are told.
  const bool sameA = record.rigidBodyA != nullptr && record.rigidBodyA->GetOwner() == record.colliderA->GetOwner();
  const bool sameB = record.rigidBodyB != nullptr && record.rigidBodyB->GetOwner() == record.colliderB->GetOwner();
  const bool skip[4] = {false, sameA, false, sameB};
  for (int i = 0; i < 4; ++i) {
    // A record a handler ended (this record's or an earlier one's) sends nothing more, its first target included.
    if (stopOnChange && (record.pairState == kPairGone || record.pairState == kPairKeptForRebuild)) return;
    if (targets[i] == nullptr || skip[i]) continue;
    Entity* entity = targets[i]->GetOwner();
    if (entity == nullptr) continue;
    const bool sideA = i < 2;
    MessagePayload payload;
    if (record.triggerPair != 0) {
      CollisionComponent2D* other = sideA ? record.colliderB : record.colliderA;
      payload = MessagePayload{&CollisionComponent2D::typeInfo, reinterpret_cast<intptr_t>(other), 0};
    } else {
      // One record serves both sides, so the side is set anew before each send.
      record.viewFromA = sideA ? 1 : 0;
      payload = MessagePayload{eventType, reinterpret_cast<intptr_t>(&record), 0};
    }
    SendMessageToEntity(entity, *message, payload);
  }
}
