/*
 * Creates and deletes a mesh's device buffers through whichever render device is current at the
 * call, and manages the life of their counted holder.
 */
#include "render/geometry/vertex_layouts/mesh_gpu_buffers.h"

#include "foundation/memory/memory_manager.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/vertex_channels/vertex_data.h"

MeshGpuBuffers* NewMeshGpuBuffers() { return NewTagged<MeshGpuBuffers>(kMemoryTagVertexData); }

void MeshGpuBuffers::Release() {
  // fetch_sub returns the count before the drop, so 1 marks the last owner. Acquire-release
  // ordering makes the other threads' earlier writes visible before the delete.
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteTagged(this, kMemoryTagVertexData);
}

bool MeshGpuBuffers::CreateIndexBuffer() {
  RenderDevice* device = GetCurrentRenderDevice();
  indexBuffer = device != nullptr ? device->CreateIndexBuffer() : nullptr;
  return indexBuffer != nullptr;
}

void MeshGpuBuffers::ReleaseIndexBuffer() {
  if (indexBuffer == nullptr) return;
  if (RenderDevice* device = GetCurrentRenderDevice()) device->DeleteBuffer(indexBuffer);
  indexBuffer = nullptr;
}

void MeshGpuBuffers::ReleaseVertexBuffer(int32_t stream) {
  // An out-of-range stream or an empty slot is a no-op, which lets ReleaseAll pass every index.
  if (stream < 0 || stream >= kVertexStreamCount || vertexBuffers[stream].buffer == nullptr) return;
  if (RenderDevice* device = GetCurrentRenderDevice()) device->DeleteBuffer(vertexBuffers[stream].buffer);
  vertexBuffers[stream] = {};
}

void MeshGpuBuffers::ReleaseAll() {
  ReleaseIndexBuffer();
  for (int32_t s = 0; s < kVertexStreamCount; ++s) ReleaseVertexBuffer(s);
  layoutEntry = nullptr;
}
