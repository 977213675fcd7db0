// Arbitrary bytes read as a stored Mesh by the binary and the byte-swapping reader: whatever is read,
// every submesh lies inside the index data and names only vertices the mesh has, and the bone
// weights are one per vertex or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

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
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  mesh->Transfer(reader);
  reader.reader.Detach();
  Check(*mesh);
  DestroyObjectNow(mesh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool started = [] {
    SetReportHandler(&Quiet);
    DefineMeshClass();
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
