#include "render/geometry/meshes/editing/mesh_normals.h"

#include <cmath>
#include <cstring>

#include "foundation/math/vector_math.h"

namespace {
Float3 Load(const uint8_t* base, uint32_t stride, uint32_t index) {
  Float3 value;
  std::memcpy(&value, base + static_cast<size_t>(stride) * index, sizeof value);
  return value;
}
void Store(uint8_t* base, uint32_t stride, uint32_t index, const Float3& value) {
  std::memcpy(base + static_cast<size_t>(stride) * index, &value, sizeof value);
}
}  // namespace

void CalculateNormals(const uint8_t* positions, uint32_t positionStride, const uint32_t* triangles,
                      uint32_t vertexCount, uint32_t triangleCount, uint8_t* normals, uint32_t normalStride) {
  for (uint32_t v = 0; v < vertexCount; ++v) Store(normals, normalStride, v, {0, 0, 0});
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const uint32_t* corner = triangles + 3ull * t;
    if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) continue;
    const Float3 a = Load(positions, positionStride, corner[0]);
    const Float3 face = Cross(Load(positions, positionStride, corner[1]) - a, Load(positions, positionStride, corner[2]) - a);
    for (int k = 0; k < 3; ++k) Store(normals, normalStride, corner[k], Load(normals, normalStride, corner[k]) + face);
  }
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const Float3 sum = Load(normals, normalStride, v);
    const float length = std::sqrt(Dot(sum, sum));
    Store(normals, normalStride, v, length > 1e-20f ? sum * (1.0f / length) : Float3{0, 0, 0});
  }
}
