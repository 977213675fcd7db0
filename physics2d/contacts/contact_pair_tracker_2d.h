// The scene's contact callbacks: the engine reports contacts between body shapes (several per pair
// of collision components when a component has several shapes or children); the tracker folds them
// into one record per touching pair of collision components, follows each pair through enter, stay
// and exit, answers the touching queries, forgets pairs of removed colliders and rigid bodies, and
// once per fixed step sends the enter, stay and exit messages. The callbacks run inside the world
// step and only record; messages go out from DispatchMessages alone. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/entities/component_messages.h"
#include "physics2d/engine/body.h"
#include "physics2d/engine/collide.h"
#include "physics2d/module/physics2d_module.h"

class CollisionComponent2D;
class RigidBodyComponent2D;
class Contact2D;
struct ManagedObject;

enum ContactPairState2D : int32_t {
  kPairGone = 0,
  kPairEntered = 1,
  kPairExited = 2,
  kPairEnteredAndExited = 3,
  kPairStaying = 4,
  kPairKeptForRebuild = 5,
};

struct ContactPairRecord2D {
  RigidBodyComponent2D* rigidBodyA;
  RigidBodyComponent2D* rigidBodyB;
  // The owners of shape A and shape B of the engine contact that filled the record.
  CollisionComponent2D* colliderA;
  CollisionComponent2D* colliderB;
  int32_t pointCount;
  int32_t touchCount;
  WorldContacts2D worldContacts;  // in the filling contact's own shape order
  Float2 relativeVelocity;        // B's point velocity minus A's at the first world point
  int32_t pairState;
  uint8_t viewFromA;
  uint8_t triggerPair;
  uint8_t dispatched;
  uint8_t contactEnabled;
};

using ContactPairTable2D = ColliderPairTable2D<ContactPairRecord2D, ColliderObjectId2D, PairShrinkFactor>;

// What the effectors do with a contact; until effectors exist every hook has nothing to do.
class ContactEffectorHooks2D {
 public:
  virtual ~ContactEffectorHooks2D() = default;
  virtual void NotifyEffectorsContactBegin(Contact2D*) {}
  virtual void NotifyEffectorsContactEnd(Contact2D*) {}
  virtual void NotifyEffectorsBeforeSolve(Contact2D*) {}
};
// Null restores the hooks that do nothing.
void SetContactEffectorHooks2D(ContactEffectorHooks2D* hooks);

// The six messages of the pairs. Their names are the methods scripts implement. Trigger messages
// carry the other collision component, collision messages the pending record (a 2D physics event).
extern MessageDescriptor TriggerEnterMessage;
extern MessageDescriptor TriggerExitMessage;
extern MessageDescriptor TriggerStayMessage;
extern MessageDescriptor CollisionEnterMessage;
extern MessageDescriptor CollisionExitMessage;
extern MessageDescriptor CollisionStayMessage;
// Lists the six before the message ids are assigned (the collision payload type set then).
void AppendContactPairMessages2D();

class ContactPairTracker2D : public ContactCallbacks2D {
 public:
  ContactPairTracker2D();
  ~ContactPairTracker2D() override;
  ContactPairTracker2D(const ContactPairTracker2D&) = delete;
  ContactPairTracker2D& operator=(const ContactPairTracker2D&) = delete;

  void OnContactBegin(Contact2D* contact) override;
  void OnContactEnd(Contact2D* contact) override;
  void OnBeforeSolve(Contact2D* contact, const ContactGeometry2D& previous) override;
  void OnAfterSolve(Contact2D*, const ContactImpulses2D&) override {}

  // Every live pair naming the collider whose state is not gone gets state; pending records naming
  // it are gone.
  void SetPairStates(const CollisionComponent2D* collider, int32_t state);
  void RemoveCollider(const CollisionComponent2D* collider);
  void RemoveRigidBody(const RigidBodyComponent2D* rigidBody);
  bool HasTouchingContact(const CollisionComponent2D* a, const CollisionComponent2D* b);
  bool HasTouchingContactInLayers(const CollisionComponent2D* collider, uint32_t layerMask) const;

  // Sends the collision messages of the step that just ended (after the poses are written back).
  virtual void DispatchMessages();
  // The script's view of a pending record, from the side viewFromA names; null without the managed
  // classes.
  static ManagedObject* BuildScriptCollision(const ContactPairRecord2D* record);

  // Frees the table's buffers (the record's destruction).
  void ReleaseBuffers();

  const ContactPairTable2D& Pairs() const { return pairTable; }
  ContactPairRecord2D* FindPair(const CollisionComponent2D* a, const CollisionComponent2D* b);

 private:
  void AppendPending(const ContactPairRecord2D& record);
  void SendRecord(ContactPairRecord2D& record, bool stopOnChange, TypeInfo* eventType);

  ContactPairTable2D pairTable;
  DynamicArray<ContactPairRecord2D> pendingMessages;
};
