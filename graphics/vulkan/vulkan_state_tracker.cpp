/*
 * Gathers the state asked for between draws into one DrawStateRecord: state pointers and flags go
 * into its pipeline key, rectangles and the stencil reference into its dynamic fields, and
 * programs, textures and buffers into its bindings. Rectangles are kept twice, as given and as
 * flipped for a back buffer, so that they can be flipped again when the window's height changes.
 * The flip looks at the render targets already stored, so targets have to be set before the
 * viewport and scissor that belong to them.
 */
#include "graphics/vulkan/vulkan_state_tracker.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_surface.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_texture.h"

namespace {
// The record is large (its binding state holds a whole write batch), so it lives on the heap.
DrawStateRecord* NewRecord() {
  DrawStateRecord* record = new DrawStateRecord;
  ResetDrawStateRecord(*record);
  return record;
}
}  // namespace

// requested is declared before record_ and so is initialised first; record_ then takes the address
// of that same record, which gives the destructor a pointer to delete.
VulkanStateTracker::VulkanStateTracker()
    : userViewport{}, userScissor{}, requested(*NewRecord()), record_(&requested) {}

VulkanStateTracker::~VulkanStateTracker() { delete record_; }

void VulkanStateTracker::SetStencilState(const StencilState* state, int32_t reference) {
  requested.pipelineKey.stencilState = state;
  requested.stencilRef = reference;
}

void VulkanStateTracker::SetDepthBias(float bias, float slope) {
  requested.pipelineKey.depthBias = bias;
  requested.pipelineKey.slopeDepthBias = slope;
}

// Changes only the given bit: with flags 0x5 and bit 0x4, false gives 0x1 and true leaves 0x5.
void VulkanStateTracker::SetKeyFlag(uint32_t bit, bool flag) {
  uint32_t& flags = requested.pipelineKey.flags;
  flags = flag ? (flags | bit) : (flags & ~bit);
}

void VulkanStateTracker::SetRecordFlag1(bool flag) {
  requested.recordFlags = flag ? (requested.recordFlags | kVulkanRecordFlag1) : (requested.recordFlags & ~kVulkanRecordFlag1);
}

void VulkanStateTracker::SetVertexStreams(const VertexStream* streams, int32_t count, const VulkanChannelLayout* layout) {
  GraphicsPipelineKey& key = requested.pipelineKey;
  // Runs over all slots of the key rather than count, so strides from an earlier layout with more
  // streams cannot linger in it. With count 2, slots 0 and 1 take their strides and the rest
  // become 0; null streams zero them all. Strides are cut to 16 bits.
  for (int32_t i = 0; i < kVulkanPipelineStreamCount; ++i) {
    key.streamStrides[i] = i < count && streams != nullptr ? static_cast<uint16_t>(streams[i].stride) : 0;
  }
  key.channelLayout = layout;
}

// Color target 0 decides when there is one; the depth surface is looked at only without it and
// only if depthWithoutColor is set. SetViewport and SetScissor take a null result to mean that no
// flip is needed.
const RenderSurface* VulkanStateTracker::BackBufferTarget(bool depthWithoutColor) const {
  const RenderTargetSetup& targets = requested.renderTargets;
  const RenderSurface* surface = targets.colorCount > 0 ? targets.color[0] : nullptr;
  if (surface == nullptr && depthWithoutColor) surface = targets.depth;
  return surface != nullptr && surface->backBuffer != 0 ? surface : nullptr;
}

void VulkanStateTracker::SetViewport(const RectInt& rect) {
  userViewport = rect;
  RectInt result = rect;
  if (const RenderSurface* backBuffer = BackBufferTarget(false)) FlipRectVertically(result, backBuffer->height);
  requested.viewport = result;
  // While no scissor is enabled it follows the viewport, so a rectangle left from before cannot
  // clip the new one.
  if ((requested.recordFlags & kVulkanRecordScissorEnabled) == 0) requested.scissor = result;
}

void VulkanStateTracker::SetScissor(const RectInt& rect) {
  userScissor = rect;
  RectInt result = rect;
  if (const RenderSurface* backBuffer = BackBufferTarget(false)) FlipRectVertically(result, backBuffer->height);
  // The flag stays set until DisableScissor, and until then SetViewport leaves the scissor alone.
  requested.recordFlags |= kVulkanRecordScissorEnabled;
  requested.scissor = result;
}

void VulkanStateTracker::DisableScissor() {
  requested.recordFlags &= ~kVulkanRecordScissorEnabled;
  // The stored viewport is already flipped where needed, so it is copied as it is.
  requested.scissor = requested.viewport;
}

void VulkanStateTracker::ReapplyViewportAndScissor() {
  // Starts from the user rectangles because the stored ones already carry a flip made with the old
  // height.
  if (BackBufferTarget(true) != nullptr) {
    SetViewport(userViewport);
    if ((requested.recordFlags & kVulkanRecordScissorEnabled) != 0) SetScissor(userScissor);
  }
  // Storing the setup over itself changes no target; the effect is a freshly built render pass
  // key.
  SetRenderTargets(requested.renderTargets);
}

void VulkanStateTracker::SetRenderTargets(const RenderTargetSetup& setup) {
  requested.renderTargets = setup;
  requested.pipelineKey.renderPassKey = BuildRenderPassKey(setup, 0);
}

// The new program is stored even when its parameters fail to apply, and only the result tells the
// caller. The block is kept by pointer, so it has to stay alive for as long as parameters refers
// to it.
bool VulkanStateTracker::SetProgram(VulkanGpuProgram* newProgram, const VulkanProgramParameterBlock* block,
                                    VulkanRenderDevice& device, VulkanConstantBufferManager& constantBuffers) {
  // The written sets stay for the next program: those whose bindings come back alike are neither
  // written nor bound again.
  requested.bindings.ResetBindingsKeepingSets();
  requested.pipelineKey.program = newProgram;
  program = newProgram;
  parameters = block;
  if (newProgram == nullptr) {
    requested.bindings.ResetBindings();
    return true;
  }
  bool applied = true;
  if (block != nullptr && block->parameters != nullptr) {
    applied = newProgram->ApplyParameters(device, constantBuffers, *block->parameters, block->stream, block->streamSize);
  }
  requested.bindings.SetProgram(*newProgram);
  if (block != nullptr) {
    for (uint32_t i = 0; i < block->constantBufferCount; ++i) {
      const VulkanConstantBufferBinding& binding = block->constantBuffers[i];
      if (binding.buffer != nullptr) requested.bindings.BindUniformBuffer(binding.word, binding.buffer);
    }
  }
  return applied;
}

void VulkanStateTracker::BindTextures(int32_t count, const VulkanTextureBindingEntry* entries,
                                      const VulkanImageManager& manager) {
  for (int32_t i = 0; i < count; ++i) {
    VulkanTexture* texture = manager.FindTexture(entries[i].texture);
    // An id that finds no texture, or a texture without an image, is skipped and the remaining
    // entries are still bound.
    if (texture == nullptr || texture->image == nullptr) continue;
    const VkSampler sampler = texture->sampler != nullptr ? texture->sampler->sampler : VK_NULL_HANDLE;
    // Sampled through its depth-only view when it has one, in the layout it is sampled in (render
    // textures stay in the general layout their passes leave them in).
    requested.bindings.BindTexture(entries[i].location, texture, sampler, texture->image->GetView(true, -1, -1, -1),
                                   texture->sampledLayout);
    // A texture replaced later in the frame keeps its image and sampler until the GPU is past them.
    texture->image->MarkUsed();
    if (texture->sampler != nullptr) texture->sampler->MarkUsed();
  }
}

void VulkanStateTracker::SetExtraTexture(int32_t index, TextureId texture, const VulkanImageManager& manager) {
  // The leading :: selects the free function that works on the record; without it the name would
  // resolve to this method.
  if (VulkanTexture* found = manager.FindTexture(texture)) ::SetExtraTexture(requested, index, found);
}

void VulkanStateTracker::SetExtraBuffer(int32_t index, int32_t bufferId, const VulkanImageManager& manager) {
  if (VulkanComputeBuffer* found = manager.FindComputeBuffer(bufferId)) ::SetExtraBuffer(requested, index, found);
}

bool VulkanStateTracker::ProgramHasStage(int32_t stage) const {
  if (program == nullptr) return false;
  // Engine stage to module slot (vertex, fragment, tessellation control, tessellation evaluation,
  // geometry).
  constexpr int32_t kSlots[6] = {-1, 0, 1, 4, 2, 3};
  // The range is tested before the table is indexed. Stage 3 reads slot 4 and stage 4 reads slot
  // 2, while stage 0 maps to -1 and is reported as absent.
  if (stage < 0 || stage >= 6 || kSlots[stage] < 0) return false;
  return program->shaderModules[kSlots[stage]] != VK_NULL_HANDLE;
}
