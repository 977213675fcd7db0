// Direct3D 9 vertex and index buffers: the engine's usage picks the pool and the creation flags
// (static buffers managed, dynamic and streaming ones dynamic in the default pool) and the lock
// flags of a map (a dynamic buffer is discarded, a streaming one appended to without overwriting
// unless it starts again at 0). A buffer is recreated only when its size or usage changes; a reset
// releases the native buffers of dynamic and streaming buffers, and the next update makes them again.
#pragma once

#include <cstdint>

#include "graphics/device/device_buffer.h"
#include "graphics/device/frame_statistics.h"
#include "platform/d3d9/d3d9_api.h"

constexpr int32_t kBufferUsageStatic = 0;
constexpr int32_t kBufferUsageDynamic = 1;
constexpr int32_t kBufferUsageStreaming = 2;

struct D3D9BufferCreation {
  uint32_t usage;
  D3DPOOL pool;
};
D3D9BufferCreation GetD3D9BufferCreation(int32_t usage);
uint32_t GetD3D9BufferLockFlags(int32_t usage, int32_t offset);

class D3D9Buffer final : public DeviceBuffer {
 public:
  explicit D3D9Buffer(int32_t bufferKind) : DeviceBuffer(bufferKind) {}
  ~D3D9Buffer() override;

  bool IsContentLost() const override { return size != 0 && native == nullptr; }
  void ReleaseStorage() override;
  // Creates the native buffer when there is none or the size or usage changed, then copies data
  // (when given) into it.
  void Update(int32_t newUsage, int32_t hint, int32_t newSize, const void* data, FrameStatistics* statistics = nullptr);
  // The bytes from offset (size 0: to the end), or null (logged); statistics (when given and measuring)
  // count the locked bytes.
  void* Map(int32_t offset, int32_t bytes, FrameStatistics* statistics = nullptr);
  void Unmap();

  // The native vertex or index buffer by kind; null before the first update and after a release.
  IUnknown* native = nullptr;
};

// The native buffer of an engine buffer (null for none).
IUnknown* GetNativeD3D9Buffer(DeviceBuffer* buffer);
