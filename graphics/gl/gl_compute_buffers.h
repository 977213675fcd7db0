// The OpenGL device's compute buffers: structured buffers in pooled OpenGL buffers, each with an
// optional hidden counter. A counter lives in the record's own 4-byte buffer while it is not bound,
// and in a slot of the device's shared 1 KiB counter store while it is bound at a counter offset; it
// moves lazily when another record takes its slot. Context thread only.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"

class GLPooledBuffer;

constexpr uint32_t kGLCounterStoreBytes = 1024;
constexpr int kGLCounterSlotCount = 256;
// The binding value that binds no storage buffer.
constexpr int32_t kNoComputeBinding = 0x7FFFFFFF;

struct ComputeBufferRecord {
  GLPooledBuffer* buffer = nullptr;
  uint32_t count = 0;
  uint32_t stride = 0;
  uint32_t flags = 0;
  uint64_t writeStamp = 0;
  GLPooledBuffer* counterBuffer = nullptr;
  int32_t counterBinding = -1;
  uint32_t counterOffset = 0;
  int32_t counterSlot = -1;
  uint64_t counterStamp = 0;
};

// A storage block's counter as the OpenGL device keeps it in a kernel's buffer binding (the second
// word of its aux pair): the atomic-counter binding in the high 16 bits, the byte offset in the low
// 16; -1 when the block has no counter.
constexpr int32_t kNoComputeCounter = -1;
constexpr int32_t PackComputeCounter(int32_t binding, int32_t offset) {
  return binding < 0 || offset < 0 || binding > 0x7FFF || offset > 0xFFFF ? kNoComputeCounter
                                                                           : binding << 16 | offset;
}
// The counter binding and offset of a packed word; both -1 without a counter.
constexpr int32_t ComputeCounterBinding(int32_t packed) { return packed < 0 ? -1 : packed >> 16; }
constexpr int32_t ComputeCounterOffset(int32_t packed) { return packed < 0 ? -1 : packed & 0xFFFF; }

// What the next dispatch binds: textures read, buffers read, and writable targets (a negative value
// binds texture id as image value & 0x7FFFFFFF, otherwise the buffer at binding value).
struct GLComputeTexture {
  int32_t texture;
  int32_t kind;
  int32_t unit;
  int32_t samplerMode;
};
struct GLComputeBufferBinding {
  int32_t id;
  int32_t binding;
  int32_t counterBinding;
  int32_t counterOffset;
};
struct GLComputeWriteTarget {
  int32_t value;
  int32_t id;
  int32_t counterBinding;
  int32_t counterOffset;
};
struct GLComputeResources {
  const GLComputeTexture* textures;
  int32_t textureCount;
  const GLComputeBufferBinding* buffers;
  int32_t bufferCount;
  const GLComputeWriteTarget* writeTargets;
  int32_t writeTargetCount;
};
