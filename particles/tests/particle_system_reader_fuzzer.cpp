// Arbitrary bytes read as a stored particle effect component (class 198): by the binary and the
// byte-swapping reader (particle_system_reader_fuzzer) or by the named reader
// (particle_system_named_reader_fuzzer), one of the objects then written, read back and remapped:
// whatever was read, nothing crashes or leaks, the post-load steps keep every module in range, and
// the written form reads back to itself. The readers are two targets because the named reader's
// pass over the component's two thousand fields cost as much as the rest together: each target
// now runs its inputs twice as fast, and each reader's coverage steers its own inputs.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "objects/core/object_system_lifecycle.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_registration.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/tests/particle_fuzz_support.h"

namespace {

bool Start() {
  static const bool started = [] {
    SilenceFuzzReports();
    if (!StartObjectSystem(&RegisterParticleClasses)) return false;
    std::atexit(&StopObjectSystem);
    return true;
  }();
  return started;
}

// The readers' objects are checked in turn; one of them, chosen by the input's last byte, is also
// written, read back and remapped. The written form and its reading are the same code for every
// reader, and doing it for each per input took a third of the target's time.
int gCheckedKind = 0;
int gRoundTripKind = 0;

void Check(ParticleEffectComponent* system) {
  const StartValuesModule& start = *system->GetStartValues();
  if (system->emission.burstsInUse < 0 || system->emission.burstsInUse > kMaxBursts) std::abort();
  if (start.particleLimit < 0 || !(start.flipRotationChance >= 0.0f && start.flipRotationChance <= 1.0f)) std::abort();
  const SpawnShapeModule& shape = system->shape;
  if (shape.shapeType < 0 || shape.shapeType > kLastSpawnShapeType || shape.meshPlacement < 0 ||
      shape.meshPlacement > kMeshPlacementTriangle || !(shape.angle >= 0.0f && shape.angle <= kMaxConeAngle) ||
      !(shape.radius > 0.0f) || !(shape.length >= 0.0f) || !(shape.randomDirectionBlend >= 0.0f) ||
      !(shape.randomDirectionBlend <= kUnitFloat)) {
    std::abort();
  }
  // The speed limit's damping stays a fraction and the speed spin's range keeps a width.
  const auto* limit = static_cast<const SpeedLimitModule*>(system->ModuleAt(kParticleSlotSpeedLimit));
  if (limit != nullptr && !(limit->overspeedDamping >= 0.0f && limit->overspeedDamping <= kUnitFloat)) std::abort();
  const auto* spin = static_cast<const SpeedSpinModule*>(system->ModuleAt(kParticleSlotSpeedSpin));
  if (spin != nullptr && std::isfinite(spin->speedRange.x) && !(spin->speedRange.y > spin->speedRange.x)) std::abort();
  if (gCheckedKind++ == gRoundTripKind) particle_fuzz::CheckRoundTripAndRemap(system);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!Start()) std::abort();
  gCheckedKind = 0;
#ifdef PARTICLE_FUZZ_NAMED
  gRoundTripKind = 0;
  constexpr particle_fuzz::Readers kReaders = particle_fuzz::Readers::kNamed;
#else
  gRoundTripKind = size > 0 ? data[size - 1] % 2 : 0;
  constexpr particle_fuzz::Readers kReaders = particle_fuzz::Readers::kBinary;
#endif
  particle_fuzz::ReadInEveryKind<ParticleEffectComponent>(data, size, "ParticleEffectComponent", &Check, kReaders);
  return 0;
}
