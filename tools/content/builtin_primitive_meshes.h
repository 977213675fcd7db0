// The built-in meshes of the ready-made shapes, written with the built-in resources. Each is one
// unit across in x and z about the origin, with normals and texture coordinates:
//   sphere    diameter 1;
//   capsule   diameter 1 and height 2 (the height the capsule collider is set up with);
//   cylinder  diameter 1 and height 2, with flat caps;
//   cube      edge 1;
//   plane     a 1 x 1 square in the xz plane facing +y, cut into a grid so that it lights evenly.
// Triangles face outwards, wound as the other built-in meshes are.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

enum class PrimitiveMeshShape { kSphere, kCapsule, kCylinder, kCube, kPlane };

constexpr int32_t kPrimitiveSphereRings = 16, kPrimitiveSphereSegments = 24;
constexpr int32_t kPrimitiveCapsuleCapRings = 8, kPrimitiveCapsuleSegments = 24;
constexpr int32_t kPrimitiveCylinderSegments = 24;
constexpr int32_t kPrimitivePlaneCells = 10;

// The shape whose built-in mesh is named name, or false for any other name.
bool FindPrimitiveMeshShape(const char* name, PrimitiveMeshShape* shape);
StoredObjectData StorePrimitiveMesh(PrimitiveMeshShape shape, const char* name, int64_t localId);
