#include "particles/core/particle_system_bindings.h"

#include <algorithm>

#include "particles/core/particle_effect_component.h"
#include "particles_bindings.gen.h"
#include "scripting/managed_strings.h"

namespace {

// The records of a managed particle array in place, or null (raised) for a null array.
ScriptParticle* RecordsOrRaise(ManagedObject* array) {
  if (array == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "particles");
    return nullptr;
  }
  return reinterpret_cast<ScriptParticle*>(ManagedArrayElementAddress(array, 0, sizeof(ScriptParticle)));
}

}  // namespace

void Body_ParticleEffectComponent_SetParticles(ParticleEffectComponent& native, ManagedObject* particles, int32_t size) {
  const ScriptParticle* records = RecordsOrRaise(particles);
  if (records == nullptr) return;
  native.SetParticles(records, ParticleRecordsToTake(size, GetManagedArrayLength(particles)));
}

int32_t Body_ParticleEffectComponent_GetParticles(ParticleEffectComponent& native, ManagedObject* particles) {
  ScriptParticle* records = RecordsOrRaise(particles);
  if (records == nullptr) return 0;
  const int32_t room = ParticleRecordsToTake(-1, GetManagedArrayLength(particles));
  return native.GetBuffer()->GetParticles(records, std::min(room, native.GetBuffer()->Count()), 0);
}
