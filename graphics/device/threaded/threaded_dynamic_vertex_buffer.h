// ThreadedDynamicVertexBuffer: the dynamic vertex buffer of the recording device. The back-end's
// buffer memory cannot be handed out on the recording thread, so a chunk is filled in staging arrays
// there; its release sends the bytes through the command stream and the render worker copies them
// into a real chunk of the back-end's buffer, and its draw is replayed on that chunk. While the
// recording thread owns the back-end it works on the back-end's buffer directly.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

class ThreadedRenderDevice;

// The fixed part of a fill record (then the vertex bytes and the index bytes, each chunked).
struct DynamicGeometryFill {
  int32_t stride;
  int32_t vertexCount;
  int32_t indexCount;
  int32_t topology;
  ChunkHandle chunk;
};
// The fixed part of a draw record (then rangeCount ranges).
struct DynamicGeometryDraw {
  ChunkHandle chunk;
  uint32_t shaderChannels;
  uint32_t availableChannels;
  VertexLayoutEntry* layout;
  int32_t rangeCount;
};

class ThreadedDynamicVertexBuffer final : public DynamicVertexBuffer {
 public:
  explicit ThreadedDynamicVertexBuffer(ThreadedRenderDevice* device);
  ~ThreadedDynamicVertexBuffer() override;

  bool AcquireChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                    ChunkHandle* handle) override;
  void ReleaseChunk(ChunkHandle* handle, int32_t vertexCount, int32_t indexCount) override;
  void DrawChunk(const ChunkHandle& handle, const uint32_t* shaderChannels, uint32_t availableChannels,
                 VertexLayoutEntry* vertexDeclaration, const ChunkSubRange* subRanges, int32_t subRangeCount) override;
  // The back-end's buffer recycles itself when the recycle record is replayed; the staging arrays
  // hold nothing between chunks.
  void Recycle(int32_t) override {}
  ChunkRecord* GetChunkRecord(const ChunkHandle&, bool) override { return nullptr; }
  void* AllocateVertices(int32_t, const ChunkHandle&) override { return nullptr; }
  void* AllocateIndices(int32_t, const ChunkHandle&) override { return nullptr; }
  void DrawChunkRanges(const ChunkHandle&, const uint32_t*, uint32_t, VertexLayoutEntry*, DrawRange*, int32_t,
                       int32_t) override {}
  void FinishChunk(const ChunkHandle&, int32_t, int32_t) override {}

  int32_t GetVerticesWritten() const { return verticesWritten_; }
  int32_t GetIndicesWritten() const { return indicesWritten_; }

 private:
  // The back-end's buffer, used directly while the recording thread owns the back-end.
  DynamicVertexBuffer* DirectBuffer() const;
  void FreeStaging();

  ThreadedRenderDevice* device_;
  DynamicArray<uint8_t, 32> vertices_;
  DynamicArray<uint16_t> indices_;
  int32_t verticesWritten_ = 0;
  int32_t indicesWritten_ = 0;
  int32_t stride_ = 0;
  int32_t topology_ = 0;
  bool indicesReserved_ = false;
  bool chunkValid_ = false;
};
