// The hand-written parts of the particle renderer's script bindings: its mesh list read into and
// written from a managed array of meshes.
#pragma once

#include <cstdint>

struct ManagedObject;
class ParticleEffectRenderer;

int32_t Body_ParticleEffectRenderer_GetMeshes(ParticleEffectRenderer& native, ManagedObject* meshes);
void Body_ParticleEffectRenderer_SetMeshes(ParticleEffectRenderer& native, ManagedObject* meshes, int32_t size);
