#include "culling/query/bounds_test.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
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

// Lane k: plane k . corner k (corners carry w = 1).
inline __m128 Dot4(const __m128* planes, const __m128* corners) {
  __m128 a = _mm_mul_ps(planes[0], corners[0]);
  __m128 b = _mm_mul_ps(planes[1], corners[1]);
  __m128 c = _mm_mul_ps(planes[2], corners[2]);
  __m128 d = _mm_mul_ps(planes[3], corners[3]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  return _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
}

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

// False when a plane has the whole box behind it; otherwise lists the planes the box crosses (its
// nearest corner on or behind them). Four planes per step.
bool ClassifyPlanes(const ViewState& view, __m128 lo, __m128 hi, PlaneSplit* split) {
  split->crossingCount = 0;
  const int32_t count = std::clamp(view.activePlaneCount, 0, kViewMaxPlanes);
  const __m128 unit = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
  for (int32_t k = 0; k < count; k += 4) {
    __m128 planes[4], far[4], near[4];
    int32_t index[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < 4; ++j) {
      if (k + j < count) {
        index[j] = std::clamp(view.activePlanes[k + j], 0, kViewMaxPlanes - 1);
        planes[j] = _mm_loadu_ps(view.testPlanes[index[j]]);
        const __m128 mask = LoadMask(view.signMasks[index[j]]);
        far[j] = Select(mask, hi, lo);
        near[j] = Select(mask, lo, hi);
      } else {
        planes[j] = far[j] = near[j] = unit;
      }
    }
    if (_mm_movemask_ps(_mm_cmplt_ps(Dot4(planes, far), _mm_setzero_ps())) != 0) return false;
    int32_t crossing = _mm_movemask_ps(_mm_cmple_ps(Dot4(planes, near), _mm_setzero_ps()));
    while (crossing != 0) {
      const int32_t j = __builtin_ctz(static_cast<uint32_t>(crossing));
      split->crossing[split->crossingCount++] = index[j];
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
  const __m128 mask = LoadMask(view.signMasks[0]);
  const __m128 l = _mm_setr_ps(lo[0], lo[1], lo[2], 1.0f), h = _mm_setr_ps(hi[0], hi[1], hi[2], 1.0f);
  const __m128 corner = nearest ? Select(mask, l, h) : Select(mask, h, l);
  __m128 rows[4] = {_mm_loadu_ps(view.clip + 8), _mm_loadu_ps(view.clip + 12), _mm_setzero_ps(), _mm_setzero_ps()};
  const __m128 corners[4] = {corner, corner, corner, corner};
  const __m128 terms = Dot4(rows, corners);
  *z = Lane0(terms);
  *w = Lane0(_mm_shuffle_ps(terms, terms, _MM_SHUFFLE(1, 1, 1, 1)));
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

// Whether a pixel of the rectangle is open to depth (every = false), or whether all are (every =
// true). Tile rows of 4 x 4 pixels, each pixel row of a tile four lanes at a time, edge lanes masked.
bool ScanRaster(const float* raster, const CoveragePixelRect& p, float depth, bool every) {
  const __m128 d = _mm_set1_ps(depth);
  const int32_t tileX0 = p.x0 >> 2, tileX1 = (p.x1 - 1) >> 2;
  for (int32_t ty = p.y0 >> 2; ty <= (p.y1 - 1) >> 2; ++ty) {
    const int32_t rowLo = std::max(p.y0 - ty * 4, 0), rowHi = std::min(p.y1 - ty * 4, 4);
    __m128 found = _mm_setzero_ps();
    for (int32_t tx = tileX0; tx <= tileX1; ++tx) {
      const __m128 lanes = _mm_and_ps(LoadMask(kLanesFrom[std::max(p.x0 - tx * 4, 0)]),
                                      LoadMask(kLanesBelow[std::min(p.x1 - tx * 4, 4)]));
      const float* tile = raster + (ty * 16 + tx) * 16;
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

int32_t TestBox(const OcclusionBuffer* buffer, const float* boxMin, const float* boxMax, uint32_t flags, float* area) {
  float localArea = 0.0f;
  float* areaOut = area != nullptr ? area : &localArea;
  const bool wantFull = (flags & kBoxTestFullyVisibleFlag) != 0;
  if (buffer == nullptr || buffer->valid == 0) return wantFull ? kBoxFullyVisible : kBoxVisible;
  const ViewState& view = buffer->view;
  const __m128 expansion = _mm_setr_ps(view.expansion[0], view.expansion[1], view.expansion[2], 0.0f);
  const __m128 lo = _mm_sub_ps(_mm_setr_ps(boxMin[0], boxMin[1], boxMin[2], 1.0f), expansion);
  const __m128 hi = _mm_add_ps(_mm_setr_ps(boxMax[0], boxMax[1], boxMax[2], 1.0f), expansion);
  *areaOut = 0.0f;
  const __m128 regionMin = _mm_loadu_ps(view.regionMin), regionMax = _mm_loadu_ps(view.regionMax);
  if ((_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(hi, regionMin), _mm_cmpgt_ps(lo, regionMax))) & 7) != 0) return kBoxHidden;
  PlaneSplit split;
  if (!ClassifyPlanes(view, lo, hi, &split)) return kBoxHidden;
  alignas(16) float low[4], high[4];
  _mm_store_ps(low, lo);
  _mm_store_ps(high, hi);
  float clippedLow[3] = {low[0], low[1], low[2]}, clippedHigh[3] = {high[0], high[1], high[2]};
  if (split.crossingCount > 0) ClipBox(view, split, clippedLow, clippedHigh);

  const float* raster = buffer->depth;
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
      if (Empty(pixels) || !ScanRaster(raster, pixels, depth, false)) return kBoxHidden;
    }
  }
  if (!wantFull || split.crossingCount > 0) return kBoxVisible;
  if (raster == nullptr) return kBoxFullyVisible;
  float z, w;
  CornerDepthTerms(view, low, high, false, &z, &w);
  return ScanRaster(raster, pixels, DepthOf(z, w), true) ? kBoxFullyVisible : kBoxVisible;
}

uint32_t FilterBoxesAgainstBuffer(const AABB* boxes, const OcclusionBuffer* buffer, VisibleIndexList* list) {
  if (list == nullptr) return 0;
  if (list->count < 1) {
    list->count = 0;
    return 0;
  }
  // A buffer no query filled hides nothing; without boxes nothing can be tested.
  if (buffer == nullptr || buffer->valid == 0 || boxes == nullptr || list->indices == nullptr) return list->count;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t j = list->indices[i];
    const AABB& box = boxes[j];
    const float lo[3] = {box.center.x - box.extent.x, box.center.y - box.extent.y, box.center.z - box.extent.z};
    const float hi[3] = {box.center.x + box.extent.x, box.center.y + box.extent.y, box.center.z + box.extent.z};
    if (TestBox(buffer, lo, hi, 0, nullptr) != kBoxHidden) list->indices[kept++] = j;
  }
  list->count = kept;
  return kept;
}

void MarkSpheresAgainstBuffer(const Sphere* spheres, const OcclusionBuffer* buffer, int32_t first, int32_t end,
                              uint8_t* flags, uint8_t bit, uint8_t clearWhenHidden) {
  if (spheres == nullptr || flags == nullptr) return;
  for (int32_t i = std::max(first, 0); i < end; ++i) {
    const Sphere& s = spheres[i];
    const float lo[3] = {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius};
    const float hi[3] = {s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius};
    if (TestBox(buffer, lo, hi, 0, nullptr) != kBoxHidden) {
      flags[i] = static_cast<uint8_t>(flags[i] | bit);
    } else if (clearWhenHidden != 0) {
      flags[i] = static_cast<uint8_t>(flags[i] & ~bit);
    }
  }
}
