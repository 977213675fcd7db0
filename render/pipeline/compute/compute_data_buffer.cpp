/*
 * Creates, fills, reads and releases a device buffer through its id. Construct obtains the id and
 * records the shape, and the transfer calls use that shape to limit their byte counts. A handle of
 * 0 means there is no buffer, and each later call then does nothing.
 */
#include "render/pipeline/compute/compute_data_buffer.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

bool ComputeDataBuffer::Construct(int32_t elementCount, int32_t elementStride, uint32_t bufferType) {
  count = elementCount;
  stride = elementStride;
  type = bufferType;
  handle = 0;
  // The product is taken in 64 bits, so a shape such as 65536 x 65536 is seen as 4294967296 bytes
  // and refused instead of wrapping to 0.
  const int64_t bytes = static_cast<int64_t>(elementCount) * static_cast<int64_t>(elementStride);
  if (elementCount < 0 || elementStride < 0 || bytes > INT32_MAX) {
    ENGINE_ERROR("A compute buffer of %d elements of %d bytes is refused (at most %d bytes)", elementCount,
                 elementStride, INT32_MAX);
    count = stride = 0;
    return false;
  }
  RenderDevice* backend = GetBackendRenderDevice();
  RenderDevice* device = GetCurrentRenderDevice();
  if (backend == nullptr || device == nullptr) return false;
  int32_t id = 0;
  backend->CreateComputeBufferId(&id);
  handle = static_cast<uint32_t>(id);
  device->CreateComputeBuffer(id, count, stride, type);
  return true;
}

void ComputeDataBuffer::Release() {
  if (handle == 0) return;
  // The buffer is destroyed before its id is given back, so the id is not free while the device
  // still holds a buffer under it.
  if (RenderDevice* device = GetCurrentRenderDevice()) device->DestroyComputeBuffer(static_cast<int32_t>(handle));
  if (RenderDevice* backend = GetBackendRenderDevice()) backend->FreeComputeBufferId(static_cast<int32_t>(handle));
  handle = 0;
}

// Cuts a request to the buffer's size and then down to whole elements. With 10 elements of 12
// bytes, a request for 100 bytes gives 96 and one for 500 gives 120. The stride test also prevents
// a division by zero.
uint32_t ComputeDataBuffer::TransferBytes(uint32_t byteCount) const {
  const uint64_t limit = static_cast<uint64_t>(std::max(count, 0)) * static_cast<uint64_t>(std::max(stride, 0));
  const uint64_t n = std::min<uint64_t>(limit, byteCount);
  return stride <= 0 ? 0 : static_cast<uint32_t>(n / static_cast<uint64_t>(stride) * static_cast<uint64_t>(stride));
}

void ComputeDataBuffer::SetData(const void* data, uint32_t byteCount) {
  if (data == nullptr || byteCount == 0 || handle == 0) return;
  if (RenderDevice* device = GetCurrentRenderDevice()) {
    device->SetComputeBufferData(static_cast<int32_t>(handle), data, static_cast<int32_t>(TransferBytes(byteCount)));
  }
}

void ComputeDataBuffer::GetData(void* destination, uint32_t byteCount) {
  if (destination == nullptr || byteCount == 0 || handle == 0) return;
  if (RenderDevice* device = GetCurrentRenderDevice()) {
    device->ReadComputeBufferData(static_cast<int32_t>(handle), destination,
                                  static_cast<int32_t>(TransferBytes(byteCount)));
  }
}

void ComputeDataBuffer::SetCounterValue(int32_t value) {
  if (handle == 0 || (type & kComputeDataBufferCounterBits) == 0) return;
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetComputeBufferCounter(static_cast<int32_t>(handle), value);
}

void ComputeDataBuffer::CopyCount(const ComputeDataBuffer* source, const ComputeDataBuffer* destination,
                                  int32_t byteOffset) {
  // Only the source needs a counter; the destination can be of any type.
  if (source == nullptr || destination == nullptr || source->handle == 0 || destination->handle == 0 ||
      (source->type & kComputeDataBufferCounterBits) == 0) {
    return;
  }
  if (RenderDevice* device = GetCurrentRenderDevice()) {
    device->CopyComputeBufferCount(static_cast<int32_t>(source->handle), static_cast<int32_t>(destination->handle),
                                   byteOffset);
  }
}
