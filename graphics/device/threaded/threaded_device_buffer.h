// The recording side's vertex and index buffers: the client record that the caller holds while the
// render worker makes the back-end's buffer and keeps it in the record. Only the replay reads or
// writes backendBuffer; the recording thread keeps usage, hint and size and the contents-lost flag.
#pragma once

#include <cstdint>

#include "graphics/device/device_buffer.h"

class ThreadedDeviceBuffer final : public DeviceBuffer {
 public:
  explicit ThreadedDeviceBuffer(int32_t bufferKind) : DeviceBuffer(bufferKind) {}

  bool IsContentLost() const override { return contentsLost != 0; }
  // The back-end buffer stays; the flag tells the owner to upload again.
  void ReleaseStorage() override { contentsLost = 1; }

  DeviceBuffer* backendBuffer = nullptr;
  uint8_t contentsLost = 0;
};

// The back-end's buffer behind a client record (null stays null).
inline DeviceBuffer* ResolveDeviceBuffer(DeviceBuffer* buffer) {
  auto* record = dynamic_cast<ThreadedDeviceBuffer*>(buffer);
  return record != nullptr ? record->backendBuffer : buffer;
}
