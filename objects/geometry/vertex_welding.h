// Vertex welding: before a triangle mesh becomes collision geometry, vertices with equal positions
// (and, when given, attributes within a tolerance) are merged so that triangles sharing a corner
// share one vertex index. The positions (and attributes) are compacted in place, keeping the first
// occurrence of each distinct vertex in its original order, and the 16-bit index list is rewritten.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"

// A 32-byte vertex attribute record: words 0-3 are floats compared within kWeldAttributeTolerance,
// words 4-7 are compared bit for bit.
struct WeldAttributes {
  float values[4];
  uint32_t bits[4];
};
static_assert(sizeof(WeldAttributes) == 32);

constexpr float kWeldAttributeTolerance = 1e-5f;
// 16-bit indices and remap values cannot name more vertices.
constexpr size_t kMaxWeldVertices = 65535;

// remap gets one entry per input vertex: its index after welding. An empty attribute array means
// there are none. True when at least one vertex was merged; false when none was (arrays unchanged)
// and when the input is refused with a report (more than kMaxWeldVertices vertices, attributes not
// parallel to the positions, an index naming no vertex, no memory): then nothing changes.
bool WeldVertices(DynamicArray<Float3>& positions, DynamicArray<WeldAttributes>& attributes,
                  DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& remap);
// entry point for callers outside the engine that weld a 16-bit mesh's positions: nothing in game calls it.
bool WeldPositions(DynamicArray<Float3>& positions, DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& remap);
