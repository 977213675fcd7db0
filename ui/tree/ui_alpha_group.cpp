/*
 * Holds an opacity and three flags and tells the transform subtree when they change; the
 * multiplication itself is done by the receivers of the message. Setters and hierarchy messages go
 * through NotifySubtree, which stays silent for a disabled group, while activation and
 * deactivation call SendToSubtree directly.
 */
#include "ui/tree/ui_alpha_group.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

// Activation modes with both bits leave the subtree unannounced: the objects below are being set up
// in the same pass.
constexpr int32_t kUiAlphaQuietActivation = 0x1 | 0x4;

// Written so that NaN fails the first test and becomes 0.
float ClampAlpha(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

void HandleHierarchyChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<UiAlphaGroup*>(receiver)->OnHierarchyMessage();
}

}  // namespace

TypeInfo UiAlphaGroup::typeInfo;

UiAlphaGroup::UiAlphaGroup(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode),
      alpha_(1),
      firstStoredFlag_(1),
      secondStoredFlag_(1),
      stopsInheritance_(0) {
  StoreEnabledByte(1);
}

UiAlphaGroup::~UiAlphaGroup() = default;

Object* UiAlphaGroup::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(UiAlphaGroup), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) UiAlphaGroup(memoryTag, creationMode) : nullptr;
}

void UiAlphaGroup::StaticInit() {
  GetMessageRegistry().RegisterHandler(&typeInfo, ParentChangedMessage, &HandleHierarchyChanged, nullptr);
  GetMessageRegistry().RegisterHandler(&typeInfo, ChildrenChangedMessage, &HandleHierarchyChanged, nullptr);
}

void RegisterUiAlphaGroupClass() {
  TypeRegistration registration = MakeTypeRegistration<UiAlphaGroup>(
      kClassIdUiAlphaGroup, "UiAlphaGroup", &EnableableComponent::typeInfo, &UiAlphaGroup::typeInfo);
  registration.info.createFunction = &UiAlphaGroup::Create;
  registration.initializeClass = &UiAlphaGroup::StaticInit;
  RegisterType(registration);
}

void UiAlphaGroup::SetAlpha(float value) {
  // The raw value is compared, before clamping: with 1 stored, setting 2 stores 1 again and still
  // announces it.
  if (value == alpha_) return;
  alpha_ = ClampAlpha(value);
  NotifySubtree();
}

void UiAlphaGroup::SetFirstFlag(bool value) {
  if (GetFirstFlag() == value) return;
  firstStoredFlag_ = value ? 1 : 0;
  NotifySubtree();
}

void UiAlphaGroup::SetSecondFlag(bool value) {
  if (GetSecondFlag() == value) return;
  secondStoredFlag_ = value ? 1 : 0;
  NotifySubtree();
}

void UiAlphaGroup::SetStopsInheritance(bool value) {
  if (GetStopsInheritance() == value) return;
  stopsInheritance_ = value ? 1 : 0;
  NotifySubtree();
}

// Clamps silently; no message goes to the subtree.
void UiAlphaGroup::Validate() { alpha_ = ClampAlpha(alpha_); }

void UiAlphaGroup::SendToSubtree() {
  Entity* owner = GetOwner();
  // Tests the entity but not this component's enabled state, since a group that has just been
  // disabled must still tell the elements below to drop its alpha.
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  if (auto* transform = static_cast<TransformComponent*>(GetEntityTransform(owner))) {
    transform->SendMessageToSubtree(kUiAlphaChangedMessage);
  }
}

void UiAlphaGroup::NotifySubtree() {
  if (IsActiveAndEnabled()) SendToSubtree();
}

void UiAlphaGroup::OnHierarchyMessage() { NotifySubtree(); }

void UiAlphaGroup::OnBecameActiveOrInactive() { SendToSubtree(); }

void UiAlphaGroup::Activate(int32_t mode) {
  UpdateActiveState(mode);
  // Both bits are needed for silence: mode 5 sends nothing, while 1 or 4 alone still announces.
  if ((mode & kUiAlphaQuietActivation) != kUiAlphaQuietActivation) SendToSubtree();
}
