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

__m128 LerpLanes(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); }
__m128 Lerp(__m128 a, __m128 b, float t) { return LerpLanes(a, b, _mm_set1_ps(t)); }

// The sample's normal and where its position falls in the grid, along x, y and z.
void PlaceSample(const GiProbeGrid& grid, const uint8_t* sampleRecord, const GiSampleBox& box, float normal[4],
                 Axis axes[3]) {
  const __m128 scale = _mm_set1_ps(kGiNormalScale), one = _mm_set1_ps(1.0f);
  const __m128 normalBytes = _mm_setr_ps(sampleRecord[4], sampleRecord[5], sampleRecord[6], 0.0f);
  const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  _mm_storeu_ps(normal, _mm_and_ps(_mm_sub_ps(_mm_mul_ps(normalBytes, scale), one), lane3));

  const __m128 low = _mm_load_ps(box.minimum);
  const __m128 extent = _mm_sub_ps(_mm_load_ps(box.maximum), low);
  const __m128 bytes = _mm_setr_ps(sampleRecord[0], sampleRecord[1], sampleRecord[2], 0.0f);
  const __m128 p = _mm_add_ps(low, _mm_mul_ps(_mm_mul_ps(extent, _mm_set1_ps(kGiPositionStep)), bytes));
  __m128 g = _mm_loadu_ps(grid.matrix[3]);  // w = 1
  g = _mm_add_ps(g, _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)), _mm_loadu_ps(grid.matrix[0])));
  g = _mm_add_ps(g, _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)), _mm_loadu_ps(grid.matrix[1])));
  g = _mm_add_ps(g, _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)), _mm_loadu_ps(grid.matrix[2])));
  alignas(16) float unit[4];
  _mm_store_ps(unit, g);
  axes[0] = Locate(unit[0], grid.dimX), axes[1] = Locate(unit[1], grid.dimY), axes[2] = Locate(unit[2], grid.dimZ);
}

bool SingleCell(const GiProbeGrid& grid) { return int64_t(grid.dimX) * grid.dimY * grid.dimZ <= 1; }

// The channels of the eight cells around a place, x fastest (only the first with a single cell).
void CornerChannels(const GiProbeGrid& grid, const Axis axes[3], const float* corners[8][3]) {
  const int64_t rowCells = grid.dimX, layerCells = int64_t(grid.dimX) * grid.dimY;
  const int64_t x[2] = {axes[0].base, axes[0].next}, y[2] = {rowCells * axes[1].base, rowCells * axes[1].next};
  const int64_t z[2] = {layerCells * axes[2].base, layerCells * axes[2].next};
  const int corners8 = SingleCell(grid) ? 1 : 8;
  for (int k = 0; k < corners8; ++k) {
    const GiProbeGridCell& cell = grid.cells[x[k & 1] + y[(k >> 1) & 1] + z[k >> 2]];
    for (int c = 0; c < 3; ++c) corners[k][c] = cell.channels[c];
  }
}

// The cell coefficients blended at a place, per channel: along x, then y, then z.
void BlendCells(const GiProbeGrid& grid, const Axis axes[3], float channels[3][4]) {
  const float* corners[8][3];
  CornerChannels(grid, axes, corners);
  const bool single = SingleCell(grid);
  for (int c = 0; c < 3; ++c) {
    __m128 v = _mm_loadu_ps(corners[0][c]);
    if (!single) {
      __m128 x[4];  // blended along x at (y, z) = (base, base), (next, base), (base, next), (next, next)
      for (int k = 0; k < 4; ++k)
        x[k] = Lerp(_mm_loadu_ps(corners[2 * k][c]), _mm_loadu_ps(corners[2 * k + 1][c]), axes[0].t);
      v = Lerp(Lerp(x[0], x[1], axes[1].t), Lerp(x[2], x[3], axes[1].t), axes[2].t);
    }
    _mm_storeu_ps(channels[c], v);
  }
}

// BlendCells of four places in the same cells, a place per lane (lanes[c][k] is coefficient k of
// channel c), the same operations on each place. The corners are read once for the four, and not
// again while the next four stay in the same cells.
void BlendSharedCells(const GiProbeGrid& grid, const Axis axes[4][3], GiProbeGridCorners* kept, __m128 lanes[3][4]) {
  const bool single = SingleCell(grid);
  const int32_t base[3] = {axes[0][0].base, axes[0][1].base, axes[0][2].base};
  if (kept->grid != &grid || std::memcmp(kept->base, base, sizeof base) != 0) {
    const float* corners[8][3];
    CornerChannels(grid, axes[0], corners);
    for (int c = 0; c < 3; ++c) {
      kept->low[c][0] = _mm_loadu_ps(corners[0][c]);
      for (int k = 0; k < (single ? 0 : 4); ++k) {
        kept->low[c][k] = _mm_loadu_ps(corners[2 * k][c]);
        kept->step[c][k] = _mm_sub_ps(_mm_loadu_ps(corners[2 * k + 1][c]), kept->low[c][k]);
      }
    }
    kept->grid = &grid;
    std::memcpy(kept->base, base, sizeof base);
  }
  __m128 t[4][3];  // each place's blends, in every lane
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 3; ++a) t[i][a] = _mm_set1_ps(axes[i][a].t);
  for (int c = 0; c < 3; ++c) {
    const __m128* low = kept->low[c];  // the x pairs' first corners and their differences
    const __m128* step = kept->step[c];
    for (int i = 0; i < 4; ++i) {
      __m128 v = low[0];
      if (!single) {
        __m128 x[4];
        for (int k = 0; k < 4; ++k) x[k] = _mm_add_ps(low[k], _mm_mul_ps(step[k], t[i][0]));
        v = LerpLanes(LerpLanes(x[0], x[1], t[i][1]), LerpLanes(x[2], x[3], t[i][1]), t[i][2]);
      }
      lanes[c][i] = v;
    }
    _MM_TRANSPOSE4_PS(lanes[c][0], lanes[c][1], lanes[c][2], lanes[c][3]);
  }
}

// PlaceSample of four records at once, a sample per lane, each lane computed as PlaceSample does:
// normal[a] holds axis a of the normals. True when the four share their cells.
bool PlaceSamples(const GiProbeGrid& grid, const uint8_t* sampleRecords, int32_t count, const GiSampleBox& box,
                  __m128 normal[3], Axis axes[4][3]) {
  const __m128i zero = _mm_setzero_si128();
  __m128 bytes[4], normalBytes[4];  // per sample, then per axis
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* record = sampleRecords + 16 * (i < count ? i : 0);  // spare lanes repeat the first sample
    const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(record)), zero);
    bytes[i] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(wide, zero));
    normalBytes[i] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(wide, zero));
  }
  _MM_TRANSPOSE4_PS(bytes[0], bytes[1], bytes[2], bytes[3]);
  _MM_TRANSPOSE4_PS(normalBytes[0], normalBytes[1], normalBytes[2], normalBytes[3]);
  const __m128 scale = _mm_set1_ps(kGiNormalScale), one = _mm_set1_ps(1.0f), step = _mm_set1_ps(kGiPositionStep);
  __m128 p[3];
  for (int a = 0; a < 3; ++a) {
    normal[a] = _mm_sub_ps(_mm_mul_ps(normalBytes[a], scale), one);
    const __m128 low = _mm_set1_ps(box.minimum[a]);
    const __m128 extent = _mm_sub_ps(_mm_set1_ps(box.maximum[a]), low);
    p[a] = _mm_add_ps(low, _mm_mul_ps(_mm_mul_ps(extent, step), bytes[a]));
  }
  const int32_t dims[3] = {grid.dimX, grid.dimY, grid.dimZ};
  int shared = 0xF;
  for (int j = 0; j < 3; ++j) {
    __m128 unit = _mm_set1_ps(grid.matrix[3][j]);
    for (int r = 0; r < 3; ++r) unit = _mm_add_ps(unit, _mm_mul_ps(p[r], _mm_set1_ps(grid.matrix[r][j])));
    // Locate, lane by lane.
    const __m128 last = _mm_set1_ps(float(dims[j] - 1));
    const __m128 f = _mm_min_ps(_mm_max_ps(_mm_mul_ps(last, unit), _mm_setzero_ps()), last);  // NaN to 0
    const __m128i base = _mm_cvttps_epi32(f);
    const __m128i plus = _mm_add_epi32(base, _mm_set1_epi32(1));
    const __m128i inside = _mm_cmplt_epi32(plus, _mm_set1_epi32(dims[j]));
    const __m128i next =
        _mm_or_si128(_mm_and_si128(inside, plus), _mm_andnot_si128(inside, _mm_set1_epi32(dims[j] - 1)));
    alignas(16) int32_t bases[4], nexts[4];
    alignas(16) float t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bases), base);
    _mm_store_si128(reinterpret_cast<__m128i*>(nexts), next);
    _mm_store_ps(t, _mm_sub_ps(f, _mm_cvtepi32_ps(base)));
    for (int i = 0; i < 4; ++i) axes[i][j] = Axis{bases[i], nexts[i], t[i]};
    shared &= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(base, _mm_shuffle_epi32(base, 0))));
    shared &= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(next, _mm_shuffle_epi32(next, 0))));
  }
  return shared == 0xF;
}

}  // namespace

void GiSampleProbeGrid(const GiProbeGrid& grid, const uint8_t* sampleRecord, const GiSampleBox& box, float out[4]) {
  float normal[4], channels[3][4];
  Axis axes[3];
  PlaceSample(grid, sampleRecord, box, normal, axes);
  BlendCells(grid, axes, channels);
  EvaluateRgbNonLinear(channels[0], channels[1], channels[2], normal, out);
}

void GiSampleProbeGrid4(const GiProbeGrid& grid, const uint8_t* sampleRecords, int32_t count, const GiSampleBox& box,
                        GiProbeGridCorners* kept, float out[4][4]) {
  __m128 normal[3];
  Axis axes[4][3];
  __m128 lanes[3][4];
  if (PlaceSamples(grid, sampleRecords, count, box, normal, axes)) {
    // Samples of a patch mostly share their cells: each corner is read once for the four.
    BlendSharedCells(grid, axes, kept, lanes);
  } else {
    float channels[4][3][4];
    for (int i = 0; i < 4; ++i) BlendCells(grid, axes[i], channels[i]);
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 4; ++j) lanes[c][j] = _mm_loadu_ps(channels[j][c]);
      _MM_TRANSPOSE4_PS(lanes[c][0], lanes[c][1], lanes[c][2], lanes[c][3]);
    }
  }
  EvaluateRgbNonLinear4(lanes, normal, out);
}
