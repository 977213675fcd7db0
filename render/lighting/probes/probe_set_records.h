// The records of a baked probe set: the tetrahedral cells with their neighbours, the probe ranges of
// each contributing source, the key to range index, and the per-probe occlusion of one baked light.
// Stored sizes: a cell 80 bytes, a range 24, an index entry 20, an occlusion record 16.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/hash128.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

// A cell: four probe indices (a negative fourth marks a hull cell: -1 solved with a cubic, any other
// negative with a quadratic), the neighbour across the face opposite each vertex, and the matrix:
// for an inner cell its linear part maps (point - vertex 3) to the first three weights; for a hull
// cell it maps (point, 1) to the coefficients of the cell's polynomial.
struct ProbeTetrahedron {
  int32_t probes[4];
  int32_t neighbours[4];
  Matrix3x4 matrix;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ProbeRange {
  Hash128 key;
  int32_t first;
  int32_t count;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ProbeRangeIndexEntry {
  Hash128 key;
  int32_t index;  // into the ranges

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// The run-time look-up from a key to a copy of its range.
struct ProbeRangeLookupEntry {
  Hash128 key;
  ProbeRange range;
};

constexpr int32_t kProbeOcclusionNoLight = -2;

struct ProbeOcclusion {
  int32_t lightIndex = kProbeOcclusionNoLight;  // the bake index of the light
  float occlusion = 1.0f;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ProbeSetRecord;

// The cells and, per probe index, the direction a hull probe's cell extends to infinity.
struct ProbeTetrahedralization {
  DynamicArray<ProbeTetrahedron> tetrahedra;
  DynamicArray<Float3> hullRays;

  // Walks from *cell (0 when outside the cells) to the cell holding position, at most one step per
  // cell, and writes the cell's weights (a hull cell's fourth is 0) and, for hull cells, the
  // extrusion distance. The walk also stops where it would come back to the cell of two steps
  // before, and at a neighbour that names no cell. Returns the steps taken; nothing without cells.
  static int32_t FindCell(const ProbeSetRecord& record, const Float3& position, int32_t* cell, float weights[4],
                          float* hullParameter);
  // The weights of position in one hull cell of the hull triangle's vertices and their rays.
  static void HullCellWeights(const Float3 vertices[3], const Float3 rays[3], const Float3& position,
                              const ProbeTetrahedron& cell, float weights[4], float* hullParameter);

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ProbeSetRecord {
  ProbeTetrahedralization tetrahedralization;
  DynamicArray<ProbeRange> ranges;
  DynamicArray<Float3> positions;
  DynamicArray<ProbeRangeIndexEntry> rangeIndex;  // sorted by Hash128::Less

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);

  // Whether the walk may run on the cells: every vertex below the probe count (the fourth may be
  // negative), every neighbour a cell, a hull ray for every position.
  bool IsUsable() const;
};
