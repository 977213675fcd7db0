// Lighting a sample from a probe grid: the grid's cells hold first-order coefficients per colour
// channel; the sample's position picks (and blends) cells and its normal the direction in which they
// are evaluated. For items that have a probe grid in place of an input lightmap.
#pragma once
#include <cstdint>

#include "gi/data/gather/sample_blocks.h"

// A cell's three channel vectors (red, green, blue): constant coefficient, then the linear x, y, z.
struct GiProbeGridCell {
  const float* channels[3];
};

struct alignas(16) GiProbeGrid {
  const GiProbeGridCell* cells;  // x fastest: x + dimX (y + dimY z)
  int32_t dimX, dimY, dimZ;
  // Row-vector matrix from a world position (w = 1) to the grid's unit cube: g = p x matrix.
  float matrix[4][4];

  static GiProbeGrid* Construct(GiProbeGrid* grid, const GiProbeGridCell* cells, int32_t dimX, int32_t dimY,
                                int32_t dimZ, const float matrix[16]);
};

// (red, green, blue, 1) at the sample (a 16-byte record) inside box, each lane at least 0. Positions
// outside the unit cube use the nearest cells.
void GiSampleProbeGrid(const GiProbeGrid& grid, const uint8_t* sampleRecord, const GiSampleBox& box, float out[4]);
