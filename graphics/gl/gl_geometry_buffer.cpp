// The OpenGL device's vertex and index buffers and the device operations that forward to them.
#include "graphics/gl/gl_geometry_buffer.h"

#include <algorithm>

#include "graphics/device/device_types.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_render_device.h"

namespace {

// Each flag leaves a duty to the code below. Invalidating the buffer discards all its old
// contents, unsynchronized access means the driver does not wait for the GPU, and explicit
// flushing means only the bytes Unlock flushes are sure to arrive.
constexpr GLbitfield kDynamicLockAccess =
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
// Only the locked range is discarded here, so data written by earlier locks elsewhere in the
// buffer survives.
constexpr GLbitfield kStreamLockAccess =
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
static_assert(kDynamicLockAccess == 0x3A && kStreamLockAccess == 0x36);

// Without an active API this answers false, which sends locks to the shadow copy.
bool DriverMapsRanges() {
  GLApi* api = GetActiveGLApi();
  return api != nullptr && api->GetGLCapabilitiesRecord().glExplicitMappedFlush != 0;
}

}  // namespace

// For example, usage 2 gives 2 for a vertex buffer and 6 for an index buffer, while usage 7 or -1
// is taken as 1 and gives 1 or 5.
int32_t GetGLGeometryPoolKind(int32_t kind, int32_t usage) {
  const int32_t row = usage >= 0 && usage <= 3 ? usage : 1;
  static constexpr int32_t kIndexKinds[4] = {4, 5, 6, 5};
  return kind == kDeviceBufferIndex ? kIndexKinds[row] : row;
}

GLGeometryBuffer::GLGeometryBuffer(int32_t bufferKind)
    : DeviceBuffer(bufferKind), poolKind(GetGLGeometryPoolKind(bufferKind, 0)) {
  shadow.tag = kMemoryTagDeviceArray;
}

GLGeometryBuffer::~GLGeometryBuffer() {
  ReleaseGLBuffer();
  shadow.FreeStorage();
}

// The pointer is cleared even when no pool exists, so a second call does nothing.
void GLGeometryBuffer::ReleaseGLBuffer() {
  if (glBuffer == nullptr) return;
  if (GLBufferPool* pool = GetGLBufferPool()) pool->Release(glBuffer);
  glBuffer = nullptr;
}

void GLGeometryBuffer::ReleaseStorage() { ReleaseGLBuffer(); }

uint32_t GLGeometryBuffer::GetName() const { return glBuffer != nullptr ? glBuffer->GetName() : 0; }

void GLGeometryBuffer::Update(int32_t newUsage, int32_t stride, int32_t bytes, const void* data) {
  backendWord = stride;
  // A new usage can select another pool kind, so the held buffer goes back before EnsureBuffer
  // acquires one of the new kind.
  if (newUsage != usage) {
    usage = newUsage;
    poolKind = GetGLGeometryPoolKind(kind, usage);
    ReleaseGLBuffer();
  }
  // The size is recorded even if no buffer can be had, because Lock measures its default range
  // from it.
  size = std::max(bytes, 0);
  if (!EnsureBuffer(static_cast<uint32_t>(size))) return;
  glBuffer->Update(0, static_cast<uint32_t>(size), data);
}

bool GLGeometryBuffer::EnsureBuffer(uint32_t bytes) {
  // A buffer that is too small or still in flight is swapped rather than waited for. Nothing here
  // copies the old contents across, so the caller has to supply them.
  if (glBuffer != nullptr && (glBuffer->GetSize() < bytes || glBuffer->IsInFlight())) ReleaseGLBuffer();
  if (glBuffer == nullptr) {
    GLBufferPool* pool = GetGLBufferPool();
    glBuffer = pool != nullptr ? pool->Acquire(bytes, poolKind, false) : nullptr;
    if (glBuffer == nullptr) return false;
  }
  if (poolKind == 3) glBuffer->EnsureSize(bytes);
  return true;
}

void* GLGeometryBuffer::Lock(uint32_t offset, uint32_t lockSize) {
  const uint32_t last = static_cast<uint32_t>(size);
  // With a last update of 100 bytes, offset 40 and lockSize 0 lock 60 bytes; offset 100 leaves
  // nothing and returns null.
  if (lockSize == 0) lockSize = last > offset ? last - offset : 0;
  if (lockSize == 0) return nullptr;
  if (DriverMapsRanges()) {
    GLbitfield access;
    if (usage == 1) {
      // This swaps out an in-flight buffer, which the unsynchronized mapping below would otherwise
      // overwrite during GPU reads.
      if (!EnsureBuffer(offset + lockSize)) return nullptr;
      access = kDynamicLockAccess;
    } else if (usage == 2) {
      // A stream starts over at offset 0, with room for the whole update size. Later offsets keep
      // the current buffer, even in flight, because a swap would lose what was already written to
      // it.
      if (offset == 0 && !EnsureBuffer(last)) return nullptr;
      access = kStreamLockAccess;
    } else {
      return nullptr;
    }
    // A range past the buffer's storage cannot be mapped.
    if (glBuffer == nullptr || static_cast<uint64_t>(offset) + lockSize > glBuffer->GetSize()) return nullptr;
    void* pointer = glBuffer->Map(offset, lockSize, access);
    if (pointer == nullptr) return nullptr;
    mapped = 1;
    lockOffset = offset;
    lockLength = lockSize;
    return pointer;
  }
  // The shadow covers the last update and the whole locked range, so that the caller's writes and
  // Unlock's read stay inside it even before the first update.
  const size_t needed = std::max<size_t>(last, static_cast<size_t>(offset) + lockSize);
  if (!shadow.ReserveElements(needed)) return nullptr;
  shadow.size = std::max(shadow.size, needed);
  lockOffset = offset;
  lockLength = lockSize;
  return shadow.data + offset;
}

void GLGeometryBuffer::Unlock(uint32_t bytesWritten) {
  // The caller's count is clamped to the lock. Clearing lockLength then makes a repeated Unlock
  // write zero bytes.
  const uint32_t written = std::min(bytesWritten, lockLength);
  lockLength = 0;
  if (mapped) {
    mapped = 0;
    if (glBuffer == nullptr) return;
    // OpenGL counts a flush offset from the start of the mapped range, so 0 is right for any
    // lockOffset. It must also come before the unmap.
    if (written > 0) glBuffer->FlushRange(0, written);
    glBuffer->Unmap();
    return;
  }
  // Nothing was prepared by a lock that answered null.
  if (shadow.data == nullptr || static_cast<size_t>(lockOffset) + written > shadow.size) return;
  if (written > 0 && EnsureBuffer(written + lockOffset)) glBuffer->Update(lockOffset, written, shadow.data + lockOffset);
  // Usage 0 gives up its CPU copy after each unlock, and the next shadow lock reserves it anew;
  // other usages keep theirs for reuse.
  if (usage == 0) {
    shadow.FreeStorage();
    shadow.data = nullptr;
    shadow.size = 0;
    shadow.capacity = 0;
  }
}

// ---- Device operations ------------------------------------------------------------------------

DeviceBuffer* OpenGLRenderDevice::CreateIndexBuffer() {
  GLGeometryBuffer* buffer = NewTagged<GLGeometryBuffer>(kMemoryTagDeviceObject, kDeviceBufferIndex);
  if (buffer != nullptr) LinkResource(buffer);
  return buffer;
}

DeviceBuffer* OpenGLRenderDevice::CreateVertexBuffer() {
  GLGeometryBuffer* buffer = NewTagged<GLGeometryBuffer>(kMemoryTagDeviceObject, kDeviceBufferVertex);
  if (buffer != nullptr) LinkResource(buffer);
  return buffer;
}

void OpenGLRenderDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size,
                                      const void* data, int32_t) {
  if (buffer != nullptr) static_cast<GLGeometryBuffer*>(buffer)->Update(usage, hint, size, data);
}

void* OpenGLRenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  // Negative values are refused here because the casts to unsigned would turn them into huge
  // ranges.
  if (buffer == nullptr || offset < 0 || size < 0) return nullptr;
  return static_cast<GLGeometryBuffer*>(buffer)->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(size));
}

void OpenGLRenderDevice::UnmapBuffer(DeviceBuffer* buffer, int32_t bytesWritten) {
  // A negative count becomes 0, so the buffer is still unlocked but nothing is written back.
  if (buffer != nullptr) static_cast<GLGeometryBuffer*>(buffer)->Unlock(static_cast<uint32_t>(std::max(bytesWritten, 0)));
}

void OpenGLRenderDevice::DeleteBuffer(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  // Unlinking comes first, while the object is still alive.
  UnlinkResource(buffer);
  DeleteTagged(static_cast<GLGeometryBuffer*>(buffer), kMemoryTagDeviceObject);
}

uint32_t OpenGLRenderDevice::GetBufferNativeHandle(const DeviceBuffer* buffer) const {
  return buffer != nullptr ? static_cast<const GLGeometryBuffer*>(buffer)->GetName() : 0;
}
