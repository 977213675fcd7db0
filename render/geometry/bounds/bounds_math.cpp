#include "render/geometry/bounds/bounds_math.h"

#include <xmmintrin.h>

#include <cmath>

#include "foundation/math/matrix33.h"
#include "foundation/math/quaternion.h"

namespace {
float Component(const Float3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// extent'(r) = sum over c of |R(r,c) * extent(c)|, for a 3x3 given as a getter.
template <typename Get>
Float3 RotatedExtent(const Float3& extent, Get get) {
  Float3 out;
  float* rows[3] = {&out.x, &out.y, &out.z};
  for (int r = 0; r < 3; ++r) {
    *rows[r] = std::fabs(get(r, 0) * extent.x) + std::fabs(get(r, 1) * extent.y) + std::fabs(get(r, 2) * extent.z);
  }
  return out;
}

Float3 Multiply(const Matrix33& m, const Float3& v) {
  return {m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z,
          m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z,
          m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z};
}

// The one-plane test of the scalar forms, in the shared sum order.
inline bool BoxOutsidePlane(const AABB& box, const Plane& plane) {
  const float s = ((plane.normal.x * box.center.x + plane.distance) + plane.normal.y * box.center.y) +
                  plane.normal.z * box.center.z;
  const float r = box.extent.x * std::fabs(plane.normal.x) + box.extent.y * std::fabs(plane.normal.y) +
                  box.extent.z * std::fabs(plane.normal.z);
  return r + s < 0.0f;
}

inline __m128 AbsolutePs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
}  // namespace

// ---- Box transforms -------------------------------------------------------------------------------

AABB TransformAABB(const AABB& box, const Matrix44& matrix) {
  return {matrix.MultiplyPoint3(box.center),
          RotatedExtent(box.extent, [&](int r, int c) { return matrix.Get(r, c); })};
}

AABB TransformAABBByCorners(const AABB& box, const Matrix44& matrix) {
  Float3 corners[8];
  box.GetCorners(corners);
  MinMaxBox bounds = EmptyMinMaxBox();
  for (const Float3& corner : corners) bounds.Encapsulate(matrix.MultiplyPoint3(corner));
  return ToAABB(bounds);
}

MinMaxBox TransformMinMaxAABB(const MinMaxBox& box, const Matrix44& matrix) {
  MinMaxBox bounds = EmptyMinMaxBox();
  for (int i = 0; i < 8; ++i) {
    const Float3 corner = {(i & 1) != 0 ? box.maximum.x : box.minimum.x, (i & 2) != 0 ? box.maximum.y : box.minimum.y,
                           (i & 4) != 0 ? box.maximum.z : box.minimum.z};
    bounds.Encapsulate(matrix.MultiplyPoint3(corner));
  }
  return bounds;
}

AABB TransformAABBByPositionRotation(const AABB& box, const Float3& position, const Quat& rotation) {
  Matrix33 r;
  QuaternionToMatrix3x3(rotation, r);
  return {position + Multiply(r, box.center), RotatedExtent(box.extent, [&](int row, int c) { return r.Get(row, c); })};
}

AABB InverseTransformAABBByPositionRotation(const AABB& box, const Float3& position, const Quat& rotation) {
  Matrix33 r;
  QuaternionToMatrix3x3(QuaternionConjugate(rotation), r);
  return {Multiply(r, box.center - position), RotatedExtent(box.extent, [&](int row, int c) { return r.Get(row, c); })};
}

AABB CalculatePointsAABB(const Matrix44& matrix, const Float3* points, int32_t count) {
  if (points == nullptr || count <= 0) return {{0, 0, 0}, {kFloatInfinity, kFloatInfinity, kFloatInfinity}};
  MinMaxBox bounds = EmptyMinMaxBox();
  if (matrix.IsIdentity(kMatrixEpsilon)) {
    for (int32_t i = 0; i < count; ++i) bounds.Encapsulate(points[i]);
  } else {
    for (int32_t i = 0; i < count; ++i) bounds.Encapsulate(matrix.MultiplyPoint3(points[i]));
  }
  return ToAABB(bounds);
}

// ---- Containment, distance and overlap ------------------------------------------------------------

bool IsAABBInside(const AABB& inner, const AABB& outer) {
  for (int i = 0; i < 3; ++i) {
    const float ic = Component(inner.center, i), ie = Component(inner.extent, i);
    const float oc = Component(outer.center, i), oe = Component(outer.extent, i);
    if (!(oc - oe <= ic - ie) || !(ic + ie <= oc + oe)) return false;
  }
  return true;
}

float SqrDistancePointAABB(const Float3& point, const AABB& box) {
  const __m128 d = _mm_sub_ps(_mm_set_ps(0.0f, point.z, point.y, point.x), _mm_set_ps(0.0f, box.center.z, box.center.y, box.center.x));
  const __m128 e = _mm_set_ps(0.0f, box.extent.z, box.extent.y, box.extent.x);
  const __m128 zero = _mm_setzero_ps();
  // Below: (d + e) where d < -e; above: (d - e) where d > e; each lane is at most one of them.
  const __m128 below = _mm_and_ps(_mm_cmplt_ps(d, _mm_sub_ps(zero, e)), _mm_add_ps(d, e));
  const __m128 above = _mm_and_ps(_mm_cmpgt_ps(d, e), _mm_sub_ps(d, e));
  const __m128 gap = _mm_add_ps(below, above);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_mul_ps(gap, gap));
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

bool IntersectSphereAABB(const AABB& box, const Sphere& sphere) {
  return SqrDistancePointAABB(sphere.center, box) < sphere.radius * sphere.radius;
}

bool IntersectAABBAABB(const AABB& a, const AABB& b) {
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(Component(b.center, i) - Component(a.center, i)) < Component(a.extent, i) + Component(b.extent, i))) {
      return false;
    }
  }
  return true;
}

bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b) {
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(Component(b.center, i) - Component(a.center, i)) <= Component(a.extent, i) + Component(b.extent, i))) {
      return false;
    }
  }
  return true;
}

bool IntersectMinMaxBoxes(const MinMaxBox& a, const MinMaxBox& b) {
  for (int i = 0; i < 3; ++i) {
    if (Component(a.minimum, i) > Component(b.maximum, i) || Component(b.minimum, i) > Component(a.maximum, i)) return false;
  }
  return true;
}

bool IntersectMinMaxBoxesRegion(const MinMaxBox& a, const MinMaxBox& b, MinMaxBox* out) {
  if (!IntersectMinMaxBoxes(a, b)) return false;
  if (out != nullptr) {
    out->minimum = {std::fmax(a.minimum.x, b.minimum.x), std::fmax(a.minimum.y, b.minimum.y), std::fmax(a.minimum.z, b.minimum.z)};
    out->maximum = {std::fmin(a.maximum.x, b.maximum.x), std::fmin(a.maximum.y, b.maximum.y), std::fmin(a.maximum.z, b.maximum.z)};
  }
  return true;
}

bool IntersectSphereTransformedAABB(const AABB& localBox, const Matrix44& m, uint32_t transformKind,
                                    const Sphere& sphere) {
  const float radius = sphere.radius;
  if ((transformKind & 2u) == 0) {
    const float s = transformKind == 0 ? 1.0f : 1.0f / m.GetColumn3(0).Magnitude();
    const Float3 d = sphere.center - m.GetTranslation();
    const Float3 local = {Dot(m.GetColumn3(0), d) * s * s, Dot(m.GetColumn3(1), d) * s * s,
                          Dot(m.GetColumn3(2), d) * s * s};
    const float localRadius = radius * s;
    return SqrDistancePointAABB(local, localBox) < localRadius * localRadius;
  }
  const Float3 d = sphere.center - m.MultiplyPoint3(localBox.center);
  if (d.SqrMagnitude() < radius * radius) return true;
  Float3 axis[3];
  float length[3];
  for (int i = 0; i < 3; ++i) {
    axis[i] = m.GetColumn3(i);
    length[i] = axis[i].Magnitude();
    if (length[i] > 0.0f) axis[i] = axis[i] * (1.0f / length[i]);
  }
  const float skew = std::fmax(std::fmax(0.0f, std::fabs(Dot(axis[0], axis[1]))),
                               std::fmax(std::fabs(Dot(axis[2], axis[1])), std::fabs(Dot(axis[2], axis[0]))));
  const bool skewed = skew > kOrthogonalityEpsilon;
  Float3 normal[3] = {axis[0], axis[1], axis[2]};
  if (skewed) {
    Matrix44 axes;
    axes.SetColumns(axis[0], axis[1], axis[2]);
    Matrix44 inverse;
    InvertAffineMatrix(axes, inverse);
    for (int i = 0; i < 3; ++i) {
      const Float3 row = {inverse.Get(i, 0), inverse.Get(i, 1), inverse.Get(i, 2)};
      const float rowLength = row.Magnitude();
      normal[i] = rowLength > kMatrixEpsilon ? row * (1.0f / rowLength) : Float3{0, 0, 0};
    }
  }
  float gap[3];
  for (int i = 0; i < 3; ++i) {
    const float extent = Component(localBox.extent, i);
    const float half = skewed ? std::fabs(Dot(normal[i], m.GetColumn3(i) * extent)) : length[i] * extent;
    const float dist = std::fabs(Dot(normal[i], d));
    gap[i] = std::fmax(0.0f, dist - half);
  }
  if (!skewed) return radius * radius > gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2];
  return radius > std::fmax(gap[0], std::fmax(gap[1], gap[2]));
}

// ---- Plane sets -----------------------------------------------------------------------------------

bool IntersectAABBFrustum(const AABB& box, const Plane planes[6]) { return IntersectAABBPlanes(box, planes, 6); }

bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (BoxOutsidePlane(box, planes[i])) return false;
  }
  return true;
}

bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask) {
  for (uint32_t bits = mask & 0x7FFFFFFFu; bits != 0; bits &= bits - 1) {
    if (BoxOutsidePlane(box, planes[__builtin_ctz(bits)])) return false;
  }
  return true;
}

bool IntersectAABBPlaneList(const Plane* planes, int32_t count, const AABB& box) {
  if (count <= 0) return true;
  const uint32_t mask = count >= 31 ? 0x7FFFFFFFu : (1u << count) - 1u;
  return IntersectAABBPlanesMasked(box, planes, mask);
}

int32_t TransposePlanesToBlocks(const Plane* planes, int32_t count, PlaneBlock* blocks) {
  if (count <= 0) return 0;
  const int32_t blockCount = (count + 3) / 4;
  for (int32_t k = 0; k < blockCount; ++k) {
    for (int lane = 0; lane < 4; ++lane) {
      int32_t index = k * 4 + lane;
      if (index > count - 1) index = count - 1;
      blocks[k].nx[lane] = planes[index].normal.x;
      blocks[k].ny[lane] = planes[index].normal.y;
      blocks[k].nz[lane] = planes[index].normal.z;
      blocks[k].d[lane] = planes[index].distance;
    }
  }
  return blockCount * 4;
}

bool IntersectAABBPlaneBlocks(const AABB& box, const PlaneBlock* blocks, int32_t count) {
  if (count <= 0) return true;
  const __m128 cx = _mm_set1_ps(box.center.x), cy = _mm_set1_ps(box.center.y), cz = _mm_set1_ps(box.center.z);
  const __m128 ex = _mm_set1_ps(box.extent.x), ey = _mm_set1_ps(box.extent.y), ez = _mm_set1_ps(box.extent.z);
  const __m128 zero = _mm_setzero_ps();
  const int32_t blockCount = (count + 3) / 4;
  // The verdicts of all blocks are gathered before the one branch: a frustum is two blocks, and a
  // mispredicted branch per block costs more than the second block's arithmetic.
  __m128 outside = zero;
  for (int32_t k = 0; k < blockCount; ++k) {
    const PlaneBlock& b = blocks[k];
    const __m128 nx = _mm_load_ps(b.nx), ny = _mm_load_ps(b.ny), nz = _mm_load_ps(b.nz);
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_load_ps(b.d)), _mm_mul_ps(ny, cy)),
                                _mm_mul_ps(nz, cz));
    const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, AbsolutePs(nx)), _mm_mul_ps(ey, AbsolutePs(ny))),
                                _mm_mul_ps(ez, AbsolutePs(nz)));
    outside = _mm_or_ps(outside, _mm_cmplt_ps(_mm_add_ps(r, s), zero));
  }
  return _mm_movemask_ps(outside) == 0;
}

bool IntersectSpherePlaneBlocks(const Sphere& sphere, const PlaneBlock* blocks, int32_t count) {
  if (count <= 0) return true;
  const __m128 cx = _mm_set1_ps(sphere.center.x), cy = _mm_set1_ps(sphere.center.y), cz = _mm_set1_ps(sphere.center.z);
  const __m128 negativeRadius = _mm_set1_ps(-sphere.radius);
  const int32_t blockCount = (count + 3) / 4;
  for (int32_t k = 0; k < blockCount; ++k) {
    const PlaneBlock& b = blocks[k];
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(b.nx), cx), _mm_load_ps(b.d)), _mm_mul_ps(_mm_load_ps(b.ny), cy)),
        _mm_mul_ps(_mm_load_ps(b.nz), cz));
    if (_mm_movemask_ps(_mm_cmplt_ps(s, negativeRadius)) != 0) return false;
  }
  return true;
}

float MinDistanceBehindPlanes(const Float3& point, const Plane* planes, int32_t count) {
  float best = -kFloatInfinity;
  auto consider = [&best](float v) {
    if (v < 0.0f && v > best) best = v;
  };
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int lane = 0; lane < 4; ++lane) consider(Dot(planes[i + lane].normal, point) + planes[i + lane].distance);
  }
  for (; i < count; ++i) consider(Dot(planes[i].normal, point) + planes[i].distance);
  return best == -kFloatInfinity ? 0.0f : -best;
}

// ---- Rays, segments and triangles -----------------------------------------------------------------

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float* t) {
  const float denominator = Dot(plane.normal, ray.direction);
  if (std::fabs(denominator) <= kIntersectEpsilon) return false;
  const float value = (-Dot(plane.normal, ray.origin) - plane.distance) / denominator;
  if (t != nullptr) *t = value;
  return value > 0.0f;
}

bool IntersectSegmentPlane(const Float3& a, const Float3& b, const Plane& plane, Float3* point) {
  const Float3 edge = b - a;
  const float denominator = Dot(plane.normal, edge);
  if (std::fabs(denominator) <= kIntersectEpsilon) return false;
  const float t = (-Dot(plane.normal, a) - plane.distance) / denominator;
  if (t < 0.0f || t > 1.0f) return false;
  if (point != nullptr) *point = a + edge * t;
  return true;
}

bool IntersectRayTriangle(const Ray& ray, const Float3& a, const Float3& b, const Float3& c, float* t) {
  const Float3 e1 = b - a;
  const Float3 e2 = c - a;
  const Float3 p = Cross(ray.direction, e2);
  const float determinant = Dot(e1, p);
  if (std::fabs(determinant) < kIntersectEpsilon) return false;
  const float inverse = 1.0f / determinant;
  const Float3 tv = ray.origin - a;
  const float u = Dot(tv, p) * inverse;
  if (u < 0.0f || u > 1.0f) return false;
  const Float3 q = Cross(tv, e1);
  const float v = Dot(ray.direction, q) * inverse;
  if (v < 0.0f || u + v > 1.0f) return false;
  const float value = Dot(e2, q) * inverse;
  if (value < 0.0f) return false;
  if (t != nullptr) *t = value;
  return true;
}

bool IntersectRayTriangle(const Ray& ray, const Float3& a, const Float3& b, const Float3& c) {
  return IntersectRayTriangle(ray, a, b, c, nullptr);
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tNear, float* tFar) {
  const Float3 rel = box.center - ray.origin;
  float nearest = -kFloatInfinity;
  float farthest = kFloatInfinity;
  for (int axis = 0; axis < 3; ++axis) {
    const float inverse = 1.0f / Component(ray.direction, axis);
    const float t1 = (Component(rel, axis) - Component(box.extent, axis)) * inverse;
    const float t2 = (Component(rel, axis) + Component(box.extent, axis)) * inverse;
    if (t1 > t2) {
      if (t2 > nearest) nearest = t2;
      if (farthest > t1) farthest = t1;
    } else {
      if (t1 > nearest) nearest = t1;
      if (farthest > t2) farthest = t2;
    }
    if (nearest > farthest || farthest < 0.0f) return false;
  }
  if (tNear != nullptr) *tNear = nearest;
  if (tFar != nullptr) *tFar = farthest;
  return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tNear) { return IntersectRayAABB(ray, box, tNear, nullptr); }

bool IntersectRayMinMaxBox(const Float3& origin, const Float3& direction, const MinMaxBox& box, Float3* point) {
  float t0 = 0.0f;
  float t1 = kClipParameterLimit;
  // z faces, then y, then x; each the minimum face, then the maximum.
  for (int axis = 2; axis >= 0; --axis) {
    const float o = Component(origin, axis);
    const float dir = Component(direction, axis);
    const float steps[2][2] = {{-dir, o - Component(box.minimum, axis)}, {dir, Component(box.maximum, axis) - o}};
    for (const auto& step : steps) {
      const float p = step[0];
      const float q = step[1];
      if (p < -kSlabParallelEpsilon) {
        const float t = q / p;
        if (t > t1) return false;
        if (t > t0) t0 = t;
      } else if (p > kSlabParallelEpsilon) {
        const float t = q / p;
        if (t < t0) return false;
        if (t < t1) t1 = t;
      } else if (q < 0.0f) {
        return false;
      }
    }
  }
  if (point != nullptr) *point = origin + direction * t1;
  return true;
}

float TriangleArea(const Float3& a, const Float3& b, const Float3& c) {
  return 0.5f * std::sqrt(Cross(b - a, c - a).SqrMagnitude());
}
