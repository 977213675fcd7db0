// ContactEffectComponent2D (class 248, abstract): the base of the components that act on the bodies
// touching their Entity's effect colliders (colliders of the same Entity marked with effectorFlag).
// It keeps one record per touching shape pair, decides through its layer mask which pairs may touch
// at all, and gives its kinds the contact-begin, pre-solve and per-step hooks. The contact callbacks
// of the scene's world reach it through the contact hooks this file installs; the module steps it
// after the world step while it holds records. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/entities/enableable_component.h"
#include "physics/system/physics_list.h"
#include "physics2d/engine/body.h"
#include "physics2d/module/step_participants_2d.h"

class CollisionComponent2D;
class Contact2D;

constexpr ClassId kClassIdContactEffectComponent2D = 248;
constexpr MemoryTag kMemoryTagEffectContacts2D = 36;

// One touching shape pair seen from the effect collider's side ("own").
struct EffectContact2D {
  Body2DCore* ownBody;
  CollisionComponent2D* ownCollider;
  BodyShape2D* ownShape;
  int32_t ownChild;
  Body2DCore* otherBody;
  CollisionComponent2D* otherCollider;
  BodyShape2D* otherShape;
  int32_t otherChild;
  Contact2D* contact;
  // Whether the effect collider's shape is the contact's first.
  uint8_t effectIsFirst;
};

class ContactEffectComponent2D : public EnableableComponent, public SteppedEffector2D {
 public:
  ContactEffectComponent2D(MemoryTag memoryTag, int32_t creationMode);
  ~ContactEffectComponent2D() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CheckConsistency() override;
  // Activation also makes sure the Entity's colliders hand their contacts here.
  void CompleteSetup(int32_t mode) override;
  void BecameActive() override;
  void BecameInactive() override;

  // Each kind runs its parent's version first.
  virtual void Reset();
  virtual void ValidateSettings() {}
  // The kind's hooks; the base's do nothing.
  virtual void OnContactBegin(EffectContact2D&) {}
  virtual void OnPreSolve(EffectContact2D&) {}
  virtual void Step(float) {}
  virtual bool KeepsContacts() const { return true; }
  // A kind that answers true never touches anything under the mask filter. None of the kinds of
  // this module does: each acts on the bodies its colliders touch.
  virtual bool RefusesMaskedContacts() const { return false; }
  // The settings changed: the effect colliders are filtered again and every body they and the
  // records touch wakes, so that the next step sees the change.
  virtual void Refresh();

  // The module's stepping.
  int32_t GetColliderCount() const override { return static_cast<int32_t>(records.size); }
  void StepEffector(float fixedDelta) override { Step(fixedDelta); }

  void SetLayerFilterOn(bool on);
  void SetLayerFilter(uint32_t mask);
  // Appends the Entity's colliders marked for effects that are live and have shapes; the count added.
  int32_t CollectEffectColliders(DynamicArray<CollisionComponent2D*>& out);
  void WakeRecordBodies();
  // Orders the records by (other body, other shape), for the kinds that act once per body.
  void SortRecordsByOtherBody();

  static void RegisterClass();
  static TypeInfo typeInfo;

  void AttachToColliders(bool attach);

  DynamicArray<EffectContact2D> records;
  uint8_t useColliderMask = 1;
  BitMask32 colliderMask{0xFFFFFFFFu};
  PhysicsListNode stepNode;
};

// The contact callbacks' side: the begin, pre-solve and end of one engine contact, for each of its
// two colliders that hands its contacts to an effect component.
void NotifyEffectsContactBegin2D(Contact2D* contact);
void NotifyEffectsPreSolve2D(Contact2D* contact);
void NotifyEffectsContactEnd2D(Contact2D* contact);
// Whether the effect masks decide for this pair instead of the layer matrix: one of the two is an
// effect collider whose component filters by its mask.
bool EffectorMasksDecide(const CollisionComponent2D* a, const CollisionComponent2D* b);
// The masks' answer: both colliders live and each side's one-sided test passes.
bool EffectorMasksAccept(const CollisionComponent2D* a, const CollisionComponent2D* b);
// The effect component a collider hands its contacts to, or null.
ContactEffectComponent2D* EffectOfCollider2D(const CollisionComponent2D* collider);
