/*
 * Lets the animation system read and write the local z of a layout rectangle as a float property.
 * A property name is first claimed by its hash, the resulting key is then bound to a target
 * object, and GetValue and SetValue work on that binding. A single heap object serves all
 * rectangles, since it holds no per-target state; the registry refers to it by pointer, so
 * creation and destruction keep gBinding and the registration in step.
 */
#include "render/textures/ui/layout_rect_animation_binding.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/textures/ui/layout_rect_component.h"

namespace {
LayoutRectAnimationBinding* gBinding = nullptr;

// Gives null for a null target as well as for another class, so reads fall back to 0 and writes do
// nothing.
LayoutRectComponent* AsLayoutRect(Object* target) {
  return target != nullptr && IsA(target, &LayoutRectComponent::typeInfo) ? static_cast<LayoutRectComponent*>(target)
                                                                         : nullptr;
}
}  // namespace

LayoutRectAnimationBinding::LayoutRectAnimationBinding() : hash_(ComputeCrc32String(kLayoutRectAnimatedDepthName)) {}

float LayoutRectAnimationBinding::GetDepth(const Object* target) const {
  const LayoutRectComponent* rect = AsLayoutRect(const_cast<Object*>(target));
  return rect != nullptr ? rect->GetLocalPosition().z : 0.0f;
}

void LayoutRectAnimationBinding::SetDepth(Object* target, float value) const {
  LayoutRectComponent* rect = AsLayoutRect(target);
  if (rect == nullptr) return;
  const Float3 position = rect->GetLocalPosition();
  rect->SetLocalPositionQuiet({position.x, position.y, value, 0.0f});
  rect->NotifyChanged(kTransformChangedThroughAncestor);
}

float LayoutRectAnimationBinding::GetValue(const BoundAnimationProperty& bound) { return GetDepth(bound.target); }

void LayoutRectAnimationBinding::SetValue(const BoundAnimationProperty& bound, float value) {
  SetDepth(bound.target, value);
}

bool LayoutRectAnimationBinding::ClaimAttribute(const CoreString& attributeName, bool isObjectReference,
                                                AnimationBindingKey& key) {
  // Names are matched by CRC alone, and object-reference properties are refused before the name is
  // hashed.
  if (isObjectReference || ComputeCrc32String(attributeName.CStr()) != hash_) return false;
  key.attributeHash = hash_;
  return true;
}

ClassId LayoutRectAnimationBinding::FindBinding(Object* target, const AnimationBindingKey& key,
                                                BoundAnimationProperty& bound) {
  // A refusal returns -1 and leaves bound untouched.
  if (key.isObjectReference != 0 || key.attributeHash != hash_ || AsLayoutRect(target) == nullptr) return -1;
  bound.entryIndex = hash_;
  bound.target = target;
  return kValueTypeFloat;
}

void CreateLayoutRectAnimationBinding() {
  if (gBinding != nullptr || GetAnimationModuleInterface() == nullptr) return;
  void* memory = AllocateAligned(sizeof(LayoutRectAnimationBinding), kMemoryTagAnimationModuleInterface, 16,
                                 __FILE__, __LINE__);
  if (memory == nullptr) return;
  // gBinding is set before registration because the failure path below frees the object through
  // it.
  gBinding = new (memory) LayoutRectAnimationBinding();
  if (!RegisterAnimationPropertyBinding(kClassIdLayoutRectComponent, kLayoutRectAnimationBindingKind, gBinding)) {
    DestroyLayoutRectAnimationBinding();
  }
}

void DestroyLayoutRectAnimationBinding() {
  if (gBinding == nullptr) return;
  // Another handler may hold this slot, for instance after a failed registration, and must not be
  // removed. Unregistering comes before the free so that the registry does not keep a dangling
  // pointer.
  if (FindAnimationPropertyBinding(kClassIdLayoutRectComponent, kLayoutRectAnimationBindingKind) == gBinding) {
    UnregisterAnimationPropertyBinding(kClassIdLayoutRectComponent, kLayoutRectAnimationBindingKind);
  }
  // Placement new needs an explicit destructor call, and the memory goes back under the tag it was
  // allocated with.
  gBinding->~LayoutRectAnimationBinding();
  FreeTagged(gBinding, kMemoryTagAnimationModuleInterface);
  gBinding = nullptr;
}

LayoutRectAnimationBinding* GetLayoutRectAnimationBinding() { return gBinding; }
