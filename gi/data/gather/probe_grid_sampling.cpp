#include "gi/data/gather/probe_grid_sampling.h"

#include <emmintrin.h>

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_nonlinear_l1.h"

GiProbeGrid* GiProbeGrid::Construct(GiProbeGrid* grid, const GiProbeGridCell* cells, int32_t dimX, int32_t dimY,
                                    int32_t dimZ, const float matrix[16]) {
  grid->cells = cells;
  grid->dimX = dimX;
  grid->dimY = dimY;
  grid->dimZ = dimZ;
  std::memcpy(grid->matrix, matrix, sizeof grid->matrix);
  return grid;
}

namespace {

// The cell coordinate along one axis limited to the grid (the data keeps samples inside; a sample
// outside would otherwise index past the cells), its neighbour and the blend between them.
struct Axis {
  int32_t base, next;
  float t;
};
Axis Locate(float unit, int32_t dim) {
  const float last = float(dim - 1);
  float f = float(dim - 1) * unit;
  if (!(f > 0.0f)) f = 0.0f;  // NaN too
  if (f > last) f = last;
  Axis axis;
  axis.base = int32_t(f);
  axis.next = axis.base + 1 < dim ? axis.base + 1 : dim - 1;
  axis.t = f - float(axis.base);
  return axis;
}

__m128 Channel(const GiProbeGrid& grid, int32_t x, int32_t y, int32_t z, int c) {
  const int64_t index = x + int64_t(grid.dimX) * (y + int64_t(grid.dimY) * z);
  return _mm_loadu_ps(grid.cells[index].channels[c]);
}
__m128 Lerp(__m128 a, __m128 b, float t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t))); }

}  // namespace

void GiSampleProbeGrid(const GiProbeGrid& grid, const uint8_t* sampleRecord, const GiSampleBox& box, float out[4]) {
  const __m128 scale = _mm_set1_ps(kGiNormalScale), one = _mm_set1_ps(1.0f);
  const __m128 normalBytes = _mm_setr_ps(sampleRecord[4], sampleRecord[5], sampleRecord[6], 0.0f);
  const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  alignas(16) float normal[4];
  _mm_store_ps(normal, _mm_and_ps(_mm_sub_ps(_mm_mul_ps(normalBytes, scale), one), lane3));

  const __m128 low = _mm_load_ps(box.minimum);
  const __m128 extent = _mm_sub_ps(_mm_load_ps(box.maximum), low);
  const __m128 bytes = _mm_setr_ps(sampleRecord[0], sampleRecord[1], sampleRecord[2], 0.0f);
  alignas(16) float position[4];
  _mm_store_ps(position, _mm_add_ps(low, _mm_mul_ps(_mm_mul_ps(extent, _mm_set1_ps(kGiPositionStep)), bytes)));
  __m128 g = _mm_loadu_ps(grid.matrix[3]);  // w = 1
  for (int r = 0; r < 3; ++r) g = _mm_add_ps(g, _mm_mul_ps(_mm_set1_ps(position[r]), _mm_loadu_ps(grid.matrix[r])));
  alignas(16) float unit[4];
  _mm_store_ps(unit, g);

  const Axis ax = Locate(unit[0], grid.dimX), ay = Locate(unit[1], grid.dimY), az = Locate(unit[2], grid.dimZ);
  alignas(16) float channels[3][4];
  const bool single = int64_t(grid.dimX) * grid.dimY * grid.dimZ <= 1;
  for (int c = 0; c < 3; ++c) {
    __m128 v = Channel(grid, ax.base, ay.base, az.base, c);
    if (!single) {
      const __m128 x00 = Lerp(v, Channel(grid, ax.next, ay.base, az.base, c), ax.t);
      const __m128 x10 = Lerp(Channel(grid, ax.base, ay.next, az.base, c), Channel(grid, ax.next, ay.next, az.base, c), ax.t);
      const __m128 x01 = Lerp(Channel(grid, ax.base, ay.base, az.next, c), Channel(grid, ax.next, ay.base, az.next, c), ax.t);
      const __m128 x11 = Lerp(Channel(grid, ax.base, ay.next, az.next, c), Channel(grid, ax.next, ay.next, az.next, c), ax.t);
      v = Lerp(Lerp(x00, x10, ay.t), Lerp(x01, x11, ay.t), az.t);
    }
    _mm_store_ps(channels[c], v);
  }
  EvaluateRgbNonLinear(channels[0], channels[1], channels[2], normal, out);
}
