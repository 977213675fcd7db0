/*
 * Lets animation clips read and replace the sprite that a SpriteRenderComponent draws. One handler
 * object is built in tagged memory, registered under the renderer's class and binding kind, and
 * kept in a pointer that the create, destroy and lookup functions share. The handler first claims
 * the property by name, then binds a target, and after that passes sprite references in both
 * directions.
 */
#include "render/textures/sprites/sprite_animation_binding.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/textures/sprites/sprite_render_component.h"

namespace {

SpriteRenderComponent* AsSpriteRenderer(Object* target) { return dynamic_cast<SpriteRenderComponent*>(target); }

class SpriteBinding final : public AnimationBindingHandler {
 public:
  // The animated value is an object reference, so the float accessors have nothing to carry.
  float GetValue(const BoundAnimationProperty&) override { return 0; }
  void SetValue(const BoundAnimationProperty&, float) override {}
  void SetObject(const BoundAnimationProperty& bound, Object* object) override {
    // A target of another class is ignored; a null object clears the sprite by passing id 0.
    if (SpriteRenderComponent* renderer = AsSpriteRenderer(bound.target)) {
      renderer->SetSprite(object != nullptr ? object->GetObjectId() : 0);
    }
  }
  Object* GetObject(const BoundAnimationProperty& bound) override {
    SpriteRenderComponent* renderer = AsSpriteRenderer(bound.target);
    return renderer != nullptr ? ResolveSpriteReference(renderer->GetSpriteReference()) : nullptr;
  }
  bool ClaimAttribute(const CoreString& name, bool isObjectReference, AnimationBindingKey& key) override {
    if (!isObjectReference || std::strcmp(name.CStr(), kSpriteBindingPropertyName) != 0) return false;
    key.attributeHash = 0;
    return true;
  }
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override {
    // On a mismatch -1 is returned and bound is left as it was.
    if (AsSpriteRenderer(target) == nullptr || key.isObjectReference == 0) return -1;
    bound.entryIndex = 0;
    bound.target = target;
    return kClassIdSprite;
  }
};

SpriteBinding* gBinding = nullptr;

}  // namespace

void CreateSpriteAnimationBinding() {
  if (gBinding != nullptr || GetAnimationModuleInterface() == nullptr) return;
  void* memory = AllocateAligned(sizeof(SpriteBinding), kMemoryTagAnimationModuleInterface, 16, __FILE__, __LINE__);
  if (memory == nullptr) return;
  gBinding = new (memory) SpriteBinding();
  RegisterAnimationPropertyBinding(kClassIdSpriteRenderComponent, kSpriteBindingKind, gBinding);
}

void DestroySpriteAnimationBinding() {
  if (gBinding == nullptr) return;
  // Unregister only while the slot still holds this handler, so a different one registered since
  // then stays in place.
  if (FindAnimationPropertyBinding(kClassIdSpriteRenderComponent, kSpriteBindingKind) == gBinding) {
    UnregisterAnimationPropertyBinding(kClassIdSpriteRenderComponent, kSpriteBindingKind);
  }
  // The object was built with placement new, so its destructor is called by hand before the memory
  // is freed.
  gBinding->~SpriteBinding();
  FreeTagged(gBinding, kMemoryTagAnimationModuleInterface);
  gBinding = nullptr;
}

AnimationBindingHandler* GetSpriteAnimationBinding() { return gBinding; }
