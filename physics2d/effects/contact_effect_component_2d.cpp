/*
 * Hands contacts to the contact-effect component attached to a collider and decides by layer which
 * pairs such colliders may touch. Class initialization installs the hooks object; from then on a
 * contact's begin, solve and end reach the notify functions, which find a side's effect through
 * attachedEffector and confirm it in gLiveEffects. Effects that keep contacts store their records
 * from begin to end and are stepped by the module while active. Setup attaches the colliders
 * before activation, and a changed mask setting goes through Refresh to take hold.
 */
#include "physics2d/effects/contact_effect_component_2d.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/contacts/contact_pair_tracker_2d.h"
#include "physics2d/engine/contact.h"
#include "physics2d/module/physics2d_module.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo ContactEffectComponent2D::typeInfo;

namespace {

CollisionComponent2D* ColliderOfShape(const BodyShape2D* shape) {
  Object* owner = shape != nullptr ? static_cast<Object*>(shape->owner) : nullptr;
  return IsCollisionComponent2D(owner) ? static_cast<CollisionComponent2D*>(owner) : nullptr;
}

bool IsLiveComponent(const EnableableComponent* component) {
  return component != nullptr && component->IsActiveAndEnabled();
}

// The record of side A (first) or side B of the contact.
EffectContact2D BuildRecord(Contact2D* contact, bool sideA, CollisionComponent2D* own, CollisionComponent2D* other) {
  EffectContact2D record;
  record.ownShape = sideA ? contact->shapeA : contact->shapeB;
  record.ownChild = sideA ? contact->childA : contact->childB;
  record.otherShape = sideA ? contact->shapeB : contact->shapeA;
  record.otherChild = sideA ? contact->childB : contact->childA;
  record.ownCollider = own;
  record.otherCollider = other;
  record.ownBody = own->GetEngineBody() != nullptr ? own->GetEngineBody() : record.ownShape->body;
  record.otherBody = record.otherShape->body;
  record.contact = contact;
  record.effectIsFirst = sideA ? 1 : 0;
  return record;
}

// The side's collider and its effect component when the collider hands its contacts to one.
ContactEffectComponent2D* EffectOfSide(const BodyShape2D* shape, CollisionComponent2D** collider) {
  *collider = ColliderOfShape(shape);
  // The collider is written out even when no effect is returned. Being attached is not enough: the
  // collider's effectorFlag must be set too.
  return *collider != nullptr && (*collider)->effectorFlag != 0 ? EffectOfCollider2D(*collider) : nullptr;
}

// The world's contact callbacks, handed on to the effect components.
class EffectContactHooks2D final : public ContactEffectorHooks2D {
 public:
  void NotifyEffectorsContactBegin(Contact2D* contact) override { NotifyEffectsContactBegin2D(contact); }
  void NotifyEffectorsContactEnd(Contact2D* contact) override { NotifyEffectsContactEnd2D(contact); }
  void NotifyEffectorsBeforeSolve(Contact2D* contact) override { NotifyEffectsPreSolve2D(contact); }
};
EffectContactHooks2D gEffectContactHooks;

// Every constructed contact-effect component; a scene holds few of them.
DynamicArray<ContactEffectComponent2D*> gLiveEffects{nullptr, kMemoryTagEffectContacts2D};

// X against Y: an effect collider only touches a dynamic body on a layer of its component's mask.
bool OneSidedMaskTest(const CollisionComponent2D* x, const CollisionComponent2D* y) {
  // A collider without the flag accepts everything; a flagged one whose effect is missing or
  // refuses masked contacts accepts nothing. Otherwise y's layer must be in the mask, so layer 5
  // needs bit 0x20, and y must have a dynamic engine body.
  if (x->effectorFlag == 0) return true;
  const ContactEffectComponent2D* effect = EffectOfCollider2D(x);
  if (effect == nullptr || effect->RefusesMaskedContacts()) return false;
  const Entity* owner = y->GetOwner();
  if (owner == nullptr) return false;
  const uint32_t layerBit = 1u << (static_cast<uint32_t>(owner->GetLayer()) & 31u);
  if ((effect->colliderMask.bits & layerBit) == 0) return false;
  const Body2DCore* body = y->GetEngineBody();
  return body != nullptr && body->bodyType == kBodyDynamic;
}

bool UsesMask(const CollisionComponent2D* collider) {
  if (collider->effectorFlag == 0) return false;
  const ContactEffectComponent2D* effect = EffectOfCollider2D(collider);
  return effect != nullptr && effect->useColliderMask != 0;
}

}  // namespace

ContactEffectComponent2D* EffectOfCollider2D(const CollisionComponent2D* collider) {
  const Component* effect = collider != nullptr ? collider->attachedEffector : nullptr;
  if (effect == nullptr) return nullptr;
  // A collider may outlive its effect component while its Entity is torn down (components are
  // freed one by one and contacts end as shapes go): only a live component is answered, found
  // without reading through the pointer.
  for (ContactEffectComponent2D* live : gLiveEffects) {
    if (static_cast<const Component*>(live) == effect) return live;
  }
  return nullptr;
}

void NotifyEffectsContactBegin2D(Contact2D* contact) {
  // Both sides get a turn, so a contact between two effect colliders gives a record to each
  // effect, seen from its own side.
  for (int side = 0; side < 2; ++side) {
    const bool sideA = side == 0;
    CollisionComponent2D* own = nullptr;
    ContactEffectComponent2D* effect = EffectOfSide(sideA ? contact->shapeA : contact->shapeB, &own);
    CollisionComponent2D* other = ColliderOfShape(sideA ? contact->shapeB : contact->shapeA);
    if (effect == nullptr) continue;
    EffectContact2D record = BuildRecord(contact, sideA, own, other);
    // The record is kept even while the effect is disabled, so contacts that began then are in its
    // list once it is enabled. If it cannot be stored, the effect is not told of the contact
    // either.
    if (effect->KeepsContacts() && effect->records.PushBack(record) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for a 2D effect's contact record");
      continue;
    }
    if (effect->IsActiveAndEnabled()) effect->OnContactBegin(record);
  }
}

void NotifyEffectsPreSolve2D(Contact2D* contact) {
  for (int side = 0; side < 2; ++side) {
    const bool sideA = side == 0;
    CollisionComponent2D* own = nullptr;
    ContactEffectComponent2D* effect = EffectOfSide(sideA ? contact->shapeA : contact->shapeB, &own);
    if (effect == nullptr || !effect->IsActiveAndEnabled()) continue;
    EffectContact2D record = BuildRecord(contact, sideA, own, ColliderOfShape(sideA ? contact->shapeB : contact->shapeA));
    effect->OnPreSolve(record);
  }
}

void NotifyEffectsContactEnd2D(Contact2D* contact) {
  const BodyShape2D* shapes[2] = {contact->shapeA, contact->shapeB};
  for (const BodyShape2D* shape : shapes) {
    // Looks up the effect without testing effectorFlag or the active state, so a record stored at
    // the begin is still removed after either was switched off. If both shapes lead to the same
    // effect, the second pass removes its second record.
    ContactEffectComponent2D* effect = EffectOfCollider2D(ColliderOfShape(shape));
    if (effect == nullptr) continue;
    DynamicArray<EffectContact2D>& records = effect->records;
    for (size_t i = 0; i < records.size; ++i) {
      if (records.data[i].contact != contact) continue;
      // The last record takes the place of the removed one; the order is not kept.
      records.data[i] = records.data[records.size - 1];
      --records.size;
      break;
    }
  }
}

bool EffectorMasksDecide(const CollisionComponent2D* a, const CollisionComponent2D* b) {
  return UsesMask(a) || UsesMask(b);
}

// Both directions must pass. Between two flagged colliders each needs a dynamic body and a layer
// the other's mask holds.
bool EffectorMasksAccept(const CollisionComponent2D* a, const CollisionComponent2D* b) {
  if (!IsLiveComponent(a) || !IsLiveComponent(b)) return false;
  return OneSidedMaskTest(a, b) && OneSidedMaskTest(b, a);
}

ContactEffectComponent2D::ContactEffectComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), stepNode(static_cast<SteppedEffector2D*>(this)) {
  records.tag = kMemoryTagEffectContacts2D;
  if (gLiveEffects.PushBack(this) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to list a 2D effect component; its colliders hand it nothing");
  }
}

// Leaves the module's step list and gLiveEffects before the memory goes. Colliders may still hold
// the old pointer; EffectOfCollider2D no longer finds it in the list and answers null.
ContactEffectComponent2D::~ContactEffectComponent2D() {
  stepNode.Unlink();
  records.FreeStorage();
  for (size_t i = 0; i < gLiveEffects.size; ++i) {
    if (gLiveEffects.data[i] != this) continue;
    gLiveEffects.data[i] = gLiveEffects.data[gLiveEffects.size - 1];
    --gLiveEffects.size;
    break;
  }
  if (gLiveEffects.size == 0) gLiveEffects.FreeStorage();
}

void ContactEffectComponent2D::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  Reset();
}

// By default the filter is on but holds all 32 layers, so it turns no layer away.
void ContactEffectComponent2D::Reset() {
  useColliderMask = 1;
  colliderMask.bits = 0xFFFFFFFFu;
}

void ContactEffectComponent2D::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  ValidateSettings();
}

void ContactEffectComponent2D::AttachToColliders(bool attach) {
  Entity* owner = GetOwner();
  if (owner == nullptr) return;
  for (size_t i = 0, count = owner->GetComponentCount(); i < count; ++i) {
    Component* component = owner->GetComponentAt(i);
    if (!IsCollisionComponent2D(component)) continue;
    auto* collider = static_cast<CollisionComponent2D*>(component);
    // The first effect to attach keeps the collider, and detaching clears just this component's
    // own pointers, so two effects on one entity do not take colliders from each other.
    if (attach && collider->attachedEffector == nullptr) collider->attachedEffector = this;
    if (!attach && collider->attachedEffector == this) collider->attachedEffector = nullptr;
  }
}

// The order matters: the colliders must point here before activation, and Refresh does nothing
// unless the component is already active. Mode 0 and modes with 2 or 4 set refresh, so 3 does and
// 1 does not.
void ContactEffectComponent2D::CompleteSetup(int32_t mode) {
  AttachToColliders(true);
  UpdateActiveState(mode);
  if (mode == 0 || (mode & (0x2 | 0x4)) != 0) Refresh();
}

void ContactEffectComponent2D::BecameActive() {
  // KeepsContacts has to answer the same here and in BecameInactive, or the node would stay in the
  // module's step list after the component is off.
  if (!KeepsContacts()) return;
  if (Physics2DModule* module = GetPhysics2DModule()) module->AddSteppedEffector(stepNode);
}

void ContactEffectComponent2D::BecameInactive() {
  if (!KeepsContacts()) return;
  if (Physics2DModule* module = GetPhysics2DModule()) module->RemoveSteppedEffector(stepNode);
}

void ContactEffectComponent2D::SetLayerFilterOn(bool on) {
  useColliderMask = on ? 1 : 0;
  Refresh();
}

void ContactEffectComponent2D::SetLayerFilter(uint32_t mask) {
  colliderMask.bits = mask;
  Refresh();
}

// Appends to out without clearing it and returns how many were added. When memory runs out the
// list ends early and the count covers what fitted.
int32_t ContactEffectComponent2D::CollectEffectColliders(DynamicArray<CollisionComponent2D*>& out) {
  Entity* owner = GetOwner();
  if (owner == nullptr) return 0;
  const size_t before = out.size;
  for (size_t i = 0, count = owner->GetComponentCount(); i < count; ++i) {
    Component* component = owner->GetComponentAt(i);
    if (!IsCollisionComponent2D(component)) continue;
    auto* collider = static_cast<CollisionComponent2D*>(component);
    if (collider->effectorFlag == 0 || !collider->IsActiveAndEnabled() || collider->bodyShapes.size == 0) continue;
    if (out.PushBack(collider) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the 2D effect's collider list");
      break;
    }
  }
  return static_cast<int32_t>(out.size - before);
}

void ContactEffectComponent2D::WakeRecordBodies() {
  // Reads the body through the record, so a record must not outlive its contact;
  // NotifyEffectsContactEnd2D takes it out.
  for (EffectContact2D& record : records) record.otherBody->Wake();
}

// Filters the effect's colliders again under the new settings and wakes what they touch, since
// sleeping bodies would not notice the change. The bodies in the kept records are woken last.
void ContactEffectComponent2D::Refresh() {
  if (!IsActiveAndEnabled()) return;
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagEffectContacts2D;
  CollectEffectColliders(colliders);
  for (CollisionComponent2D* collider : colliders) {
    collider->RefilterAndWake();
    collider->WakeBodyAndTouching();
  }
  colliders.FreeStorage();
  WakeRecordBodies();
}

// Brings the records of one body together, with its shapes grouped inside, so a walk can handle a
// body once. The order is by address and may differ between runs; later begins and ends break it.
void ContactEffectComponent2D::SortRecordsByOtherBody() {
  std::sort(records.begin(), records.end(), [](const EffectContact2D& a, const EffectContact2D& b) {
    if (a.otherBody != b.otherBody) return a.otherBody < b.otherBody;
    return a.otherShape < b.otherShape;
  });
}

template <class Archive>
void ContactEffectComponent2D::Transfer(Archive& archive) {
  // The base fields come first and Align follows the flag; changing this order would change the
  // layout of data stored by position.
  EnableableComponent::Transfer(archive);
  archive.Transfer(useColliderMask, "useColliderMask", kFieldBool);
  archive.Align();
  TransferValueField(colliderMask, "colliderMask", archive, kFieldBitMaskValue | kFieldCarried);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ContactEffectComponent2D, "ContactEffectComponent2D")
ENGINE_INSTANTIATE_TRANSFERS(ContactEffectComponent2D);

void ContactEffectComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdContactEffectComponent2D) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ContactEffectComponent2D>(
      kClassIdContactEffectComponent2D, "ContactEffectComponent2D", &EnableableComponent::typeInfo, &typeInfo, true);
  // Ties the hooks to the life of the class: before initialization and after cleanup the contact
  // tracker calls the do-nothing hooks.
  registration.initializeClass = [] { SetContactEffectorHooks2D(&gEffectContactHooks); };
  registration.cleanupClass = [] { SetContactEffectorHooks2D(nullptr); };
  RegisterType(registration);
}
