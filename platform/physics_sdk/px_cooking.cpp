/*
 * Turns point clouds and triangle lists into a versioned binary stream, and turns such streams
 * back into meshes with Bullet collision shapes. The two Cook functions check the description,
 * build the result in scratch memory and write header, positions and then planes or indices, so a
 * refused description leaves the stream untouched. The two Create functions read the same layout
 * in the same order, and check counts and contents before Bullet sees them. The rounding of the
 * index block and the remap flag must therefore agree on both sides. A finished mesh owns its
 * buffers and its Bullet objects until its reference count reaches zero.
 */
#include "platform/physics_sdk/px_cooking.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>

#include "platform/physics_sdk/px_foundation.h"

namespace {

// Goes to and from the stream as raw memory, so field order, size and the machine's byte order are
// part of the format. A change here needs a new kCookedMeshVersion.
struct CookedHeader {
  uint32_t tag;
  uint32_t version;
  uint32_t kind;
  uint32_t flags;
  uint32_t vertexCount;
  uint32_t secondCount;  // planes, or triangles
};
static_assert(sizeof(CookedHeader) == 24);

// Owned scratch from the layer's allocator, freed on every path.
template <class T>
struct Scratch {
  T* data = nullptr;
  // The memory is raw: no constructor runs, so callers write an element before reading it. A count
  // of zero still asks for one byte, so null can only mean failure. Call it once per object,
  // because a second call would lose the first block.
  bool Allocate(size_t count) {
    data = static_cast<T*>(PxAllocate(count > 0 ? count * sizeof(T) : 1, "cooking scratch"));
    return data != nullptr;
  }
  ~Scratch() { PxDeallocate(data); }
};

bool Finite(const PxVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Does no checking: the callers have already tested data for null, stride against sizeof(PxVec3)
// and i against count. The stride is in bytes, so with a stride of 16 point 3 starts at byte 48.
// Widening to size_t keeps the product from wrapping at 32 bits on 64-bit targets.
const PxVec3& PointAt(const PxBoundedData& points, uint32_t i) {
  return *reinterpret_cast<const PxVec3*>(static_cast<const uint8_t*>(points.data) + size_t{points.stride} * i);
}

// A short count from the stream is a failure; nothing is retried. Size zero succeeds without
// calling the stream.
bool WriteAll(PxOutputStream& stream, const void* data, size_t size) {
  return size == 0 || stream.write(data, static_cast<uint32_t>(size)) == size;
}

bool ReadAll(PxInputStream& stream, void* data, size_t size) {
  return size == 0 || stream.read(data, static_cast<uint32_t>(size)) == size;
}

// Replaces whatever the hull held. The stride is in bytes, and the two zeros ask Bullet for no
// shrinking, so the faces stay on the input points. A tetrahedron, with 4 vertices and 4 faces, is
// the smallest solid, so fewer of either means there is no volume.
bool ComputeHull(btConvexHullComputer& hull, const float* coordinates, int stride, int count) {
  hull.compute(coordinates, stride, count, 0.0f, 0.0f);
  return hull.vertices.size() >= 4 && hull.faces.size() >= 4;
}

// Keeps at most limit hull vertices: farthest-point picks from the first hull, then the hull again.
bool LimitHull(btConvexHullComputer& hull, uint32_t limit) {
  const int n = hull.vertices.size();
  if (n <= static_cast<int>(limit)) return true;
  Scratch<float> distance;
  Scratch<float> kept;
  if (!distance.Allocate(n) || !kept.Allocate(3 * size_t{limit})) return false;
  // Start from the vertex farthest from the origin; later picks depend only on distances between
  // vertices.
  int pick = 0;
  for (int i = 1; i < n; ++i) {
    if (hull.vertices[i].length2() > hull.vertices[pick].length2()) pick = i;
  }
  // Each entry will hold the squared distance from a vertex to its nearest chosen vertex; infinity
  // means none is chosen yet.
  for (int i = 0; i < n; ++i) distance.data[i] = SIMD_INFINITY;
  for (uint32_t k = 0; k < limit; ++k) {
    const btVector3 chosen = hull.vertices[pick];
    kept.data[3 * k] = chosen.x();
    kept.data[3 * k + 1] = chosen.y();
    kept.data[3 * k + 2] = chosen.z();
    int next = 0;
    for (int i = 0; i < n; ++i) {
      const float d = (hull.vertices[i] - chosen).length2();
      // A chosen vertex drops to distance 0, so it is not picked again while another lies apart
      // from the chosen ones. Along one axis, with vertices at 3, -2 and 1, picking 3 gives 0, 25
      // and 4, so -2 is next; the last entry stays at min(4, 9) = 4 and 1 follows.
      if (d < distance.data[i]) distance.data[i] = d;
      if (distance.data[i] > distance.data[next]) next = i;
    }
    pick = next;
  }
  // The picks were copied out of the hull because this call overwrites it. The new hull can have
  // other faces than the first, so planes are taken only after this step.
  return ComputeHull(hull, kept.data, 3 * sizeof(float), static_cast<int>(limit));
}

// The face planes of a hull, the normal out of it.
void HullPlanes(const btConvexHullComputer& hull, PxHullPlane* planes) {
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const btConvexHullComputer::Edge* second = first->getNextEdgeOfFace();
    const btVector3& a = hull.vertices[first->getSourceVertex()];
    const btVector3& b = hull.vertices[second->getSourceVertex()];
    const btVector3& c = hull.vertices[second->getTargetVertex()];
    btVector3 normal = (b - a).cross(c - a);
    normal.safeNormalize();
    planes[f] = PxHullPlane{PxVec3(normal.x(), normal.y(), normal.z()), -normal.dot(a)};
  }
}

// Inflation pushes every plane out by the skin width; each vertex moves to where three of its
// faces' pushed planes meet (the three with the most independent normals).
void InflateHull(const btConvexHullComputer& hull, float skinWidth, PxHullPlane* planes, PxVec3* vertices) {
  // Points on a plane satisfy n·x = -d, so lowering d moves the plane along its outward normal.
  for (int f = 0; f < hull.faces.size(); ++f) planes[f].d -= skinWidth;
  // The face to the left of each edge.
  btAlignedObjectArray<int> edgeFace;
  edgeFace.resize(hull.edges.size(), -1);
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* start = &hull.edges[hull.faces[f]];
    const btConvexHullComputer::Edge* e = start;
    do {
      // Hull edges are directed, and the two directions of one edge border different faces, so an
      // index into the edge array identifies a single face. The walk follows the ring of edges
      // until it is back at its start.
      edgeFace[static_cast<int>(e - &hull.edges[0])] = f;
      e = e->getNextEdgeOfFace();
    } while (e != start);
  }
  for (int v = 0; v < hull.vertices.size(); ++v) {
    int faces[3] = {-1, -1, -1};
    float best = 0.0f;
    // The faces around the vertex, through its outgoing edges.
    int around[64];
    int count = 0;
    for (int e = 0; e < hull.edges.size() && count < 64; ++e) {
      if (hull.edges[e].getSourceVertex() == v && edgeFace[e] >= 0) around[count++] = edgeFace[e];
    }
    for (int i = 0; i < count; ++i) {
      for (int j = i + 1; j < count; ++j) {
        for (int k = j + 1; k < count; ++k) {
          const PxVec3& a = planes[around[i]].normal;
          const PxVec3& b = planes[around[j]].normal;
          const PxVec3& c = planes[around[k]].normal;
          // The triple product of unit normals is 1 when they are mutually perpendicular and near
          // 0 when two are parallel or all three lie in one plane. Taking the largest one avoids
          // dividing by a tiny number below, which would throw the vertex far away.
          const float det = std::fabs(btVector3(a.x, a.y, a.z).dot(btVector3(b.x, b.y, b.z).cross(btVector3(c.x, c.y, c.z))));
          if (det > best) {
            best = det;
            faces[0] = around[i];
            faces[1] = around[j];
            faces[2] = around[k];
          }
        }
      }
    }
    const btVector3& p = hull.vertices[v];
    // With fewer than three faces, or normals too close to dependent, there is no reliable meeting
    // point, so the vertex keeps its place although the planes have moved.
    if (best < 1e-6f) {
      vertices[v] = PxVec3(p.x(), p.y(), p.z());
      continue;
    }
    btVector3 n[3];
    float d[3];
    for (int i = 0; i < 3; ++i) {
      const PxHullPlane& plane = planes[faces[i]];
      n[i] = btVector3(plane.normal.x, plane.normal.y, plane.normal.z);
      // Plane equations are stored as n·x + d = 0, while the solution below wants n·x = d, hence
      // the sign change.
      d[i] = -plane.d;
    }
    // The sign matters here, unlike in the search: the three faces may come in either orientation,
    // and the numerator changes sign along with the determinant.
    const float det = n[0].dot(n[1].cross(n[2]));
    // Cramer's rule for the point that lies on all three planes.
    const btVector3 q = (d[0] * n[1].cross(n[2]) + d[1] * n[2].cross(n[0]) + d[2] * n[0].cross(n[1])) / det;
    vertices[v] = PxVec3(q.x(), q.y(), q.z());
  }
}

// Consumes the 24 header bytes and leaves the stream at the positions. Tag and version are tested
// first, since the other fields have a known meaning only once those match.
bool ReadHeader(PxInputStream& stream, uint32_t kind, CookedHeader& header) {
  if (!ReadAll(stream, &header, sizeof header)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked mesh data is shorter than its header");
    return false;
  }
  if (header.tag != kCookedMeshTag) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "the data is not a cooked mesh of this build");
    return false;
  }
  if (header.version != kCookedMeshVersion) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked mesh data of version %u cannot be read (this build reads %u)",
              header.version, kCookedMeshVersion);
    return false;
  }
  if (header.kind != kind) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked mesh data holds a %s mesh, not a %s one",
              header.kind == kCookedMeshConvex ? "convex" : "triangle", kind == kCookedMeshConvex ? "convex" : "triangle");
    return false;
  }
  // These bounds also limit what the Create functions allocate from the counts: at most 65535
  // positions, and 65535 planes or 524280 triangles.
  if (header.vertexCount == 0 || header.vertexCount > 65535 || header.secondCount == 0 ||
      header.secondCount > (kind == kCookedMeshConvex ? 65535u : 65535u * 8u)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked mesh data gives %u vertices and %u %s", header.vertexCount,
              header.secondCount, kind == kCookedMeshConvex ? "planes" : "triangles");
    return false;
  }
  return true;
}

// Reads the block in one go and then tests it, so after a failure the array may be partly or
// wholly filled and the caller has to discard it.
bool ReadPositions(PxInputStream& stream, PxVec3* positions, uint32_t count) {
  if (!ReadAll(stream, positions, sizeof(PxVec3) * count)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked mesh data ends inside its positions");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!Finite(positions[i])) {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked mesh position %u is not finite", i);
      return false;
    }
  }
  return true;
}

}  // namespace

bool CookConvexMeshToStream(const PxConvexMeshDesc& description, float skinWidth, PxOutputStream& stream) {
  const uint32_t count = description.points.count;
  if ((description.flags & PxConvexFlag::eCOMPUTE_CONVEX) == 0 || count < 4 || description.points.data == nullptr ||
      description.points.stride < sizeof(PxVec3) || description.vertexLimit < 4 ||
      description.vertexLimit > kMaxHullVertexLimit) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a convex mesh needs at least 4 points and a hull to compute");
    return false;
  }
  Scratch<float> points;
  if (!points.Allocate(3 * size_t{count})) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory to cook a convex mesh");
    return false;
  }
  // Packs the points tightly, which drops any extra bytes of the caller's stride, and stops at the
  // first NaN or infinity before the hull computation can meet it.
  for (uint32_t i = 0; i < count; ++i) {
    const PxVec3& p = PointAt(description.points, i);
    if (!Finite(p)) {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "convex mesh point %u is not finite", i);
      return false;
    }
    std::memcpy(points.data + 3 * size_t{i}, &p, sizeof p);
  }
  btConvexHullComputer hull;
  // The order matters: the limit works on the vertices of a finished hull, so interior points
  // never use up part of vertexLimit.
  if (!ComputeHull(hull, points.data, 3 * sizeof(float), static_cast<int>(count)) ||
      !LimitHull(hull, description.vertexLimit)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "the points span no volume: no convex hull");
    return false;
  }
  // Counts are taken from the final hull, which may have fewer vertices than there were points.
  const uint32_t vertexCount = static_cast<uint32_t>(hull.vertices.size());
  const uint32_t planeCount = static_cast<uint32_t>(hull.faces.size());
  Scratch<PxVec3> vertices;
  Scratch<PxHullPlane> planes;
  if (!vertices.Allocate(vertexCount) || !planes.Allocate(planeCount)) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory to cook a convex mesh");
    return false;
  }
  HullPlanes(hull, planes.data);
  // Both the flag and a positive width are needed. InflateHull fills the vertices as well as
  // moving the planes; otherwise they are copied as the hull has them.
  if ((description.flags & PxConvexFlag::eINFLATE_CONVEX) != 0 && skinWidth > 0.0f) {
    InflateHull(hull, skinWidth, planes.data, vertices.data);
  } else {
    for (uint32_t i = 0; i < vertexCount; ++i) {
      const btVector3& p = hull.vertices[static_cast<int>(i)];
      vertices.data[i] = PxVec3(p.x(), p.y(), p.z());
    }
  }
  const CookedHeader header{kCookedMeshTag, kCookedMeshVersion, kCookedMeshConvex, 0, vertexCount, planeCount};
  // The chain stops at the first short write and returns false, by which time earlier blocks are
  // already in the stream.
  return WriteAll(stream, &header, sizeof header) && WriteAll(stream, vertices.data, sizeof(PxVec3) * vertexCount) &&
         WriteAll(stream, planes.data, sizeof(PxHullPlane) * planeCount);
}

bool CookTriangleMeshToStream(const PxTriangleMeshDesc& description, bool suppressRemap, PxOutputStream& stream) {
  const uint32_t vertexCount = description.points.count;
  const uint32_t triangleCount = description.triangles.count;
  // Only 16-bit indices are accepted, which is why at most 65535 vertices are allowed. Refusals in
  // this function return false without a report.
  if ((description.flags & PxMeshFlag::e16_BIT_INDICES) == 0 || vertexCount == 0 || vertexCount > 65535 ||
      triangleCount == 0 || description.points.data == nullptr || description.triangles.data == nullptr ||
      description.points.stride < sizeof(PxVec3) || description.triangles.stride < 3 * sizeof(uint16_t)) {
    return false;
  }
  Scratch<PxVec3> positions;
  Scratch<uint16_t> indices;
  Scratch<uint32_t> remap;
  // The extra index leaves room for the padding written after the last triangle.
  if (!positions.Allocate(vertexCount) || !indices.Allocate(3 * size_t{triangleCount} + 1) ||
      !remap.Allocate(triangleCount)) {
    return false;
  }
  for (uint32_t i = 0; i < vertexCount; ++i) {
    // Vertices keep their numbers even when no triangle uses them, so the indices need no
    // renumbering.
    positions.data[i] = PointAt(description.points, i);
    if (!Finite(positions.data[i])) return false;
  }
  // Triangles naming a vertex twice have no area: they are dropped, and the remap table says where
  // each kept one came from.
  const bool flip = (description.flags & PxMeshFlag::eFLIPNORMALS) != 0;
  uint32_t kept = 0;
  for (uint32_t t = 0; t < triangleCount; ++t) {
    uint16_t corner[3];
    std::memcpy(corner, static_cast<const uint8_t*>(description.triangles.data) + size_t{description.triangles.stride} * t,
                sizeof corner);
    // The range test comes before the repeat test, so a bad index refuses the whole mesh even in a
    // triangle that would be dropped.
    if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) return false;
    // Compares indices, not positions: two different vertices at the same place still make a kept
    // triangle. If triangle 1 of 0, 1, 2 is dropped here, the remap table becomes 0, 2.
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) continue;
    uint16_t* out = indices.data + 3 * size_t{kept};
    out[0] = corner[0];
    // Swapping the last two corners reverses the winding: 0, 1, 2 becomes 0, 2, 1. The reader uses
    // the indices as they are and does not swap again.
    out[1] = flip ? corner[2] : corner[1];
    out[2] = flip ? corner[1] : corner[2];
    remap.data[kept++] = t;
  }
  if (kept == 0) return false;
  const uint32_t flags = (description.flags & (PxMeshFlag::eFLIPNORMALS | PxMeshFlag::e16_BIT_INDICES)) |
                         (suppressRemap ? 0u : kCookedMeshHasRemap);
  const CookedHeader header{kCookedMeshTag, kCookedMeshVersion, kCookedMeshTriangles, flags, vertexCount, kept};
  // Rounds up to a multiple of 4, so the 32-bit remap table starts aligned. Three triangles take
  // 18 bytes and are padded to 20; two take 12 and need none. Zeroing the spare index keeps
  // uninitialised scratch out of the stream.
  const size_t indexBytes = (3 * size_t{kept} * sizeof(uint16_t) + 3) & ~size_t{3};
  if (indexBytes > 3 * size_t{kept} * sizeof(uint16_t)) indices.data[3 * size_t{kept}] = 0;
  return WriteAll(stream, &header, sizeof header) && WriteAll(stream, positions.data, sizeof(PxVec3) * vertexCount) &&
         WriteAll(stream, indices.data, indexBytes) &&
         (suppressRemap || WriteAll(stream, remap.data, sizeof(uint32_t) * kept));
}

PxConvexMesh* PxConvexMesh::Create(PxInputStream& stream) {
  CookedHeader header;
  if (!ReadHeader(stream, kCookedMeshConvex, header)) return nullptr;
  // Tighter than the shared header test: a solid needs 4 vertices and 4 planes, and cooking never
  // exceeds kMaxHullVertexLimit.
  if (header.vertexCount < 4 || header.vertexCount > kMaxHullVertexLimit || header.secondCount < 4) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked convex mesh data gives %u vertices and %u planes",
              header.vertexCount, header.secondCount);
    return nullptr;
  }
  PxConvexMesh* mesh = PxNewObject<PxConvexMesh>();
  if (mesh == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a convex mesh");
    return nullptr;
  }
  mesh->vertices_ = static_cast<PxVec3*>(PxAllocate(sizeof(PxVec3) * header.vertexCount, "convex mesh"));
  mesh->planes_ = static_cast<PxHullPlane*>(PxAllocate(sizeof(PxHullPlane) * header.secondCount, "convex mesh"));
  // Both pointers are stored in the mesh before the test, so deleting it frees whichever
  // allocation succeeded.
  if (mesh->vertices_ == nullptr || mesh->planes_ == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a convex mesh");
    PxDeleteObject(mesh);
    return nullptr;
  }
  mesh->vertexCount_ = header.vertexCount;
  mesh->planeCount_ = header.secondCount;
  bool good = ReadPositions(stream, mesh->vertices_, header.vertexCount);
  if (good && !ReadAll(stream, mesh->planes_, sizeof(PxHullPlane) * header.secondCount)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked convex mesh data ends inside its planes");
    good = false;
  }
  for (uint32_t i = 0; good && i < header.secondCount; ++i) {
    const PxHullPlane& plane = mesh->planes_[i];
    if (!Finite(plane.normal) || !std::isfinite(plane.d)) {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked convex mesh plane %u is not finite", i);
      good = false;
    }
  }
  if (!good) {
    PxDeleteObject(mesh);
    return nullptr;
  }
  // Made last, when the vertices are known to be finite. It reads them as plain floats, one point
  // every sizeof(PxVec3) bytes.
  mesh->shape_ = new btConvexHullShape(&mesh->vertices_[0].x, static_cast<int>(header.vertexCount), sizeof(PxVec3));
  // Bullet gives shapes a collision margin by default, which would add thickness around the hull.
  // Any skin is already in the cooked vertices.
  mesh->shape_->setMargin(0.0f);
  return mesh;
}

PxConvexMesh::~PxConvexMesh() {
  delete shape_;
  PxDeallocate(vertices_);
  PxDeallocate(planes_);
}

void PxConvexMesh::release() {
  // The count starts at 1 for the caller of Create, and each acquireReference needs a matching
  // release. After the last one the object is gone, so nothing may touch it here.
  if (--references_ == 0) PxDeleteObject(this);
}

PxTriangleMesh* PxTriangleMesh::Create(PxInputStream& stream) {
  CookedHeader header;
  if (!ReadHeader(stream, kCookedMeshTriangles, header)) return nullptr;
  // Unknown bits are refused, and the 16-bit flag is required because the index block is read as
  // uint16_t.
  if ((header.flags & ~(PxMeshFlag::eFLIPNORMALS | PxMeshFlag::e16_BIT_INDICES | kCookedMeshHasRemap)) != 0 ||
      (header.flags & PxMeshFlag::e16_BIT_INDICES) == 0) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked triangle mesh data has flags %x", header.flags);
    return nullptr;
  }
  PxTriangleMesh* mesh = PxNewObject<PxTriangleMesh>();
  if (mesh == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a triangle mesh");
    return nullptr;
  }
  const size_t indexCount = 3 * size_t{header.secondCount};
  // Must round exactly as the cooking side does, or the remap table would be read from the wrong
  // byte.
  const size_t indexBytes = (indexCount * sizeof(uint16_t) + 3) & ~size_t{3};
  const bool hasRemap = (header.flags & kCookedMeshHasRemap) != 0;
  mesh->vertices_ = static_cast<PxVec3*>(PxAllocate(sizeof(PxVec3) * header.vertexCount, "triangle mesh"));
  mesh->indices_ = static_cast<uint16_t*>(PxAllocate(indexBytes, "triangle mesh"));
  if (hasRemap) mesh->remap_ = static_cast<uint32_t*>(PxAllocate(sizeof(uint32_t) * header.secondCount, "triangle mesh"));
  if (mesh->vertices_ == nullptr || mesh->indices_ == nullptr || (hasRemap && mesh->remap_ == nullptr)) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a triangle mesh");
    PxDeleteObject(mesh);
    return nullptr;
  }
  mesh->vertexCount_ = header.vertexCount;
  mesh->triangleCount_ = header.secondCount;
  // The remap bit describes the stream only; callers learn about the table from a null or non-null
  // remap_.
  mesh->flags_ = header.flags & (PxMeshFlag::eFLIPNORMALS | PxMeshFlag::e16_BIT_INDICES);
  bool good = ReadPositions(stream, mesh->vertices_, header.vertexCount);
  if (good && (!ReadAll(stream, mesh->indices_, indexBytes) ||
               (hasRemap && !ReadAll(stream, mesh->remap_, sizeof(uint32_t) * header.secondCount)))) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked triangle mesh data ends inside its triangles");
    good = false;
  }
  // Bullet follows these indices into the vertex array while building its tree, so each must be in
  // range first. The loop ends before the padding index.
  for (size_t i = 0; good && i < indexCount; ++i) {
    if (mesh->indices_[i] >= header.vertexCount) {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cooked triangle mesh index %zu names vertex %u of %u", i,
                mesh->indices_[i], header.vertexCount);
      good = false;
    }
  }
  if (!good) {
    PxDeleteObject(mesh);
    return nullptr;
  }
  btIndexedMesh part;
  part.m_numTriangles = static_cast<int>(header.secondCount);
  // Bullet keeps these pointers and does not copy the arrays, so both buffers must stay in place
  // as long as the shape is in use.
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->indices_);
  part.m_triangleIndexStride = 3 * sizeof(uint16_t);
  part.m_numVertices = static_cast<int>(header.vertexCount);
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->vertices_);
  part.m_vertexStride = sizeof(PxVec3);
  part.m_vertexType = PHY_FLOAT;
  mesh->arrays_ = new btTriangleIndexVertexArray();
  // The index type has to be given, because Bullet otherwise assumes 32-bit indices.
  mesh->arrays_->addIndexedMesh(part, PHY_SHORT);
  // The first true asks for quantized bounds in the tree, the second builds the tree now.
  mesh->shape_ = new btBvhTriangleMeshShape(mesh->arrays_, true, true);
  return mesh;
}

PxTriangleMesh::~PxTriangleMesh() {
  // Users go before what they use: the shape refers to the arrays object, which refers to the
  // vertex and index buffers. On a failed Create the unset members are null and are skipped.
  delete shape_;
  delete arrays_;
  PxDeallocate(vertices_);
  PxDeallocate(indices_);
  PxDeallocate(remap_);
}

void PxTriangleMesh::release() {
  if (--references_ == 0) PxDeleteObject(this);
}
