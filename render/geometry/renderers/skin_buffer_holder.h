// SkinBufferHolder: a counted owner of one device buffer that receives skinned vertices. A renderer
// and the frame's draw records share it; a writer first makes it unshared, so a buffer that a draw
// record still counts is never written.
#pragma once

#include <cstdint>

#include "foundation/memory/ref_counted.h"

class DeviceBuffer;
class RenderDevice;

constexpr MemoryTag kMemoryTagSkinBufferHolder = 16;

class SkinBufferHolder : public RefCounted {
 public:
  // Deletes the buffer on the device that made it.
  ~SkinBufferHolder() override;

  // A holder with one reference around buffer (which it then owns); null when memory runs out.
  static SkinBufferHolder* Create(RenderDevice* device, DeviceBuffer* buffer);
  // holder itself when it has one reference; otherwise a new holder around a new buffer of the same
  // kind, and holder's reference is dropped. Null (holder kept) when no buffer can be had.
  static SkinBufferHolder* Unshare(SkinBufferHolder* holder);
  void ReleaseReference() { Release(kMemoryTagSkinBufferHolder); }

  DeviceBuffer* buffer = nullptr;
  RenderDevice* device = nullptr;

 private:
  SkinBufferHolder() = default;
};
