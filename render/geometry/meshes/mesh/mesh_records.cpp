#include "render/geometry/meshes/mesh/mesh_records.h"

#include "render/geometry/meshes/mesh/mesh.h"

const char* const BlendShapeRecord::kTransferTypeName = "BlendShapeRecord";

bool ResizeSubMeshRecords(DynamicArray<SubMeshRecord>& records, size_t count) {
  // The default record is all zero: ResizeZeroed gives exactly it.
  return ResizeZeroed(records, count);
}

namespace {
VersionedIndexPool gMeshIdPool{};
bool gMeshIdPoolReady = false;
}  // namespace

VersionedIndexPool& GetMeshIdPool() {
  // Meshes are made ready on the main thread only, so first use needs no lock.
  if (!gMeshIdPoolReady) gMeshIdPoolReady = gMeshIdPool.Construct(kMemoryTagBlendShapes);
  return gMeshIdPool;
}

void ReleaseMeshIdPool() {
  if (!gMeshIdPoolReady) return;
  gMeshIdPool.Destroy();
  gMeshIdPoolReady = false;
}
