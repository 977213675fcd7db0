/*
 * Lets scripts swap the mesh that an emitter shape emits from, and copies emission bursts between
 * a managed array and the rate module's parallel arrays. Both burst bodies work on the array
 * elements in place, after a null array has raised an exception and returned.
 */
#include "particles/core/particle_shape_rate_bindings.h"

#include <algorithm>

#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_system_bindings.h"
#include "particles/modules/spawn_rate_module.h"
#include "particles/modules/spawn_shape_module.h"
#include "particles_bindings.gen.h"
#include "scripting/managed_strings.h"

void SetShapeMeshSource(SpawnShapeModule& shape, GlobalObjectId& field, GlobalObjectId id) {
  if (field != id) {
    // The next emission resolves the new source and builds its triangle table again.
    shape.ReleaseMeshAfterEmission();
    shape.UnlinkFromMesh();
    shape.ForgetMesh();
    // The triangle table and its total area are reset together, so neither still describes the old
    // mesh once the new id is stored.
    shape.triangles.Clear();
    shape.totalArea = 0.0f;
  }
  field = id;
}

void Body_ParticleSpawnRate_SetBursts(ParticleEffectComponent& native, ManagedObject* bursts, int32_t size) {
  if (bursts == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "bursts");
    return;
  }
  // Records beyond kMaxBursts are dropped without an error, which keeps the loop within that
  // limit.
  const int32_t n = std::min(ParticleRecordsToTake(size, GetManagedArrayLength(bursts)), kMaxBursts);
  const auto* records = reinterpret_cast<const ParticleBurstRecord*>(
      ManagedArrayElementAddress(bursts, 0, sizeof(ParticleBurstRecord)));
  SpawnRateModule& rate = native.emission;
  for (int32_t i = 0; i < n; ++i) {
    rate.burstTimes[i] = records[i].time;
    rate.burstMinCounts[i] = records[i].minCount;
    rate.burstMaxCounts[i] = records[i].maxCount;
  }
  // Set after the copy, so the count covers only entries that were just written.
  rate.SetBurstsInUse(n);
  native.MarkScriptModified();
}

int32_t Body_ParticleSpawnRate_GetBursts(ParticleEffectComponent& native, ManagedObject* bursts) {
  if (bursts == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "bursts");
    return 0;
  }
  const SpawnRateModule& rate = native.emission;
  // With 3 bursts in use and room for 8, 3 records are written and 3 is returned; this loop leaves
  // the other elements alone.
  const int32_t n = std::min(ParticleRecordsToTake(-1, GetManagedArrayLength(bursts)), rate.burstsInUse);
  auto* records = reinterpret_cast<ParticleBurstRecord*>(ManagedArrayElementAddress(bursts, 0, sizeof(ParticleBurstRecord)));
  for (int32_t i = 0; i < n; ++i) {
    records[i] = ParticleBurstRecord{rate.burstTimes[i], static_cast<uint16_t>(rate.burstMinCounts[i]),
                                     static_cast<uint16_t>(rate.burstMaxCounts[i])};
  }
  return n;
}
