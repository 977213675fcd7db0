/*
 * Turns target bindings and clears into Vulkan render passes that begin late. SetRenderTargets and
 * Clear mostly update setup, clearMask and clearValues; BeginPass turns these into a key, a render
 * pass and a framebuffer and opens the secondary buffer, and FlushPass replays that buffer inside
 * a pass on the primary one. pending means the bound setup has no pass yet, open means a pass is
 * being recorded, and both are set when new targets were bound while the old pass is still open.
 * FlushPass therefore has to run before BeginPass, which overwrites the state an open pass is
 * ended with.
 */
#include "graphics/vulkan/vulkan_render_target_binder.h"

#include "graphics/vulkan/vulkan_draw_state.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_transfers.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_texture.h"

namespace {
const VulkanRenderSurface* FirstColor(const RenderTargetSetup& setup) {
  return setup.colorCount > 0 ? AsVulkanSurface(setup.color[0]) : nullptr;
}

// The size of the bound target at the setup's mip level: the depth surface's, else the first colour
// surface's.
void GetTargetSize(const RenderTargetSetup& setup, int32_t* width, int32_t* height) {
  const VulkanRenderSurface* sized = AsVulkanSurface(setup.depth);
  if (sized == nullptr) sized = FirstColor(setup);
  *width = 0;
  *height = 0;
  if (sized == nullptr) return;
  // A level outside 1 to 30 counts as level 0, which keeps the shift below the width of the
  // integer. A 256x4 target at level 3 gives 32x0, and the lower bound below makes it 32x1.
  const int32_t shift = setup.mipLevel > 0 && setup.mipLevel < 31 ? setup.mipLevel : 0;
  *width = sized->width >> shift;
  *height = sized->height >> shift;
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
}

// Zero is the load action Load, so a later plain bind cannot cancel a waiting Clear, while
// DontCare (2) given after Clear (1) replaces it.
void MergeAction(uint8_t& kept, uint8_t given) {
  if (given != 0) kept = given;
}
}  // namespace

bool SameTargets(const RenderTargetSetup& a, const RenderTargetSetup& b) {
  for (int i = 0; i < kMaxColorSurfaces; ++i) {
    if (a.color[i] != b.color[i]) return false;
  }
  return a.depth == b.depth && a.colorCount == b.colorCount && a.mipLevel == b.mipLevel && a.cubeFace == b.cubeFace &&
         a.depthSlice == b.depthSlice;
}

VulkanRenderTargetBinder::VulkanRenderTargetBinder(const DrawStateRecord* dynamic,
                                                   VulkanFramebufferCache* framebuffers, RenderPassCache* passes)
    : dynamicState(dynamic), framebufferCache(framebuffers), renderPassCache(passes) {
  std::memset(&key, 0, sizeof key);
  std::memset(&beginClearValues, 0, sizeof beginClearValues);
  std::memset(&clearValues, 0, sizeof clearValues);
  std::memset(&setup, 0, sizeof setup);
  mipQueue.tag = kMemoryTagDeviceObject;
}

VulkanRenderTargetBinder::~VulkanRenderTargetBinder() { mipQueue.FreeStorage(); }

// A clear waits only while no pass has begun for the setup. ResetLoadActions writes one action to
// depth and colours alike, so the depth entry stands for the whole reset.
bool VulkanRenderTargetBinder::HasPendingClear() const {
  return pending != 0 && ((flags & kVulkanBinderClearFolded) != 0 ||
                          ((flags & kVulkanBinderActionsReset) != 0 && setup.depthPending[0] == kVulkanLoadActionClear));
}

void VulkanRenderTargetBinder::SetRenderTargets(VulkanCommandBufferSet& commands, const RenderTargetSetup& targets) {
  RenderTargetSetup next = targets;
  // The level is clamped before the comparison, so requests that end at the same level count as
  // the same targets. With 4 mips last is 3 and a request for 6 becomes 3; without a surface the
  // level ends at 0.
  if (next.mipLevel != 0) {
    const VulkanRenderSurface* sized = FirstColor(next);
    if (sized == nullptr) sized = AsVulkanSurface(next.depth);
    const int32_t last = sized != nullptr ? GetSurfaceMips(*sized) - 1 : 0;
    if (next.mipLevel > last) next.mipLevel = last;
    if (next.mipLevel < 0) next.mipLevel = 0;
  }
  if (!SameTargets(next, setup)) {
    // A folded clear runs even when nothing is drawn into its targets.
    if (HasPendingClear()) {
      // BeginPass reads the old setup, so this comes before setup is replaced. The pass begun here
      // stays open, and a later FlushPass ends it from the saved key.
      FlushPass(commands, kVulkanNoDepthStore, kVulkanPassEndKeep);
      BeginPass(commands);
      pending = 0;
    }
    clearMask = 0;
    std::memset(&clearValues, 0, sizeof clearValues);
    pending = 1;
    setup = next;
    flags = 0;
    return;
  }
  if (pending == 0) return;
  for (int i = 0; i < kMaxColorSurfaces; ++i) {
    MergeAction(setup.colorPendingFirst[i], next.colorPendingFirst[i]);
    // Unlike the load actions, the latest store action wins, so a Store takes back an earlier
    // DontCare.
    if (next.colorPendingSecond[i] == kVulkanStoreActionDontCare) {
      setup.colorPendingSecond[i] = kVulkanStoreActionDontCare;
    } else {
      setup.colorPendingSecond[i] = kVulkanStoreActionStore;
    }
  }
  MergeAction(setup.depthPending[0], next.depthPending[0]);
  setup.depthPending[1] =
      next.depthPending[1] == kVulkanStoreActionDontCare ? kVulkanStoreActionDontCare : kVulkanStoreActionStore;
}

bool VulkanRenderTargetBinder::Clear(VulkanCommandBufferSet& commands, uint32_t mask, const float color[4], float depth,
                                     uint32_t stencil) {
  const float storedDepth = kVulkanClearDepthBase - depth;
  // After a pass has ended its targets are begun again for the clear.
  if (pending == 0 && open == 0) pending = 1;
  int32_t targetWidth = 0;
  int32_t targetHeight = 0;
  GetTargetSize(setup, &targetWidth, &targetHeight);
  const RectInt whole = {0, 0, targetWidth, targetHeight};
  const RectInt& viewport = dynamicState != nullptr ? dynamicState->viewport : whole;
  if (pending != 0) {
    // Load operations clear the whole render area, so only a viewport that covers the target
    // exactly can be folded. On a 1920x1080 target, a viewport of 960x1080 leads to a recorded
    // clear command instead.
    if (viewport.x == 0 && viewport.y == 0 && viewport.width == targetWidth && viewport.height == targetHeight) {
      // Folded into the load operations. A fold already waiting keeps the parts this clear leaves.
      flags |= kVulkanBinderClearFolded;
      if ((mask & kVulkanClearColor) != 0) std::memcpy(clearValues.color, color, sizeof clearValues.color);
      if ((mask & kVulkanClearDepth) != 0) clearValues.depth = storedDepth;
      if ((mask & kVulkanClearStencil) != 0) clearValues.stencil = stencil;
      clearMask |= mask;
      return false;
    }
    FlushPass(commands, kVulkanNoDepthStore, kVulkanPassEndKeep);
    BeginPass(commands);
    pending = 0;
  }
  if (open == 0) return true;
  VkClearAttachment attachments[kRenderPassKeyMaxAttachments];
  uint32_t count = 0;
  const int colorCount = key.ColorCount();
  if ((mask & kVulkanClearColor) != 0) {
    for (int i = 0; i < colorCount; ++i) {
      // The attachment number is the colour slot, not the position in the array: with slot 0 empty
      // and slot 1 bound, the first entry written names attachment 1.
      if (key.Entry(i)[0] == 0) continue;
      VkClearAttachment& attachment = attachments[count++];
      attachment = {};
      attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
      attachment.colorAttachment = static_cast<uint32_t>(i);
      std::memcpy(attachment.clearValue.color.float32, color, 4 * sizeof(float));
    }
  }
  if (key.HasDepth() && (mask & (kVulkanClearDepth | kVulkanClearStencil)) != 0) {
    VkClearAttachment& attachment = attachments[count++];
    attachment = {};
    const VkFormat depthFormat = static_cast<VkFormat>(key.Entry(colorCount)[0]);
    const uint32_t aspects = GetImageAspect(depthFormat);
    if ((mask & kVulkanClearDepth) != 0) attachment.aspectMask |= aspects & VK_IMAGE_ASPECT_DEPTH_BIT;
    if ((mask & kVulkanClearStencil) != 0) attachment.aspectMask |= aspects & VK_IMAGE_ASPECT_STENCIL_BIT;
    attachment.clearValue.depthStencil = {storedDepth, stencil};
    if (attachment.aspectMask == 0) --count;
  }
  if (count == 0) return true;
  VkClearRect rect = {};
  rect.rect.offset = {viewport.x, viewport.y};
  rect.rect.extent = {static_cast<uint32_t>(viewport.width > 0 ? viewport.width : 0),
                      static_cast<uint32_t>(viewport.height > 0 ? viewport.height : 0)};
  rect.baseArrayLayer = 0;
  rect.layerCount = 1;
  gVulkan.vkCmdClearAttachments(commands.current, count, attachments, 1, &rect);
  return true;
}

void VulkanRenderTargetBinder::BeginIfPending(VulkanCommandBufferSet& commands) {
  FlushPass(commands, kVulkanNoDepthStore, kVulkanPassEndKeep);
  BeginPass(commands);
  pending = 0;
}

void VulkanRenderTargetBinder::EndPass(VulkanCommandBufferSet& commands, int32_t depthStore, VulkanPassEnd end) {
  // A folded clear exists only as load operations, so a pass is begun even without draws, and
  // ending it is what clears the targets.
  if (HasPendingClear()) {
    FlushPass(commands, kVulkanNoDepthStore, kVulkanPassEndKeep);
    BeginPass(commands);
    pending = 0;
  }
  FlushPass(commands, depthStore, end);
  resumable = 0;
}

// A waiting clear is not run here, unlike in EndPass, and stays waiting for the next pass.
void VulkanRenderTargetBinder::EndPassDiscard(VulkanCommandBufferSet& commands) {
  if (open != 0) FlushPass(commands, kVulkanStoreActionDontCare, kVulkanPassEndDiscard);
  resumable = 0;
}

void VulkanRenderTargetBinder::ResetLoadActions(uint8_t action) {
  for (int i = 0; i < kMaxColorSurfaces; ++i) setup.colorPendingFirst[i] = action;
  setup.depthPending[0] = action;
  pending = 1;
  resumable = 1;
  flags |= kVulkanBinderActionsReset;
}

void VulkanRenderTargetBinder::ResetForNewImage(int32_t index, uint8_t loadAction) {
  imageIndex = index;
  ResetLoadActions(loadAction);
}

void VulkanRenderTargetBinder::CopyFrom(const VulkanRenderTargetBinder& other) {
  if (&other == this) return;
  // The resize is the one step that can fail, so it comes before any other field is changed.
  if (!ResizeArrayElements(mipQueue, other.mipQueue.size, kMemoryTagDeviceObject)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a copied mip queue; the binder is left as it was");
    return;
  }
  for (size_t i = 0; i < other.mipQueue.size; ++i) mipQueue[i] = other.mipQueue[i];
  pending = other.pending;
  framebuffer = other.framebuffer;
  renderArea[0] = other.renderArea[0];
  renderArea[1] = other.renderArea[1];
  renderPass = other.renderPass;
  key = other.key;
  open = other.open;
  beginClearValues = other.beginClearValues;
  flags = other.flags;
  clearMask = other.clearMask;
  clearValues = other.clearValues;
  setup = other.setup;
  imageIndex = other.imageIndex;
  // Pending whatever the source had, so the copy begins a pass from the copied setup before it
  // draws. dynamicState and the two caches are not copied and stay the binder's own.
  pending = 1;
  resumable = 1;
}

// Expects an earlier pass to be flushed already, since key, framebuffer, renderArea and
// beginClearValues describe that pass until FlushPass has used them. open stays 0 when no render
// pass or framebuffer is obtained.
void VulkanRenderTargetBinder::BeginPass(VulkanCommandBufferSet& commands) {
  // Saved apart because Clear may fill clearValues for the next targets while this pass is still
  // open, and FlushPass needs the old ones. Without a folded clear they are zeros.
  beginClearValues = clearValues;
  uint32_t folded = 0;
  if ((flags & kVulkanBinderClearFolded) != 0) {
    folded = clearMask;
    clearMask = 0;
    std::memset(&clearValues, 0, sizeof clearValues);
    flags &= ~kVulkanBinderClearFolded;
  }
  key = BuildRenderPassKey(setup, folded);
  renderPass = renderPassCache->GetOrCreate(key);
  pending = 0;
  if (renderPass == VK_NULL_HANDLE) return;  // nothing bound, or the driver refused: no pass
  const VulkanFramebuffer built = framebufferCache->GetFramebuffer(commands.current, setup, renderPass, imageIndex);
  framebuffer = built.framebuffer;
  renderArea[0] = built.width;
  renderArea[1] = built.height;
  if (framebuffer == VK_NULL_HANDLE) return;
  mipQueue.Clear();
  const int colorCount = setup.colorCount < kMaxColorSurfaces ? setup.colorCount : kMaxColorSurfaces;
  constexpr uint32_t kAutoMips = kVulkanSurfaceMipMapped | kVulkanSurfaceAutoMips;
  for (int i = 0; i < colorCount; ++i) {
    const VulkanRenderSurface* surface = AsVulkanSurface(setup.color[i]);
    if (surface == nullptr || surface->color == 0 || (surface->flags & kAutoMips) != kAutoMips) continue;
    // A multisampled surface has an image of its own, but Vulkan allows such an image one level
    // only; the mips belong to the texture's image.
    VulkanImage* image = surface->texture != nullptr ? surface->texture->image : GetSurfaceImage(*surface, imageIndex);
    if (image != nullptr && mipQueue.PushBack(image) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the mip queue; the image keeps its mips");
    }
  }
  commands.BeginSecondary(renderPass, framebuffer);
  open = 1;
}

void VulkanRenderTargetBinder::FlushPass(VulkanCommandBufferSet& commands, int32_t depthStore, VulkanPassEnd end) {
  if (open == 0) return;
  open = 0;
  RenderPassKey adjusted = key;
  const int colorCount = adjusted.ColorCount();
  if (end != kVulkanPassEndKeep) {
    const bool storeSamples = end == kVulkanPassEndStoreAll || end == kVulkanPassEndSuspend;
    const bool storeResolve = end == kVulkanPassEndStoreAll || end == kVulkanPassEndPresent;
    for (int i = 0; i < colorCount; ++i) {
      uint8_t* entry = adjusted.Entry(i);
      // Only colours with a resolve target are adjusted; the others keep the key's store
      // operation. Suspend stores the samples and sets DontCare on the resolve image, Present does
      // the opposite, and Discard sets both DontCare bits.
      if ((entry[1] & kRenderPassResolved) == 0) continue;
      entry[2] = static_cast<uint8_t>((entry[2] & ~(kRenderPassStoreDontCare | kRenderPassResolveStoreDontCare)) |
                                      (storeSamples ? 0 : kRenderPassStoreDontCare) |
                                      (storeResolve ? 0 : kRenderPassResolveStoreDontCare));
    }
  }
  if (depthStore >= 0 && adjusted.HasDepth()) {
    uint8_t* entry = adjusted.Entry(colorCount);
    entry[2] = static_cast<uint8_t>((entry[2] & ~kRenderPassStoreDontCare) |
                                    (depthStore != 0 ? kRenderPassStoreDontCare : 0));
  }
  const VkRenderPass endPass = renderPassCache->GetOrCreate(adjusted);
  // Vulkan indexes clear values by attachment number, so their order has to follow the pass: each
  // colour, then its resolve image, and depth last. Two colours, the first one resolved, plus
  // depth give four values.
  VkClearValue values[2 * kRenderPassKeyMaxAttachments];
  uint32_t valueCount = 0;
  VkClearValue colorValue = {};
  std::memcpy(colorValue.color.float32, beginClearValues.color, sizeof beginClearValues.color);
  VkClearValue depthValue = {};
  depthValue.depthStencil = {beginClearValues.depth, beginClearValues.stencil};
  for (int i = 0; i < colorCount; ++i) {
    const uint8_t* entry = adjusted.Entry(i);
    if (entry[0] == 0) continue;
    values[valueCount++] = colorValue;
    if ((entry[1] & kRenderPassResolved) != 0) values[valueCount++] = colorValue;
  }
  if (adjusted.HasDepth() && adjusted.Entry(colorCount)[0] != 0) values[valueCount++] = depthValue;
  // Called even when endPass is null, so that the secondary buffer is closed; its commands are
  // then not executed.
  const VkCommandBuffer secondary = commands.EndSecondary();
  if (endPass != VK_NULL_HANDLE && secondary != VK_NULL_HANDLE) {
    VkRenderPassBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = endPass;
    begin.framebuffer = framebuffer;
    begin.renderArea.offset = {0, 0};
    begin.renderArea.extent = {renderArea[0], renderArea[1]};
    begin.clearValueCount = valueCount;
    begin.pClearValues = values;
    gVulkan.vkCmdBeginRenderPass(commands.current, &begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    gVulkan.vkCmdExecuteCommands(commands.current, 1, &secondary);
    gVulkan.vkCmdEndRenderPass(commands.current);
  }
  // Vulkan allows no blits or image copies inside a render pass, so the queued images get their
  // mips only after it has ended.
  for (VulkanImage* image : mipQueue) GenerateMips(commands.current, *image, -1);
  mipQueue.Clear();
}

void VulkanRenderTargetBinder::DeferMipGeneration(VulkanCommandBufferSet& commands, VulkanImage& image) {
  if (image.mips <= 1) return;
  if (open == 0) {
    GenerateMips(commands.current, image, -1);
    return;
  }
  // BeginPass may have queued the image already, and a second entry would generate its mips twice.
  for (VulkanImage* queued : mipQueue) {
    if (queued == &image) return;
  }
  if (mipQueue.PushBack(&image) == nullptr) {
    // Not made while the pass still writes the image; the image keeps the mips it has.
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for the mip queue");
  }
}

// EndPass sets resumable to 0, so a scope nested inside an active one stays inactive and only the
// outer one resumes. Suspend keeps the samples that the Load action set by Resume reads back.
OutsideRenderPassScope::OutsideRenderPassScope(VulkanRenderTargetBinder& binder, VulkanCommandBufferSet& commands,
                                               int32_t imageIndex, bool activeFlag)
    : binder_(binder), imageIndex_(imageIndex), active_(activeFlag && binder.resumable != 0) {
  if (active_) binder_.EndPass(commands, kVulkanStoreActionStore, kVulkanPassEndSuspend);
}

OutsideRenderPassScope::~OutsideRenderPassScope() { Resume(); }

void OutsideRenderPassScope::Resume() {
  if (!active_) return;
  active_ = false;
  binder_.imageIndex = imageIndex_;
  binder_.ResetLoadActions(kVulkanLoadActionLoad);
}
