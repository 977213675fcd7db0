// Arbitrary bytes read as a stored Mesh by the binary and the byte-swapping reader: whatever is read,
// every submesh lies inside the index data and names only vertices the mesh has, and the bone
// weights are one per vertex or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(const Mesh& mesh) {
  const MeshSharedData* data = mesh.GetSharedData();
  if (data == nullptr) return;
  const uint32_t vertexCount = data->vertexData.vertexCount;
  for (size_t s = 0; s < data->subMeshes.size; ++s) {
    const SubMeshRecord& record = data->subMeshes[s];
    if (record.firstByte + 2ull * record.indexCount > data->indexData.size) std::abort();
    for (uint32_t i = 0; i < record.indexCount; ++i) {
      if (data->GetIndices()[record.firstByte / 2 + i] >= vertexCount) std::abort();
    }
  }
  if (data->boneWeights.size != 0 && data->boneWeights.size != vertexCount) std::abort();
}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  if (mesh == nullptr) std::abort();
  ReadFromFuzzBytes<Reader>(*mesh, data, size);
  Check(*mesh);
  DestroyObjectNow(mesh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 20, [] { DefineMeshClass(); },
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
