// Arbitrary script records and counts handed to emission with parameters on a small system (a
// limit of 64 particles, with or without its shape, in each particle space): whatever the record
// holds and however large the count, nothing crashes or leaks and the system never holds more than
// its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/text/core_string.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_registration.h"
#include "particles/modules/spawn_kernels.h"
#include "particles/tests/particle_fuzz_support.h"

namespace {

constexpr int32_t kLimit = 64;

ParticleEffectComponent* System() {
  static ParticleEffectComponent* system = [] {
    SetReportHandler(&DropFuzzReport);
    if (!StartObjectSystem(&RegisterParticleClasses)) std::abort();
    std::atexit(&StopObjectSystem);
    Entity* entity =
        CreateEntityWithComponents(CoreString("fuzz"), "TransformComponent", "ParticleEffectComponent", nullptr);
    if (entity == nullptr) std::abort();
    return static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
  }();
  return system;
}

}  // namespace

// Input: the 130-byte record, a 4-byte count, an options byte (bit 0 shape on, bits 1-2 particle
// space, bit 3 a second emission); shorter inputs are padded with zeros.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t input[sizeof(ParticleEmitOverrides) + 5] = {};
  std::memcpy(input, data, size < sizeof(input) ? size : sizeof(input));
  ParticleEmitOverrides parameters;
  std::memcpy(&parameters, input, sizeof(parameters));
  uint32_t count = 0;
  std::memcpy(&count, input + sizeof(parameters), sizeof(count));
  const uint8_t options = input[sizeof(parameters) + 4];

  ParticleEffectComponent* system = System();
  system->ClearParticles();
  system->Stop(false);
  system->RemoveFromLiveList();
  system->GetState()->keep3DRotation = system->GetState()->keep3DSize = false;
  system->UpdateStreamRequirements();
  system->GetStartValues()->particleLimit = kLimit;
  system->shape.enabled = (options & 1) != 0;
  system->GetCoreSettings()->particleSpace = static_cast<ParticleSpace>((options >> 1) % 3);
  system->EmitWithOverrides(parameters, count);
  if (system->GetBuffer()->Count() > kLimit) std::abort();
  if ((options & 8) != 0) {
    ScriptParticle particle;
    std::memcpy(&particle, &parameters.particle, sizeof(particle));
    system->EmitParticle(particle);
    system->EmitWithOverrides(parameters, count >> 1);
  }
  if (system->GetBuffer()->Count() > kLimit + 1) std::abort();
  return 0;
}
