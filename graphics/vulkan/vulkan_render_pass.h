// Render passes by a compact 32-byte key: byte 0 holds the colour-attachment count (bits 0-6) and
// whether a depth attachment follows (bit 7), byte 1 the cube face, bytes 2-3 the depth slice, then
// three bytes per attachment, colour first and depth last: the format; log2 of the samples with the
// resolve and render-texture bits; the load, stencil-load and store operations. RenderPassCache
// creates each pass once; the same key is part of the graphics-pipeline key.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/vulkan/vulkan_headers.h"

struct RenderTargetSetup;

constexpr int kRenderPassKeySize = 32;
constexpr int kRenderPassKeyMaxAttachments = (kRenderPassKeySize - 4) / 3;

// Byte 1 of an attachment entry.
constexpr uint8_t kRenderPassSampleBits = 0x07;
constexpr uint8_t kRenderPassResolved = 0x08;
constexpr uint8_t kRenderPassRenderTexture = 0x10;
// Byte 2 of an attachment entry.
constexpr uint8_t kRenderPassLoadBits = 0x03;
constexpr uint8_t kRenderPassStencilLoadBits = 0x0C;
constexpr uint8_t kRenderPassStoreDontCare = 0x10;
constexpr uint8_t kRenderPassResolveStoreDontCare = 0x20;
// Byte 0.
constexpr uint8_t kRenderPassColorCountBits = 0x7F;
constexpr uint8_t kRenderPassHasDepth = 0x80;

// The folded clear's mask bits.
constexpr uint32_t kVulkanClearColor = 1;
constexpr uint32_t kVulkanClearDepth = 2;
constexpr uint32_t kVulkanClearStencil = 4;

struct RenderPassKey {
  uint8_t bytes[kRenderPassKeySize];

  int ColorCount() const { return bytes[0] & kRenderPassColorCountBits; }
  bool HasDepth() const { return (bytes[0] & kRenderPassHasDepth) != 0; }
  int AttachmentCount() const { return ColorCount() + (HasDepth() ? 1 : 0); }
  uint8_t* Entry(int index) { return bytes + 4 + 3 * index; }
  const uint8_t* Entry(int index) const { return bytes + 4 + 3 * index; }
};
static_assert(sizeof(RenderPassKey) == kRenderPassKeySize);

// Attachment count, then absence before presence of depth, then the slice word, then the face byte,
// then the attachment bytes as unsigned bytes.
int CompareRenderPassKeys(const RenderPassKey& a, const RenderPassKey& b);
bool operator==(const RenderPassKey& a, const RenderPassKey& b);

// Engine load action (0 load, 1 clear, 2 don't care) as a load operation.
uint8_t GetLoadOp(uint8_t loadAction);
// The key of the setup's targets: a clear-mask bit forces the load operation CLEAR.
RenderPassKey BuildRenderPassKey(const RenderTargetSetup& setup, uint32_t clearMask);
// Null for a key without attachments or when the driver refuses (reported).
VkRenderPass CreateRenderPass(VkDevice device, const RenderPassKey& key);

class RenderPassCache {
 public:
  explicit RenderPassCache(VkDevice cacheDevice);
  ~RenderPassCache();
  RenderPassCache(const RenderPassCache&) = delete;
  RenderPassCache& operator=(const RenderPassCache&) = delete;

  // Null for a key without attachments; a pass the driver refused is tried again next time.
  VkRenderPass GetOrCreate(const RenderPassKey& key);
  size_t Size();

 private:
  struct Entry {
    RenderPassKey key;
    VkRenderPass renderPass;
  };
  VkDevice device_;
  DynamicArray<Entry> entries_;  // in key order
  Mutex mutex_;
};
