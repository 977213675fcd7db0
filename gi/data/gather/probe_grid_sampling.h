// Lighting a sample from a probe grid: the grid's cells hold first-order coefficients per colour
// channel; the sample's position picks (and blends) cells and its normal the direction in which they
// are evaluated. For items that have a probe grid in place of an input lightmap.
#pragma once
#include <xmmintrin.h>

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
// The corner cells GiSampleProbeGrid4 last read, kept between its calls on one grid whose cells do
// not change meanwhile, so that consecutive groups in the same cells read them once. A new one
// (or one passed for another grid) holds nothing.
struct alignas(16) GiProbeGridCorners {
  __m128 low[3][4], step[3][4];  // per channel: the x pairs' first corners and their differences
  int32_t base[3] = {-1, -1, -1};
  const GiProbeGrid* grid = nullptr;
};

// GiSampleProbeGrid of count (1 to 4) samples of consecutive records at once, sample i's result in
// out[i] (rows count to 3 hold nothing meaningful). Equal to the one-sample form to float rounding.
void GiSampleProbeGrid4(const GiProbeGrid& grid, const uint8_t* sampleRecords, int32_t count, const GiSampleBox& box,
                        GiProbeGridCorners* kept, float out[4][4]);
