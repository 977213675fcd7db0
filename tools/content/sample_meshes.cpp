#include "tools/content/sample_meshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>
#include <utility>

#include "objects/geometry/geometry_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "tools/content/stored_record.h"

namespace {

// A box of the given half size about centre: six faces of four vertices each, with normals and
// texture coordinates; with charts a second UV set lays the faces out as SampleGiChartCorner does.
void FillBoxMesh(Mesh& mesh, const Float3& half, const Float3& centre, bool charts = false) {
  static const Float3 kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  Float3 positions[24];
  Float3 normals[24];
  float uv[48];
  float chartUv[48];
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
      SampleGiChartCorner(f, 0.5f * (a + 1), 0.5f * (b + 1), &chartUv[2 * (4 * f + c)]);
    }
    const uint16_t first = static_cast<uint16_t>(4 * f);
    const uint16_t face[6] = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2),
                              first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)};
    for (uint32_t k = 0; k < 6; ++k) indices[6 * f + k] = face[k];
  }
  mesh.SetVertices(positions, 24);
  mesh.SetNormals(normals, 24);
  mesh.SetUV(0, uv, 2, 24);
  if (charts) mesh.SetUV(1, chartUv, 2, 24);
  mesh.SetIndices16(indices, 36, 0, 0, true);
}

constexpr double kPi = 3.14159265358979323846;

// The arm's bar: four sides of segments quads each, and two end caps, normals outwards. Each side's
// and cap's corners run (u, v) = (-, -), (+, -), (+, +), (-, +) with u x v its normal, as the box's faces do.
void FillBarMesh(Mesh& mesh, float length, float half, int32_t segments, std::vector<Float3>& positions) {
  std::vector<Float3> normals;
  std::vector<float> uv;
  std::vector<uint16_t> indices;
  const auto quad = [&](uint16_t a) {
    indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2), a,
                                   static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 3)});
  };
  const auto add = [&](const Float3& p, const Float3& n, float u, float v) {
    positions.push_back(p);
    normals.push_back(n);
    uv.insert(uv.end(), {u, v});
  };
  static const Float3 kSides[4] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Float3& n : kSides) {
    // u runs along the bar (+x); v = n x u.
    const Float3 v = {0, n.z, -n.y};
    for (int32_t k = 0; k < segments; ++k) {
      const auto first = static_cast<uint16_t>(positions.size());
      const float x0 = length * static_cast<float>(k) / static_cast<float>(segments);
      const float x1 = length * static_cast<float>(k + 1) / static_cast<float>(segments);
      const float corners[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
      for (const auto& c : corners) {
        add({c[0], half * (n.y + c[1] * v.y), half * (n.z + c[1] * v.z)}, n, c[0] / length, 0.5f * (c[1] + 1));
      }
      quad(first);
    }
  }
  for (const float end : {0.0f, length}) {
    const Float3 n = {end == 0.0f ? -1.0f : 1.0f, 0, 0};
    const Float3 u = {0, n.x, 0};
    const Float3 v = {0, 0, 1};  // n x u, the same for both ends
    const auto first = static_cast<uint16_t>(positions.size());
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : kCorners) {
      add({end, half * (c[0] * u.y + c[1] * v.y), half * (c[0] * u.z + c[1] * v.z)}, n, 0.5f * (c[0] + 1),
          0.5f * (c[1] + 1));
    }
    quad(first);
  }
  const auto count = static_cast<uint32_t>(positions.size());
  mesh.SetVertices(positions.data(), count);
  mesh.SetNormals(normals.data(), count);
  mesh.SetUV(0, uv.data(), 2, count);
  mesh.SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), 0, 0, true);
}

// Positions and triangles of a light volume into mesh (normals outwards from the origin's side).
void FillVolumeMesh(Mesh& mesh, const std::vector<Float3>& positions, const std::vector<uint16_t>& indices) {
  std::vector<Float3> normals(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const Float3& p = positions[i];
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    normals[i] = length > 0.0f ? Float3{p.x / length, p.y / length, p.z / length} : Float3{0, 0, -1};
  }
  mesh.SetVertices(positions.data(), static_cast<uint32_t>(positions.size()));
  mesh.SetNormals(normals.data(), static_cast<uint32_t>(normals.size()));
  mesh.SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), 0, 0, true);
}

// A sphere of rings x segments quads whose flat faces all lie outside the unit sphere, so that it
// covers every pixel a light of radius 1 reaches.
void FillSphere(Mesh& mesh, int32_t rings, int32_t segments) {
  const double grow = 1.0 / (std::cos(kPi / segments) * std::cos(kPi / (2.0 * rings)));
  std::vector<Float3> positions;
  for (int32_t r = 0; r <= rings; ++r) {
    const double theta = kPi * r / rings;
    for (int32_t s = 0; s <= segments; ++s) {
      const double phi = 2.0 * kPi * s / segments;
      positions.push_back({static_cast<float>(grow * std::sin(theta) * std::cos(phi)),
                           static_cast<float>(grow * std::cos(theta)),
                           static_cast<float>(grow * std::sin(theta) * std::sin(phi))});
    }
  }
  std::vector<uint16_t> indices;
  const auto at = [&](int32_t r, int32_t s) { return static_cast<uint16_t>(r * (segments + 1) + s); };
  for (int32_t r = 0; r < rings; ++r) {
    for (int32_t s = 0; s < segments; ++s) {
      indices.insert(indices.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r + 1, s)});
    }
  }
  FillVolumeMesh(mesh, positions, indices);
}

// A cone from its apex at the origin along +z to a base at z 1 that holds the circle of radius 1.
void FillCone(Mesh& mesh, int32_t segments) {
  const double grow = 1.0 / std::cos(kPi / segments);
  std::vector<Float3> positions = {{0, 0, 0}, {0, 0, 1}};
  for (int32_t s = 0; s < segments; ++s) {
    const double phi = 2.0 * kPi * s / segments;
    positions.push_back({static_cast<float>(grow * std::cos(phi)), static_cast<float>(grow * std::sin(phi)), 1.0f});
  }
  std::vector<uint16_t> indices;
  for (int32_t s = 0; s < segments; ++s) {
    const auto a = static_cast<uint16_t>(2 + s);
    const auto b = static_cast<uint16_t>(2 + (s + 1) % segments);
    indices.insert(indices.end(), {0, b, a, 1, a, b});
  }
  FillVolumeMesh(mesh, positions, indices);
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

void SampleGiChartCorner(uint32_t face, float s, float t, float* uv) {
  const float column = static_cast<float>(face % kSampleGiChartColumns);
  const float row = static_cast<float>(face / kSampleGiChartColumns);
  const float span = 1.0f - 2.0f * kSampleGiChartInset;
  uv[0] = (column + kSampleGiChartInset + span * s) / static_cast<float>(kSampleGiChartColumns);
  uv[1] = (row + kSampleGiChartInset + span * t) / static_cast<float>(kSampleGiChartRows);
}

StoredObjectData StoreSampleMesh(uint32_t index, int64_t localId, bool bigEndian, const char* name,
                                 bool indexPastVertices, bool giCharts) {
  // The half size grows with the index.
  const float h = 0.5f * static_cast<float>(index + 1);
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName(name != nullptr ? name : ("Mesh " + std::to_string(index)).c_str());
  FillBoxMesh(mesh, Float3{h, h, h}, Float3{0.0f, 0.0f, 0.0f}, giCharts);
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

StoredObjectData StoreSampleArmMesh(int64_t localId, bool bigEndian, const char* const* bonePaths,
                                    const float* boneOffsets, int32_t boneCount) {
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName("Arm Bar");
  std::vector<Float3> positions;
  FillBarMesh(mesh, kSampleArmBarLength, kSampleArmBarHalfWidth, kSampleArmBarSegments, positions);
  std::vector<BoneWeights4> weights(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const float blend = std::clamp((positions[i].x / kSampleArmBarLength - 0.25f) / 0.5f, 0.0f, 1.0f);
    weights[i] = BoneWeights4{{1.0f - blend, blend, 0, 0}, {0, 1, 0, 0}};
  }
  std::vector<Matrix44> bindPoses(static_cast<size_t>(boneCount));
  for (int32_t b = 0; b < boneCount; ++b) {
    // The inverse of the bone's place in the mesh's space.
    bindPoses[b].SetIdentity();
    bindPoses[b].m[12] = -boneOffsets[b];
    mesh.boneNameHashes.PushBack(ComputeCrc32String(bonePaths[b]));
  }
  mesh.rootBoneNameHash = boneCount > 0 ? ComputeCrc32String(bonePaths[0]) : 0;
  mesh.SetBoneWeights(weights.data(), weights.size());
  mesh.SetBindPoses(bindPoses.data(), bindPoses.size());
  if (bigEndian) SwapRawMeshBytes(mesh);
  StoredObjectData stored = content_tools::Store(mesh, "Mesh", kClassIdSampleMesh, localId, bigEndian);
  mesh.ReleaseDeviceResources();
  return stored;
}

StoredObjectData StoreQuadMesh(const char* name, int64_t localId) {
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName(name);
  const Float3 positions[4] = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
  const Float3 normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  mesh.SetVertices(positions, 4);
  mesh.SetNormals(normals, 4);
  mesh.SetUV(0, uv, 2, 4);
  mesh.SetIndices16(indices, 6, 0, 0, true);
  StoredObjectData stored = content_tools::Store(mesh, "Mesh", kClassIdSampleMesh, localId, false);
  mesh.ReleaseDeviceResources();
  return stored;
}

StoredObjectData StoreLightVolumeMesh(LightVolumeShape shape, const char* name, int64_t localId) {
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName(name);
  switch (shape) {
    case LightVolumeShape::kLowSphere: FillSphere(mesh, kLowSphereRings, kLowSphereSegments); break;
    case LightVolumeShape::kHighSphere: FillSphere(mesh, kHighSphereRings, kHighSphereSegments); break;
    case LightVolumeShape::kCone: FillCone(mesh, kConeSegments); break;
    case LightVolumeShape::kUnitBox: FillBoxMesh(mesh, Float3{0.5f, 0.5f, 0.5f}, Float3{0.0f, 0.0f, 0.0f}); break;
  }
  StoredObjectData stored = content_tools::Store(mesh, "Mesh", kClassIdSampleMesh, localId, false);
  mesh.ReleaseDeviceResources();
  return stored;
}
