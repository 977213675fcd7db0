// ComputeDataBuffer: the handle to a device buffer of fixed-size elements that compute kernels read
// and write. The storage lives in the device; this keeps the shape and the device buffer id. The id
// comes from and returns to the back-end device, while creation, destruction and transfers are asked
// of the calling thread's current device (with a recording device the id is valid at once). Plain
// native object: the script bindings allocate it and delete it after Release.
#pragma once

#include <cstdint>

// Type bits that mark the kinds carrying a hidden counter.
constexpr uint32_t kComputeDataBufferCounterBits = 2u | 4u;

class ComputeDataBuffer {
 public:
  // Takes a new id from the back-end device and asks the current device for the buffer. A shape
  // above 2^31 - 1 bytes (or negative) is refused with a report and leaves the buffer without an id.
  bool Construct(int32_t count, int32_t stride, uint32_t type);
  // Destroys the device buffer and returns the id; handle becomes 0.
  void Release();
  // Whole elements of at most count x stride bytes; nothing for a null pointer, a zero byte count or
  // a released buffer.
  void SetData(const void* data, uint32_t byteCount);
  void GetData(void* destination, uint32_t byteCount);
  // Only kinds with a hidden counter reach the device.
  void SetCounterValue(int32_t value);
  static void CopyCount(const ComputeDataBuffer* source, const ComputeDataBuffer* destination, int32_t byteOffset);

  int32_t count = 0;
  int32_t stride = 0;
  uint32_t type = 0;
  uint32_t handle = 0;

 private:
  uint32_t TransferBytes(uint32_t byteCount) const;
};
