// How clips animate a skinned renderer's blend-shape weights: one handler (class 137, binding kind 20)
// made at the renderer's class initialisation while the animation module is present. A property path
// names a channel as the name prefix and the channel's name, or as the index prefix, the channel's
// index in decimal and a closing bracket (the form tools convert to the named one).
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/animation/animation_binding.h"

constexpr const char* kBlendShapeNamePrefix = "blendWeight.";
constexpr const char* kBlendShapeIndexPrefix = "blendWeight[";
// The built-in value type under which a bound weight is animated.
constexpr ClassId kBlendShapeWeightValueType = 100002;

class BlendShapeWeightBinding : public ValueAnimationBindingHandler {
 public:
  // False for a reference curve or a path without the name prefix; otherwise the key takes the
  // channel name's CRC-32.
  bool ParsePath(const char* path, bool isReferenceCurve, AnimationBindingKey& key) const;
  // The channel of the key's hash on target's mesh (the first of equal names) into bound, and
  // kBlendShapeWeightValueType; -1 without a mesh or such a channel.
  ClassId Bind(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) const;
  // The named path of a channel; empty unless target is a skinned renderer whose mesh has the channel.
  CoreString GetPathOfChannel(Object* target, int32_t index) const;
  // The named path of an indexed one; empty for other texts.
  // Entry point for the animation module's binding handlers: nothing in game calls it.
  CoreString ConvertIndexedPath(Object* target, const char* text) const;
  static CoreString FormatIndexedPath(int32_t index);

  float GetValue(const BoundAnimationProperty& bound) override;
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override {
    return ParsePath(attributeName.CStr(), isObjectReference, key);
  }
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override {
    return Bind(target, key, bound);
  }
};

// The class callbacks' part: made and registered only while the animation module is present.
void CreateBlendShapeWeightBinding();
void DestroyBlendShapeWeightBinding();
// The registered binding, null when none.
// Entry point for the animation module's binding registry, which no start-up step of game fills yet.
BlendShapeWeightBinding* GetBlendShapeWeightBinding();
