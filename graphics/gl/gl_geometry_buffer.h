// GLGeometryBuffer: the OpenGL device's vertex and index buffers. Each keeps the device layer's
// description in its DeviceBuffer base (kind, usage, the update's hint as its stride word, size)
// and holds a pooled OpenGL buffer of the pool kind its kind and usage select; when the driver cannot
// map buffer ranges, locks are served from a CPU shadow copy that Unlock writes back. Context
// thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_buffer.h"

class GLPooledBuffer;

// The buffer-pool kind of a device buffer kind and usage (usages above 3 count as 1).
int32_t GetGLGeometryPoolKind(int32_t kind, int32_t usage);

class GLGeometryBuffer : public DeviceBuffer {
 public:
  explicit GLGeometryBuffer(int32_t bufferKind);
  ~GLGeometryBuffer() override;

  // Gives the OpenGL buffer back to the pool; the next update takes a new one.
  void ReleaseStorage() override;

  void Update(int32_t newUsage, int32_t stride, int32_t bytes, const void* data);
  // Makes glBuffer hold at least bytes and be free of GPU reads still in flight (a fresh buffer
  // when not); false when no buffer could be had.
  bool EnsureBuffer(uint32_t bytes);
  // A lock of lockSize bytes from offset (0: to the end of the last update). Null when the lock is
  // served by neither a mapping nor the shadow copy (usages 0 and 3 with range mapping, an empty
  // range).
  void* Lock(uint32_t offset, uint32_t lockSize);
  // Writes back what the caller wrote, at most the locked range.
  void Unlock(uint32_t bytesWritten);

  GLPooledBuffer* GetGLBuffer() const { return glBuffer; }
  // The OpenGL name, 0 without a buffer.
  uint32_t GetName() const;
  int32_t GetPoolKind() const { return poolKind; }
  const DynamicArray<uint8_t>& GetShadow() const { return shadow; }

 private:
  void ReleaseGLBuffer();

  GLPooledBuffer* glBuffer = nullptr;
  int32_t poolKind;
  DynamicArray<uint8_t> shadow;
  uint8_t mapped = 0;
  uint32_t lockOffset = 0;
  uint32_t lockLength = 0;  // bytes the current shadow lock lets the caller write
};
