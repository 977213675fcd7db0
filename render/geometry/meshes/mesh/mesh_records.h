// The fixed records of a mesh when their arrays grow (submeshes, bind poses, bone weights,
// blend-shape vertices: all zero, submeshes with topology triangles and the zero box), and the id
// pool that numbers meshes for their render nodes.
#pragma once

#include <cstddef>

#include "foundation/containers/versioned_index_pool.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

// Grows or shrinks the submesh records; new ones are the default record. False (unchanged) when
// the array cannot grow.
bool ResizeSubMeshRecords(DynamicArray<SubMeshRecord>& records, size_t count);

// The pool meshes take their renderId from (made on first use, storage under tag 68).
VersionedIndexPool& GetMeshIdPool();
// Frees the pool's storage (class cleanup).
void ReleaseMeshIdPool();
