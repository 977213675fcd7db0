// Arbitrary bytes made into a mesh (positions, submeshes of any topology, indices that may point
// past the vertices) that a mesh spawn shape builds its triangle table from and emits 1,000
// particles on, in each placement: nothing crashes, leaks or reads outside the mesh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/spawn_shape_module.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// The static initialiser runs once per process, so later inputs reuse its result, a failure
// included. The mesh class is defined before the object system starts, and the exit handler is
// registered only after a successful start.
bool Start() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    if (!DefineMeshClass()) return false;
    if (!StartObjectSystem(nullptr)) return false;
    std::atexit(&StopObjectSystem);
    return true;
  }();
  return started;
}

// Reads from the input, zeros once it runs out.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  template <class T>
  T Value() {
    // Goes through raw bytes and memcpy, so a float can take any bit pattern, NaN and infinity
    // included. Input that ends inside a value leaves its remaining bytes zero.
    T value{};
    uint8_t raw[sizeof(T)];
    for (uint8_t& b : raw) b = Byte();
    std::memcpy(&value, raw, sizeof value);
    return value;
  }
};

constexpr int32_t kParticles = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!Start()) std::abort();
  Bytes in{data, size};
  // The range is 1 to 64, so the modulo by vertexCount below has no zero divisor, even for empty
  // input.
  const uint32_t vertexCount = 1 + in.Byte() % 64;
  const uint32_t subMeshCount = 1 + in.Byte() % 3;
  // Bit 0 adds normals, bit 1 writes the raw indices, bit 2 selects a single material, bit 3 tints
  // from the mesh colours, and the upper four bits pick the material index.
  const uint8_t flags = in.Byte();
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  if (mesh == nullptr) std::abort();
  std::vector<Float3> points(vertexCount);
  for (Float3& p : points) p = {in.Value<float>(), in.Value<float>(), in.Value<float>()};
  mesh->SetVertices(points.data(), vertexCount);
  if ((flags & 1) != 0) mesh->SetNormals(points.data(), vertexCount);
  mesh->SetSubMeshCount(subMeshCount, false);
  for (uint32_t l = 0; l < subMeshCount; ++l) {
    const int32_t topology = in.Byte() % 6;
    const uint32_t count = in.Byte() % 48;
    std::vector<uint16_t> valid(count), raw(count);
    for (uint32_t i = 0; i < count; ++i) {
      raw[i] = in.Value<uint16_t>();
      // The setter gets indices inside the mesh: with 10 vertices, raw 65535 becomes 5.
      valid[i] = static_cast<uint16_t>(raw[i] % vertexCount);
    }
    if (!mesh->SetIndices16(valid.data(), count, l, topology, false)) continue;
    // Indices past the vertices, as a damaged mesh would hold them.
    if ((flags & 2) != 0 && mesh->sharedData != nullptr) {
      const SubMeshRecord& record = mesh->GetSubMesh(l);
      const uint32_t first = record.firstByte / 2;
      // Bounded by the submesh's own count, the end of the shared index buffer and the length of
      // raw, so this overwrite stays inside both arrays even if the mesh holds a different number
      // of indices than was passed.
      for (uint32_t i = 0; i < record.indexCount && first + i < mesh->sharedData->GetIndexCount() && i < count; ++i) {
        mesh->sharedData->GetIndices()[first + i] = raw[i];
      }
    }
  }
  Matrix44 identity;
  identity.SetIdentity();
  for (int32_t placement = 0; placement < 4; ++placement) {
    SpawnShapeModule shape;
    shape.shapeType = kShapeMesh;
    shape.mesh = static_cast<GlobalObjectId>(mesh->GetObjectId());
    shape.meshPlacement = placement;
    shape.singleMaterial = (flags & 4) != 0;
    // Can lie past the last submesh: flags 0x50 give 5 % 3 = 2, while the mesh may have one
    // submesh.
    shape.materialIndex = (flags >> 4) % 3;
    shape.tintFromMeshColors = (flags & 8) != 0;
    shape.ResolveMesh();
    shape.AcquireMeshForEmission(identity);
    ParticleBuffer buffer;
    ParticleEffectState state;
    if (!buffer.Reserve(kParticles + 4) || !buffer.Resize(kParticles)) std::abort();
    // Runs to the capacity rather than to kParticles, so the slots behind the last particle hold
    // defined values too.
    for (int32_t i = 0; i < buffer.Capacity(); ++i) {
      buffer.positionX.data[i] = buffer.positionY.data[i] = buffer.positionZ.data[i] = 0.0f;
      buffer.velocityX.data[i] = buffer.velocityY.data[i] = buffer.velocityZ.data[i] = 0.0f;
      buffer.color.data[i] = 0xFFFFFFFFu;
    }
    shape.Emit(state, buffer, identity, 0, true);
    shape.ReleaseMeshAfterEmission();
  }
  DestroyObjectNow(mesh);
  return 0;
}
