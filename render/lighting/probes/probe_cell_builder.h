// Builds a probe set's cells from a tetrahedralisation of its probes: each inner tetrahedron's
// matrix and neighbours, one hull cell per boundary face (extruded along per-probe hull rays, the
// mean outward normal of the hull faces at the probe), and the hull cells' neighbours around the
// hull. The content tools bake with it; a grid of probes is split six tetrahedra to a box.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "render/lighting/probes/probe_set_records.h"

// From record.positions and count tetrahedra of four probe indices each. False (reported, the cells
// unchanged) for an index outside the probes, a flat tetrahedron, or without memory.
bool BuildProbeCells(ProbeSetRecord& record, const int32_t (*tetrahedra)[4], int32_t count);
// nx * ny * nz probes from origin at spacing (probe x + nx * (y + ny * z)), and their cells. Each
// count is at least 2. False (reported, record unchanged) otherwise or without memory.
bool BuildProbeGrid(ProbeSetRecord& record, const Float3& origin, const Float3& spacing, int32_t nx, int32_t ny,
                    int32_t nz);
