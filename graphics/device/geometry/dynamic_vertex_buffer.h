// DynamicVertexBuffer: the device's ring of vertex and 16-bit index memory for geometry built on the
// CPU for one draw (immediate shapes, text, particles, user-interface batches). A caller acquires a
// chunk, writes through the handle's pointers, releases it with the counts it wrote and draws it.
// Handles made by a buffer on the main thread are valid only within their frame; a buffer built on
// another thread makes persistent handles (bit 31 of the stamp), valid until its records are recycled.
// DeviceDynamicVertexBuffer is the implementation over the device's own buffer objects. Records are
// kept per frame parity so that the previous frame's chunks stay readable while the next are written.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"

class RenderDevice;

struct ChunkHandle {
  void* vertexPointer;
  void* indexPointer;
  int32_t id;      // -1: no chunk
  uint32_t stamp;  // bit 31: persistent; otherwise the frame number in 31 bits
};
static_assert(sizeof(ChunkHandle) == 24, "two pointers and two words");

constexpr ChunkHandle kNoChunk = {nullptr, nullptr, -1, 0};
constexpr uint32_t kPersistentChunkStamp = 0x80000000u;

struct ChunkRecord {
  uint8_t indexed;
  int32_t stride;
  int32_t vertexCount;
  int32_t indexCount;
  int32_t topology;  // -1 in a fresh record
  DeviceBuffer* vertexBuffer;
  DeviceBuffer* indexBuffer;
  int32_t vertexByteOffset;
  int32_t indexByteOffset;
};

// A part of a chunk to draw: byte offsets within the chunk and counts.
struct ChunkSubRange {
  int32_t stride;
  int32_t firstVertexByte;
  int32_t vertexCount;
  int32_t firstIndexByte;
  int32_t indexCount;
};

// Buffer kinds: 1 one exactly sized buffer per chunk, 2 a ring of power-of-two buffers, 4 like 1.
// The kind is also the usage handed to RenderDevice::UpdateBuffer.
constexpr int32_t kDynamicBufferPerChunk = 1;
constexpr int32_t kDynamicBufferRing = 2;
constexpr int32_t kDynamicBufferExact = 4;

// The process-wide frame number of dynamic geometry, advanced once per frame; it also restarts the
// per-frame chunk ids.
void AdvanceDynamicGeometryFrame();
uint32_t GetDynamicGeometryFrame();
void ResetPersistentChunkIds();

// The smallest power of two at or above value (value itself above 2^31); the buffers grow by it.
uint32_t RoundUpToPowerOfTwo(uint32_t value);

// Six indices (0, 1, 2, 0, 2, 3) per complete quad of count vertices or quad indices; from the source
// quad indices when given, else the quads' own vertex numbers. Returns the number written.
int32_t WriteQuadTriangleIndices(uint16_t* destination, const uint16_t* source, int32_t count);

// Completes a draw's streams with constant streams for channels the shader reads and the chunk's
// layout lacks (the mesh code's default-stream completion). Until it is installed nothing is added.
using DefaultStreamCompletion = int32_t (*)(RenderDevice* device, VertexStream* streams, int32_t streamCount,
                                            int32_t maxStreams, int32_t vertexCount, uint32_t shaderChannels,
                                            uint32_t availableChannels);
void SetDefaultStreamCompletion(DefaultStreamCompletion completion);

class DynamicVertexBuffer {
 public:
  DynamicVertexBuffer();
  virtual ~DynamicVertexBuffer();
  DynamicVertexBuffer(const DynamicVertexBuffer&) = delete;
  DynamicVertexBuffer& operator=(const DynamicVertexBuffer&) = delete;

  virtual bool AcquireChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                            ChunkHandle* handle);
  virtual void ReleaseChunk(ChunkHandle* handle, int32_t vertexCount, int32_t indexCount);
  virtual void DrawChunk(const ChunkHandle& handle, const uint32_t* shaderChannels, uint32_t availableChannels,
                         VertexLayoutEntry* vertexDeclaration, const ChunkSubRange* subRanges, int32_t subRangeCount);
  virtual void Recycle(int32_t frameIndex) = 0;
  virtual ChunkRecord* GetChunkRecord(const ChunkHandle& handle, bool create) = 0;
  virtual void* AllocateVertices(int32_t bytes, const ChunkHandle& handle) = 0;
  virtual void* AllocateIndices(int32_t bytes, const ChunkHandle& handle) = 0;
  virtual void DrawChunkRanges(const ChunkHandle& handle, const uint32_t* shaderChannels, uint32_t availableChannels,
                               VertexLayoutEntry* vertexDeclaration, DrawRange* ranges, int32_t rangeCount,
                               int32_t stride) = 0;
  virtual void FinishChunk(const ChunkHandle& handle, int32_t vertexCount, int32_t indexCount) = 0;

  bool IsChunkValid(const ChunkHandle& handle) const;
  ChunkHandle MakeChunkHandle();
  // Whether the device draws quads itself; otherwise quads are turned into triangles on release.
  static bool DeviceDrawsQuads();

  DynamicArray<uint16_t> scratchIndices;
  bool openChunk = false;
  bool persistent = false;

 protected:
  void ExpandQuadIndices(ChunkHandle* handle);
  template <typename Self>
  static bool AcquireChunkAs(Self& self, int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                             ChunkHandle* handle);
  template <typename Self>
  static void ReleaseChunkAs(Self& self, ChunkHandle* handle, int32_t vertexCount, int32_t indexCount);
};

class DeviceDynamicVertexBuffer final : public DynamicVertexBuffer {
 public:
  DeviceDynamicVertexBuffer(RenderDevice* device, int32_t kind, int32_t minimumVertexBytes, int32_t minimumIndexBytes);
  ~DeviceDynamicVertexBuffer() override;

  bool AcquireChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                    ChunkHandle* handle) override;
  void ReleaseChunk(ChunkHandle* handle, int32_t vertexCount, int32_t indexCount) override;
  void Recycle(int32_t frameIndex) override;
  ChunkRecord* GetChunkRecord(const ChunkHandle& handle, bool create) override;
  void* AllocateVertices(int32_t bytes, const ChunkHandle& handle) override;
  void* AllocateIndices(int32_t bytes, const ChunkHandle& handle) override;
  void DrawChunkRanges(const ChunkHandle& handle, const uint32_t* shaderChannels, uint32_t availableChannels,
                       VertexLayoutEntry* vertexDeclaration, DrawRange* ranges, int32_t rangeCount,
                       int32_t stride) override;
  void FinishChunk(const ChunkHandle& handle, int32_t vertexCount, int32_t indexCount) override;

  RenderDevice* device;
  int32_t kind;
  DynamicArray<DeviceBuffer*> vertexBuffers;
  DynamicArray<DeviceBuffer*> indexBuffers;
  int32_t vertexWriteOffset = 0;
  int32_t indexWriteOffset = 0;
  int32_t vertexPosition = -1;
  int32_t indexPosition = -1;
  int32_t minimumVertexBytes;
  int32_t minimumIndexBytes;

 private:
  struct Side {
    DynamicArray<DeviceBuffer*>* buffers;
    int32_t* writeOffset;
    int32_t* position;
    int32_t minimumBytes;
    bool index;
  };
  void* Allocate(const Side& side, int32_t bytes, const ChunkHandle& handle);
  bool EnsureBufferSize(const Side& side, int32_t request);
};

// Makes a DeviceDynamicVertexBuffer on the device (tag 23); null when allocation fails.
DynamicVertexBuffer* NewDeviceDynamicVertexBuffer(RenderDevice* device, int32_t kind, int32_t minimumVertexBytes,
                                                  int32_t minimumIndexBytes);
void DeleteDynamicVertexBuffer(DynamicVertexBuffer* buffer);
