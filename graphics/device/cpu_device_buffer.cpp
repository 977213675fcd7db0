#include "graphics/device/cpu_device_buffer.h"

#include <cstring>
#include <typeinfo>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"

CpuDeviceBuffer::~CpuDeviceBuffer() { ReleaseStorage(); }

void CpuDeviceBuffer::ReleaseStorage() {
  ENGINE_FREE(storage, kMemoryTagDeviceObject);
  storage = nullptr;
  size = 0;
}

bool CpuDeviceBuffer::Update(int32_t newUsage, int32_t hint, int32_t newSize, const void* data) {
  if (newSize < 0) {
    ENGINE_ERROR("UpdateBuffer: negative size %d", newSize);
    return false;
  }
  if (newSize != size) {
    uint8_t* block = nullptr;
    if (newSize > 0) {
      // Cache-line aligned, as a driver aligns buffer storage.
      const size_t bytes = static_cast<size_t>(newSize);
      block = static_cast<uint8_t*>(ENGINE_ALLOCATE_ALIGNED(bytes, 64, kMemoryTagDeviceObject));
      if (block == nullptr) return false;
      std::memset(block, 0, static_cast<size_t>(newSize));
    }
    ENGINE_FREE(storage, kMemoryTagDeviceObject);
    storage = block;
    size = newSize;
  }
  // Without data the contents are left as they are, as a device's orphaned storage would be.
  if (newSize > 0 && data != nullptr) std::memcpy(storage, data, static_cast<size_t>(newSize));
  usage = newUsage;
  backendWord = hint;
  return true;
}

void* CpuDeviceBuffer::Map(int32_t offset, int32_t count) {
  if (storage == nullptr || offset < 0 || count < 0 || int64_t{offset} + count > size) return nullptr;
  return storage + offset;
}

CpuDeviceBuffer* NewCpuDeviceBuffer(int32_t bufferKind) {
  return NewTagged<CpuDeviceBuffer>(kMemoryTagDeviceObject, bufferKind);
}

namespace {
// The class is final, so comparing the dynamic type is enough (and cheaper than a cast that searches
// the hierarchy: mapping sits on the path of every dynamic chunk).
CpuDeviceBuffer* AsCpuDeviceBuffer(DeviceBuffer* buffer) {
  return buffer != nullptr && typeid(*buffer) == typeid(CpuDeviceBuffer) ? static_cast<CpuDeviceBuffer*>(buffer)
                                                                        : nullptr;
}
}  // namespace

void UpdateCpuDeviceBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data) {
  if (CpuDeviceBuffer* cpu = AsCpuDeviceBuffer(buffer)) cpu->Update(usage, hint, size, data);
}

void* MapCpuDeviceBuffer(DeviceBuffer* buffer, int32_t offset, int32_t count) {
  CpuDeviceBuffer* cpu = AsCpuDeviceBuffer(buffer);
  return cpu != nullptr ? cpu->Map(offset, count) : nullptr;
}
