/*
 * Defines the physics messages and enters them in the built-in message list. Their ids stay
 * kMessageIdNone until the registry numbers that list, so the append has to come first.
 */
#include "physics/system/physics_messages.h"

#include "objects/core/core_classes.h"
#include "physics/characters/character_capsule_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/events/physics_events.h"

MessageDescriptor RigidBodyChangedMessage{"RigidBodyChanged", 0, kMessageIdNone, nullptr, 0};
MessageDescriptor RigidBodyVelocityMessage{"RigidBodyVelocity", 0, kMessageIdNone, nullptr, 0};
MessageDescriptor TerrainChangedMessage{"TerrainChanged", 0, kMessageIdNone, nullptr, 0};

void AppendPhysicsMessages() {
  MessageDescriptorList* list = GetBuiltinMessageList();
  // Without a list nothing is filled in either: the trigger and collision descriptors keep the
  // values they had.
  if (list == nullptr) return;
  // The built-in places of the persisting trigger and the collisions, before the list is numbered;
  // the payloads: the collision record, the other collider, a float break force.
  TypeInfo* record = GetBuiltinValueType(kValueTypePhysicsEvent);
  // These four descriptors are overwritten whole and are not passed to the append below, since
  // they already have places in the list.
  TriggerPersistMessage = MessageDescriptor{"OnTriggerPersist", 0, kMessageIdNone, &CollisionComponent::typeInfo,
                                            kMessageDefaultHandled};
  CollisionBeginMessage = MessageDescriptor{"OnCollisionBegin", 0, kMessageIdNone, record, kMessageDefaultHandled};
  CollisionEndMessage = MessageDescriptor{"OnCollisionEnd", 0, kMessageIdNone, record, kMessageDefaultHandled};
  CollisionPersistMessage = MessageDescriptor{"OnCollisionPersist", 0, kMessageIdNone, record, kMessageDefaultHandled};
  // Only the payload type is set here; the other fields of the joint message stay as defined
  // elsewhere.
  JointBreakMessage.parameterType = GetBuiltinValueType(kValueTypeFloat);
  // The descriptors are passed by address, so they must be objects that live as long as the list.
  AppendMessageDescriptorsOnce({&RigidBodyChangedMessage, &RootMotionMessage, &TriggerBeginMessage, &TriggerEndMessage,
                                &JointBreakMessage, &TerrainChangedMessage, &CharacterHitMessage, &RigidBodyVelocityMessage});
}
