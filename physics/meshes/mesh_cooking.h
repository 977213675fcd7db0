// Turning a mesh into collision meshes: extraction of its positions and triangles (strips become
// triangle lists), welding of equal positions, an optional scale-rotation baked into the positions,
// and cooking into our own format, from which the kit makes a convex or triangle mesh.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "objects/transforms/transform_hierarchy.h"

class Mesh;
class PxOutputStream;

// Below this angle between two triangles an edge counts as flat.
constexpr float kConvexEdgeThreshold = 0.001f;
constexpr uint32_t kConvexVertexLimit = 256;
// The collision meshes keep 16-bit indices.
constexpr uint32_t kMaxCollisionMeshVertices = 65535;

// weldMap gets one entry per vertex of the mesh: its welded index. False when the mesh has no
// vertices (silently) and, reported naming the mesh, when its data cannot be read, a position is
// not finite, a submesh has no index data or is neither triangles nor a strip, more than
// kMaxCollisionMeshVertices remain after welding, or memory runs out.
bool ExtractMeshForPhysics(const Mesh& mesh, DynamicArray<Float3>& positions, DynamicArray<uint16_t>& indices,
                           DynamicArray<uint16_t>& weldMap);

// Cooks with the kit's current cooking parameters. transformType non-zero: every position is
// multiplied by the matrix's 3x3 part first; with kTransformTypeMirrored a triangle mesh's winding flips.
bool CookMesh(const Mesh& mesh, bool convex, bool inflate, const Matrix44& matrix, uint32_t transformType,
              PxOutputStream& stream);
// The kit's convex mesh (PxConvexMesh) or triangle mesh (PxTriangleMesh), or null; the cooking
// parameters are as before afterwards.
void* CreateKitMeshFromMesh(const Mesh& mesh, bool convex, bool inflate, const Matrix44& matrix,
                            uint32_t transformType, float skinWidth);
// alternatePlatform: cooked for the second target platform. On failure the array is emptied.
bool CookMeshToBytes(const Mesh& mesh, bool convex, bool inflate, bool alternatePlatform, DynamicArray<uint8_t>& out);
// A kit mesh from cooked bytes in our format; other data is refused with a report. Null then.
void* CreateKitMeshFromCookedBytes(bool convex, const void* data, size_t size);
