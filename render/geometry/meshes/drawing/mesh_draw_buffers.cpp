// Gathering a mesh's device buffers for a draw, uploading pending changes first, and the skin
// buffers made on demand for device skinning.
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

// Appends behind the streams already in the record, so the room left depends on earlier calls.
// With 3 streams present and 2 on offer, one is copied and the result is 1.
int32_t AppendMeshStreams(const MeshGpuBuffers& buffers, MeshDrawBuffers& record) {
  int32_t copied = 0;
  for (int32_t s = 0; s < kVertexStreamCount && record.streamCount < kMeshDrawStreamCount; ++s) {
    if (buffers.vertexBuffers[s].buffer == nullptr) break;
    record.streams[record.streamCount++] = buffers.vertexBuffers[s];
    ++copied;
  }
  return copied;
}

bool Mesh::GetDrawBuffers(MeshDrawBuffers& record, uint32_t requestedChannels, Mesh* secondMesh, bool appendOnly) {
  // A mesh whose main-memory data was let go counts as uploaded.
  if (isReadable != 0 || keepVertices != 0) {
    // The check for lost buffers precedes the dirty test, and both precede the first read of
    // gpuBuffers, so the code below sees the state these calls leave behind.
    CheckGpuBuffersLost();
    if ((meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty)) != 0) UploadToDevice();
  }
  if (gpuBuffers == nullptr || gpuBuffers->layoutEntry == nullptr || GetVertexCount() == 0) {
    // Failure wipes the whole record, including streams gathered earlier in append mode.
    record.Clear();
    return false;
  }
  // In append mode the index buffer, the streams already there and the declaration stay as the
  // caller had them.
  if (!appendOnly) {
    record.indexBuffer = gpuBuffers->indexBuffer;
    record.streamCount = 0;
  }
  AppendMeshStreams(*gpuBuffers, record);
  uint32_t availableChannels = sharedData->vertexData.channelMask;
  const VertexLayoutEntry* extraLayout = nullptr;
  // The second mesh's channels and layout count only if at least one of its streams fitted.
  // Otherwise the declaration would name channels that no stream supplies.
  if (secondMesh != nullptr && secondMesh->gpuBuffers != nullptr && AppendMeshStreams(*secondMesh->gpuBuffers, record) > 0) {
    availableChannels |= secondMesh->sharedData != nullptr ? secondMesh->sharedData->vertexData.channelMask : 0;
    extraLayout = secondMesh->gpuBuffers->layoutEntry;
  }
  if (!appendOnly) {
    if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
      // The mask must already include the second mesh's channels, or constant streams would be
      // added for channels that mesh provides.
      record.streamCount = AppendDefaultVertexStreams(device, record.streams, record.streamCount, kMeshDrawStreamCount,
                                                      GetVertexCount(), requestedChannels, availableChannels);
    }
    record.declaration = gpuBuffers->layoutEntry->GetDeclaration(requestedChannels, extraLayout);
  }
  return record.indexBuffer != nullptr || record.streamCount != 0;
}

// Each influence count has its own slot in the mesh, filled when first asked for and returned
// unchanged while it stays set.
DeviceBuffer* Mesh::GetSkinBuffer(int32_t influenceCount) {
  if (sharedData == nullptr) return nullptr;
  const void* influences = GetBoneInfluences(influenceCount);
  if (influences == nullptr) return nullptr;
  MeshDrawBuffers record{};
  // The record itself is not used further; the call brings the mesh's buffers up to date and shows
  // whether the mesh can be drawn.
  if (!GetDrawBuffers(record, sharedData->vertexData.channelMask, nullptr, false) || record.indexBuffer == nullptr) {
    return nullptr;
  }
  // A reference, so that the buffer created below is kept in the mesh. Counts other than 4 and 2
  // share the last slot.
  DeviceBuffer*& slot = skinBuffers[influenceCount == 4 ? 0 : (influenceCount == 2 ? 1 : 2)];
  if (slot == nullptr) {
    RenderDevice* device = GetCurrentOrMainRenderDevice();
    if (device == nullptr) return nullptr;
    slot = device->CreateVertexBuffer();
    if (slot == nullptr) return nullptr;
    // Multiplied in 64 bits: 100 vertices with 4 influences give 32 x 100 = 3200 bytes.
    const uint64_t bytes = uint64_t{SkinBufferVertexBytes(influenceCount)} * GetVertexCount();
    device->UpdateBuffer(slot, 0, 0, static_cast<int32_t>(bytes), influences, 0);
  }
  return slot;
}
