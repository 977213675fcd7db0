#include "tools/content/builtin_primitive_meshes.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/geometry/geometry_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/stored_record.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct MeshArrays {
  std::vector<Float3> positions;
  std::vector<Float3> normals;
  std::vector<float> uv;
  std::vector<uint16_t> indices;

  uint16_t Add(const Float3& p, const Float3& n, float u, float v) {
    positions.push_back(p);
    normals.push_back(n);
    uv.insert(uv.end(), {u, v});
    return static_cast<uint16_t>(positions.size() - 1);
  }
};

// One row of a shape turned about y: its height, its radius and the normal's upward and outward parts.
struct ProfileRow {
  double y, radius, normalY, normalOut;
};

// Rows from the top down, each a ring of segments + 1 vertices (the last repeats the first for the
// texture seam); neighbouring rows are joined by quads, and by single triangles where a row is a pole.
void AddTurnedProfile(MeshArrays& arrays, const std::vector<ProfileRow>& rows, int32_t segments) {
  const auto first = static_cast<uint16_t>(arrays.positions.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const ProfileRow& row = rows[r];
    for (int32_t s = 0; s <= segments; ++s) {
      const double phi = 2.0 * kPi * s / segments;
      const double c = std::cos(phi), n = std::sin(phi);
      arrays.Add({static_cast<float>(row.radius * c), static_cast<float>(row.y), static_cast<float>(row.radius * n)},
                 {static_cast<float>(row.normalOut * c), static_cast<float>(row.normalY), static_cast<float>(row.normalOut * n)},
                 static_cast<float>(s) / static_cast<float>(segments),
                 1.0f - static_cast<float>(r) / static_cast<float>(rows.size() - 1));
    }
  }
  const auto at = [&](size_t r, int32_t s) { return static_cast<uint16_t>(first + r * (segments + 1) + s); };
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    for (int32_t s = 0; s < segments; ++s) {
      // Clockwise seen from outside: along the upper row, then down.
      if (rows[r].radius > 0) arrays.indices.insert(arrays.indices.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1)});
      if (rows[r + 1].radius > 0) arrays.indices.insert(arrays.indices.end(), {at(r, s), at(r + 1, s + 1), at(r + 1, s)});
    }
  }
}

// The rows of a half sphere of radius 0.5 about height centreY, from angle from (0 the top pole) to
// to, in rings steps.
void AddSphereRows(std::vector<ProfileRow>& rows, double centreY, double from, double to, int32_t rings) {
  for (int32_t r = 0; r <= rings; ++r) {
    const double theta = from + (to - from) * r / rings;
    const double up = std::cos(theta), out = std::sin(theta);
    rows.push_back({centreY + 0.5 * up, r == 0 && from == 0.0 ? 0.0 : 0.5 * out, up, out});
  }
  if (to == kPi) rows.back().radius = 0.0;
}

// A flat disc of radius 0.5 at height y facing up (normalY 1) or down (-1).
void AddCap(MeshArrays& arrays, float y, float normalY, int32_t segments) {
  const uint16_t centre = arrays.Add({0, y, 0}, {0, normalY, 0}, 0.5f, 0.5f);
  for (int32_t s = 0; s < segments; ++s) {
    const double phi = 2.0 * kPi * s / segments;
    const auto c = static_cast<float>(std::cos(phi)), n = static_cast<float>(std::sin(phi));
    arrays.Add({0.5f * c, y, 0.5f * n}, {0, normalY, 0}, 0.5f + 0.5f * c, 0.5f + 0.5f * n);
  }
  for (int32_t s = 0; s < segments; ++s) {
    const auto a = static_cast<uint16_t>(centre + 1 + s);
    const auto b = static_cast<uint16_t>(centre + 1 + (s + 1) % segments);
    // Clockwise seen from the side the cap faces.
    if (normalY > 0) {
      arrays.indices.insert(arrays.indices.end(), {centre, b, a});
    } else {
      arrays.indices.insert(arrays.indices.end(), {centre, a, b});
    }
  }
}

void FillSphere(MeshArrays& arrays) {
  std::vector<ProfileRow> rows;
  AddSphereRows(rows, 0.0, 0.0, kPi, kPrimitiveSphereRings);
  AddTurnedProfile(arrays, rows, kPrimitiveSphereSegments);
}

void FillCapsule(MeshArrays& arrays) {
  // The top half sphere, then the bottom one: the straight side joins their rims.
  std::vector<ProfileRow> rows;
  AddSphereRows(rows, 0.5, 0.0, 0.5 * kPi, kPrimitiveCapsuleCapRings);
  AddSphereRows(rows, -0.5, 0.5 * kPi, kPi, kPrimitiveCapsuleCapRings);
  AddTurnedProfile(arrays, rows, kPrimitiveCapsuleSegments);
}

void FillCylinder(MeshArrays& arrays) {
  AddTurnedProfile(arrays, {{1.0, 0.5, 0.0, 1.0}, {-1.0, 0.5, 0.0, 1.0}}, kPrimitiveCylinderSegments);
  AddCap(arrays, 1.0f, 1.0f, kPrimitiveCylinderSegments);
  AddCap(arrays, -1.0f, -1.0f, kPrimitiveCylinderSegments);
}

void FillPlane(MeshArrays& arrays) {
  constexpr int32_t n = kPrimitivePlaneCells;
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t i = 0; i <= n; ++i) {
      const float u = static_cast<float>(i) / n, v = static_cast<float>(j) / n;
      arrays.Add({u - 0.5f, 0.0f, v - 0.5f}, {0, 1, 0}, u, v);
    }
  }
  const auto at = [](int32_t i, int32_t j) { return static_cast<uint16_t>(j * (n + 1) + i); };
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      // Clockwise seen from above (+x right, +z up).
      arrays.indices.insert(arrays.indices.end(),
                            {at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i, j)});
    }
  }
}

struct NamedShape {
  const char* name;
  PrimitiveMeshShape shape;
};

constexpr NamedShape kShapes[] = {
    {"Sphere.geomesh", PrimitiveMeshShape::kSphere}, {"Capsule.geomesh", PrimitiveMeshShape::kCapsule},
    {"Cylinder.geomesh", PrimitiveMeshShape::kCylinder}, {"Cube.geomesh", PrimitiveMeshShape::kCube},
    {"Plane.geomesh", PrimitiveMeshShape::kPlane},
};

}  // namespace

bool FindPrimitiveMeshShape(const char* name, PrimitiveMeshShape* shape) {
  for (const NamedShape& named : kShapes) {
    if (std::strcmp(named.name, name) == 0) {
      *shape = named.shape;
      return true;
    }
  }
  return false;
}

StoredObjectData StorePrimitiveMesh(PrimitiveMeshShape shape, const char* name, int64_t localId) {
  // The cube is the deferred paths' unit box.
  if (shape == PrimitiveMeshShape::kCube) return StoreLightVolumeMesh(LightVolumeShape::kUnitBox, name, localId);
  MeshArrays arrays;
  switch (shape) {
    case PrimitiveMeshShape::kSphere: FillSphere(arrays); break;
    case PrimitiveMeshShape::kCapsule: FillCapsule(arrays); break;
    case PrimitiveMeshShape::kCylinder: FillCylinder(arrays); break;
    case PrimitiveMeshShape::kCube:
    case PrimitiveMeshShape::kPlane: FillPlane(arrays); break;
  }
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName(name);
  const auto count = static_cast<uint32_t>(arrays.positions.size());
  mesh.SetVertices(arrays.positions.data(), count);
  mesh.SetNormals(arrays.normals.data(), count);
  mesh.SetUV(0, arrays.uv.data(), 2, count);
  mesh.SetIndices16(arrays.indices.data(), static_cast<uint32_t>(arrays.indices.size()), 0, 0, true);
  StoredObjectData stored = content_tools::Store(mesh, "Mesh", kClassIdSampleMesh, localId, false);
  mesh.ReleaseDeviceResources();
  return stored;
}
