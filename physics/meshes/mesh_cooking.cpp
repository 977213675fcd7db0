/*
 * Turns a render mesh into kit collision meshes or cooked bytes. ExtractMeshForPhysics validates
 * the mesh, gathers its triangles and merges equal positions; CookMesh transforms the result and
 * writes cooked data to a stream. CreateKitMeshFromMesh and CookMeshToBytes wrap that step with
 * temporary changes to the kit's shared cooking parameters, then read the stream back as a kit
 * mesh or as bytes. CreateKitMeshFromCookedBytes starts from stored bytes and skips the cooking.
 */
#include "physics/meshes/mesh_cooking.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "physics/meshes/cooking_stream.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "platform/physics_sdk/px_physics.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {

bool IsFinite(const Float3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Positions that compare equal must land in the same bucket, or the weld would never compare them.
// The products wrap modulo 2^32, which is harmless because only the low bits pick a bucket.
uint32_t PositionHash(const Float3& p) {
  // -0 and +0 are equal positions: both hash as +0.
  uint32_t bits[3];
  // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would
  // separate them.
  const float values[3] = {p.x == 0.0f ? 0.0f : p.x, p.y == 0.0f ? 0.0f : p.y, p.z == 0.0f ? 0.0f : p.z};
  std::memcpy(bits, values, sizeof bits);
  return bits[0] * 73856093u ^ bits[1] * 19349663u ^ bits[2] * 83492791u;
}

template <class T>
bool Resize(DynamicArray<T>& array, size_t count) {
  return ResizeArrayElements(array, count, kMemoryTagPhysics);
}

// Merges exactly equal positions (a hash table of the next power of two at or above the count,
// chains through a next-index array), keeping the first of each in order.
bool WeldExactPositions(const Mesh& mesh, DynamicArray<Float3>& positions, DynamicArray<uint32_t>& triangles,
                        DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& weldMap) {
  const size_t count = positions.size;
  // A power of two lets a mask replace the remainder: 5 positions give 8 buckets and the mask 7.
  size_t buckets = 1;
  while (buckets < count) buckets *= 2;
  DynamicArray<uint32_t> heads;
  DynamicArray<uint32_t> next;
  DynamicArray<uint32_t> welded;
  bool ok = Resize(heads, buckets) && Resize(next, count) && Resize(welded, count);
  uint32_t kept = 0;
  if (ok) {
    // Filling with 0xFF bytes makes each head UINT32_MAX, the value that ends a chain.
    std::memset(heads.data, 0xFF, buckets * sizeof(uint32_t));
    for (size_t i = 0; i < count; ++i) {
      // Taken by value because the array is compacted in place. kept never exceeds i, so a store
      // to slot kept overwrites only positions already visited.
      const Float3 p = positions[i];
      const uint32_t bucket = PositionHash(p) & static_cast<uint32_t>(buckets - 1);
      uint32_t found = UINT32_MAX;
      for (uint32_t at = heads[bucket]; at != UINT32_MAX; at = next[at]) {
        const Float3& q = positions[at];
        // Compares the floats exactly, without a tolerance: vertices that differ in the last bit
        // stay apart. The hash alone proves nothing, since different positions can share a bucket.
        if (q.x == p.x && q.y == p.y && q.z == p.z) {
          found = at;
          break;
        }
      }
      if (found != UINT32_MAX) {
        welded[i] = welded[found];
        continue;
      }
      // The kept copy moves to slot kept; the chain then names that slot.
      positions[kept] = p;
      // The new slot goes in front of its chain and the former head becomes its successor, so
      // inserting needs no walk.
      next[kept] = heads[bucket];
      heads[bucket] = kept;
      welded[i] = kept++;
    }
  }
  // Tested on the distinct positions, not the original vertices: a mesh of 100000 vertices passes
  // if at most 65535 remain.
  if (ok && kept > kMaxCollisionMeshVertices) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()),
                    "mesh '%s' has %u distinct positions; collision meshes hold at most %u", mesh.GetName(), kept,
                    kMaxCollisionMeshVertices);
    ok = false;
  }
  // The output arrays are sized only once the limit has passed, so a mesh that is too large costs
  // no further memory.
  if (ok && (!Resize(weldMap, count) || !Resize(indices, triangles.size))) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()),
                    "no memory to weld the positions of mesh '%s'", mesh.GetName());
    ok = false;
  }
  if (ok) {
    // Only the size drops here; the kept positions already fill the front of the array.
    positions.size = kept;
    // Each welded value is below kept, which is at most 65535, so the casts to 16 bits lose
    // nothing.
    for (size_t i = 0; i < count; ++i) weldMap[i] = static_cast<uint16_t>(welded[i]);
    for (size_t i = 0; i < triangles.size; ++i) indices[i] = static_cast<uint16_t>(welded[triangles[i]]);
  }
  heads.FreeStorage();
  next.FreeStorage();
  welded.FreeStorage();
  return ok;
}

// Returns false so that a failing caller can report and return in one statement.
bool ReportMeshError(const Mesh& mesh, const char* what) {
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()), "mesh '%s': %s",
                  mesh.GetName(), what);
  return false;
}

// The cooking parameters with another skin width and target, put back when it goes.
class CookingParameters {
 public:
  // The kit has one cooking object, so until this guard goes, any other cooking done through it
  // sees the changed values too. The whole parameter set is copied first, which lets the
  // destructor restore it on every return path.
  CookingParameters(PxCooking& cooking, float skinWidth, int32_t targetPlatform)
      : cooking_(cooking), saved_(cooking.getParams()) {
    PxCookingParams changed = saved_;
    changed.skinWidth = skinWidth;
    changed.targetPlatform = targetPlatform;
    cooking_.setParams(changed);
  }
  ~CookingParameters() { cooking_.setParams(saved_); }

 private:
  PxCooking& cooking_;
  PxCookingParams saved_;
};

}  // namespace

bool ExtractMeshForPhysics(const Mesh& mesh, DynamicArray<Float3>& positions, DynamicArray<uint16_t>& indices,
                           DynamicArray<uint16_t>& weldMap) {
  // On failure the arrays may already hold storage; the caller frees them either way, as CookMesh
  // does. The checks run in an order later steps rely on: readable data, finite positions, usable
  // submeshes, then indices in range.
  const uint32_t vertexCount = mesh.GetVertexCount();
  if (vertexCount == 0) return false;
  if (mesh.isReadable == 0) {
    return ReportMeshError(mesh, "its data is not readable, so no collision mesh can be made from it");
  }
  if (!Resize(positions, vertexCount)) return ReportMeshError(mesh, "no memory for its positions");
  mesh.GetPositionsAsFloat3(positions.data);
  for (uint32_t i = 0; i < vertexCount; ++i) {
    // A NaN never equals itself, so such positions could not be welded, and neither NaN nor
    // infinity has a usable place in a collision shape.
    if (IsFinite(positions[i])) continue;
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()),
                    "mesh '%s': position %u (%g, %g, %g) is not finite", mesh.GetName(), i, positions[i].x,
                    positions[i].y, positions[i].z);
    return false;
  }
  indices.Clear();
  // Indices stay 32-bit until the weld, because the mesh may have more than 65535 vertices before
  // equal ones merge.
  DynamicArray<uint32_t> triangles;
  triangles.tag = kMemoryTagPhysics;
  bool ok = true;
  for (uint32_t s = 0; ok && s < mesh.GetSubMeshCount(); ++s) {
    const SubMeshRecord& record = mesh.GetSubMesh(s);
    // An empty submesh may lack index data; it is an error only when the record promises indices.
    // The test comes before the append, which needs that data.
    if (record.indexCount != 0 && mesh.GetSubMeshIndexPointer(s) == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()),
                      "mesh '%s': submesh %u has no index data", mesh.GetName(), s);
      ok = false;
    } else if (record.topology == kTopologyTriangles || record.topology == kTopologyTriangleStrip) {
      ok = mesh.AppendSubMeshTriangles(triangles, s);
    } else {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()),
                      "mesh '%s': submesh %u has topology %d, but collision meshes are made of triangles%s",
                      mesh.GetName(), s, record.topology,
                      record.topology == kTopologyQuads ? " (split its quads into triangles in the mesh first)" : "");
      ok = false;
    }
  }
  // WeldExactPositions uses these values to index an array of vertexCount entries without a check
  // of its own, so each must be in range by now.
  for (size_t i = 0; ok && i < triangles.size; ++i) {
    if (triangles[i] >= vertexCount) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(mesh.GetObjectId()),
                      "mesh '%s': index %u names no vertex", mesh.GetName(), triangles[i]);
      ok = false;
    }
  }
  ok = ok && WeldExactPositions(mesh, positions, triangles, indices, weldMap);
  triangles.FreeStorage();
  return ok;
}

bool CookMesh(const Mesh& mesh, bool convex, bool inflate, const Matrix44& matrix, uint32_t transformType,
              PxOutputStream& stream) {
  // The extraction runs for convex meshes as well, so a submesh of lines or quads fails a convex
  // cook although the hull takes only the points.
  PxCooking* cooking = GetPhysicsCooking();
  if (cooking == nullptr) return false;
  DynamicArray<Float3> positions;
  DynamicArray<uint16_t> indices;
  DynamicArray<uint16_t> weldMap;
  positions.tag = indices.tag = weldMap.tag = kMemoryTagPhysics;
  bool cooked = false;
  if (ExtractMeshForPhysics(mesh, positions, indices, weldMap)) {
    if (transformType != 0) {
      // The transform follows the weld, so positions that a flattening matrix makes equal are not
      // merged again. The bounds of this loop are the welded positions.
      for (Float3& p : positions) p = matrix.MultiplyVector3(p);
    }
    if (convex) {
      PxConvexMeshDesc description;
      description.points = PxBoundedData{sizeof(Float3), positions.data, static_cast<uint32_t>(positions.size)};
      // The hull is computed from the points alone, so no triangles are passed and mirroring needs
      // no flag here. Inflation grows the hull by the skin width in the current cooking
      // parameters.
      description.flags = PxConvexFlag::eCOMPUTE_CONVEX | (inflate ? PxConvexFlag::eINFLATE_CONVEX : 0u);
      description.vertexLimit = kConvexVertexLimit;
      cooked = cooking->cookConvexMesh(description, stream);
      if (!cooked) ReportMeshError(mesh, "no convex collision mesh could be cooked from it");
    } else {
      PxTriangleMeshDesc description;
      description.points = PxBoundedData{sizeof(Float3), positions.data, static_cast<uint32_t>(positions.size)};
      // The stride covers a whole triangle, three 16-bit indices or 6 bytes, and the count is in
      // triangles: 36 indices make 12.
      description.triangles = PxBoundedData{3 * sizeof(uint16_t), indices.data, static_cast<uint32_t>(indices.size / 3)};
      // A mirroring matrix reverses the winding of each triangle, so without the flip the faces
      // would point inward.
      description.flags = PxMeshFlag::e16_BIT_INDICES |
                          ((transformType & kTransformTypeMirrored) != 0 ? PxMeshFlag::eFLIPNORMALS : 0u);
      description.convexEdgeThreshold = kConvexEdgeThreshold;
      cooked = cooking->cookTriangleMesh(description, stream);
    }
  }
  positions.FreeStorage();
  indices.FreeStorage();
  weldMap.FreeStorage();
  return cooked;
}

// The result is untyped: the caller must keep the convex flag and pass the same one to
// ReleaseKitMesh.
void* CreateKitMeshFromMesh(const Mesh& mesh, bool convex, bool inflate, const Matrix44& matrix,
                            uint32_t transformType, float skinWidth) {
  PxCooking* cooking = GetPhysicsCooking();
  PxPhysics* physics = GetPhysicsSdk();
  if (cooking == nullptr || physics == nullptr) return nullptr;
  // Starts without memory; the first write allocates the block.
  CookingStream stream(nullptr, 0);
  // The current target platform is passed back unchanged, so only the skin width differs while
  // this cook runs.
  CookingParameters parameters(*cooking, skinWidth, cooking->getParams().targetPlatform);
  if (!CookMesh(mesh, convex, inflate, matrix, transformType, stream)) return nullptr;
  if (convex) return physics->createConvexMesh(stream);
  return physics->createTriangleMesh(stream);
}

bool CookMeshToBytes(const Mesh& mesh, bool convex, bool inflate, bool alternatePlatform, DynamicArray<uint8_t>& out) {
  PxCooking* cooking = GetPhysicsCooking();
  bool cooked = false;
  if (cooking != nullptr) {
    CookingStream stream(nullptr, 0);
    // The mirror case of the guard in CreateKitMeshFromMesh: the skin width stays and the target
    // platform changes.
    CookingParameters parameters(*cooking, cooking->getParams().skinWidth, alternatePlatform ? 2 : 0);
    Matrix44 identity;
    identity.SetIdentity();
    // A transform type of 0 leaves the matrix unused, so the bytes hold the mesh at its own scale.
    // The size is read only after the cook has filled the stream.
    cooked = CookMesh(mesh, convex, inflate, identity, 0, stream) && Resize(out, stream.GetSize());
    if (cooked) std::memcpy(out.data, stream.GetData(), stream.GetSize());
  }
  if (!cooked) {
    out.FreeStorage();
    out.size = 0;
  }
  return cooked;
}

void* CreateKitMeshFromCookedBytes(bool convex, const void* data, size_t size) {
  PxPhysics* physics = GetPhysicsSdk();
  if (physics == nullptr) return nullptr;
  // A null pointer must stop here, since CookingStream takes a null buffer as a request to
  // allocate its own. The upper bound keeps the cast to a 32-bit capacity exact.
  if (data == nullptr || size == 0 || size > UINT32_MAX) {
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, "cooked mesh data of %zu bytes cannot be read", size);
    return nullptr;
  }
  // The stream over the caller's bytes only reads.
  CookingStream stream(const_cast<void*>(data), static_cast<uint32_t>(size));
  if (convex) return physics->createConvexMesh(stream);
  return physics->createTriangleMesh(stream);
}
