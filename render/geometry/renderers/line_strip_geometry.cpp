/*
 * Turns a line of points into pairs of strip vertices, one on each edge, with optional rounded
 * corners and end caps. The points are first moved into a space whose origin is the viewpoint,
 * where PrepareLineStrip derives segment lengths, a sideways direction per point and an offset per
 * inner point. BuildStripGeometry then walks the points in order, evaluates width and colour at
 * the travelled fraction and lets the emitter write the vertices through the output matrix.
 * LineStripVertexCount must agree exactly with what the emitter writes, since it sizes the output.
 */
#include "render/geometry/renderers/line_strip_geometry.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/geometry/renderers/line_strip_constants.h"

using namespace line_strip;

namespace {

// Hardware estimates refined by one Newton step (estimates differ between processors).
float RefinedReciprocal(float x) {
  // The refinement breaks down at the extremes: for zero or infinity the product x * e is NaN.
  // Callers must guard such input or handle the result.
  const float e = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
  return e * (2.0f - x * e);
}
float RefinedReciprocalSqrt(float x) {
  const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
  return e * (1.5f - 0.5f * x * e * e);
}

// Raises a magnitude to at least the given one without changing the sign, negative zero included:
// -2e-9 with 1e-6 gives -1e-6.
float KeepSignRaise(float v, float least) {
  if (std::fabs(v) >= least) return v;
  return std::signbit(v) ? -least : least;
}

struct StripWorkspace {
  LineStripWork strip;
  int32_t cornerCount;
  int32_t capCount;
};

struct StripEmitter {
  StripVertex* out;
  const Matrix44& output;
  const StripWorkspace& w;
  bool swapColor;

  void Write(float x, float y, float z, uint32_t color, float u, float v) {
    EmitLineStripVertex(out, output, x, y, z, color, u, v);
  }

  // Writes cornerCount + 1 pairs that share one inner point, while the outer point swings around
  // it at the full strip width from the incoming side to the outgoing one.
  void RoundCorner(int32_t i, float half, uint32_t color, float u) {
    const float* p = w.strip.points[i];
    const float first = std::atan2(w.strip.sides[i][1], w.strip.sides[i][0]);
    const float second = std::atan2(w.strip.sides[i + 1][1], w.strip.sides[i + 1][0]);
    float delta = second - first;
    // Wraps the turn to the shorter way round: from 170 to -170 degrees the difference is -340,
    // which becomes 20.
    if (delta > kPi) delta -= kTwoPi;
    if (delta < -kPi) delta += kTwoPi;
    const float step = delta / static_cast<float>(w.cornerCount);
    float sigma = delta < 0.0f ? -kCornerSign : kCornerSign;
    // Behind the viewer the turn appears mirrored, so inner and outer edges trade places.
    if (p[2] > kBehindViewerZ) sigma = -sigma;
    const float inner[2] = {p[0] + sigma * half * w.strip.joints[i - 1][0], p[1] + sigma * half * w.strip.joints[i - 1][1]};
    // True when sigma is negative. Swapping the order then keeps the v = 1 edge on the same side
    // of the strip as the pairs before and after the corner.
    const bool outerFirst = kCornerOuterReach * half * sigma < kOuterFirstBelow;
    for (int32_t k = 0; k <= w.cornerCount; ++k) {
      float r[2];
      RotateVector2(w.strip.sides[i][0], w.strip.sides[i][1], static_cast<float>(k) * step, r);
      const float reach = kCornerOuterReach * half * sigma;
      const float outer[2] = {inner[0] + reach * r[0], inner[1] + reach * r[1]};
      const float* a = outerFirst ? outer : inner;
      const float* b = outerFirst ? inner : outer;
      Write(a[0], a[1], p[2], color, u, kOne);
      Write(b[0], b[1], p[2], color, u, 0.0f);
    }
  }

  // Writes a half-turn fan as capCount + 2 pairs of a rim point and the centre. With capCount 1
  // the rim lies at 0, 90 and 180 degrees with v about 0, 0.5 and 1.
  void Cap(int32_t i, bool end, float half, uint32_t color, float u) {
    const float* p = w.strip.points[i];
    const int32_t steps = w.capCount + 1;
    const float step = RefinedReciprocal(static_cast<float>(steps));
    // The two ends turn in opposite directions and order their pairs oppositely, so each fan joins
    // the strip's end pair; behind the viewer both choices flip.
    const bool forward = p[2] > kBehindViewerZ ? end : !end;
    const float increment = forward ? kCapAngle * step : -kCapAngle * step;
    for (int32_t k = 0; k <= steps; ++k) {
      float r[2];
      RotateVector2(w.strip.sides[i][0], w.strip.sides[i][1], static_cast<float>(k) * increment, r);
      const float rimX = p[0] + half * r[0];
      const float rimY = p[1] + half * r[1];
      const float v = static_cast<float>(k) * step;
      if (forward) {
        Write(rimX, rimY, p[2], color, u, v);
        Write(p[0], p[1], p[2], color, u, kCapCentreV);
      } else {
        Write(p[0], p[1], p[2], color, u, kCapCentreV);
        Write(rimX, rimY, p[2], color, u, v);
      }
    }
  }

  void Point(int32_t i, uint32_t color, float width, float u) {
    const int32_t n = w.strip.pointCount;
    color = StripVertexColor(color, swapColor);
    const float half = kHalf * width;
    const float* p = w.strip.points[i];
    if (i > 0 && i < n - 1) {
      if (w.cornerCount >= 1) {
        RoundCorner(i, half, color, u);
        return;
      }
      // Joints exist for inner points only, so point i uses entry i - 1.
      float c[2] = {w.strip.joints[i - 1][0], w.strip.joints[i - 1][1]};
      // When a neighbouring segment is shorter than the half width, the offsets of its two ends
      // are averaged so the edges do not cross: (0, -1) and (-1, 0) give (-0.5, -0.5). The index
      // tests keep the look-up inside the joints, and the following segment takes precedence.
      if (w.strip.lengths[i + 1] < half && i < n - 2) {
        c[0] += kHalf * (w.strip.joints[i][0] - c[0]);
        c[1] += kHalf * (w.strip.joints[i][1] - c[1]);
      } else if (w.strip.lengths[i] < half && i >= 2) {
        c[0] = w.strip.joints[i - 2][0] + kHalf * (c[0] - w.strip.joints[i - 2][0]);
        c[1] = w.strip.joints[i - 2][1] + kHalf * (c[1] - w.strip.joints[i - 2][1]);
      }
      // Joints are built from negated sides, so adding one lands on the same edge as subtracting a
      // side at the ends, and v = 1 stays on one edge.
      Write(p[0] + half * c[0], p[1] + half * c[1], p[2], color, u, kOne);
      Write(p[0] - half * c[0], p[1] - half * c[1], p[2], color, u, 0.0f);
      return;
    }
    // The vertices form one continuous strip, so the start cap goes before the first pair and the
    // end cap after the last.
    if (i == 0 && w.capCount >= 1) Cap(i, false, half, color, u);
    const float* s = w.strip.sides[i + 1 < n ? i + 1 : n - 1];
    Write(p[0] - half * s[0], p[1] - half * s[1], p[2], color, u, kOne);
    Write(p[0] + half * s[0], p[1] + half * s[1], p[2], color, u, 0.0f);
    if (i == n - 1 && w.capCount >= 1) Cap(i, true, half, color, u);
  }
};

}  // namespace

int32_t LineStripVertexCount(const LineParameters& parameters, int32_t pointCount) {
  if (pointCount < 2) return 0;
  const int32_t corner = ClampLineExtraVertices(parameters.cornerVertices);
  const int32_t caps = ClampLineExtraVertices(parameters.endCapVertices);
  // Each inner point adds one pair per corner vertex, and the two caps together add 4 * caps + 8.
  // Four points with 2 corner and 3 cap vertices give 8 + 8 + 20 = 36.
  return 2 * pointCount + 2 * (pointCount - 2) * corner + (caps > 0 ? 4 * caps + 8 : 0);
}

// Takes x and y of the cross product of the view vector and the segment, scaled to unit length.
// With p = (0, 0, -5) and seg = (-1, 0, 0), a line running to the right, the side is (0, 1).
// Raising tiny components of p keeps a point at the origin from losing its direction.
void ComputeStripSide(const float p[4], const float seg[4], float side[2]) {
  const float c[3] = {KeepSignRaise(p[0], kMinViewComponent), KeepSignRaise(p[1], kMinViewComponent),
                      KeepSignRaise(p[2], kMinViewComponent)};
  const float x = c[1] * seg[2] - c[2] * seg[1];
  const float y = c[2] * seg[0] - c[0] * seg[2];
  const float squared = x * x + y * y;
  float inverse = squared > 0.0f ? RefinedReciprocalSqrt(squared) : kMaxInverseLength;
  // The negated test also catches NaN from the refinement. A zero cross product keeps a zero side,
  // and a very small one gives a side shorter than 1.
  if (!(inverse <= kMaxInverseLength)) inverse = kMaxInverseLength;
  side[0] = x * inverse;
  side[1] = y * inverse;
}

// Finds where the two edge lines meet, then moves from a towards that point by a weight. For a =
// (0, -1) and b = (1, 0) the lines meet at (1, -1) and the weight is 1, so that point is the
// result. Parallel edges return a.
void ComputeMiterOffset(const float a[2], const float b[2], float out[2]) {
  auto slope = [](const float* v) {
    // The slopes serve only the parallel test; the limit stands in for a vertical edge.
    const float s = v[1] != 0.0f ? -v[0] / v[1] : (v[0] > 0.0f ? -kMaxSlope : kMaxSlope);
    return s > kMaxSlope ? kMaxSlope : (s < -kMaxSlope ? -kMaxSlope : s);
  };
  const float sa = slope(a);
  const float sb = slope(b);
  out[0] = a[0];
  out[1] = a[1];
  if (std::fabs(sa - sb) < kMinSlopeDifference) return;
  // The lines are dot(a, X) = |a|^2 and dot(b, X) = |b|^2; solved directly, which keeps precision
  // where a slope is steep.
  const float aa = a[0] * a[0] + a[1] * a[1];
  const float bb = b[0] * b[0] + b[1] * b[1];
  const float det = a[0] * b[1] - a[1] * b[0];
  if (det == 0.0f) return;
  const float x = (aa * b[1] - bb * a[1]) / det;
  const float y = (bb * a[0] - aa * b[0]) / det;
  auto weight = [](float squared) {
    const float f = kMiterWeightScale * squared;
    return f < 0.0f ? 0.0f : (f > kMiterWeightLimit ? kMiterWeightLimit : f);
  };
  // The weight fades when the sides are almost equal or almost opposite. In a hairpin the meeting
  // point runs far away, and the fade keeps the corner from becoming a spike; at |a + b| = 0.1
  // only 4% of the way is taken.
  const float dx = a[0] - b[0], dy = a[1] - b[1], sx = a[0] + b[0], sy = a[1] + b[1];
  const float fa = weight(dx * dx + dy * dy);
  const float fb = weight(sx * sx + sy * sy);
  const float f = fa < fb ? fa : fb;
  out[0] = a[0] + f * (x - a[0]);
  out[1] = a[1] + f * (y - a[1]);
}

void RotateVector2(float x, float y, float angle, float out[2]) {
  // Brings the angle into -pi..pi before the sine and cosine.
  const float reduced = angle - kTwoPi * std::nearbyint(angle * kInverseTwoPi);
  const float s = std::sin(reduced);
  const float c = std::cos(reduced);
  out[0] = x * c - y * s;
  out[1] = x * s + y * c;
}

void ComputeTransformFacingMatrices(const Matrix44& localToWorld, Matrix44& pointMatrix, Matrix44& outputMatrix) {
  outputMatrix = localToWorld;
  outputMatrix.m[12] = outputMatrix.m[8];
  outputMatrix.m[13] = outputMatrix.m[9];
  outputMatrix.m[14] = outputMatrix.m[10];
  // The point matrix undoes the output matrix, so finished vertices return to the space the points
  // came from. A matrix without an inverse, such as one with a zero scale, gives the identity
  // here.
  if (!InvertAffineMatrix(outputMatrix, pointMatrix)) pointMatrix.SetIdentity();
}

void PlanLineStripWork(BlockLayout& layout, LineStripWork& work, int32_t capacity) {
  // At least two, so that n - 2 below cannot wrap around in the unsigned type; the joints likewise
  // keep at least one slot.
  const size_t n = static_cast<size_t>(capacity < 2 ? 2 : capacity);
  layout.AddArray(reinterpret_cast<void**>(&work.points), 4 * sizeof(float), n, 16);
  layout.AddArray(reinterpret_cast<void**>(&work.lengths), sizeof(float), n, 4);
  layout.AddArray(reinterpret_cast<void**>(&work.sides), 2 * sizeof(float), n, 8);
  layout.AddArray(reinterpret_cast<void**>(&work.joints), 2 * sizeof(float), n - 2 > 0 ? n - 2 : 1, 8);
  work.pointCount = 0;
  work.totalLength = 0.0f;
}

// Needs at least two points, since point 0 takes its direction from points 0 and 1. All points are
// transformed before the loop below, which reads ahead.
void PrepareLineStrip(LineStripWork& w, const Matrix44& pointMatrix, const Float3* points, int32_t pointCount) {
  const int32_t n = pointCount;
  w.pointCount = n;
  for (int32_t i = 0; i < n; ++i) {
    const Float3 p = pointMatrix.MultiplyPoint3(points[i]);
    w.points[i][0] = p.x;
    w.points[i][1] = p.y;
    w.points[i][2] = p.z;
    w.points[i][3] = kOne;
  }
  auto difference = [&](int32_t a, int32_t b, float seg[4]) {
    for (int c = 0; c < 4; ++c) seg[c] = w.points[a][c] - w.points[b][c];
    return seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2] + seg[3] * seg[3];
  };
  float totalLength = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = i > 1 ? i : 1;
    float seg[4];
    float squared = difference(j - 1, j, seg);
    // The point's own distance is stored before a direction may be borrowed, so repeated points
    // add nothing to the total.
    w.lengths[i] = i == 0 ? 0.0f : std::sqrt(squared);
    totalLength += w.lengths[i];
    // A segment shorter than 1e-6 has no usable direction. The next segment stands in, the last
    // point copies the previous side, and the fixed direction is reached only when the strip is
    // just two coincident points.
    if (squared < kMinSegmentSquared) {
      if (j < n - 1) {
        squared = difference(j, j + 1, seg);
      } else if (i > 0) {
        w.sides[i][0] = w.sides[i - 1][0];
        w.sides[i][1] = w.sides[i - 1][1];
        continue;
      } else {
        std::memcpy(seg, kDefaultDirection, sizeof seg);
      }
    }
    ComputeStripSide(w.points[i], seg, w.sides[i]);
  }
  // Entry k belongs to point k + 1, between the side of its incoming segment and that of its
  // outgoing one.
  for (int32_t k = 0; k + 2 < n; ++k) {
    const float a[2] = {-w.sides[k + 1][0], -w.sides[k + 1][1]};
    const float b[2] = {-w.sides[k + 2][0], -w.sides[k + 2][1]};
    ComputeMiterOffset(a, b, w.joints[k]);
    const float squared = w.joints[k][0] * w.joints[k][0] + w.joints[k][1] * w.joints[k][1];
    // Compares squares, so a root is needed only for long offsets: (3, 4) has square 25 and is cut
    // to about (2.4, 3.2).
    if (squared > kMaxCornerSquared) {
      const float scale = kCornerLength * RefinedReciprocalSqrt(squared);
      w.joints[k][0] *= scale;
      w.joints[k][1] *= scale;
    }
  }
  w.totalLength = totalLength;
}

// The output must have room for LineStripVertexCount vertices. Null arrays or fewer than two
// points write nothing.
void BuildStripGeometry(StripVertex* out, const LineParameters& parameters, const Matrix44& pointMatrix,
                        const Matrix44& outputMatrix, const Float3* points, int32_t pointCount) {
  const int32_t n = pointCount;
  const int32_t total = LineStripVertexCount(parameters, n);
  if (out == nullptr || points == nullptr || n < 2) return;
  StripWorkspace w;
  BlockLayoutStorage<kLineStripWorkArrays> layout;
  PlanLineStripWork(layout, w.strip, n);
  void* block = layout.Allocate(kMemoryTagThreadTemp);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a line strip's workspace");
    // The output is still filled, so the caller finds zeros instead of leftover bytes.
    std::memset(out, 0, sizeof(StripVertex) * static_cast<size_t>(total));
    return;
  }
  w.cornerCount = ClampLineExtraVertices(parameters.cornerVertices);
  w.capCount = ClampLineExtraVertices(parameters.endCapVertices);
  PrepareLineStrip(w.strip, pointMatrix, points, n);
  float totalLength = w.strip.totalLength;
  // Covers a NaN length as well as a strip whose points all coincide, and keeps the reciprocal
  // finite.
  if (!(totalLength >= kMinTotalLength)) totalLength = kMinTotalLength;
  float inverse = RefinedReciprocal(totalLength);
  // An infinite length makes the refinement NaN, while the plain estimate is 0.
  if (std::isnan(inverse)) inverse = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(totalLength)));
  // In mode 1, u grows with distance: halfway along a strip of length 10 it is 5, otherwise 0.5.
  const float uScale = parameters.textureMode == 1 ? totalLength : kStretchedU;
  const bool stepped = parameters.colorGradient.mode != 0;
  // Each build evaluates the shared curve through a cache of its own.
  AnimationCurve::Cache cache;
  auto& curve = const_cast<AnimationCurve&>(parameters.widthCurve);
  const bool hasWidthKeys = curve.keys.size != 0;
  StripEmitter emitter{out, outputMatrix, w, GetGraphicsCapabilities()->swapsColorBytes != 0};
  float travelled = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    travelled += w.strip.lengths[i];
    float t = travelled * inverse;
    // The reciprocal is approximate, so the last point could land slightly above 1.
    t = t < 0.0f ? 0.0f : (t > kStretchedU ? kStretchedU : t);
    const __m128 times = _mm_set1_ps(t);
    const __m128i colors = stepped ? parameters.colorGradient.EvaluateStepped(times)
                                   : parameters.colorGradient.EvaluateBlended(times);
    // The gradient evaluates four times at once; all four lanes hold the same t, so the first is
    // enough.
    const uint32_t color = static_cast<uint32_t>(_mm_cvtsi128_si32(colors));
    const float width = (hasWidthKeys ? curve.Evaluate(t, &cache) : kOne) * parameters.widthMultiplier;
    emitter.Point(i, color, width, t * uScale);
  }
  // One block backs all four work arrays, so it is freed only after the last point is written.
  FreeTagged(block, kMemoryTagThreadTemp);
}
