/*
 * Finds the texture coordinate at a ray hit. For a mesh collider it blends the UVs of the struck
 * triangle's corners by the hit's barycentric weights; for a terrain it scales the hit's offset
 * from the terrain origin. Other colliders, and meshes whose data cannot answer, give (0, 0).
 */
#include "objects/transforms/transform.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/queries/scene_query_hit.h"
#include "physics/terrain/terrain_collision.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_render_component.h"

namespace {

bool MeshTextureCoord(const SceneQueryHit& hit, const MeshCollision& collider, int32_t channel, float& outU,
                      float& outV) {
  const Mesh* mesh = ResolveMeshReference(collider.GetMesh());
  uint32_t vertices[3];
  if (mesh == nullptr || hit.faceIndex < 0 || !mesh->GetTriangle(static_cast<uint32_t>(hit.faceIndex), vertices)) {
    return false;
  }
  // Channel 1 falls back to the first UV set when the mesh has no second one; any other channel
  // number reads the first set directly.
  StrideIterator<Float2> uv = channel == 1 ? mesh->GetUVBegin(1) : StrideIterator<Float2>{nullptr, 0};
  if (uv.pointer == nullptr) uv = mesh->GetUVBegin(0);
  if (uv.pointer == nullptr) return false;
  const uint32_t count = mesh->GetVertexCount();
  Float2 corner[3];
  for (int i = 0; i < 3; ++i) {
    if (vertices[i] >= count) return false;
    // The stride is in bytes, as UVs may be interleaved with other vertex data, hence the byte
    // pointer.
    corner[i] = *reinterpret_cast<const Float2*>(reinterpret_cast<const uint8_t*>(uv.pointer) +
                                                  static_cast<size_t>(vertices[i]) * uv.stride);
  }
  // The three weights sum to 1. With u = 0.25 and v = 0.5, w is 0.25; corners (0,0), (1,0) and
  // (0,1) then give (0.25, 0.5).
  const float w = 1.0f - hit.u - hit.v;
  outU = corner[0].x * w + corner[1].x * hit.u + corner[2].x * hit.v;
  outV = corner[0].y * w + corner[1].y * hit.u + corner[2].y * hit.v;
  return true;
}

}  // namespace

void SceneQueryHit::GetTextureCoord(int32_t channel, float& outU, float& outV) const {
  outU = 0.0f;
  outV = 0.0f;
  if (collider == nullptr) return;
  if (IsA(collider, &MeshCollision::typeInfo)) {
    if (!MeshTextureCoord(*this, *static_cast<const MeshCollision*>(collider), channel, outU, outV)) outU = outV = 0.0f;
    return;
  }
  if (IsA(collider, &TerrainCollision::typeInfo)) {
    const TransformComponent* transform = collider->GetTransform();
    if (transform == nullptr) return;
    const Float3 origin = transform->GetWorldPosition();
    const Float3& inverse = static_cast<const TerrainCollision*>(collider)->GetInverseTerrainSize();
    // Only the origin's position counts, not rotation or scale. With inverse.x at 0.002, a hit 125
    // units along x gives 0.25.
    outU = (point.x - origin.x) * inverse.x;
    outV = (point.z - origin.z) * inverse.z;
  }
}
