/*
 * Carries out the render device's buffer calls on Direct3D 9 vertex and index buffers. The device
 * methods accept a null buffer, cast the rest to D3D9Buffer and pass on the device's current
 * statistics. Update creates storage when needed and then copies through Map and Unmap, so uploads
 * and direct maps share the same range checks, lock flags and byte counts. Creation flags and lock
 * flags both follow from the usage and must agree, because Direct3D accepts discard and
 * no-overwrite locks only on dynamic buffers.
 */
#include "graphics/d3d9/d3d9_buffers.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/device_types.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

// Managed buffers survive a device reset, but Direct3D does not allow dynamic usage in that pool,
// hence the default pool for the first two. A usage that is neither dynamic nor streaming is
// treated as static.
D3D9BufferCreation GetD3D9BufferCreation(int32_t usage) {
  if (usage == kBufferUsageDynamic || usage == kBufferUsageStreaming) {
    return {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT};
  }
  return {0, D3DPOOL_MANAGED};
}

// A streaming map at offset 0 discards the old contents, while one at 4096 promises not to touch
// what earlier draws still read. A dynamic buffer is discarded at whatever offset it is mapped.
uint32_t GetD3D9BufferLockFlags(int32_t usage, int32_t offset) {
  if (usage == kBufferUsageDynamic) return D3DLOCK_DISCARD;
  if (usage == kBufferUsageStreaming) return offset != 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
  return 0;
}

D3D9Buffer::~D3D9Buffer() { ReleaseStorage(); }

// Leaves size as it is: a non-zero size without a native buffer is how IsContentLost recognises
// storage that was taken away.
void D3D9Buffer::ReleaseStorage() {
  if (native != nullptr) native->Release();
  native = nullptr;
}

void D3D9Buffer::Update(int32_t newUsage, int32_t hint, int32_t newSize, const void* data,
                        FrameStatistics* statistics) {
  backendWord = hint;
  // A released buffer comes in here even if size and usage are unchanged, which is how storage
  // returns after a reset.
  if (native == nullptr || newSize != size || newUsage != usage) {
    usage = newUsage;
    // Zeroed before creation, so a missing device, a size of 0 or less, or a failed call leaves an
    // empty buffer and not one that reports lost content. The real size is stored only on success.
    size = 0;
    ReleaseStorage();
    IDirect3DDevice9* device = GetD3D9Device();
    if (device == nullptr || newSize <= 0) return;
    const D3D9BufferCreation creation = GetD3D9BufferCreation(newUsage);
    HRESULT result;
    if (kind == kDeviceBufferIndex) {
      IDirect3DIndexBuffer9* buffer = nullptr;
      result = device->CreateIndexBuffer(static_cast<uint32_t>(newSize), creation.usage, D3DFMT_INDEX16, creation.pool,
                                         &buffer, nullptr);
      native = buffer;
    } else {
      IDirect3DVertexBuffer9* buffer = nullptr;
      result = device->CreateVertexBuffer(static_cast<uint32_t>(newSize), creation.usage, 0, creation.pool, &buffer,
                                          nullptr);
      native = buffer;
    }
    if (result < 0 || native == nullptr) {
      LogFormatted("Direct3D 9: failed to create a %s buffer of %d bytes: %s\n",
                   kind == kDeviceBufferIndex ? "index" : "vertex", newSize, D3D9ResultText(result));
      native = nullptr;
      return;
    }
    size = newSize;
  }
  // Without data the storage is merely reserved, with undefined contents.
  if (data == nullptr) return;
  // Offset 0 and length 0 lock the whole buffer, whose size equals newSize by now, so the copy
  // below fits exactly.
  void* target = Map(0, 0, statistics);
  if (target == nullptr) return;
  memcpy(target, data, static_cast<size_t>(newSize));
  Unmap();
}

void* D3D9Buffer::Map(int32_t offset, int32_t bytes, FrameStatistics* statistics) {
  if (native == nullptr) {
    LogFormatted("Direct3D 9: a buffer without storage cannot be mapped\n");
    return nullptr;
  }
  // Comparing bytes with size - offset avoids an overflow in offset + bytes. In a buffer of 256
  // bytes, a map at 192 may take 64 bytes but not 65.
  if (offset < 0 || bytes < 0 || offset > size || bytes > size - offset) {
    ENGINE_ERROR("Direct3D 9: map of %d bytes at %d passes the buffer's %d bytes", bytes, offset, size);
    return nullptr;
  }
  const uint32_t flags = GetD3D9BufferLockFlags(usage, offset);
  const uint32_t length = static_cast<uint32_t>(bytes != 0 ? bytes : size - offset);
  void* data = nullptr;
  const HRESULT result =
      kind == kDeviceBufferIndex
          ? static_cast<IDirect3DIndexBuffer9*>(native)->Lock(static_cast<uint32_t>(offset), length, &data, flags)
          : static_cast<IDirect3DVertexBuffer9*>(native)->Lock(static_cast<uint32_t>(offset), length, &data, flags);
  if (result < 0) {
    LogFormatted("Direct3D 9: lock of buffer %p (%u bytes) failed: %s\n", static_cast<void*>(native), length,
                 D3D9ResultText(result));
    return nullptr;
  }
  // Counts what was locked, not what the caller goes on to write.
  if (statistics != nullptr && statistics->timerRunning) statistics->uploadedBytes += length;
  return data;
}

void D3D9Buffer::Unmap() {
  if (native == nullptr) return;
  const HRESULT result = kind == kDeviceBufferIndex ? static_cast<IDirect3DIndexBuffer9*>(native)->Unlock()
                                                    : static_cast<IDirect3DVertexBuffer9*>(native)->Unlock();
  if (result < 0) LogFormatted("Direct3D 9: unlock of buffer %p failed: %s\n", static_cast<void*>(native), D3D9ResultText(result));
}

// The cast relies on the buffer having been made by this render device.
IUnknown* GetNativeD3D9Buffer(DeviceBuffer* buffer) {
  return buffer != nullptr ? static_cast<D3D9Buffer*>(buffer)->native : nullptr;
}

// Returns a buffer without storage; the first Update creates it. Null means the allocation failed,
// and nothing is linked then.
DeviceBuffer* D3D9RenderDevice::CreateIndexBuffer() {
  auto* buffer = NewTagged<D3D9Buffer>(kMemoryTagDeviceObject, kDeviceBufferIndex);
  if (buffer != nullptr) LinkResource(buffer);
  return buffer;
}

DeviceBuffer* D3D9RenderDevice::CreateVertexBuffer() {
  auto* buffer = NewTagged<D3D9Buffer>(kMemoryTagDeviceObject, kDeviceBufferVertex);
  if (buffer != nullptr) LinkResource(buffer);
  return buffer;
}

DynamicVertexBuffer* D3D9RenderDevice::CreateDynamicVertexBuffer() {
  // One dynamic ring of 1 MiB for vertices and one for indices in the default pool: a chunk at the
  // ring's start discards it, later chunks are written without overwriting what was drawn. A lost
  // device destroys the buffer with the default pool, and the next use makes it again.
  constexpr int32_t kRingBytes = 1 << 20;
  DynamicVertexBuffer* buffer = NewDeviceDynamicVertexBuffer(this, kDynamicBufferRing, kRingBytes, kRingBytes);
  if (buffer == nullptr) ENGINE_REPORT(kReportMemoryError, "Direct3D 9: out of memory for the dynamic vertex buffer");
  return buffer;
}

void D3D9RenderDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data,
                                    int32_t) {
  if (buffer != nullptr) static_cast<D3D9Buffer*>(buffer)->Update(usage, hint, size, data, &currentStatistics);
}

void* D3D9RenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  return buffer != nullptr ? static_cast<D3D9Buffer*>(buffer)->Map(offset, size, &currentStatistics) : nullptr;
}

void D3D9RenderDevice::UnmapBuffer(DeviceBuffer* buffer, int32_t) {
  if (buffer != nullptr) static_cast<D3D9Buffer*>(buffer)->Unmap();
}

void D3D9RenderDevice::DeleteBuffer(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  // Unlinked before it is freed, so the device's resource list never points at a deleted buffer.
  // The destructor releases the native buffer.
  UnlinkResource(buffer);
  DeleteTagged(static_cast<D3D9Buffer*>(buffer), kMemoryTagDeviceObject);
}
