/*
 * Copies a particle renderer's mesh slots into a managed array and sets them from one. Both
 * directions work on object ids, clamp the count before touching an element, and leave a pending
 * argument exception when the array is null.
 */
#include "particles/rendering/particle_renderer_bindings.h"

#include <algorithm>

#include "particles/core/particle_system_bindings.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles_bindings.gen.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

int32_t Body_ParticleEffectRenderer_GetMeshes(ParticleEffectRenderer& native, ManagedObject* meshes) {
  if (meshes == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "meshes");
    return 0;
  }
  const int32_t n = std::min(native.CountLiveMeshes(), ParticleRecordsToTake(-1, GetManagedArrayLength(meshes)));
  int32_t written = 0;
  // The slots in order, empty ones passed over; a mesh not loaded yet is loaded for its wrapper.
  for (int32_t slot = 0; slot < kParticleMeshSlots && written < n; ++slot) {
    if (native.meshReferences[slot] == 0) continue;
    ManagedObject* wrapper = GetScriptObjectForObjectId(native.meshReferences[slot]);
    if (wrapper == nullptr) continue;
    // The index advances only after a store, so slots holding A, nothing and B fill elements 0 and
    // 1. Elements past the returned count keep what they held.
    ManagedArraySetReference(meshes, static_cast<uintptr_t>(written), wrapper);
    ++written;
  }
  return written;
}

void Body_ParticleEffectRenderer_SetMeshes(ParticleEffectRenderer& native, ManagedObject* meshes, int32_t size) {
  if (meshes == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "meshes");
    return;
  }
  const int32_t n = std::min(ParticleRecordsToTake(size, GetManagedArrayLength(meshes)), kParticleMeshSlots);
  GlobalObjectId ids[kParticleMeshSlots] = {};
  for (int32_t i = 0; i < n; ++i) {
    ManagedObject* element =
        *reinterpret_cast<ManagedObject**>(ManagedArrayElementAddress(meshes, static_cast<uintptr_t>(i), sizeof(void*)));
    // A null element becomes id 0 and keeps its position: A, null, B is handed on as three ids
    // with 0 in the middle.
    ids[i] = element != nullptr ? GetGlobalObjectIdOfManagedObject(element) : 0;
  }
  native.SetMeshes(ids, n, n);
}
