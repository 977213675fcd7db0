// The render-target binder: the engine binds targets and clears them in the immediate style, while
// Vulkan wants render passes with their load and store operations fixed up front. Binding only
// records the setup; the pass begins lazily (before the first draw or a clear it cannot fold),
// folds a full-target clear into its load operations, records everything into a secondary command
// buffer and chooses the store operations only when it ends. The secondary buffer is begun with one
// pass and executed inside a pass that differs only in store operations, which Vulkan's
// render-pass compatibility allows.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_render_pass.h"

class RenderPassCache;
class VulkanCommandBufferSet;
class VulkanImage;
struct DrawStateRecord;

// A clear to depth d stores this minus d (a reversed depth range, matching the GREATER comparison
// of shadow samplers).
constexpr float kVulkanClearDepthBase = 1.0f;

// How FlushPass ends a pass.
enum VulkanPassEnd : int32_t {
  kVulkanPassEndKeep = 0,      // the key's store operations
  kVulkanPassEndStoreAll = 1,  // the multisample image and the resolve target
  kVulkanPassEndPresent = 2,   // the resolve target only
  kVulkanPassEndSuspend = 3,   // the multisample image only
  kVulkanPassEndDiscard = 4,   // neither
};
constexpr int32_t kVulkanNoDepthStore = -1;

// Binder flag bits.
constexpr uint32_t kVulkanBinderActionsReset = 1;
constexpr uint32_t kVulkanBinderClearFolded = 2;

struct VulkanClearValues {
  float color[4];
  float depth;
  uint32_t stencil;
  uint32_t filler[2];
};
static_assert(sizeof(VulkanClearValues) == 32);

class VulkanRenderTargetBinder {
 public:
  // dynamic: the device's dynamic-state record (its requested draw state), whose viewport clears
  // are measured against; null measures them against the whole target.
  VulkanRenderTargetBinder(const DrawStateRecord* dynamic, VulkanFramebufferCache* framebuffers,
                           RenderPassCache* passes);
  ~VulkanRenderTargetBinder();
  VulkanRenderTargetBinder(const VulkanRenderTargetBinder&) = delete;
  VulkanRenderTargetBinder& operator=(const VulkanRenderTargetBinder&) = delete;

  void SetRenderTargets(VulkanCommandBufferSet& commands, const RenderTargetSetup& targets);
  // True when the clear was recorded now, false when it was folded into the pass's load operations.
  bool Clear(VulkanCommandBufferSet& commands, uint32_t clearMask, const float color[4], float depth, uint32_t stencil);
  // Before a draw while pending: ends an open pass and begins the bound one.
  void BeginIfPending(VulkanCommandBufferSet& commands);
  // Runs a pending clear, then ends the pass (depthStore kVulkanNoDepthStore keeps the key's).
  void EndPass(VulkanCommandBufferSet& commands, int32_t depthStore, VulkanPassEnd end);
  // Before the swap chain is made again: an open pass ends storing nothing.
  void EndPassDiscard(VulkanCommandBufferSet& commands);
  void ResetForNewImage(int32_t index, uint8_t loadAction);
  void CopyFrom(const VulkanRenderTargetBinder& other);

  void BeginPass(VulkanCommandBufferSet& commands);
  void FlushPass(VulkanCommandBufferSet& commands, int32_t depthStore, VulkanPassEnd end);
  bool HasPendingClear() const;
  // Generates the image's mips now when no pass is open, else when the open pass ends.
  void DeferMipGeneration(VulkanCommandBufferSet& commands, VulkanImage& image);
  // Load actions := action for every bound target, pending again.
  void ResetLoadActions(uint8_t action);

  uint8_t pending = 1;
  uint8_t resumable = 0;
  const DrawStateRecord* dynamicState;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  uint32_t renderArea[2] = {0, 0};
  VkRenderPass renderPass = VK_NULL_HANDLE;
  RenderPassKey key;
  uint8_t open = 0;
  VulkanClearValues beginClearValues;
  DynamicArray<VulkanImage*> mipQueue;
  uint32_t flags = 0;
  uint32_t clearMask = 0;
  VulkanClearValues clearValues;
  RenderTargetSetup setup;
  VulkanFramebufferCache* framebufferCache;
  RenderPassCache* renderPassCache;
  int32_t imageIndex = -1;
};

// Ends a resumable pass for copies and read-backs outside render passes (storing the multisample
// images), and makes the targets pending again with load actions LOAD at its end.
class OutsideRenderPassScope {
 public:
  OutsideRenderPassScope(VulkanRenderTargetBinder& binder, VulkanCommandBufferSet& commands, int32_t imageIndex,
                         bool activeFlag);
  ~OutsideRenderPassScope();
  OutsideRenderPassScope(const OutsideRenderPassScope&) = delete;
  OutsideRenderPassScope& operator=(const OutsideRenderPassScope&) = delete;
  void Resume();
  bool IsActive() const { return active_; }

 private:
  VulkanRenderTargetBinder& binder_;
  int32_t imageIndex_;
  bool active_;
};

// The first thirteen words of two setups (surfaces, counts, mip, face, slice), field by field.
bool SameTargets(const RenderTargetSetup& a, const RenderTargetSetup& b);
