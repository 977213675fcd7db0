/*
 * Combines the owner's effective activity with the component's own switch into one cached live
 * state, and reports only flips of it to derived classes.
 */
#include "objects/entities/enableable_component.h"

#include "objects/entities/entity.h"

TypeInfo EnableableComponent::typeInfo;

void EnableableComponent::UpdateActiveState(int32_t activationFlags) {
  Component::CompleteSetup(activationFlags);
  ApplyLiveTest();
}

void EnableableComponent::SetEnabled(bool value) {
  if ((enabled_ != 0) == value) return;
  enabled_ = value ? 1 : 0;
  ApplyLiveTest();
}

void EnableableComponent::DeactivateIfActive(int32_t) {
  if (activeAndEnabled_ == 0) return;
  activeAndEnabled_ = 0;
  BecameInactive();
}

void EnableableComponent::ApplyLiveTest() {
  Entity* owner = GetOwner();
  const bool live = owner != nullptr && owner->IsEffectivelyActive() && enabled_ != 0;
  // Turning the switch on under an inactive Entity gives live false against a cached 0, so no
  // callback runs.
  if (live == (activeAndEnabled_ != 0)) return;
  activeAndEnabled_ = live ? 1 : 0;
  if (live) {
    BecameActive();
  } else {
    BecameInactive();
  }
}
