// The Direct3D 11 vertex and index buffers: the engine's buffer usage translated to Direct3D usage,
// CPU access and map type; an update that refills a dynamic buffer of the same size in place and
// recreates every other; maps for streaming writes.
#pragma once

#include <cstdint>

#include "graphics/device/device_buffer.h"
#include "graphics/device/frame_statistics.h"
#include "platform/d3d11/d3d11_api.h"

// The usage of a buffer without storage.
constexpr int32_t kBufferUsageNoStorage = 5;

struct D3D11BufferUsage {
  D3D11_USAGE usage;
  uint32_t cpuAccess;
};
D3D11BufferUsage GetD3D11BufferUsage(int32_t usage);
D3D11_MAP GetD3D11BufferMapType(int32_t usage, int32_t offset);

class D3D11Buffer : public DeviceBuffer {
 public:
  explicit D3D11Buffer(int32_t bufferKind) : DeviceBuffer(bufferKind) {}
  ~D3D11Buffer() override;

  void ReleaseStorage() override;
  // Creates, recreates or refills the buffer; statistics (when given) count the written bytes.
  void Update(int32_t newUsage, int32_t hint, int32_t newSize, const void* data, FrameStatistics* statistics);
  // The buffer's memory at offset, or null (logged).
  void* Map(int32_t offset, int32_t bytes, FrameStatistics* statistics);
  void Unmap();
  ID3D11Buffer* GetNative() const { return buffer_; }

 private:
  ID3D11Buffer* buffer_ = nullptr;
};

class D3D11IndexBuffer final : public D3D11Buffer {
 public:
  D3D11IndexBuffer() : D3D11Buffer(kDeviceBufferIndex) {}
};

class D3D11VertexBuffer final : public D3D11Buffer {
 public:
  D3D11VertexBuffer() : D3D11Buffer(kDeviceBufferVertex) {}
};
