// Making a mesh ready to draw: its formats brought to the device's, its pending changes uploaded and,
// for a mesh that is not readable, its main-memory vertices and indices let go.
#include "render/geometry/meshes/upload/mesh_readiness.h"

#include <string>

#include "files/objectfiles/object_state_copy.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_records.h"
#include "serialization/transfers/array_transfers.h"

const char* const kGeneratedMeshCopySuffix = " (copy)";

namespace {
constexpr MemoryTag kMemoryTagGeneratedMesh = 50;

Mesh* NewGeneratedMesh() {
  return static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagGeneratedMesh, kCreateRegisterLocked));
}
}  // namespace

void Mesh::UploadMeshData(bool markNoLongerReadable) {
  if (markNoLongerReadable) isReadable = 0;
  InvalidateSkinData();
  if (sharedData == nullptr) return;
  ConvertFormatsForDevice();
  if ((meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty)) != 0) UploadToDevice();
  // A skinned mesh is skinned from its main-memory copy, so it keeps both.
  if (isReadable != 0 || sharedData->boneWeights.size != 0) return;
  if (!UnshareData()) return;
  VertexData& vertexData = sharedData->vertexData;
  if (keepVertices == 0 && vertexData.data != nullptr && vertexData.ownsData) {
    FreeTagged(vertexData.data, kMemoryTagVertexData);
    vertexData.data = nullptr;  // the layout and count stay: the device copy is what is drawn
  }
  if (keepIndices == 0) EmptyDynamicArray(sharedData->indexData);
}

void Mesh::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  UploadMeshData(isReadable == 0);
  if (renderId == 0) renderId = GetMeshIdPool().AllocateIndex();
}

void Mesh::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  if (sharedData == nullptr && !UnshareData()) return;
  Clear(false);
  if (UnshareData()) EmptyDynamicArray(sharedData->bindPoses);
  EmptyDynamicArray(boneNameHashes);
  rootBoneNameHash = 0;
  meshCompression = 0;
  isReadable = 1;
  keepVertices = 0;
  keepIndices = 0;
  localBounds = AABB{};
  reservedWord = 0;
}

Mesh* GetOrCreateMeshForSource(Mesh* mesh, Object* source) {
  const GlobalObjectId sourceId = GetGlobalObjectIdOf(source);
  if (mesh != nullptr && mesh->sourceObjectId == sourceId) return mesh;
  if (!GetGlobalModeFlag()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, sourceId, "A mesh is generated for '%s' outside the running world",
                    source != nullptr ? source->GetName() : "");
  }
  if (mesh == nullptr) {
    mesh = NewGeneratedMesh();
    if (mesh == nullptr) return nullptr;
  } else if (mesh->GetSharedData() != nullptr && mesh->GetSharedData()->vertexData.data != nullptr) {
    // Someone may still use this mesh's vertices: the source gets a copy of its own.
    Mesh* copy = NewGeneratedMesh();
    if (copy == nullptr) return nullptr;
    CopyObjectState(*mesh, *copy);
    const std::string name = std::string(mesh->GetName()) + kGeneratedMeshCopySuffix;
    copy->SetName(name.c_str());
    copy->sourceObjectId = sourceId;
    return copy;
  }
  mesh->ResetToDefaults();
  if (source != nullptr) mesh->SetName(source->GetName());
  mesh->sourceObjectId = sourceId;
  mesh->CompleteSetup(kSetupCreatedAtRunTime);
  return mesh;
}
