// The sample's meshes: boxes of growing size with normals and texture coordinates, written by the
// engine's own mesh transfers; every second one is stored compressed.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr ClassId kClassIdSampleMesh = 43;

// Mesh number index (named name, else "Mesh index") as an object of the scene file under localId;
// mesh 0 is the unit cube, stored raw. With indexPastVertices its last index names a vertex the mesh
// does not have (bad content for the tests).
StoredObjectData StoreSampleMesh(uint32_t index, int64_t localId, bool bigEndian, const char* name = nullptr,
                                 bool indexPastVertices = false);
// The sample's ground: a box of size (10, 1, 10) whose top is at y 0, stored raw and readable, so
// that its collider can be made from it.
StoredObjectData StoreSampleGroundMesh(int64_t localId, bool bigEndian);
