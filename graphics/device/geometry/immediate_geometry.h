// The base device's geometry built each frame: the immediate-mode builder (begin, vertex by vertex,
// end) and the one dynamic batch that merges small meshes into one draw. Both write straight into
// chunks of the device's DynamicVertexBuffer. The records live inside RenderDevice.
#pragma once

#include <cstdint>

#include "graphics/device/geometry/dynamic_vertex_buffer.h"

// The immediate vertex: position, normal, colour and four texture coordinates, all 32-bit floats.
struct ImmediateVertex {
  float position[3];
  float normal[3];
  float color[4];
  float texCoords[4][3];
};
static_assert(sizeof(ImmediateVertex) == 88);
// ImmediateVertex in one stream: position and normal of three floats, colour of four, then four
// texture coordinates of three. Devices draw with it when a draw comes without a declaration.
const VertexLayoutKey& ImmediateVertexLayoutKey();

constexpr uint32_t kImmediateDefaultChannels = 0x7F;
constexpr int32_t kImmediateChunkVertices = 768;
constexpr int32_t kMaxDynamicBatchVertices = 64000;

// Primitives of count vertices or indices; quads count as two triangles each.
int32_t CountPrimitives(int32_t topology, int32_t count);

struct ImmediateGeometryBuilder {
  uint32_t channelMask = 0;
  uint32_t defaultChannelMask = kImmediateDefaultChannels;
  VertexLayoutEntry* layout = nullptr;
  uint8_t* writePointer = nullptr;  // null while no Begin is open
  ChunkHandle chunk = kNoChunk;
  ImmediateVertex current{};
  ImmediateVertex saved{};
  int32_t primitive = 0;
  int32_t vertexCount = 0;

  void ResetCurrentVertex();
};

struct DynamicBatch {
  bool open = false;
  uint64_t startTicks = 0;
  uint32_t channelMask = 0;
  uint32_t vertexChannels = 0;
  int32_t vertexCapacity = 0;
  int32_t indexCapacity = 0;
  int32_t vertices = 0;
  int32_t indices = 0;
  int32_t adds = 0;
  int32_t topology = 0;
  int32_t stride = 0;
  ChunkHandle chunk = kNoChunk;
  uint8_t* vertexWritePointer = nullptr;
  uint16_t* indexWritePointer = nullptr;
  VertexLayoutEntry* declaration = nullptr;
};

// The vertex declaration of a layout for a channel mask (the vertex layout cache's answer). Until the
// layout cache is installed the declaration is null, which devices read as their fixed layout.
using VertexDeclarationLookup = VertexLayoutEntry* (*)(RenderDevice* device, VertexLayoutEntry* layout,
                                                      uint32_t channelMask);
void SetVertexDeclarationLookup(VertexDeclarationLookup lookup);
VertexLayoutEntry* LookUpVertexDeclaration(RenderDevice* device, VertexLayoutEntry* layout, uint32_t channelMask);
