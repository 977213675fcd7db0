// The active scene's probe set as the render loop reads it: the cells, coefficients and attached
// real-time coefficients gathered for a render list, and the walk from an object's cached cell.
#pragma once

#include <cstdint>

#include "render/pipeline/loop/environment_record.h"

// out filled from the active holder's probe set and returned; null without a usable set with cells.
const LightProbeData* GatherSceneLightProbes(LightProbeData* out);
// The cell of position walked from hint in the scene's set when tetrahedra are its cells (weights
// filled, value the hull parameter's bits); else -1 with zero weights.
int32_t InterpolateSceneProbes(const ProbeTetrahedra& tetrahedra, const Float3& position, int32_t hint,
                               float weights[4], uint32_t* value);
