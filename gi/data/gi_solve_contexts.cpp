/*
 * Puts the solve records into a known state before a task fills in its own pointers and formats.
 * Each initialiser returns the record it was given.
 */
#include "gi/data/gi_solve_contexts.h"

#include "gi/data/gi_data_constants.h"

// Sets fields one by one, where the other initialisers zero the whole record first; a field added
// to this record needs its own line here.
ProbeSetUpdateContext* InitProbeSetUpdateContext(ProbeSetUpdateContext* c) {
  c->probeSet = nullptr;
  c->inputKeyList = nullptr;
  c->fallbackInput = nullptr;
  c->floatOutput = nullptr;
  c->byteOutput = nullptr;
  // The L1 count: 4 coefficients for each of 3 channels make the 12 floats per probe.
  c->coefficientCount = 4;
  c->changeAccumulators = nullptr;
  // byteOutputScale is the task's to set.
  c->updateThreshold = kNoThreshold;
  c->changeEpsilon = kChangeEpsilonDefault;
  return c;
}

LightmapSolveContext* InitLightmapSolveContext(LightmapSolveContext* c) {
  *c = LightmapSolveContext{};
  c->kernelScale = 1.0f;
  c->updateThreshold = kNoThreshold;
  c->changeEpsilon = kChangeEpsilonDefault;
  return c;
}

CubeMapSolveContext* InitCubeMapSolveContext(CubeMapSolveContext* c) {
  *c = CubeMapSolveContext{};
  c->outputScale = 1.0f;
  c->updateThreshold = kNoThreshold;
  c->changeEpsilon = kChangeEpsilonDefault;
  return c;
}

LightmapSourceDesc* InitLightmapSourceDesc(LightmapSourceDesc* s) {
  *s = LightmapSourceDesc{};
  s->intensityScale = kGiDefaultIntensityScale;
  return s;
}

LightmapSourceDesc* CopyLightmapSourceWithInverseScale(LightmapSourceDesc* d, const LightmapSourceDesc& s) {
  d->texels = s.texels;
  d->words[0] = s.words[0];
  d->words[1] = s.words[1];
  d->rowPitch = s.rowPitch;
  d->redFirst = s.redFirst;
  // A source scale of 4 is stored as 0.25; a scale of 0 would become infinity.
  d->intensityScale = 1.0f / s.intensityScale;
  return d;
}
