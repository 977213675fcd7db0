// GameEngine.Mesh: the hand bodies of the mesh block beside its channel and blend-shape rows, and
// the helper that makes meshes for the terrain code. Readability, vertex-count, submesh and channel
// problems are reported with the mesh as context and leave it unchanged; the device-buffer rows
// raise for an index outside the draw record's buffers.
#include "scripting/bindings/mesh_objects.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "foundation/math/matrix44.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/meshes/editing/mesh_combining.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/blend_shapes.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_bridge.h"
#include "scripting_bindings.gen.h"

namespace {

// Looked up by the channel number a script passes; the length is also the upper bound in
// Body_Mesh_HasChannel, which uses the same number on the vertex data. The order is therefore part
// of the numbering: 3 reads "UV", 7 reads "Tangents", and 8 is already out of range.
constexpr const char* kChannelNames[] = {"Vertices", "Normals", "Colors", "UV", "UV2", "UV3", "UV4", "Tangents"};

// A null mesh gives id 0 here and an empty name in NameOf, so the report bodies below still report
// when there is no native mesh to read.
int32_t ContextOf(const Mesh* mesh) { return mesh != nullptr ? mesh->GetObjectId() : 0; }
const char* NameOf(const Mesh* mesh) { return mesh != nullptr ? mesh->GetName() : ""; }

void ReportNotReadable(const Mesh& mesh, const char* operation) {
  ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                  "%s is not allowed: mesh '%s' is not readable", operation, mesh.GetName());
}

// The draw record of the mesh's own channels; false when the mesh has no device buffers.
bool MeshDrawRecord(Mesh& mesh, MeshDrawBuffers& record) {
  record.Clear();
  const MeshSharedData* data = mesh.GetSharedData();
  // Without shared data the mask is 0, and GetDrawBuffers still decides the result.
  const uint32_t channels = data != nullptr ? data->vertexData.channelMask : 0;
  return mesh.GetDrawBuffers(record, channels, nullptr, false);
}

}  // namespace

// Creation, registration, reset and setup run in this order. An id of 0 after creation means the
// object is not registered yet, so that is done here before the defaults and the activation mode
// are applied.
Mesh* CreateMeshObject(int32_t activationMode, MemoryTag memoryTag) {
  Object* created = CreateObjectOfType(&Mesh::typeInfo, 0, memoryTag, kCreateRegisterLocked);
  if (created == nullptr) return nullptr;
  if (created->GetObjectId() == 0 && RegisterNewObject(created) == nullptr) {
    // A mesh that cannot be registered is destroyed here, so the null returned to the caller
    // leaves no half-made object behind.
    DestroyObjectNow(created);
    return nullptr;
  }
  created->ResetToDefaults();
  created->CompleteSetup(activationMode);
  return static_cast<Mesh*>(created);
}

void Body_Mesh_ReportNotReadable(ManagedObject* meshRaw) {
  const Mesh* mesh = ReadBindingNative<Mesh>(meshRaw);
  ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(mesh),
                  "Not allowed to access the data of a mesh that is not readable");
}

void Body_Mesh_ReportAccessError(ManagedObject* meshRaw) {
  const Mesh* mesh = ReadBindingNative<Mesh>(meshRaw);
  ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(mesh),
                  "The mesh's data cannot be accessed: it is kept on the device only");
}

void Body_Mesh_ReportChannelNotAvailable(ManagedObject* meshRaw, int32_t channel) {
  const Mesh* mesh = ReadBindingNative<Mesh>(meshRaw);
  // The sign is tested before the cast, and the table is read only for a known channel: -1 and 8
  // both print "(unknown)".
  const bool known = channel >= 0 && static_cast<size_t>(channel) < std::size(kChannelNames);
  ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(mesh),
                  "Mesh '%s' has no channel %s", NameOf(mesh), known ? kChannelNames[channel] : "(unknown)");
}

void Body_Mesh_ReportNotReadableByName(ManagedObject* meshRaw) {
  const Mesh* mesh = ReadBindingNative<Mesh>(meshRaw);
  ReportFormatted(kReportError, __FILE__, __LINE__, ContextOf(mesh), "Mesh '%s' is not readable", NameOf(mesh));
}

int32_t Body_Mesh_GetVertexBufferCount(Mesh& native) {
  MeshDrawBuffers record;
  return MeshDrawRecord(native, record) ? record.streamCount : 0;
}

void* Body_Mesh_GetDeviceVertexBuffer(Mesh& native, int32_t index) {
  MeshDrawBuffers record;
  // No device buffers counts as 0 buffers, so even index 0 raises then. With 2 streams, 0 and 1
  // pass and 2 raises.
  const int32_t count = MeshDrawRecord(native, record) ? record.streamCount : 0;
  if (index < 0 || index >= count) {
    // The exception is only left pending and control comes back, so the return after it is needed
    // to keep the bad index away from the streams.
    SetPendingBindingException(kBindingRaiseEngine, "Vertex buffer %d is out of range: the mesh has %d", index, count);
    return nullptr;
  }
  return record.streams[index].buffer;
}

void* Body_Mesh_GetDeviceIndexBuffer(Mesh& native) {
  MeshDrawBuffers record;
  // Unlike the vertex buffer row, a mesh without device buffers gives null here and raises
  // nothing.
  return MeshDrawRecord(native, record) ? record.indexBuffer : nullptr;
}

bool Body_Mesh_HasChannel(Mesh& native, int32_t channel) {
  const MeshSharedData* data = native.GetSharedData();
  // The range is checked before the number is used as an index into the vertex data's channels.
  if (channel < 0 || static_cast<size_t>(channel) >= std::size(kChannelNames) || data == nullptr) return false;
  // Both tests must hold: a channel that is flagged but has dimension 0 counts as absent.
  return data->vertexData.HasChannel(static_cast<uint32_t>(channel)) &&
         data->vertexData.channels[channel].dimension != 0;
}

void Body_Mesh_ClearBlendShapes(Mesh& native) {
  // Nothing is cleared when this fails, so the shapes stay whole.
  if (!native.UnshareData()) return;
  // The four arrays are emptied together by their sizes alone; their storage is not released here.
  // The count that scripts read comes from channels.size, so it is 0 afterwards.
  native.blendShapes.vertices.size = 0;
  native.blendShapes.shapes.size = 0;
  native.blendShapes.channels.size = 0;
  native.blendShapes.fullWeights.size = 0;
}

int32_t Body_Mesh_GetBlendShapeIndex(Mesh& native, const CoreString& name) {
  return FindBlendShapeChannelByName(native.blendShapes, name.CStr());
}

void Body_Mesh_RecalculateBounds(Mesh& native) {
  if (native.isReadable == 0) {
    ReportNotReadable(native, "RecalculateBounds");
    return;
  }
  native.RecalculateBoundsAndNotify();
}

void Body_Mesh_RecalculateNormals(Mesh& native, int32_t value) {
  (void)value;  // the mesh's normals have one way of being computed
  if (native.isReadable == 0) {
    ReportNotReadable(native, "RecalculateNormals");
    return;
  }
  native.RecalculateNormals();
}

int32_t Body_Mesh_GetSubMeshTopology(Mesh& native, int32_t submesh) {
  // The cast catches negative numbers in the same test: -1 becomes 4294967295, which is never
  // below the submesh count.
  if (static_cast<uint32_t>(submesh) >= native.GetSubMeshCount()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "Submesh %d of mesh '%s' is out of range: it has %u", submesh, native.GetName(),
                    native.GetSubMeshCount());
    return 0;
  }
  return native.GetSubMesh(static_cast<uint32_t>(submesh)).topology;
}

void Body_Mesh_SetSubMeshCount(Mesh& native, int32_t count) {
  // Refused before the cast below, which would turn -1 into a request for 4294967295 submeshes. A
  // count of 0 is passed on.
  if (count < 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "Mesh '%s' cannot have %d submeshes", native.GetName(), count);
    return;
  }
  native.SetSubMeshCount(static_cast<uint32_t>(count), true);
}

void Body_Mesh_UploadToDevice(Mesh& native, bool releaseCpuData) {
  if (native.isReadable == 0) {
    ReportNotReadable(native, "UploadToDevice");
    return;
  }
  native.UploadMeshData(releaseCpuData);
}

namespace {

// Bone weights cross between managed and native arrays as raw bytes, so a change of size would
// shift each element after the first. The assertion covers the size only; the field order has to
// be kept by hand.
static_assert(sizeof(BoneWeights4) == 32, "a managed bone weight is 32 bytes");

// Copies the records as one block into a new array, so size must be both the native record's size
// and the managed element's. A count of 0 gives an empty array and never touches records, which
// may be null then; null comes back when the class is not found or the array cannot be made.
ManagedObject* NewEngineRecordArray(const char* className, const void* records, size_t count, size_t size) {
  ManagedClass* elementClass = FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, className);
  ManagedObject* array = elementClass != nullptr ? NewManagedArray(elementClass, size, count) : nullptr;
  if (array != nullptr && count != 0) std::memcpy(ManagedArrayElementAddress(array, 0, size), records, count * size);
  return array;
}

// The managed combine instance: the mesh's id, the submesh and the placement (4-byte fields).
struct CombineInstanceRecord {
  int32_t meshId;
  int32_t submesh;
  float matrix[16];
};
// Two 4-byte integers and sixteen floats: 4 + 4 + 64 = 72, with no padding.
// Body_Mesh_CombineMeshes steps through the managed array by this size.
static_assert(sizeof(CombineInstanceRecord) == 72, "the managed combine instance");

}  // namespace

ManagedObject* Body_Mesh_GetBoneWeights(Mesh& native) {
  const MeshSharedData* data = native.GetSharedData();
  const size_t count = data != nullptr ? data->boneWeights.size : 0;
  return NewEngineRecordArray("BoneWeight", count != 0 ? data->boneWeights.data : nullptr, count, sizeof(BoneWeights4));
}

bool Body_Mesh_SetBoneWeights(Mesh& native, ManagedObject* weights) {
  const uintptr_t count = GetManagedArrayLength(weights);
  std::vector<BoneWeights4> records(count);
  // Skipped for an empty array, which has no first element to take the address of.
  if (count != 0) std::memcpy(records.data(), ManagedArrayElementAddress(weights, 0, sizeof(BoneWeights4)), count * sizeof(BoneWeights4));
  return native.SetBoneWeights(records.data(), records.size());
}

ManagedObject* Body_Mesh_GetBindPoses(Mesh& native) {
  const MeshSharedData* data = native.GetSharedData();
  const size_t count = data != nullptr ? data->bindPoses.size : 0;
  return NewEngineRecordArray("Matrix44", count != 0 ? data->bindPoses.data : nullptr, count, sizeof(Matrix44));
}

void Body_Mesh_SetBindPoses(Mesh& native, ManagedObject* poses) {
  const uintptr_t count = GetManagedArrayLength(poses);
  std::vector<Matrix44> records(count);
  if (count != 0) {
    std::memcpy(static_cast<void*>(records.data()), ManagedArrayElementAddress(poses, 0, sizeof(Matrix44)),
                count * sizeof(Matrix44));
  }
  // The poses are already copied out of the managed array; they are set only once the mesh's data
  // could be unshared, and otherwise the old ones stay.
  if (native.UnshareData()) native.SetBindPoses(records.data(), records.size());
}

void Body_Mesh_CombineMeshes(Mesh& native, ManagedObject* instances, bool mergeSubMeshes, bool useMatrices) {
  if (native.isReadable == 0) {
    ReportNotReadable(native, "CombineMeshes");
    return;
  }
  const uintptr_t count = GetManagedArrayLength(instances);
  std::vector<MeshCombineEntry> entries(count);
  for (uintptr_t i = 0; i < count; ++i) {
    CombineInstanceRecord record;
    // Each element is copied into a local record, so its fields are not read through a pointer
    // into managed memory.
    std::memcpy(&record, ManagedArrayElementAddress(instances, i, sizeof record), sizeof record);
    GlobalObjectId id = record.meshId;
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    // An id of 0, an object that does not resolve and an object of another class all give a null
    // mesh. The entry stays in the list, so CombineMeshes receives as many entries as the script
    // passed and has to cope with null ones.
    entries[i].mesh = object != nullptr && IsA(object, &Mesh::typeInfo) ? static_cast<Mesh*>(object) : nullptr;
    entries[i].subMeshIndex = record.submesh;
    // Copies all 64 bytes as they stand, so the entry's transform must keep the managed matrix's
    // layout of sixteen floats.
    std::memcpy(static_cast<void*>(&entries[i].transform), record.matrix, sizeof record.matrix);
  }
  CombineMeshes(entries.data(), entries.size(), native, mergeSubMeshes, useMatrices);
}
