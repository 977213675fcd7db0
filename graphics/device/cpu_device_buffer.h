// CpuDeviceBuffer: a vertex or index buffer whose storage is a block of ordinary memory. Devices
// without a graphics interface (the null device, test devices) hand these out so that the code
// that writes geometry through mapped buffers runs unchanged on them.
#pragma once

#include <cstdint>

#include "graphics/device/device_buffer.h"

class CpuDeviceBuffer final : public DeviceBuffer {
 public:
  explicit CpuDeviceBuffer(int32_t bufferKind) : DeviceBuffer(bufferKind) {}
  ~CpuDeviceBuffer() override;

  void ReleaseStorage() override;
  // Gives the buffer size bytes (copied from data when given, else zero) and the usage; false, with
  // the buffer unchanged, when the storage cannot be allocated.
  bool Update(int32_t newUsage, int32_t hint, int32_t newSize, const void* data);
  // The storage from offset on; null when the range lies outside it.
  void* Map(int32_t offset, int32_t count);

  uint8_t* storage = nullptr;
};

CpuDeviceBuffer* NewCpuDeviceBuffer(int32_t bufferKind);
// Buffers of other classes are ignored by the two helpers below.
void UpdateCpuDeviceBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data);
void* MapCpuDeviceBuffer(DeviceBuffer* buffer, int32_t offset, int32_t count);
