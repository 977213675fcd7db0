// The animatable line settings of a strip renderer: the width multiplier and the corner and end-cap
// vertex counts, read and written as floats. One object per renderer class, made at the class's
// initialisation while the animation module is present: for the streak renderer under binding kind
// 30, for the line strip renderer under binding kind 29.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"
#include "objects/core/object_ids.h"

class Object;

constexpr int32_t kLineParametersBindingKind = 30;
constexpr int32_t kLineStripBindingKind = 29;
// The property paths; their CRC-32s are the binding ids.
constexpr const char* kLineWidthMultiplierPropertyName = "lineParameters.widthMultiplier";
constexpr const char* kLineCornerVerticesPropertyName = "lineParameters.cornerVertexCount";
constexpr const char* kLineEndCapVerticesPropertyName = "lineParameters.capVertexCount";

class LineParametersAnimationBinding : public ValueAnimationBindingHandler {
 public:
  explicit LineParametersAnimationBinding(ClassId servedClass);

  float GetValue(const BoundAnimationProperty& bound) override;
  // Writes into the renderer's own copy of the settings (a job may still read the shared block); the
  // vertex counts round to the nearest whole number and stay within 0..90, the multiplier not below
  // its minimum.
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override;
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override;

 private:
  ClassId servedClass_;
  uint32_t widthHash_;
  uint32_t cornerHash_;
  uint32_t capHash_;
};

// Nothing without the animation module, or when the class's binding exists. The streak renderer's
// (class 96) unless another served class is given.
void CreateLineParametersAnimationBinding(ClassId servedClass = 96);
void DestroyLineParametersAnimationBinding(ClassId servedClass = 96);
// Entry point for the animation module's binding registry, which no start-up step of game fills yet.
LineParametersAnimationBinding* GetLineParametersAnimationBinding(ClassId servedClass = 96);
