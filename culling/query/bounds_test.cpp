#include "culling/query/bounds_test.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "culling/data/kit_constants.h"
#include "culling/query/masks/coverage_mask.h"

namespace {

// Lane k set when k >= a (From) or k < b (Below).
alignas(16) const uint32_t kLanesFrom[5][4] = {
    {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}, {0, 0, 0, 0}};
alignas(16) const uint32_t kLanesBelow[5][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};

inline __m128 Select(__m128 mask, __m128 whenSet, __m128 otherwise) {
  return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}

inline __m128 LoadMask(const uint32_t* words) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words))); }

// The reciprocal estimate refined once; zero divisors are replaced first.
inline __m128 Reciprocal(__m128 w) {
  const __m128 safe = Select(_mm_cmpeq_ps(w, _mm_setzero_ps()), _mm_set1_ps(kKitDivisorReplacement), w);
  const __m128 r = _mm_rcp_ps(safe);
  return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(safe, r)));
}

inline float Lane0(__m128 v) { return _mm_cvtss_f32(v); }

struct PlaneSplit {
  int32_t crossing[kViewMaxPlanes];
  int32_t crossingCount;
};

constexpr int32_t kPlaneBlocks = (kViewMaxPlanes + 3) / 4;

// The view's active planes four at a time by component, with their corner-selection masks, made
// once for a run of boxes; unused lanes hold the plane 0 x + 0 y + 0 z + 1, which nothing is behind.
struct PreparedPlanes {
  __m128 nx[kPlaneBlocks], ny[kPlaneBlocks], nz[kPlaneBlocks], d[kPlaneBlocks];
  __m128 mx[kPlaneBlocks], my[kPlaneBlocks], mz[kPlaneBlocks];
  int32_t index[kPlaneBlocks * 4];
  int32_t blockCount;
};

void PreparePlanes(const ViewState& view, PreparedPlanes* out) {
  const int32_t count = std::clamp(view.activePlaneCount, 0, kViewMaxPlanes);
  out->blockCount = (count + 3) / 4;
  alignas(16) float lanes[7][4];
  for (int32_t block = 0; block < out->blockCount; ++block) {
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t k = block * 4 + j;
      const int32_t plane = k < count ? std::clamp(view.activePlanes[k], 0, kViewMaxPlanes - 1) : -1;
      out->index[k] = plane;
      for (int32_t c = 0; c < 4; ++c) lanes[c][j] = plane >= 0 ? view.testPlanes[plane][c] : (c == 3 ? 1.0f : 0.0f);
      for (int32_t c = 0; c < 3; ++c) {
        const uint32_t mask = plane >= 0 ? view.signMasks[plane][c] : 0u;
        std::memcpy(&lanes[4 + c][j], &mask, 4);
      }
    }
    out->nx[block] = _mm_load_ps(lanes[0]);
    out->ny[block] = _mm_load_ps(lanes[1]);
    out->nz[block] = _mm_load_ps(lanes[2]);
    out->d[block] = _mm_load_ps(lanes[3]);
    out->mx[block] = _mm_load_ps(lanes[4]);
    out->my[block] = _mm_load_ps(lanes[5]);
    out->mz[block] = _mm_load_ps(lanes[6]);
  }
}

// False when a plane has the whole box behind it; otherwise lists the planes the box crosses (its
// nearest corner on or behind them). Four planes per step, the corners chosen by the sign masks.
bool ClassifyPlanes(const PreparedPlanes& planes, const float* lo, const float* hi, PlaneSplit* split) {
  split->crossingCount = 0;
  const __m128 lx = _mm_set1_ps(lo[0]), ly = _mm_set1_ps(lo[1]), lz = _mm_set1_ps(lo[2]);
  const __m128 hx = _mm_set1_ps(hi[0]), hy = _mm_set1_ps(hi[1]), hz = _mm_set1_ps(hi[2]);
  const __m128 zero = _mm_setzero_ps();
  for (int32_t block = 0; block < planes.blockCount; ++block) {
    const __m128 nx = planes.nx[block], ny = planes.ny[block], nz = planes.nz[block], d = planes.d[block];
    const __m128 mx = planes.mx[block], my = planes.my[block], mz = planes.mz[block];
    const __m128 far = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, Select(mx, hx, lx)), _mm_mul_ps(ny, Select(my, hy, ly))),
                                  _mm_add_ps(_mm_mul_ps(nz, Select(mz, hz, lz)), d));
    if (_mm_movemask_ps(_mm_cmplt_ps(far, zero)) != 0) return false;
    const __m128 near = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, Select(mx, lx, hx)), _mm_mul_ps(ny, Select(my, ly, hy))),
                                   _mm_add_ps(_mm_mul_ps(nz, Select(mz, lz, hz)), d));
    int32_t crossing = _mm_movemask_ps(_mm_cmple_ps(near, zero));
    while (crossing != 0) {
      const int32_t j = __builtin_ctz(static_cast<uint32_t>(crossing));
      split->crossing[split->crossingCount++] = planes.index[block * 4 + j];
      crossing &= crossing - 1;
    }
  }
  return true;
}

// The box cut to the region and the crossing planes: the bounding box of its corners inside all of
// them and of the points where its edges leave the inside. A box with no corner inside stays as it is.
void ClipBox(const ViewState& view, const PlaneSplit& split, float* lo, float* hi) {
  float a[3], b[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    a[axis] = std::max(lo[axis], view.regionMin[axis]);
    b[axis] = std::min(hi[axis], view.regionMax[axis]);
  }
  // Corner c takes b on x with bit 0, on y with bit 1, on z with bit 2; lanes 0-3 are corners 0-3.
  const __m128 xs = _mm_setr_ps(a[0], b[0], a[0], b[0]);
  const __m128 ys = _mm_setr_ps(a[1], a[1], b[1], b[1]);
  float distance[kViewMaxPlanes][8];
  int32_t insideMask = 0xFF;
  for (int32_t p = 0; p < split.crossingCount; ++p) {
    const float* plane = view.testPlanes[split.crossing[p]];
    const __m128 xy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane[0]), xs), _mm_mul_ps(_mm_set1_ps(plane[1]), ys)),
                                 _mm_set1_ps(plane[3]));
    const __m128 low = _mm_add_ps(xy, _mm_set1_ps(plane[2] * a[2]));
    const __m128 high = _mm_add_ps(xy, _mm_set1_ps(plane[2] * b[2]));
    _mm_storeu_ps(distance[p], low);
    _mm_storeu_ps(distance[p] + 4, high);
    insideMask &= _mm_movemask_ps(_mm_cmpge_ps(low, _mm_setzero_ps())) |
                  _mm_movemask_ps(_mm_cmpge_ps(high, _mm_setzero_ps())) << 4;
  }
  if (insideMask == 0) return;
  float newLo[3], newHi[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    newLo[axis] = std::numeric_limits<float>::infinity();
    newHi[axis] = -std::numeric_limits<float>::infinity();
  }
  auto corner = [&](int32_t c, float* point) {
    point[0] = (c & 1) != 0 ? b[0] : a[0];
    point[1] = (c & 2) != 0 ? b[1] : a[1];
    point[2] = (c & 4) != 0 ? b[2] : a[2];
  };
  auto extend = [&](const float* point) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      newLo[axis] = std::min(newLo[axis], point[axis]);
      newHi[axis] = std::max(newHi[axis], point[axis]);
    }
  };
  for (int32_t c = 0; c < 8; ++c) {
    if ((insideMask >> c & 1) == 0) continue;
    float point[3];
    corner(c, point);
    extend(point);
    for (int32_t bit = 1; bit < 8; bit <<= 1) {
      const int32_t other = c ^ bit;
      if ((insideMask >> other & 1) != 0) continue;
      float t = 1.0f;
      for (int32_t p = 0; p < split.crossingCount; ++p) {
        const float in = distance[p][c], out = distance[p][other];
        if (out < 0.0f && in >= 0.0f) t = std::min(t, in / (in - out));
      }
      float end[3], cut[3];
      corner(other, end);
      for (int32_t axis = 0; axis < 3; ++axis) cut[axis] = point[axis] + t * (end[axis] - point[axis]);
      extend(cut);
    }
  }
  for (int32_t axis = 0; axis < 3; ++axis) {
    lo[axis] = newLo[axis];
    hi[axis] = newHi[axis];
  }
}

// (row 2 . corner, row 3 . corner) of the corner chosen by plane 0's sign mask: the nearest one, or
// the farthest.
void CornerDepthTerms(const ViewState& view, const float* lo, const float* hi, bool nearest, float* z, float* w) {
  float corner[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    const bool low = (view.signMasks[0][axis] != 0) == nearest;
    corner[axis] = low ? lo[axis] : hi[axis];
  }
  const float* row2 = view.clip + 8;
  const float* row3 = view.clip + 12;
  *z = (row2[0] * corner[0] + row2[1] * corner[1]) + (row2[2] * corner[2] + row2[3]);
  *w = (row3[0] * corner[0] + row3[1] * corner[1]) + (row3[2] * corner[2] + row3[3]);
}

// Clip depth, 0 when the corner is on or in front of the near plane, at most 1.
float DepthOf(float z, float w) {
  if (!(z > 0.0f)) return z <= 0.0f ? 0.0f : z;  // NaN stays NaN and hides nothing it should not
  const float depth = Lane0(_mm_mul_ss(_mm_set_ss(z), Reciprocal(_mm_set1_ps(w))));
  return std::min(depth, 1.0f);
}

struct ClipRect {
  float x0, y0, x1, y1;
};

inline float HorizontalMin(__m128 v) {
  v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return Lane0(v);
}

inline float HorizontalMax(__m128 v) {
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return Lane0(v);
}

// One axis of four corners: c / w inside -w < c < w, else -1 (c <= -w) or 1; all w > 0: c / w.
inline __m128 ProjectAxis(__m128 c, __m128 w, __m128 rw, bool allAhead) {
  const __m128 ratio = _mm_mul_ps(c, rw);
  if (allAhead) return ratio;
  const __m128 minusW = _mm_sub_ps(_mm_setzero_ps(), w);
  const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(c, minusW), _mm_cmplt_ps(c, w));
  const __m128 side = Select(_mm_cmple_ps(c, minusW), _mm_set1_ps(-1.0f), _mm_set1_ps(1.0f));
  return Select(inside, ratio, side);
}

// The box's screen rectangle in clip units, clamped to -1..1.
ClipRect ProjectBox(const ViewState& view, const float* lo, const float* hi) {
  const __m128 xs = _mm_setr_ps(lo[0], hi[0], lo[0], hi[0]);
  const __m128 ys = _mm_setr_ps(lo[1], lo[1], hi[1], hi[1]);
  __m128 clip[3][2];
  const int32_t rows[3] = {0, 1, 3};
  for (int32_t r = 0; r < 3; ++r) {
    const float* m = view.clip + 4 * rows[r];
    const __m128 xy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[0]), xs), _mm_mul_ps(_mm_set1_ps(m[1]), ys)),
                                 _mm_set1_ps(m[3]));
    clip[r][0] = _mm_add_ps(xy, _mm_set1_ps(m[2] * lo[2]));
    clip[r][1] = _mm_add_ps(xy, _mm_set1_ps(m[2] * hi[2]));
  }
  const bool allAhead = (_mm_movemask_ps(_mm_cmpgt_ps(clip[2][0], _mm_setzero_ps())) &
                         _mm_movemask_ps(_mm_cmpgt_ps(clip[2][1], _mm_setzero_ps()))) == 0xF;
  const __m128 lower = _mm_set1_ps(-1.0f), upper = _mm_set1_ps(1.0f);
  __m128 sx[2], sy[2];
  for (int32_t half = 0; half < 2; ++half) {
    const __m128 rw = Reciprocal(clip[2][half]);
    // max then min: a NaN coordinate becomes -1 rather than spreading.
    sx[half] = _mm_min_ps(_mm_max_ps(ProjectAxis(clip[0][half], clip[2][half], rw, allAhead), lower), upper);
    sy[half] = _mm_min_ps(_mm_max_ps(ProjectAxis(clip[1][half], clip[2][half], rw, allAhead), lower), upper);
  }
  return ClipRect{HorizontalMin(_mm_min_ps(sx[0], sx[1])), HorizontalMin(_mm_min_ps(sy[0], sy[1])),
                  HorizontalMax(_mm_max_ps(sx[0], sx[1])), HorizontalMax(_mm_max_ps(sy[0], sy[1]))};
}

// The raster pixels of a clip rectangle inside the view's screen rectangle; a rectangle thinner
// than a pixel keeps the pixel it lies in.
CoveragePixelRect PixelsOf(const ViewState& view, const ClipRect& s) {
  CoveragePixelRect p{std::clamp(view.rectangle[0], 0, kKitRasterSize), std::clamp(view.rectangle[1], 0, kKitRasterSize),
                      std::clamp(view.rectangle[2], 0, kKitRasterSize), std::clamp(view.rectangle[3], 0, kKitRasterSize)};
  const int32_t limitX = p.x1, limitY = p.y1;
  NarrowToProjection(p, s.x0, s.y0, s.x1, s.y1);
  if (p.x1 == p.x0 && p.x0 < limitX) ++p.x1;
  if (p.y1 == p.y0 && p.y0 < limitY) ++p.y1;
  return p;
}

inline bool Empty(const CoveragePixelRect& p) { return p.x0 >= p.x1 || p.y0 >= p.y1; }

// The raster's 4 x 4 pixel tiles, 16 to a row, 16 floats each.
constexpr int32_t kTilesPerRow = kKitRasterSize / 4;
constexpr int32_t kRasterTiles = kTilesPerRow * kTilesPerRow;
// The shortest list the filter bounds the tiles for.
constexpr uint32_t kTileBoundsMinimumBoxes = 64;

// The largest depth among each tile's pixels, NaN pixels (never open) left out: a tile whose
// largest depth lies below a box's near depth has no pixel open to it.
struct TileBounds {
  alignas(16) float largest[kRasterTiles];
};

void BoundTiles(const float* raster, TileBounds* out) {
  for (int32_t tile = 0; tile < kRasterTiles; ++tile) {
    const float* pixels = raster + tile * 16;
    // max takes its second operand where the first is NaN.
    __m128 largest = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    for (int32_t row = 0; row < 4; ++row) largest = _mm_max_ps(_mm_loadu_ps(pixels + row * 4), largest);
    largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(1, 0, 3, 2)));
    largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(2, 3, 0, 1)));
    out->largest[tile] = _mm_cvtss_f32(largest);
  }
}

// Whether a pixel of the rectangle is open to depth (every = false), or whether all are (every =
// true). Tile rows of 4 x 4 pixels, each pixel row of a tile four lanes at a time, edge lanes masked.
// With tile bounds an open pixel is looked for only in tiles whose largest depth reaches depth, and a
// tile the rectangle covers whole answers from its bound alone.
bool ScanRaster(const float* raster, const CoveragePixelRect& p, float depth, bool every,
                const TileBounds* bounds = nullptr) {
  const __m128 d = _mm_set1_ps(depth);
  const int32_t tileX0 = p.x0 >> 2, tileX1 = (p.x1 - 1) >> 2;
  for (int32_t ty = p.y0 >> 2; ty <= (p.y1 - 1) >> 2; ++ty) {
    const int32_t rowLo = std::max(p.y0 - ty * 4, 0), rowHi = std::min(p.y1 - ty * 4, 4);
    __m128 found = _mm_setzero_ps();
    for (int32_t tx = tileX0; tx <= tileX1; ++tx) {
      const int32_t columnLo = std::max(p.x0 - tx * 4, 0), columnHi = std::min(p.x1 - tx * 4, 4);
      if (bounds != nullptr && !every) {
        const float largest = bounds->largest[ty * kTilesPerRow + tx];
        if (!(largest >= depth)) continue;
        if (rowLo == 0 && rowHi == 4 && columnLo == 0 && columnHi == 4) return true;
      }
      const __m128 lanes = _mm_and_ps(LoadMask(kLanesFrom[columnLo]), LoadMask(kLanesBelow[columnHi]));
      const float* tile = raster + (ty * kTilesPerRow + tx) * 16;
      for (int32_t row = rowLo; row < rowHi; ++row) {
        const __m128 value = _mm_loadu_ps(tile + row * 4);
        // Fully visible fails on a pixel that is not open (NaN counts as not open).
        const __m128 hit = every ? _mm_cmpnge_ps(value, d) : _mm_cmpge_ps(value, d);
        found = _mm_or_ps(found, _mm_and_ps(hit, lanes));
      }
    }
    if (_mm_movemask_ps(found) != 0) return !every;
  }
  return every;
}

}  // namespace

namespace {

int32_t TestPreparedBox(const OcclusionBuffer& buffer, const PreparedPlanes& planes, const float* boxMin,
                        const float* boxMax, uint32_t flags, float* areaOut, const TileBounds* bounds = nullptr) {
  const bool wantFull = (flags & kBoxTestFullyVisibleFlag) != 0;
  const ViewState& view = buffer.view;
  float low[3], high[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    low[axis] = boxMin[axis] - view.expansion[axis];
    high[axis] = boxMax[axis] + view.expansion[axis];
  }
  *areaOut = 0.0f;
  // Written so that a NaN bound rejects nothing.
  for (int32_t axis = 0; axis < 3; ++axis) {
    if (high[axis] < view.regionMin[axis] || low[axis] > view.regionMax[axis]) return kBoxHidden;
  }
  PlaneSplit split;
  if (!ClassifyPlanes(planes, low, high, &split)) return kBoxHidden;
  float clippedLow[3] = {low[0], low[1], low[2]}, clippedHigh[3] = {high[0], high[1], high[2]};
  if (split.crossingCount > 0) ClipBox(view, split, clippedLow, clippedHigh);

  const float* raster = buffer.depth;
  CoveragePixelRect pixels{0, 0, 0, 0};
  if (raster == nullptr) {
    const ClipRect s = ProjectBox(view, clippedLow, clippedHigh);
    *areaOut = (s.x1 - s.x0) * (s.y1 - s.y0) * kKitAreaScale;
  } else {
    // Whether the box reaches the near plane is decided on the box itself: its clipped copy only
    // touches the plane, where rounding could put it either side.
    float z, w;
    CornerDepthTerms(view, low, high, true, &z, &w);
    if (z <= 0.0f) {
      *areaOut = 1.0f;
    } else {
      CornerDepthTerms(view, clippedLow, clippedHigh, true, &z, &w);
      const float depth = DepthOf(z, w);
      const ClipRect s = ProjectBox(view, clippedLow, clippedHigh);
      *areaOut = (s.x1 - s.x0) * (s.y1 - s.y0) * kKitAreaScale;
      pixels = PixelsOf(view, s);
      if (Empty(pixels) || !ScanRaster(raster, pixels, depth, false, bounds)) return kBoxHidden;
    }
  }
  if (!wantFull || split.crossingCount > 0) return kBoxVisible;
  if (raster == nullptr) return kBoxFullyVisible;
  float z, w;
  CornerDepthTerms(view, low, high, false, &z, &w);
  return ScanRaster(raster, pixels, DepthOf(z, w), true) ? kBoxFullyVisible : kBoxVisible;
}

}  // namespace

namespace {

// Four boxes at once against the region and the planes, with the arithmetic of the one-box test.
struct FourBoxes {
  __m128 lo[3], hi[3];  // expanded
  int32_t rejected;     // lanes certainly hidden
  int32_t crossing;     // lanes whose nearest corner is on or behind a plane
};

// The active planes one by one, each coefficient in all four lanes and its corner choice, made once
// for a run of boxes.
struct PlaneLanes {
  __m128 nx, ny, nz, d;
  bool sx, sy, sz;
};
struct BroadcastPlanes {
  PlaneLanes planes[kViewMaxPlanes];
  int32_t count;
};

void BroadcastActivePlanes(const ViewState& view, const PreparedPlanes& prepared, BroadcastPlanes* out) {
  out->count = std::clamp(view.activePlaneCount, 0, kViewMaxPlanes);
  for (int32_t k = 0; k < out->count; ++k) {
    const int32_t p = prepared.index[k];
    const float* q = view.testPlanes[p];
    out->planes[k] = PlaneLanes{_mm_set1_ps(q[0]), _mm_set1_ps(q[1]), _mm_set1_ps(q[2]), _mm_set1_ps(q[3]),
                                view.signMasks[p][0] != 0, view.signMasks[p][1] != 0, view.signMasks[p][2] != 0};
  }
}

void ClassifyFourBoxes(const ViewState& view, const BroadcastPlanes& planes, const AABB* boxes, const uint32_t* index,
                       FourBoxes* out) {
  // Each box's first four floats (centre, extent x) and its last four (centre z, extent), turned
  // into one vector per component.
  __m128 head[4], tail[4];
  for (int32_t k = 0; k < 4; ++k) {
    const float* box = &boxes[index[k]].center.x;
    head[k] = _mm_loadu_ps(box);
    tail[k] = _mm_loadu_ps(box + 2);
  }
  _MM_TRANSPOSE4_PS(head[0], head[1], head[2], head[3]);
  _MM_TRANSPOSE4_PS(tail[0], tail[1], tail[2], tail[3]);
  const __m128 centre[3] = {head[0], head[1], head[2]};
  const __m128 extent[3] = {head[3], tail[2], tail[3]};
  __m128 rejected = _mm_setzero_ps(), crossing = _mm_setzero_ps();
  for (int32_t axis = 0; axis < 3; ++axis) {
    const __m128 grow = _mm_set1_ps(view.expansion[axis]);
    out->lo[axis] = _mm_sub_ps(_mm_sub_ps(centre[axis], extent[axis]), grow);
    out->hi[axis] = _mm_add_ps(_mm_add_ps(centre[axis], extent[axis]), grow);
    rejected = _mm_or_ps(rejected, _mm_or_ps(_mm_cmplt_ps(out->hi[axis], _mm_set1_ps(view.regionMin[axis])),
                                             _mm_cmpgt_ps(out->lo[axis], _mm_set1_ps(view.regionMax[axis]))));
  }
  for (int32_t k = 0; k < planes.count && _mm_movemask_ps(rejected) != 0xF; ++k) {
    const PlaneLanes& plane = planes.planes[k];
    const __m128 nx = plane.nx, ny = plane.ny, nz = plane.nz, d = plane.d;
    const bool sx = plane.sx, sy = plane.sy, sz = plane.sz;
    const __m128 far = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, sx ? out->hi[0] : out->lo[0]),
                                             _mm_mul_ps(ny, sy ? out->hi[1] : out->lo[1])),
                                  _mm_add_ps(_mm_mul_ps(nz, sz ? out->hi[2] : out->lo[2]), d));
    const __m128 near = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, sx ? out->lo[0] : out->hi[0]),
                                              _mm_mul_ps(ny, sy ? out->lo[1] : out->hi[1])),
                                   _mm_add_ps(_mm_mul_ps(nz, sz ? out->lo[2] : out->hi[2]), d));
    rejected = _mm_or_ps(rejected, _mm_cmplt_ps(far, _mm_setzero_ps()));
    crossing = _mm_or_ps(crossing, _mm_cmple_ps(near, _mm_setzero_ps()));
  }
  out->rejected = _mm_movemask_ps(rejected);
  out->crossing = _mm_movemask_ps(crossing);
}

// The raster test of four boxes that cross no plane: their near depths and screen rectangles at
// once, then each box's scan. The visible lanes; *oneBox gets the lanes the one-box test must
// decide (a corner on or behind the eye's plane).
int32_t RasterTestFourBoxes(const OcclusionBuffer& buffer, const FourBoxes& f, int32_t lanes, int32_t* oneBox,
                            const TileBounds* bounds) {
  const ViewState& view = buffer.view;
  const float* row2 = view.clip + 8;
  const float* row3 = view.clip + 12;
  __m128 near[3];
  for (int32_t axis = 0; axis < 3; ++axis) near[axis] = view.signMasks[0][axis] != 0 ? f.lo[axis] : f.hi[axis];
  auto row = [&](const float* r, const __m128* c) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[0]), c[0]), _mm_mul_ps(_mm_set1_ps(r[1]), c[1])),
                      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[2]), c[2]), _mm_set1_ps(r[3])));
  };
  const __m128 z = row(row2, near), w = row(row3, near);
  // At or before the near plane: visible (the one-box test's area-1 answer).
  const int32_t reaching = _mm_movemask_ps(_mm_cmple_ps(z, _mm_setzero_ps())) & lanes;
  // std::min's answer: NaN stays NaN.
  alignas(16) float depth[4];
  _mm_store_ps(depth, _mm_min_ps(_mm_set1_ps(1.0f), _mm_mul_ps(z, Reciprocal(w))));
  const __m128 lower = _mm_set1_ps(-1.0f), upper = _mm_set1_ps(1.0f);
  __m128 x0 = upper, x1 = lower, y0 = upper, y1 = lower;
  __m128 ahead = _mm_castsi128_ps(_mm_set1_epi32(-1));
  // Corner k (x side k & 1, y side k & 2, z side k & 4) projects by a row m as
  // ((m[0] x + m[1] y) + m[3]) + m[2] z. The eight corners share their terms: each product is made
  // once per side and each partial sum once per x-y edge, the same operations in the same order.
  struct CornerTerms {
    __m128 xy[4];  // by k & 3
    __m128 z[2];   // by k >> 2
  };
  auto terms = [&](const float* m) {
    CornerTerms t;
    const __m128 mx = _mm_set1_ps(m[0]), my = _mm_set1_ps(m[1]), mz = _mm_set1_ps(m[2]), mw = _mm_set1_ps(m[3]);
    const __m128 px[2] = {_mm_mul_ps(mx, f.lo[0]), _mm_mul_ps(mx, f.hi[0])};
    const __m128 py[2] = {_mm_mul_ps(my, f.lo[1]), _mm_mul_ps(my, f.hi[1])};
    for (int32_t k = 0; k < 4; ++k) t.xy[k] = _mm_add_ps(_mm_add_ps(px[k & 1], py[k >> 1]), mw);
    t.z[0] = _mm_mul_ps(mz, f.lo[2]);
    t.z[1] = _mm_mul_ps(mz, f.hi[2]);
    return t;
  };
  const CornerTerms tx = terms(view.clip), ty = terms(view.clip + 4), tw = terms(view.clip + 12);
  for (int32_t k = 0; k < 8; ++k) {
    auto project = [&](const CornerTerms& t) { return _mm_add_ps(t.xy[k & 3], t.z[k >> 2]); };
    const __m128 cw = project(tw);
    ahead = _mm_and_ps(ahead, _mm_cmpgt_ps(cw, _mm_setzero_ps()));
    const __m128 rw = Reciprocal(cw);
    const __m128 sx = _mm_min_ps(_mm_max_ps(_mm_mul_ps(project(tx), rw), lower), upper);
    const __m128 sy = _mm_min_ps(_mm_max_ps(_mm_mul_ps(project(ty), rw), lower), upper);
    x0 = _mm_min_ps(x0, sx);
    x1 = _mm_max_ps(x1, sx);
    y0 = _mm_min_ps(y0, sy);
    y1 = _mm_max_ps(y1, sy);
  }
  *oneBox = lanes & ~reaching & ~_mm_movemask_ps(ahead);
  // Pixels as PixelsOf makes them: the clamped bounds map into 0..64, where truncation is the floor.
  const __m128 scale = _mm_set1_ps(kKitRasterScale), offset = _mm_set1_ps(kKitRasterOffset);
  auto floorOf = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), offset)); };
  auto ceilOf = [&](__m128 v) {
    const __m128 mapped = _mm_add_ps(_mm_mul_ps(v, scale), offset);
    const __m128i whole = _mm_cvttps_epi32(mapped);
    return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(whole), mapped)));
  };
  alignas(16) int32_t px0[4], px1[4], py0[4], py1[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(px0), floorOf(x0));
  _mm_store_si128(reinterpret_cast<__m128i*>(py0), floorOf(y0));
  _mm_store_si128(reinterpret_cast<__m128i*>(px1), ceilOf(x1));
  _mm_store_si128(reinterpret_cast<__m128i*>(py1), ceilOf(y1));
  const int32_t limitX0 = std::clamp(view.rectangle[0], 0, kKitRasterSize);
  const int32_t limitY0 = std::clamp(view.rectangle[1], 0, kKitRasterSize);
  const int32_t limitX1 = std::clamp(view.rectangle[2], 0, kKitRasterSize);
  const int32_t limitY1 = std::clamp(view.rectangle[3], 0, kKitRasterSize);
  int32_t visible = reaching;
  for (int32_t lane = 0; lane < 4; ++lane) {
    if ((lanes >> lane & 1) == 0 || ((reaching | *oneBox) >> lane & 1) != 0) continue;
    CoveragePixelRect pixels{std::max(limitX0, px0[lane]), std::max(limitY0, py0[lane]), std::min(limitX1, px1[lane]),
                             std::min(limitY1, py1[lane])};
    if (pixels.x1 == pixels.x0 && pixels.x0 < limitX1) ++pixels.x1;
    if (pixels.y1 == pixels.y0 && pixels.y0 < limitY1) ++pixels.y1;
    if (!Empty(pixels) && ScanRaster(buffer.depth, pixels, depth[lane], false, bounds)) visible |= 1 << lane;
  }
  return visible;
}

}  // namespace

int32_t TestBox(const OcclusionBuffer* buffer, const float* boxMin, const float* boxMax, uint32_t flags, float* area) {
  float localArea = 0.0f;
  if (buffer == nullptr || buffer->valid == 0) {
    return (flags & kBoxTestFullyVisibleFlag) != 0 ? kBoxFullyVisible : kBoxVisible;
  }
  PreparedPlanes planes;
  PreparePlanes(buffer->view, &planes);
  return TestPreparedBox(*buffer, planes, boxMin, boxMax, flags, area != nullptr ? area : &localArea);
}

uint32_t FilterBoxesAgainstBuffer(const AABB* boxes, const OcclusionBuffer* buffer, VisibleIndexList* list) {
  if (list == nullptr) return 0;
  if (list->count < 1) {
    list->count = 0;
    return 0;
  }
  // A buffer no query filled hides nothing; without boxes nothing can be tested.
  if (buffer == nullptr || buffer->valid == 0 || boxes == nullptr || list->indices == nullptr) return list->count;
  PreparedPlanes planes;
  PreparePlanes(buffer->view, &planes);
  BroadcastPlanes broadcast;
  BroadcastActivePlanes(buffer->view, planes, &broadcast);
  // Bounding the tiles reads the whole raster once: worth it for a run of boxes.
  TileBounds tileBounds;
  const TileBounds* bounds = nullptr;
  if (buffer->depth != nullptr && list->count >= kTileBoundsMinimumBoxes) {
    BoundTiles(buffer->depth, &tileBounds);
    bounds = &tileBounds;
  }
  uint32_t kept = 0;
  float area;
  uint32_t i = 0;
  for (; i + 4 <= list->count; i += 4) {
    const uint32_t* j = list->indices + i;
    const uint32_t first[4] = {j[0], j[1], j[2], j[3]};
    FourBoxes four;
    ClassifyFourBoxes(buffer->view, broadcast, boxes, first, &four);
    const int32_t open = ~four.rejected & 0xF;
    int32_t oneBox = open;
    int32_t visible = 0;
    if (buffer->depth != nullptr && (open & ~four.crossing) != 0) {
      int32_t undecided = 0;
      visible = RasterTestFourBoxes(*buffer, four, open & ~four.crossing, &undecided, bounds);
      oneBox = (open & four.crossing) | undecided;
    }
    for (int32_t lane = 0; lane < 4; ++lane) {
      if ((visible >> lane & 1) != 0) {
        list->indices[kept++] = first[lane];
        continue;
      }
      if ((oneBox >> lane & 1) == 0) continue;
      const AABB& box = boxes[first[lane]];
      const float lo[3] = {box.center.x - box.extent.x, box.center.y - box.extent.y, box.center.z - box.extent.z};
      const float hi[3] = {box.center.x + box.extent.x, box.center.y + box.extent.y, box.center.z + box.extent.z};
      if (TestPreparedBox(*buffer, planes, lo, hi, 0, &area, bounds) != kBoxHidden) list->indices[kept++] = first[lane];
    }
  }
  for (; i < list->count; ++i) {
    const uint32_t j = list->indices[i];
    const AABB& box = boxes[j];
    const float lo[3] = {box.center.x - box.extent.x, box.center.y - box.extent.y, box.center.z - box.extent.z};
    const float hi[3] = {box.center.x + box.extent.x, box.center.y + box.extent.y, box.center.z + box.extent.z};
    if (TestPreparedBox(*buffer, planes, lo, hi, 0, &area, bounds) != kBoxHidden) list->indices[kept++] = j;
  }
  list->count = kept;
  return kept;
}

void MarkSpheresAgainstBuffer(const Sphere* spheres, const OcclusionBuffer* buffer, int32_t first, int32_t end,
                              uint8_t* flags, uint8_t bit, uint8_t clearWhenHidden) {
  if (spheres == nullptr || flags == nullptr) return;
  const bool filled = buffer != nullptr && buffer->valid != 0;
  PreparedPlanes planes;
  if (filled) PreparePlanes(buffer->view, &planes);
  float area;
  for (int32_t i = std::max(first, 0); i < end; ++i) {
    const Sphere& s = spheres[i];
    const float lo[3] = {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius};
    const float hi[3] = {s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius};
    if (!filled || TestPreparedBox(*buffer, planes, lo, hi, 0, &area) != kBoxHidden) {
      flags[i] = static_cast<uint8_t>(flags[i] | bit);
    } else if (clearWhenHidden != 0) {
      flags[i] = static_cast<uint8_t>(flags[i] & ~bit);
    }
  }
}
