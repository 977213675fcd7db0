/*
 * Ties a device buffer's life to a reference count, and gives a writer a holder that nobody else
 * counts by swapping a shared one for a new buffer.
 */
#include "render/geometry/renderers/skin_buffer_holder.h"

#include <new>

#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"

SkinBufferHolder::~SkinBufferHolder() {
  if (buffer != nullptr && device != nullptr) device->DeleteBuffer(buffer);
}

SkinBufferHolder* SkinBufferHolder::Create(RenderDevice* device, DeviceBuffer* buffer) {
  void* memory = ENGINE_ALLOCATE(sizeof(SkinBufferHolder), kMemoryTagSkinBufferHolder);
  if (memory == nullptr) return nullptr;
  SkinBufferHolder* holder = new (memory) SkinBufferHolder();
  holder->buffer = buffer;
  holder->device = device;
  return holder;
}

SkinBufferHolder* SkinBufferHolder::Unshare(SkinBufferHolder* holder) {
  if (holder->GetReferenceCount() == 1) return holder;
  RenderDevice* device = holder->device;
  if (device == nullptr) return nullptr;
  // A holder without a buffer gets a vertex buffer.
  const bool index = holder->buffer != nullptr && holder->buffer->kind == kDeviceBufferIndex;
  DeviceBuffer* buffer = index ? device->CreateIndexBuffer() : device->CreateVertexBuffer();
  if (buffer == nullptr) return nullptr;
  SkinBufferHolder* fresh = Create(device, buffer);
  if (fresh == nullptr) {
    // No holder owns the new buffer yet, so it is deleted by hand.
    device->DeleteBuffer(buffer);
    return nullptr;
  }
  // Dropped only after every step succeeded; the old contents are not copied.
  holder->ReleaseReference();
  return fresh;
}
