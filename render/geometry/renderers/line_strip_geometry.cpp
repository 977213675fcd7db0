#include "render/geometry/renderers/line_strip_geometry.h"

#include <cmath>

#include "foundation/math/vector_math.h"

namespace {

// The unit vector, or fallback when v has no length.
Float3 Normalized(const Float3& v, const Float3& fallback) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 1e-12f)) return fallback;
  return {v.x / length, v.y / length, v.z / length};
}

struct StripWriter {
  LineStripVertex* out;
  void Pair(const Float3& centre, const Float3& offset, uint32_t color, float u) {
    *out++ = {centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, color, u, 1.0f};
    *out++ = {centre.x - offset.x, centre.y - offset.y, centre.z - offset.z, color, u, 0.0f};
  }
};

}  // namespace

int32_t LineStripVertexCount(const LineParameters& parameters, int32_t pointCount) {
  if (pointCount < 2) return 0;
  const int32_t corner = ClampLineExtraVertices(parameters.cornerVertices);
  const int32_t caps = ClampLineExtraVertices(parameters.endCapVertices);
  return 2 * pointCount + 2 * (pointCount - 2) * corner + (caps > 0 ? 4 * caps + 8 : 0);
}

void BuildLineStripGeometry(const LineParameters& parameters, void* vertexOut, const Matrix44& view,
                            const Matrix44& inverse, const Float3* positions, int32_t pointCount) {
  (void)view;
  if (vertexOut == nullptr || positions == nullptr || pointCount < 2) return;
  const int32_t corner = ClampLineExtraVertices(parameters.cornerVertices);
  const int32_t caps = ClampLineExtraVertices(parameters.endCapVertices);
  const Float3 eye{inverse.m[12], inverse.m[13], inverse.m[14]};
  const bool facesViewer = parameters.alignment == kLineAlignView;
  // The strip's parameter: the distance along it, as a fraction of its length.
  float length = 0;
  for (int32_t i = 1; i < pointCount; ++i) {
    const Float3 d = (positions[i] - positions[i - 1]);
    length += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  }
  // Each job evaluates the shared curve through a cache of its own.
  AnimationCurve::Cache cache;
  const bool hasWidthKeys = parameters.widthCurve.keys.size != 0;
  auto& curve = const_cast<AnimationCurve&>(parameters.widthCurve);
  StripWriter writer{static_cast<LineStripVertex*>(vertexOut)};
  const Float3 up{0, 1, 0};
  Float3 previousSide = up;
  float travelled = 0;
  for (int32_t i = 0; i < pointCount; ++i) {
    const Float3& p = positions[i];
    if (i > 0) {
      const Float3 d = (p - positions[i - 1]);
      travelled += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    const float t = length > 0 ? travelled / length : static_cast<float>(i) / static_cast<float>(pointCount - 1);
    const float half = 0.5f * parameters.widthMultiplier * (hasWidthKeys ? curve.Evaluate(t, &cache) : 1.0f);
    const uint32_t color = parameters.colorGradient.Evaluate(t);
    const Float3 facing = facesViewer ? (eye - p) : eye;
    const Float3 incoming = i > 0 ? (p - positions[i - 1]) : (positions[1] - p);
    const Float3 outgoing = i + 1 < pointCount ? (positions[i + 1] - p) : incoming;
    const Float3 sideIn = Normalized(Cross(incoming, facing), previousSide);
    const Float3 sideOut = Normalized(Cross(outgoing, facing), sideIn);
    const Float3 tangentIn = Normalized(incoming, {1, 0, 0});
    const Float3 tangentOut = Normalized(outgoing, tangentIn);
    auto scaled = [half](const Float3& v) { return Float3{v.x * half, v.y * half, v.z * half}; };
    if (i == 0 && caps > 0) {
      // A rounded start: pairs closing in on the axis behind the first point.
      for (int32_t k = 0; k <= caps + 1; ++k) {
        const float angle = 1.5707963f * static_cast<float>(caps + 1 - k) / static_cast<float>(caps + 1);
        const Float3 back = scaled(tangentOut);
        const Float3 centre{p.x - back.x * std::sin(angle), p.y - back.y * std::sin(angle), p.z - back.z * std::sin(angle)};
        const Float3 side = scaled(sideOut);
        writer.Pair(centre, {side.x * std::cos(angle), side.y * std::cos(angle), side.z * std::cos(angle)}, color, t);
      }
    }
    if (i == 0 || i == pointCount - 1) {
      writer.Pair(p, scaled(i == 0 ? sideOut : sideIn), color, t);
    } else {
      // A corner turns from the incoming side to the outgoing one over its vertices.
      writer.Pair(p, scaled(sideIn), color, t);
      for (int32_t k = 1; k <= corner; ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(corner);
        const Float3 blend{sideIn.x + (sideOut.x - sideIn.x) * f, sideIn.y + (sideOut.y - sideIn.y) * f,
                           sideIn.z + (sideOut.z - sideIn.z) * f};
        writer.Pair(p, scaled(Normalized(blend, sideOut)), color, t);
      }
    }
    if (i == pointCount - 1 && caps > 0) {
      for (int32_t k = 0; k <= caps + 1; ++k) {
        const float angle = 1.5707963f * static_cast<float>(k) / static_cast<float>(caps + 1);
        const Float3 ahead = scaled(tangentIn);
        const Float3 centre{p.x + ahead.x * std::sin(angle), p.y + ahead.y * std::sin(angle), p.z + ahead.z * std::sin(angle)};
        const Float3 side = scaled(sideIn);
        writer.Pair(centre, {side.x * std::cos(angle), side.y * std::cos(angle), side.z * std::cos(angle)}, color, t);
      }
    }
    previousSide = sideOut;
  }
}
