// The lazy upload of a mesh's vertices and indices to the device, and the triangle lists derived
// from its strip and quad submeshes, which are appended behind the mesh's own indices in the index
// buffer so that either form can be drawn from one buffer.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

struct SubMeshUploadRange;

// Appends the triangles of each strip and quad submesh to indices (which holds the mesh's own
// indices first) and stores where they went in ranges (one per submesh). Submeshes marked skipped,
// quads below 4 and strips below 3 indices keep their range. False when indices cannot grow.
bool AppendConvertedTriangleRanges(const SubMeshRecord* subMeshes, uint32_t subMeshCount, SubMeshUploadRange* ranges,
                                   DynamicArray<uint16_t>& indices);
// The indices the conversion appends at most.
uint32_t CountConvertedTriangleIndices(const SubMeshRecord* subMeshes, uint32_t subMeshCount);
