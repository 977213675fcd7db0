// The back-end's dynamic geometry: vertices and 16-bit indices of immediate geometry go into the
// buffer's current upload page (1024-aligned) and are drawn straight from there through the
// device's draw operation. Records are kept per frame parity and, for persistent handles, in a
// table of their own.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

struct D3D12VertexLayout;

constexpr uint32_t kD3D12DynamicGeometryAlignment = 1024;
constexpr int32_t kD3D12MaxDynamicStreams = 8;

struct D3D12ChunkRecord : ChunkRecord {
  uint64_t vertexGpuAddress;
  uint64_t indexGpuAddress;
  uint32_t vertexBytes;
  uint32_t indexBytes;
};

// What the device's draw operation is handed: vertex view 0 is the chunk's, the others default
// streams; ranges in vertices.
struct D3D12DynamicDraw {
  D3D12_VERTEX_BUFFER_VIEW views[kD3D12MaxDynamicStreams];
  int32_t viewCount;
  bool indexed;
  D3D12_INDEX_BUFFER_VIEW indexView;
  const DrawRange* ranges;
  int32_t rangeCount;
  int32_t highestVertex;  // the largest vertex extent of the ranges
  // The input layout of the chunk's vertices for the shader's channels; null when the draw names
  // none (the draw state's current one is kept).
  const D3D12VertexLayout* layout;
};

// Locks of dynamic vertices and indices and their bytes, counted while the device collects
// statistics.
struct D3D12DynamicGeometryStats {
  int32_t vertexLocks;
  int64_t vertexBytes;
  int32_t indexLocks;
  int64_t indexBytes;
};

// The records in a table: 0 and 1 the frame parities, 2 the persistent chunks.
// Entry point for tests' checks: the records in a chunk table; game has no reader.
int32_t GetD3D12ChunkTableSize(int32_t table);

class D3D12DynamicVertexBuffer final : public DynamicVertexBuffer {
 public:
  D3D12DynamicVertexBuffer();
  ~D3D12DynamicVertexBuffer() override;

  // The frame step: the tables of that parity and the persistent one are emptied and the current
  // page is forgotten.
  void Recycle(int32_t frameIndex) override;
  ChunkRecord* GetChunkRecord(const ChunkHandle& handle, bool create) override;
  void* AllocateVertices(int32_t bytes, const ChunkHandle& handle) override;
  void* AllocateIndices(int32_t bytes, const ChunkHandle& handle) override;
  void DrawChunkRanges(const ChunkHandle& handle, const uint32_t* shaderChannels, uint32_t availableChannels,
                       VertexLayoutEntry* vertexDeclaration, DrawRange* ranges, int32_t rangeCount,
                       int32_t stride) override;
  void FinishChunk(const ChunkHandle& handle, int32_t vertexCount, int32_t indexCount) override;

  // The buffer's linear upload, under the device's upload lock when it is multithreaded.
  D3D12UploadAllocation AllocateUpload(uint32_t size, uint32_t alignment);

  D3D12UploadPage* page = nullptr;

 private:
  void* Lock(int32_t bytes, const ChunkHandle& handle, bool index);
};

// Default streams for channels the shader reads and the chunk lacks, appended after count views;
// the new count. The geometry buffers that would serve them are not there yet, so none is added.
int32_t AppendDefaultStreamViews(uint32_t excludedChannels, uint32_t channelMask, int32_t vertexCount,
                                 D3D12_VERTEX_BUFFER_VIEW* views, int32_t count);
