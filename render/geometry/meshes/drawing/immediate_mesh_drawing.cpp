/*
 * Draws meshes and vertex-buffer-less geometry at once on the current render device. The mesh
 * functions fetch a MeshDrawBuffers record through Mesh::GetDrawBuffers, which also uploads
 * pending changes, and pass it to DrawSubMeshNow, which picks the submesh range and issues the
 * draw. On Direct3D 12, DrawMeshNow instead copies the mesh into a dynamic vertex buffer chunk.
 * The matrix variants set the device's world matrix around the draws and put the former one back.
 * The procedural functions go straight to the device and add to its frame statistics themselves.
 */
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"

#include <algorithm>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

void DrawSubMeshNow(const MeshDrawBuffers& record, const Mesh& mesh, uint32_t shaderChannels, int32_t submeshIndex) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  const auto count = static_cast<int32_t>(mesh.GetSubMeshCount());
  // The upper clamp comes first so that a mesh with no submeshes still ends at 0: the count of 0
  // gives -1, which the next line raises to 0. With 3 submeshes, 7 becomes 2 and -5 becomes 0.
  int32_t index = submeshIndex < count - 1 ? submeshIndex : count - 1;
  index = index < 0 ? 0 : index;
  // Hull and domain programs work on patches, not strips, so a program at either stage asks the
  // mesh for a range with its strips converted.
  const bool convertStrips =
      device->HasProgramForStage(kProgramStageHull) || device->HasProgramForStage(kProgramStageDomain);
  const DrawRange range = mesh.GetSubMeshPrimitiveRange(static_cast<uint32_t>(index), convertStrips);
  if (range.vertexCount == 0) return;
  device->DrawBuffers(record.indexBuffer, record.streams, record.streamCount, &range, 1, record.declaration,
                      shaderChannels);
}

// Goes through acquire, fill, release and draw in that order on one chunk handle. The whole mesh
// is drawn as a triangle list, without regard to submesh ranges.
void DrawMeshThroughDynamicBuffer(Mesh& mesh, uint32_t shaderChannels, const MeshDrawLayout& layout) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  const MeshSharedData* data = mesh.GetSharedData();
  if (device == nullptr || data == nullptr) return;
  DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
  if (buffer == nullptr) return;
  // The stride comes from the layout's mask and not from the mesh, so the layout has to be that of
  // the mesh being drawn.
  const auto stride = static_cast<int32_t>(ComputeVertexStride(layout.channelMask, kDefaultChannelFormats, nullptr));
  const auto vertexCount = static_cast<int32_t>(data->vertexData.vertexCount);
  const auto indexCount = static_cast<int32_t>(data->GetIndexCount());
  ChunkHandle handle = kNoChunk;
  if (!buffer->AcquireChunk(stride, vertexCount, indexCount, kTopologyTriangles, &handle)) return;
  // As stored: the bytes go over whole, never more than the mesh holds.
  const size_t vertexBytes = static_cast<size_t>(vertexCount) * static_cast<size_t>(stride);
  if (handle.vertexPointer != nullptr && data->vertexData.data != nullptr) {
    // With 100 vertices at stride 32 the chunk takes 3200 bytes; if the mesh stores only 3000,
    // just those 3000 are copied.
    std::memcpy(handle.vertexPointer, data->vertexData.data, std::min(vertexBytes, size_t{data->vertexData.dataSize}));
  }
  if (handle.indexPointer != nullptr && indexCount != 0) {
    std::memcpy(handle.indexPointer, data->GetIndices(), static_cast<size_t>(indexCount) * sizeof(uint16_t));
  }
  // Writing through the handle's pointers must be finished here. The release gets the handle by
  // address, so the draw below uses it as the release leaves it.
  buffer->ReleaseChunk(&handle, vertexCount, indexCount);
  VertexLayoutEntry* declaration =
      layout.entry != nullptr ? layout.entry->GetDeclaration(layout.channelMask, nullptr) : nullptr;
  buffer->DrawChunk(handle, &shaderChannels, layout.channelMask, declaration, nullptr, 0);
}

MeshDrawLayout GetMeshDrawLayout(const Mesh& mesh) {
  const MeshSharedData* data = mesh.GetSharedData();
  if (data == nullptr) return {0, nullptr};
  return {data->vertexData.channelMask, GetVertexLayoutCache()->GetEntry(data->vertexData.GetLayoutKey())};
}

// The layout matters only on the Direct3D 12 path; elsewhere the record carries the declaration. A
// null device falls through to DrawSubMeshNow, which returns without drawing.
void DrawMeshNow(uint32_t shaderChannels, Mesh& mesh, const MeshDrawLayout& layout) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device != nullptr && device->GetRendererKind() == kRendererDirect3D12) {
    DrawMeshThroughDynamicBuffer(mesh, shaderChannels, layout);
    return;
  }
  MeshDrawBuffers record{};
  // The result can be ignored because a failed call clears the record, so the index buffer test
  // below covers failure too.
  mesh.GetDrawBuffers(record, shaderChannels, nullptr, false);
  if (record.indexBuffer != nullptr) DrawSubMeshNow(record, mesh, shaderChannels, 0);
}

void DrawMeshWithMatrix(uint32_t shaderChannels, Mesh& mesh, const Matrix44& matrix, int32_t submeshIndex,
                        int32_t transformFlags) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  Matrix44 saved;
  // Copied by value before the new matrix is set, since the returned pointer may refer to storage
  // that the set overwrites.
  std::memcpy(&saved, device->GetWorldMatrix(), sizeof saved);
  device->SetWorldMatrixAndType(matrix, transformFlags);
  const auto count = static_cast<int32_t>(mesh.GetSubMeshCount());
  // The range is half open: with 3 submeshes, -1 gives 0 to 3 and draws all of them, while 2 gives
  // 2 to 3 and draws one. An index past the end still runs once and is clamped to the last submesh
  // by DrawSubMeshNow.
  const int32_t first = submeshIndex == -1 ? 0 : submeshIndex;
  const int32_t end = submeshIndex == -1 ? count : submeshIndex + 1;
  for (int32_t s = first; s < end; ++s) {
    MeshDrawBuffers record{};
    mesh.GetDrawBuffers(record, shaderChannels, nullptr, false);
    if (record.indexBuffer != nullptr) DrawSubMeshNow(record, mesh, shaderChannels, s);
  }
  // The loop has no early return, so this is reached whenever the matrix was replaced. A return
  // added in between would leave the mesh's matrix set for later draws.
  device->SetWorldMatrix(saved);
}

void DrawMeshWithMatrixFlag(uint32_t shaderChannels, Mesh& mesh, const Matrix44& matrix, int32_t submeshIndex) {
  DrawMeshWithMatrix(shaderChannels, mesh, matrix, submeshIndex, 1);
}

void DrawMeshWithPositionRotation(uint32_t shaderChannels, Mesh& mesh, const Float3& position, const Quat& rotation,
                                  int32_t submeshIndex) {
  Matrix44 matrix;
  QuaternionToMatrix(rotation, matrix);
  // The translation is written after the conversion, so it replaces whatever the conversion left
  // in elements 12 to 14.
  matrix.m[12] = position.x;
  matrix.m[13] = position.y;
  matrix.m[14] = position.z;
  DrawMeshWithMatrix(shaderChannels, mesh, matrix, submeshIndex, 0);
}

// Only mesh has its pending changes uploaded on this path; the buffers of secondMesh are taken as
// they stand. The index buffer and the submesh range come from mesh alone.
void DrawMeshSubMeshWithExtraStreams(uint32_t shaderChannels, Mesh& mesh, int32_t submeshIndex, Mesh& secondMesh) {
  MeshDrawBuffers record{};
  mesh.GetDrawBuffers(record, shaderChannels, &secondMesh, false);
  if (record.indexBuffer != nullptr) DrawSubMeshNow(record, mesh, shaderChannels, submeshIndex);
}

namespace {
// A procedural draw counts into the device's five per-frame draw figures while it measures a frame:
// the draw-call and batch counts by one, the primitive, vertex and object counts by elements.
void CountProceduralDraw(RenderDevice& device, uint32_t elements) {
  FrameStatistics& statistics = device.currentStatistics;
  if (!statistics.timerRunning) return;
  ++statistics.drawCalls;
  ++statistics.batches;
  statistics.primitives += elements;
  statistics.vertices += elements;
  statistics.batchedObjects += elements;
}
}  // namespace

void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  // A count of 1 or less passes without the capability, as it needs no instancing.
  if (instanceCount > 1 && GetGraphicsCapabilities()->supportsInstancing == 0) {
    ENGINE_ERROR("Instanced procedural drawing is not supported by this device");
    return;
  }
  device->DrawProcedural(topology, vertexCount, instanceCount);
  // Negative counts are raised before the cast, which would otherwise turn them into huge unsigned
  // values. 6 vertices with 10 instances count as 60; an instance count of 0 counts as one
  // instance, so 6.
  CountProceduralDraw(*device, static_cast<uint32_t>(std::max(vertexCount, 0)) *
                                   static_cast<uint32_t>(std::max(instanceCount, 1)));
}

void DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  if (capabilities->supportsInstancing == 0 || capabilities->supportsIndirectArguments == 0) {
    ENGINE_ERROR("Indirect procedural drawing is not supported by this device");
    return;
  }
  // Id 0 stands for no buffer. Each refusal returns before the draw, so a refused draw is not
  // counted either.
  if (argumentBufferId == 0) {
    ENGINE_ERROR("Indirect procedural drawing needs an argument buffer");
    return;
  }
  device->DrawProceduralIndirect(topology, argumentBufferId, byteOffset);
  // The counts live on the device; each figure counts the draw once.
  CountProceduralDraw(*device, 1);
}
