// The animation binding handler of particle effect components: one sorted table mapping the CRC-32
// of each animatable module property's name to the module that owns it and the property's index
// there. Built once while the animation module is published (at the component class's
// initialisation, or again when the module starts after it), read-only afterwards; lookups may run
// on any thread that evaluates animation.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/animation/animation_binding.h"
#include "particles/modules/particle_property.h"

class ParticleEffectComponent;

// The binding kind the table registers under for class 198.
constexpr int32_t kParticlePropertyBindingKind = 27;

// A stateless property source: appends its properties (each with the provider as owner), then reads
// and writes property i of a component. The modules' own GetProperty/SetProperty complete the
// pending update before they write.
struct ParticlePropertyProvider {
  void (*append)(const void* owner, ParticlePropertyList& list);
  float (*get)(ParticleEffectComponent& component, int32_t index);
  void (*set)(ParticleEffectComponent& component, int32_t index, float value);
};

// One table entry, 16 bytes on 32-bit targets (24 here: the owner is a pointer).
struct AnimatedPropertyEntry {
  int32_t key;
  int32_t valueType;
  const ParticlePropertyProvider* owner;
  int32_t index;
};

class AnimatedPropertyTable : public ValueAnimationBindingHandler {
 public:
  // Appends every provider's properties in order, then sorts by key (ascending, signed).
  AnimatedPropertyTable(const ParticlePropertyProvider* const* providers, int32_t providerCount);
  ~AnimatedPropertyTable() override;
  AnimatedPropertyTable(const AnimatedPropertyTable&) = delete;
  AnimatedPropertyTable& operator=(const AnimatedPropertyTable&) = delete;

  float GetValue(const BoundAnimationProperty& bound) override;
  void SetValue(const BoundAnimationProperty& bound, float value) override;
  // Stores the name's CRC-32 in the key; true when an entry has it.
  bool ClaimAttribute(const CoreString& attributeName, bool isObjectReference, AnimationBindingKey& key) override;
  // The entry's value type, -1 for an object reference, an unknown key or a target that is no
  // particle effect component.
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override;

  // The first entry whose key is not below key (lower bound), null unless its key equals key.
  const AnimatedPropertyEntry* Find(int32_t key) const;
  uint32_t GetCount() const { return static_cast<uint32_t>(entries_.size); }
  const AnimatedPropertyEntry& EntryAt(uint32_t i) const { return entries_.data[i]; }

 private:
  DynamicArray<AnimatedPropertyEntry> entries_;
};

// The providers of the animatable modules, in table order.
const ParticlePropertyProvider* const* GetParticlePropertyProviders(int32_t* count);

// Makes and registers the table when the animation module's interface exists and no table is
// registered; nothing otherwise. Destroy unregisters and frees it.
void CreateAnimatedParticleProperties();
void DestroyAnimatedParticleProperties();
// entry point for tests' checks: the table of properties registered for animation; game has no reader.
AnimatedPropertyTable* GetAnimatedParticleProperties();
