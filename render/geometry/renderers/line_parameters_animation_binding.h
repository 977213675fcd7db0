// The animatable line settings of a streak: the width multiplier and the corner and end-cap vertex
// counts, read and written as floats. One object per program, made at the streak class's
// initialisation while the animation module is present and registered for it under binding kind 30.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

class Object;

constexpr int32_t kLineParametersBindingKind = 30;
// The property paths; their CRC-32s are the binding ids.
constexpr const char* kLineWidthMultiplierPropertyName = "lineParameters.widthMultiplier";
constexpr const char* kLineCornerVerticesPropertyName = "lineParameters.cornerVertexCount";
constexpr const char* kLineEndCapVerticesPropertyName = "lineParameters.capVertexCount";

class LineParametersAnimationBinding : public AnimationBindingHandler {
 public:
  LineParametersAnimationBinding();

  float GetValue(const BoundAnimationProperty& bound) override;
  // Writes into the renderer's own copy of the settings (a job may still read the shared block); the
  // vertex counts round to the nearest whole number and stay within 0..90, the multiplier not below
  // its minimum.
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  void SetObject(const BoundAnimationProperty& bound, Object* object) override;
  Object* GetObject(const BoundAnimationProperty& bound) override;
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override;
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override;

 private:
  uint32_t widthHash_;
  uint32_t cornerHash_;
  uint32_t capHash_;
};

// Nothing without the animation module, or when the binding exists.
void CreateLineParametersAnimationBinding();
void DestroyLineParametersAnimationBinding();
LineParametersAnimationBinding* GetLineParametersAnimationBinding();
