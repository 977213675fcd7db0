// The record a mesh draw uses: the index buffer, up to four {vertex buffer, stride} streams (the
// mesh's own, a second mesh's, then the device's constant streams for requested channels the meshes
// lack) and the vertex declaration of the requested channels.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/vertex_channels/vertex_format.h"

class MeshGpuBuffers;
class VertexLayoutEntry;

constexpr int32_t kMeshDrawStreamCount = 4;

struct MeshDrawBuffers {
  DeviceBuffer* indexBuffer;
  int32_t streamCount;
  VertexStream streams[kMeshDrawStreamCount];
  VertexLayoutEntry* declaration;

  void Clear() { *this = MeshDrawBuffers{}; }
};

// Appends the buffer set's streams in order, up to the first without a buffer (at most four in
// the record); the number appended.
int32_t AppendMeshStreams(const MeshGpuBuffers& buffers, MeshDrawBuffers& record);

// Bytes per vertex of the skin buffers for 4, 2 and 1 influences.
constexpr uint32_t SkinBufferVertexBytes(int32_t influenceCount) {
  return influenceCount == 4 ? 32u : (influenceCount == 2 ? 16u : 4u);
}
