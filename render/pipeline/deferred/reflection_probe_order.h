// The reflection probes the deferred reflections pass draws, in its order: lower importance first,
// and at equal importance the larger box first, so that smaller boxes land on top. The scene's probe
// list comes through a source the probe registry installs; until one is installed there are none.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

struct DeferredReflectionProbe {
  int16_t importance;
  Float3 centre;
  Float3 extent;
  float blendDistance;
  uint8_t boxProjection;
  uint32_t cubeTexture;  // 0 when the reference does not resolve
  float decode[4];
};

// True when a draws before b; a missing probe counts as importance 1.
bool CompareReflectionProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b);
// Sorts count probe pointers with CompareReflectionProbes.
void SortReflectionProbes(const DeferredReflectionProbe** probes, int32_t count);

// Fills at most capacity probes, returns how many the scene has.
using ReflectionProbeListSource = int32_t (*)(DeferredReflectionProbe* out, int32_t capacity);
void SetReflectionProbeListSource(ReflectionProbeListSource source);
int32_t GetSceneReflectionProbes(DeferredReflectionProbe* out, int32_t capacity);
