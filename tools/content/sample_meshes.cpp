#include "tools/content/sample_meshes.h"

#include <cstring>
#include <string>
#include <utility>

#include "render/geometry/meshes/mesh/mesh.h"
#include "tools/content/stored_record.h"

namespace {

// A box of the given half size about centre: six faces of four vertices each, with normals and
// texture coordinates.
void FillBoxMesh(Mesh& mesh, const Float3& half, const Float3& centre) {
  static const Float3 kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  Float3 positions[24];
  Float3 normals[24];
  float uv[48];
  uint16_t indices[36];
  for (uint32_t f = 0; f < 6; ++f) {
    const Float3 n = kNormals[f];
    // Two axes across the face, chosen so that (u, v, n) is right-handed.
    const Float3 u = n.x != 0 ? Float3{0, n.x, 0} : (n.y != 0 ? Float3{0, 0, n.y} : Float3{n.z, 0, 0});
    const Float3 v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint32_t c = 0; c < 4; ++c) {
      const float a = kCorners[c][0];
      const float b = kCorners[c][1];
      positions[4 * f + c] = {centre.x + half.x * (n.x + a * u.x + b * v.x),
                              centre.y + half.y * (n.y + a * u.y + b * v.y),
                              centre.z + half.z * (n.z + a * u.z + b * v.z)};
      normals[4 * f + c] = n;
      uv[2 * (4 * f + c)] = 0.5f * (a + 1);
      uv[2 * (4 * f + c) + 1] = 0.5f * (b + 1);
    }
    const uint16_t first = static_cast<uint16_t>(4 * f);
    const uint16_t face[6] = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2),
                              first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)};
    for (uint32_t k = 0; k < 6; ++k) indices[6 * f + k] = face[k];
  }
  mesh.SetVertices(positions, 24);
  mesh.SetNormals(normals, 24);
  mesh.SetUV(0, uv, 2, 24);
  mesh.SetIndices16(indices, 36, 0, 0, true);
}

// The stored form's byte swap reverses the described scalars only; the index bytes and the vertex
// block of a raw mesh are bytes to it, so they are put in the other byte order here.
void SwapRawMeshBytes(Mesh& mesh) {
  if (!mesh.UnshareData()) return;
  MeshSharedData& data = *mesh.sharedData;
  for (size_t i = 0; i + 1 < data.indexData.size; i += 2) std::swap(data.indexData.data[i], data.indexData.data[i + 1]);
  data.vertexData.SwapByteOrder();
}

}  // namespace

StoredObjectData StoreSampleMesh(uint32_t index, int64_t localId, bool bigEndian, const char* name,
                                 bool indexPastVertices) {
  // The half size grows with the index.
  const float h = 0.5f * static_cast<float>(index + 1);
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName(name != nullptr ? name : ("Mesh " + std::to_string(index)).c_str());
  FillBoxMesh(mesh, Float3{h, h, h}, Float3{0.0f, 0.0f, 0.0f});
  mesh.meshCompression = static_cast<uint8_t>(index % 2);
  if (indexPastVertices && mesh.UnshareData()) {
    // The last triangle's last corner names a vertex the mesh does not have.
    MeshSharedData& data = *mesh.sharedData;
    const uint16_t past = 1000;
    if (data.indexData.size >= sizeof past) std::memcpy(data.indexData.data + data.indexData.size - sizeof past, &past, sizeof past);
  }
  if (bigEndian && mesh.meshCompression == 0) SwapRawMeshBytes(mesh);
  StoredObjectData stored = content_tools::Store(mesh, "Mesh", kClassIdSampleMesh, localId, bigEndian);
  mesh.ReleaseDeviceResources();
  return stored;
}

StoredObjectData StoreSampleGroundMesh(int64_t localId, bool bigEndian) {
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName("Ground Mesh");
  FillBoxMesh(mesh, Float3{5.0f, 0.5f, 5.0f}, Float3{0.0f, -0.5f, 0.0f});
  if (bigEndian) SwapRawMeshBytes(mesh);
  StoredObjectData stored = content_tools::Store(mesh, "Mesh", kClassIdSampleMesh, localId, bigEndian);
  mesh.ReleaseDeviceResources();
  return stored;
}
