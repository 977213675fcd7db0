// A ready-made animation binding handler for classes whose animatable values are a few floats
// reached through plain functions: up to 16 entries, each a property name (kept as its CRC-32), a
// getter, a setter and the value type to report. Filled during its module's start, read-only after.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

using NamedFloatGetter = float (*)(Object* target);
using NamedFloatSetter = void (*)(Object* target, float value);

class NamedFloatPropertyTable : public ValueAnimationBindingHandler {
 public:
  static constexpr uint32_t kCapacity = 16;

  NamedFloatPropertyTable() = default;

  // Appends an entry. A full table refuses the entry with a report and returns false.
  bool Register(const char* name, ClassId valueType, NamedFloatGetter getter, NamedFloatSetter setter);

  float GetValue(const BoundAnimationProperty& bound) override;
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override;
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override;

  uint32_t GetCount() const { return count_; }

 private:
  // The first entry whose name hash is hash, or -1.
  int32_t FindEntry(uint32_t hash) const;

  uint32_t nameHashes_[kCapacity] = {};
  NamedFloatGetter getters_[kCapacity] = {};
  NamedFloatSetter setters_[kCapacity] = {};
  ClassId valueTypes_[kCapacity] = {};
  uint32_t count_ = 0;
};
