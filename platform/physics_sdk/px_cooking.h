// Collision meshes: the streams cooked data passes through, the descriptions the caller fills, the
// convex and triangle meshes made from cooked data, and our own versioned cooked format. A convex
// mesh is a hull of at most 256 vertices with its face planes; a triangle mesh keeps 16-bit indices
// and a bounding-volume tree built when it is made. Both are shared by reference count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/physics_sdk/px_math.h"

class btBvhTriangleMeshShape;
class btCollisionShape;
class btConvexHullShape;
class btTriangleIndexVertexArray;

class PxOutputStream {
 public:
  virtual uint32_t write(const void* source, uint32_t count) = 0;
  virtual ~PxOutputStream() = default;
};

class PxInputStream {
 public:
  virtual uint32_t read(void* destination, uint32_t count) = 0;
  virtual ~PxInputStream() = default;
};

struct PxBoundedData {
  uint32_t stride = 0;
  const void* data = nullptr;
  uint32_t count = 0;
};

namespace PxConvexFlag {
constexpr uint32_t eCOMPUTE_CONVEX = 4;
constexpr uint32_t eINFLATE_CONVEX = 8;
}  // namespace PxConvexFlag

namespace PxMeshFlag {
constexpr uint32_t eFLIPNORMALS = 1;
constexpr uint32_t e16_BIT_INDICES = 2;
}  // namespace PxMeshFlag

struct PxConvexMeshDesc {
  PxBoundedData points;
  PxBoundedData polygons;
  PxBoundedData indices;
  uint32_t flags = 0;
  uint16_t vertexLimit = 256;
};

struct PxTriangleMeshDesc {
  PxBoundedData points;
  PxBoundedData triangles;
  uint32_t flags = 0;
  float convexEdgeThreshold = 0.001f;
  const uint16_t* materialIndices = nullptr;
};

// A plane n·x + d = 0 with its normal pointing out of the hull.
struct PxHullPlane {
  PxVec3 normal;
  float d;
};

class PxConvexMesh {
 public:
  uint32_t getNbVertices() const { return vertexCount_; }
  const PxVec3* getVertices() const { return vertices_; }
  uint32_t getNbPlanes() const { return planeCount_; }
  const PxHullPlane* getPlanes() const { return planes_; }
  btConvexHullShape* getBulletShape() const { return shape_; }
  void acquireReference() { ++references_; }
  uint32_t getReferenceCount() const { return references_; }
  void release();

  // Null (reported) for data that is not a well-formed cooked convex mesh.
  static PxConvexMesh* Create(PxInputStream& stream);

 // Through Create and release only.
  PxConvexMesh() = default;
  ~PxConvexMesh();

 private:
  PxVec3* vertices_ = nullptr;
  PxHullPlane* planes_ = nullptr;
  uint32_t vertexCount_ = 0;
  uint32_t planeCount_ = 0;
  btConvexHullShape* shape_ = nullptr;
  uint32_t references_ = 1;
};

class PxTriangleMesh {
 public:
  uint32_t getNbVertices() const { return vertexCount_; }
  const PxVec3* getVertices() const { return vertices_; }
  uint32_t getNbTriangles() const { return triangleCount_; }
  // Three per triangle, already in the winding the flags ask for.
  const uint16_t* getTriangles() const { return indices_; }
  uint32_t getFlags() const { return flags_; }
  // The original triangle of each cooked one; null when the table was suppressed.
  const uint32_t* getTrianglesRemap() const { return remap_; }
  btBvhTriangleMeshShape* getBulletShape() const { return shape_; }
  void acquireReference() { ++references_; }
  uint32_t getReferenceCount() const { return references_; }
  void release();

  static PxTriangleMesh* Create(PxInputStream& stream);

 // Through Create and release only.
  PxTriangleMesh() = default;
  ~PxTriangleMesh();

 private:
  PxVec3* vertices_ = nullptr;
  uint16_t* indices_ = nullptr;
  uint32_t* remap_ = nullptr;
  uint32_t vertexCount_ = 0;
  uint32_t triangleCount_ = 0;
  uint32_t flags_ = 0;
  btTriangleIndexVertexArray* arrays_ = nullptr;
  btBvhTriangleMeshShape* shape_ = nullptr;
  uint32_t references_ = 1;
};

// The cooked format: a 24-byte header (tag, version, kind, flags, vertex count, second count), the
// positions (12 bytes each), then for a convex mesh its planes (16 bytes each), for a triangle mesh
// its 16-bit indices padded to 4 bytes and the 32-bit remap table (one per triangle, or none).
constexpr uint32_t kCookedMeshTag = 0x48534D43u;  // "CMSH"
constexpr uint32_t kCookedMeshVersion = 1;
constexpr uint32_t kCookedMeshConvex = 1;
constexpr uint32_t kCookedMeshTriangles = 2;
constexpr uint32_t kCookedMeshHasRemap = 0x100;
constexpr uint32_t kMaxHullVertexLimit = 256;

// Cooking (the cooking object forwards to these with its parameters): false, nothing written, for
// a description that cannot be cooked.
bool CookConvexMeshToStream(const PxConvexMeshDesc& description, float skinWidth, PxOutputStream& stream);
bool CookTriangleMeshToStream(const PxTriangleMeshDesc& description, bool suppressRemap, PxOutputStream& stream);
