// The hand-written parts of the emitter shape's and the emission rate's script bindings: a mesh
// source changed by a script, and the bursts copied between a managed array and the rate.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

struct ManagedObject;
class ParticleEffectComponent;
class SpawnShapeModule;

// A burst as scripts pass it (8 bytes, as the managed record).
struct ParticleBurstRecord {
  float time;
  uint16_t minCount;
  uint16_t maxCount;
};
static_assert(sizeof(ParticleBurstRecord) == 8, "a burst is laid out as the managed record");

// Stores id in the shape's source field; another id than the stored one first drops the mesh the
// shape prepared for emission (the next emission resolves the new source), the same id keeps it.
void SetShapeMeshSource(SpawnShapeModule& shape, GlobalObjectId& field, GlobalObjectId id);

void Body_ParticleSpawnRate_SetBursts(ParticleEffectComponent& native, ManagedObject* bursts, int32_t size);
int32_t Body_ParticleSpawnRate_GetBursts(ParticleEffectComponent& native, ManagedObject* bursts);
