// The module records of a particle system's module set beyond the core settings: the start values
// (with its particle limit) and the records of the modules whose behaviour joins later, which carry
// only the common header (disabled) and their slot number.
#pragma once

#include <cstdint>

#include "particles/modules/particle_module.h"
#include "particles/particle_constants.h"
#include "particles/values/color_range.h"
#include "particles/values/range_curve.h"
#include "particles/values/simd_random.h"

// Slots are numbered in stored order: 1 the core settings, 2 the start values, 3 the shape, 4 the
// emission, 5 to 22 the pointer slots.
constexpr int32_t kParticleModuleSlotCount = 22;
constexpr int32_t kParticleSlotStartValues = 2;
constexpr int32_t kParticleSlotSpriteSheet = 8;
constexpr int32_t kParticleSlotWind = 12;
constexpr int32_t kParticleSlotCollision = 18;
constexpr int32_t kParticleSlotTrigger = 19;
constexpr int32_t kParticleSlotSubEmitter = 20;
constexpr int32_t kParticleSlotLight = 21;
constexpr int32_t kParticleSlotTrail = 22;

// Told of each module record the set destroys (tests watch the release order); null by default.
using ParticleModuleReleaseObserver = void (*)(int32_t slot);
void SetParticleModuleReleaseObserver(ParticleModuleReleaseObserver observer);

// A module record whose fields and behaviour come with its own module.
class PendingParticleModule : public ParticleModule {
 public:
  explicit PendingParticleModule(int32_t slotNumber) : slot(slotNumber) {}
  ~PendingParticleModule() override;
  int32_t slot;
};
