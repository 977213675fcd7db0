// The layout rectangle's one animatable value: the depth of its transform's local position, which
// the rectangle's layout leaves free. One object per program, made at the class's initialisation
// while the animation module is present and registered for class 224 under binding kind 28.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

class Object;

constexpr int32_t kLayoutRectAnimationBindingKind = 28;
// The property path; its CRC-32 is the binding's id.
constexpr const char* kLayoutRectAnimatedDepthName = "localPosition.z";

class LayoutRectAnimationBinding : public ValueAnimationBindingHandler {
 public:
  LayoutRectAnimationBinding();

  // The local position's z; 0 for an object of another class.
  float GetDepth(const Object* target) const;
  // z set without change messages (x and y kept), then the change told with the through-ancestor
  // flag, so listeners refresh without taking it for a layout move.
  void SetDepth(Object* target, float value) const;
  uint32_t GetPropertyHash() const { return hash_; }

  float GetValue(const BoundAnimationProperty& bound) override;
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override;
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override;

 private:
  uint32_t hash_;
};

// Nothing without the animation module, or when the binding exists.
void CreateLayoutRectAnimationBinding();
void DestroyLayoutRectAnimationBinding();
// Entry point for the animation module's binding registry, which no start-up step of game fills yet.
LayoutRectAnimationBinding* GetLayoutRectAnimationBinding();
