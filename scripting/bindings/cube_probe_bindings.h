// The cube probe bindings' work beyond one accessor call: settings stored only on a change and the
// probe's world box as centre and extents.
#pragma once

#include "foundation/math/vector_math.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"

template <class T>
void StoreProbeSetting(T& field, const T& value) {
  if (!(field == value)) field = value;
}
// The probe's box in the world: its centre and half sizes.
void ProbeBoundsOf(const CubeProbe& probe, Float3* centre, Float3* extents);
