/*
 * Lets the animation system read and write particle module settings by the hash of their name.
 * Each module class supplies three static functions, bundled as a provider, and the constructor
 * gathers the providers' properties into one array sorted by hash. Binding goes through
 * ClaimAttribute and FindBinding, which leave the hash in the bound record; GetValue and SetValue
 * look that hash up again and forward to the owning module. One table exists at a time, held in
 * gTable and shared with the animation registry, so it must be unregistered before it is freed.
 */
#include "particles/modules/animated_property_table.h"

#include <algorithm>
#include <new>

#include "animation/module/animation_module.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/object.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/attached_light_module.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/emitter_velocity_module.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/modules/speed_tint_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/modules/start_values_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/modules/turbulence_module.h"
#include "particles/modules/wind_response_module.h"

namespace {
// Bundles a module's static functions as plain function pointers, so the table can call modules of
// unrelated types the same way. A module whose signatures differ fails to compile here.
template <class Module>
constexpr ParticlePropertyProvider ProviderOf() {
  return ParticlePropertyProvider{&Module::RegisterProperties, &Module::GetProperty, &Module::SetProperty};
}

// Table entries keep pointers to these objects, so they have to outlive the table; at namespace
// scope they last as long as the program.
constexpr ParticlePropertyProvider kStartValues = ProviderOf<StartValuesModule>();
constexpr ParticlePropertyProvider kSpeedLimit = ProviderOf<SpeedLimitModule>();
constexpr ParticlePropertyProvider kAgeTint = ProviderOf<AgeTintModule>();
constexpr ParticlePropertyProvider kSpeedTint = ProviderOf<SpeedTintModule>();
constexpr ParticlePropertyProvider kAxisForce = ProviderOf<AxisCurveForceModule>();
constexpr ParticlePropertyProvider kWind = ProviderOf<WindResponseModule>();
constexpr ParticlePropertyProvider kEmitterVelocity = ProviderOf<EmitterVelocityModule>();
constexpr ParticlePropertyProvider kLights = ProviderOf<AttachedLightModule>();
constexpr ParticlePropertyProvider kTurbulence = ProviderOf<TurbulenceModule>();
constexpr ParticlePropertyProvider kAgeSpin = ProviderOf<AgeSpinModule>();
constexpr ParticlePropertyProvider kSpeedSpin = ProviderOf<SpeedSpinModule>();
constexpr ParticlePropertyProvider kSizeByAge = ProviderOf<SizeByAgeModule>();
constexpr ParticlePropertyProvider kSpeedSize = ProviderOf<SpeedSizeModule>();
constexpr ParticlePropertyProvider kAgeVelocity = ProviderOf<AgeVelocityModule>();
constexpr ParticlePropertyProvider kCollision = ProviderOf<CollisionResponseModule>();
constexpr ParticlePropertyProvider kTrail = ProviderOf<TrailHistoryModule>();

// This share's eleven first, then the size, velocity, collision and trail modules.
const ParticlePropertyProvider* const kProviders[] = {
    &kStartValues, &kSpeedLimit, &kAgeTint,  &kSpeedTint,  &kAxisForce, &kWind,        &kEmitterVelocity, &kLights,
    &kTurbulence,  &kAgeSpin,    &kSpeedSpin, &kSizeByAge, &kSpeedSize, &kAgeVelocity, &kCollision,       &kTrail};

// Owned here. Null means that no table exists, and both the create and the destroy function rely
// on that.
AnimatedPropertyTable* gTable = nullptr;

// A binding's target is a plain Object, so the type is checked before the downcast. Null stands
// for a missing target and for one of another class alike.
ParticleEffectComponent* ComponentOf(Object* target) {
  if (target == nullptr || !IsA(target, &ParticleEffectComponent::typeInfo)) return nullptr;
  return static_cast<ParticleEffectComponent*>(target);
}
}  // namespace

// Writes count unconditionally, so the pointer must not be null. The returned array is static and
// not the caller's to free.
const ParticlePropertyProvider* const* GetParticlePropertyProviders(int32_t* count) {
  *count = static_cast<int32_t>(sizeof(kProviders) / sizeof(kProviders[0]));
  return kProviders;
}

AnimatedPropertyTable::AnimatedPropertyTable(const ParticlePropertyProvider* const* providers,
                                             int32_t providerCount) {
  entries_.tag = kMemoryTagAnimationModuleInterface;
  ParticlePropertyList properties;
  properties.tag = kMemoryTagAnimationModuleInterface;
  for (int32_t p = 0; p < providerCount; ++p) {
    // One list collects the properties of all providers, so the size before the append marks where
    // this provider's own begin. With 3 present and 2 appended, the inner loop visits 3 and 4.
    const size_t before = properties.size;
    providers[p]->append(providers[p], properties);
    for (size_t i = before; i < properties.size; ++i) {
      const ParticleAnimatedProperty& property = properties.data[i];
      // The name goes in only as its hash; the index stays the module's own number, the one its
      // get and set expect.
      const AnimatedPropertyEntry entry{static_cast<int32_t>(ComputeCrc32String(property.name)), property.valueType,
                                        providers[p], property.index};
      // A refused growth was reported; the table keeps what it holds.
      if (entries_.PushBack(entry) == nullptr) break;
    }
  }
  properties.FreeStorage();
  // Find's binary search depends on this order and on the same signed comparison: a hash of
  // 0xFFFFFFFF is stored as -1 and sorts before 1.
  std::sort(entries_.data, entries_.data + entries_.size,
            [](const AnimatedPropertyEntry& a, const AnimatedPropertyEntry& b) { return a.key < b.key; });
}

AnimatedPropertyTable::~AnimatedPropertyTable() { entries_.FreeStorage(); }

const AnimatedPropertyEntry* AnimatedPropertyTable::Find(int32_t key) const {
  const AnimatedPropertyEntry* begin = entries_.data;
  const AnimatedPropertyEntry* end = begin + entries_.size;
  const AnimatedPropertyEntry* found = std::lower_bound(
      begin, end, key, [](const AnimatedPropertyEntry& entry, int32_t wanted) { return entry.key < wanted; });
  // The search gives the first key that is not smaller, which may be a larger one or the end, and
  // the end must not be dereferenced. With keys 10 and 20, a search for 15 lands on 20 and yields
  // null.
  return found != end && found->key == key ? found : nullptr;
}

// Despite its name, entryIndex holds the hash that FindBinding stored, not a position in the
// table, so each access searches again. An unknown key or an unsuitable target reads as 0.
float AnimatedPropertyTable::GetValue(const BoundAnimationProperty& bound) {
  const AnimatedPropertyEntry* entry = Find(static_cast<int32_t>(bound.entryIndex));
  ParticleEffectComponent* component = ComponentOf(bound.target);
  if (entry == nullptr || component == nullptr) return 0.0f;
  return entry->owner->get(*component, entry->index);
}

void AnimatedPropertyTable::SetValue(const BoundAnimationProperty& bound, float value) {
  const AnimatedPropertyEntry* entry = Find(static_cast<int32_t>(bound.entryIndex));
  ParticleEffectComponent* component = ComponentOf(bound.target);
  // Leaves before the wait, so a binding that cannot be written does not hold up the caller for
  // the particle update.
  if (entry == nullptr || component == nullptr) return;
  // Some owners write settings the running update reads without waiting themselves.
  WaitForParticleUpdate(true);
  entry->owner->set(*component, entry->index, value);
}

// An object reference is refused before the key is touched. For other names the hash is stored
// even when no entry matches, so only the return value tells whether the name is claimed.
bool AnimatedPropertyTable::ClaimAttribute(const CoreString& attributeName, bool isObjectReference,
                                           AnimationBindingKey& key) {
  if (isObjectReference) return false;
  key.attributeHash = ComputeCrc32String(attributeName.CStr());
  return Find(static_cast<int32_t>(key.attributeHash)) != nullptr;
}

ClassId AnimatedPropertyTable::FindBinding(Object* target, const AnimationBindingKey& key,
                                           BoundAnimationProperty& bound) {
  // Both refusals come before bound is written, so a caller that gets -1 finds it unchanged.
  if (key.isObjectReference != 0 || ComponentOf(target) == nullptr) return -1;
  const AnimatedPropertyEntry* entry = Find(static_cast<int32_t>(key.attributeHash));
  if (entry == nullptr) return -1;
  // Kept as the unsigned hash: the handler's entry is the key itself.
  bound.entryIndex = static_cast<uint32_t>(key.attributeHash);
  bound.target = target;
  return entry->valueType;
}

void CreateAnimatedParticleProperties() {
  AnimationModuleInterface* animation = GetAnimationModuleInterface();
  // Repeated calls are harmless: an existing table stays, and without the animation interface
  // nothing is made, so a later call can still succeed.
  if (gTable != nullptr || animation == nullptr) return;
  void* memory = AllocateAligned(sizeof(AnimatedPropertyTable), kMemoryTagAnimationModuleInterface, 16, __FILE__,
                                 __LINE__);
  if (memory == nullptr) return;  // the allocator reported; particle properties stay unanimated
  int32_t count = 0;
  const ParticlePropertyProvider* const* providers = GetParticlePropertyProviders(&count);
  gTable = new (memory) AnimatedPropertyTable(providers, count);
  // The animation module's interface registers it (and reports a refusal); a table it did not take is freed.
  animation->RegisterBindingHandler(kClassIdParticleEffectComponent, kParticlePropertyBindingKind, gTable);
  // The registry is asked who holds the binding. If it is not this table, clean-up frees it and
  // sets gTable back to null.
  if (FindAnimationPropertyBinding(kClassIdParticleEffectComponent, kParticlePropertyBindingKind) != gTable) {
    DestroyAnimatedParticleProperties();
  }
}

void DestroyAnimatedParticleProperties() {
  if (gTable == nullptr) return;
  // Another handler under the same class and kind must stay, so the binding is removed only if it
  // is this table, and before the memory goes.
  if (FindAnimationPropertyBinding(kClassIdParticleEffectComponent, kParticlePropertyBindingKind) == gTable) {
    UnregisterAnimationPropertyBinding(kClassIdParticleEffectComponent, kParticlePropertyBindingKind);
  }
  // Placement new built the table in tagged memory, so delete does not apply: the destructor frees
  // the entries, then the block goes back under its own tag.
  gTable->~AnimatedPropertyTable();
  FreeTagged(gTable, kMemoryTagAnimationModuleInterface);
  gTable = nullptr;
}

AnimatedPropertyTable* GetAnimatedParticleProperties() { return gTable; }
