// The light's animatable values: thirteen properties matched by the CRC-32 of their property paths
// (stored field names; a compound's member as "compound.member"). One object per program, made at
// the light's class initialisation while the animation module is present and registered for class
// 108 under binding kind 25.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

class Light;

constexpr int32_t kLightAnimationBindingKind = 25;
constexpr int32_t kLightAnimatedPropertyCount = 13;

class LightAnimationBinding : public ValueAnimationBindingHandler {
 public:
  LightAnimationBinding();

  // Index 0..12 of the hash, -1 when absent.
  int32_t FindProperty(uint32_t hash) const;
  // -1 when absent, else the bool value type for the halo and the float type otherwise.
  ClassId GetPropertyType(uint32_t hash) const;
  // Hashes the path into *hash; whether it names one of the properties.
  bool BindProperty(const char* path, uint32_t* hash) const;
  // -1 for a key of an object reference; else its hash and its value type.
  ClassId ResolveBinding(const AnimationBindingKey& key, uint32_t* hash) const;
  float GetFloatValue(const Light& light, uint32_t hash) const;
  void SetFloatValue(Light& light, uint32_t hash, float value) const;
  // The binding has no serialised-path lookup of its own.
  const char* GetPropertyName(uint32_t hash) const;
  const char* GetSerializedName(uint32_t hash) const;

  float GetValue(const BoundAnimationProperty& bound) override;
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override;
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override;

  const uint32_t* GetHashes() const { return hashes_; }

 private:
  uint32_t hashes_[kLightAnimatedPropertyCount];
};

// The class callbacks' part: made and registered only when the animation module is present.
void CreateLightAnimationBinding();
void DestroyLightAnimationBinding();
// The registered binding, null when none.
// Entry point for the animation module's binding registry, which no start-up step of game fills yet.
LightAnimationBinding* GetLightAnimationBinding();
