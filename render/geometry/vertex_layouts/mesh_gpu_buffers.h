// MeshGpuBuffers: a mesh's device buffers, one index buffer and one vertex buffer per stream, with
// the mesh's entry in the vertex layout cache. Reference counted: draw records on other threads keep
// it while the mesh replaces its buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/vertex_channels/vertex_format.h"

class VertexLayoutEntry;

class MeshGpuBuffers {
 public:
  MeshGpuBuffers() = default;
  virtual ~MeshGpuBuffers() = default;
  MeshGpuBuffers(const MeshGpuBuffers&) = delete;
  MeshGpuBuffers& operator=(const MeshGpuBuffers&) = delete;

  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last frees the object (tag 14).
  void Release();

  // On the current device.
  bool CreateIndexBuffer();
  void ReleaseIndexBuffer();
  void ReleaseVertexBuffer(int32_t stream);
  // Every buffer that is set, then the layout entry.
  void ReleaseAll();

  std::atomic<int32_t> referenceCount{1};
  DeviceBuffer* indexBuffer = nullptr;
  VertexStream vertexBuffers[kVertexStreamCount] = {};
  VertexLayoutEntry* layoutEntry = nullptr;
};

// A new holder with one reference (tag 14), null when memory runs out.
MeshGpuBuffers* NewMeshGpuBuffers();
