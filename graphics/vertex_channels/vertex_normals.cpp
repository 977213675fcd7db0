/*
 * Computes normals in three passes over the caller's strided arrays: clear, add up face normals,
 * scale to unit length. The normals array itself holds the running sums. It may be interleaved
 * with the positions but must not overlap them, because it is cleared before they are read.
 */
#include "graphics/vertex_channels/vertex_normals.h"

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {
// The stride is in bytes, and is widened so that the product does not wrap at 32 bits.
inline float* At(float* base, uint32_t stride, uint32_t i) {
  return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(base) + size_t{stride} * i);
}
inline const float* At(const float* base, uint32_t stride, uint32_t i) {
  return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(base) + size_t{stride} * i);
}
}  // namespace

void ComputeVertexNormals(const float* positions, uint32_t positionStride, const uint32_t* triangles,
                          uint32_t vertexCount, uint32_t triangleCount, float* normals, uint32_t normalStride) {
  for (uint32_t v = 0; v < vertexCount; ++v) std::memset(At(normals, normalStride, v), 0, 12);
  bool reported = false;
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const uint32_t* tri = triangles + size_t{t} * 3;
    if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) {
      if (!reported) ENGINE_ERROR("ComputeVertexNormals: triangle %u refers past the %u vertices", t, vertexCount);
      reported = true;
      continue;
    }
    const float* p0 = At(positions, positionStride, tri[0]);
    const float* p1 = At(positions, positionStride, tri[1]);
    const float* p2 = At(positions, positionStride, tri[2]);
    const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // Cross product a x b: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), and swapping two of the
    // triangle's indices flips the sign.
    const float face[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int corner = 0; corner < 3; ++corner) {
      float* n = At(normals, normalStride, tri[corner]);
      n[0] += face[0];
      n[1] += face[1];
      n[2] += face[2];
    }
  }
  for (uint32_t v = 0; v < vertexCount; ++v) {
    float* n = At(normals, normalStride, v);
    const float length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // A zero sum would otherwise turn into NaN; a sum of (0, 0, 4) has length2 16 and scale 0.25.
    const float scale = length2 == 0.0f ? 0.0f : 1.0f / std::sqrt(length2);
    n[0] *= scale;
    n[1] *= scale;
    n[2] *= scale;
  }
}
