// The walk through a probe set's cells (ProbeTetrahedralization::FindCell, declared with the
// records) and its geometric helper.
#pragma once

#include "foundation/math/vector_math.h"
#include "render/lighting/probes/probe_set_records.h"

// The weights (u, v, w) of a, b and c for point in the triangle, computed in the coordinate plane
// where the triangle's normal has its largest component (ties prefer dropping x, then y).
void ComputeTriangleBarycentric(const Float3& a, const Float3& b, const Float3& c, const Float3& point,
                                float weights[3]);
