/*
 * Keeps the state of draws in records and compares them, so that commands repeating what the
 * command buffer holds can be left out. Setters and resets prepare a record; ApplyDynamicState
 * compares the requested record with the applied one, records the differences and copies them
 * over, and the two buffer binders do the same for vertex and index buffers. The applied record
 * must never claim more than the command buffer really holds, or a needed command would be
 * suppressed. That is why the Forget functions exist and why they run when a pass or buffer
 * begins.
 */
#include "graphics/vulkan/vulkan_draw_state.h"

#include <cstring>

#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/device/render_surface.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_pipeline_cache.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_texture.h"

void ResetDrawStateRecord(DrawStateRecord& record) {
  // Zeroing the raw bytes clears any padding in the key too, which matters because
  // ApplyDynamicState compares keys with memcmp.
  std::memset(&record.pipelineKey, 0, sizeof record.pipelineKey);
  record.bindings.ResetBindings();
  record.viewport = {};
  record.scissor = {};
  std::memset(&record.renderTargets, 0, sizeof record.renderTargets);
  record.reserved = 0;
  record.recordedInto = VK_NULL_HANDLE;
  // Runs after the zeroing because some fields rest at another value, such as cullOverride and
  // stencilRef at -1.
  ResetPipelineKeyState(record);
}

// Resets the program, the state objects, the bindings and the remembered dynamic state. The render
// pass key, the render targets and the flags outside kPipelineKeyResetBitsMask are left alone, so
// the targets chosen before remain in force.
void ResetPipelineKeyState(DrawStateRecord& record) {
  GraphicsPipelineKey& key = record.pipelineKey;
  key.flags &= ~kPipelineKeyResetBitsMask;
  key.program = nullptr;
  key.blendState = nullptr;
  key.rasterState = nullptr;
  key.depthState = nullptr;
  key.stencilState = nullptr;
  key.cullOverride = -1;
  key.topology = 0;
  key.depthBias = 0.0f;
  key.slopeDepthBias = 0.0f;
  ClearExtraBindings(record);
  ForgetAppliedDynamicState(record);
  record.bindings.ResetBindings();
}

// Descriptor sets are not covered here and need ForgetDescriptorSets. The empty viewport differs
// from any that is drawn with, as PrepareDraw turns away viewports without area.
void ForgetAppliedDynamicState(DrawStateRecord& record) {
  record.viewport = {};
  record.scissor = {};
  record.stencilRef = -1;
  record.recordFlags = 0;
  record.boundPipeline = VK_NULL_HANDLE;
  record.pipelineGeneration = 0;  // the recent pipelines are dropped at the next draw
  record.nextRecentPipeline = 0;
  // Clearing the mask is enough: BindVertexBuffer disregards the remembered buffer and offset of a
  // binding whose bit is unset.
  record.vertexBufferMask = 0;
  record.indexBuffer = VK_NULL_HANDLE;
}

void ForgetDescriptorSets(DescriptorBindingState& bindings) {
  for (DescriptorSetBlock& block : bindings.sets) block.set = VK_NULL_HANDLE;
}

// An index of kVulkanMaxSets or more is ignored without a report.
void InvalidateDescriptorSet(DescriptorBindingState& bindings, int32_t index) {
  if (index < 0) {
    ForgetDescriptorSets(bindings);
  } else if (index < kVulkanMaxSets) {
    // A set without its cached descriptor set is written again at the next flush.
    bindings.sets[index].set = VK_NULL_HANDLE;
  }
}

// The entry is replaced whole, so a texture or image set at the same index before is gone. A null
// buffer in effect empties the entry, since ApplyExtraBindings passes over null resources, but
// hasExtraBindings stays set until ClearExtraBindings.
void SetExtraBuffer(DrawStateRecord& record, int32_t index, VulkanComputeBuffer* buffer) {
  if (index < 0 || index >= kVulkanExtraBindingCount) return;
  record.extraBindings[index] = {kVulkanExtraBindingBuffer, buffer, nullptr, nullptr};
  if (buffer != nullptr) record.hasExtraBindings = 1;
}

// Only the pointer is kept; the image and sampler are read when ApplyExtraBindings runs, so the
// texture must still exist then.
void SetExtraTexture(DrawStateRecord& record, int32_t index, VulkanTexture* texture) {
  if (index < 0 || index >= kVulkanExtraBindingCount) return;
  record.extraBindings[index] = {kVulkanExtraBindingTexture, nullptr, texture, nullptr};
  if (texture != nullptr) record.hasExtraBindings = 1;
}

void SetExtraImage(DrawStateRecord& record, int32_t index, VulkanImage* image) {
  if (index < 0 || index >= kVulkanExtraBindingCount) return;
  record.extraBindings[index] = {kVulkanExtraBindingImage, nullptr, nullptr, image};
  if (image != nullptr) record.hasExtraBindings = 1;
}

void ClearExtraBindings(DrawStateRecord& record) {
  // Zero bytes make an empty entry because kVulkanExtraBindingNone is 0.
  std::memset(record.extraBindings, 0, sizeof record.extraBindings);
  record.hasExtraBindings = 0;
}

// Copies the extra resources into the ordinary bindings, so it must run before the descriptor sets
// are flushed. slots[i] belongs to extraBindings[i]. An entry whose resource is null, or has no
// buffer or image behind it, is passed over and leaves the binding at its slot as it was.
void ApplyExtraBindings(DrawStateRecord& record, const int32_t (&slots)[kVulkanExtraBindingCount]) {
  if (record.hasExtraBindings == 0) return;
  for (int i = 0; i < kVulkanExtraBindingCount; ++i) {
    const int32_t slot = slots[i];
    const VulkanExtraBinding& extra = record.extraBindings[i];
    if (slot == 0 || extra.kind == kVulkanExtraBindingNone) continue;
    const uint32_t word = static_cast<uint32_t>(slot);
    if (extra.kind == kVulkanExtraBindingBuffer && extra.buffer != nullptr && extra.buffer->buffer != nullptr) {
      record.bindings.BindStorageBuffer(word, extra.buffer, extra.buffer->buffer->buffer, extra.buffer->size);
    } else if (extra.kind == kVulkanExtraBindingTexture && extra.texture != nullptr && extra.texture->image != nullptr) {
      // The image view at the slot and, when the texture has one, its sampler at the next binding.
      VulkanImage& image = *extra.texture->image;
      record.bindings.BindSampledImage(word, extra.texture, image.GetView(true, -1, -1, -1), extra.texture->sampledLayout);
      if (extra.texture->sampler != nullptr) {
        record.bindings.BindSampler(word + 1, extra.texture, extra.texture->sampler->sampler);
      }
    } else if (extra.kind == kVulkanExtraBindingImage && extra.image != nullptr) {
      record.bindings.BindStorageImage(word, extra.image, extra.image->defaultView, VK_IMAGE_LAYOUT_GENERAL);
    }
  }
}

bool ApplyDynamicState(DrawStateRecord& applied, VkCommandBuffer commandBuffer, const DrawStateRecord& requested,
                       GraphicsPipelineCache& pipelines) {
  // Takes over the scissor bit alone and keeps the other applied flags.
  applied.recordFlags = (applied.recordFlags & ~kVulkanRecordScissorEnabled) |
                        (requested.recordFlags & kVulkanRecordScissorEnabled);
  if (!(applied.scissor == requested.scissor)) {
    const RectInt& r = requested.scissor;
    const VkRect2D rect = {{r.x, r.y}, {static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height)}};
    gVulkan.vkCmdSetScissor(commandBuffer, 0, 1, &rect);
    applied.scissor = r;
  }
  if (!(applied.viewport == requested.viewport)) {
    // In the back buffer a negative height puts clip-space +y at the top row, as the other
    // non-OpenGL devices have it, so that projections, flips and winding follow their conventions
    // (where the device takes it). Every other target keeps the positive height: its rows run from
    // clip-space -y as the OpenGL device's do, so that textures drawn into, read back and copied
    // hold their pictures the way round the engine's texture coordinates expect.
    const RectInt& r = requested.viewport;
    const RenderSurface* first = requested.renderTargets.colorCount > 0 ? requested.renderTargets.color[0] : nullptr;
    const bool flip = VulkanFlipsViewports() && first != nullptr && first->backBuffer != 0;
    const float height = static_cast<float>(r.height);
    // A flip moves the origin to the opposite edge and negates the height: y 0 with height 720
    // becomes y 720 with height -720, which covers the same pixels.
    const VkViewport viewport = {static_cast<float>(r.x), static_cast<float>(r.y) + (flip ? height : 0.0f),
                                 static_cast<float>(r.width), flip ? -height : height, 0.0f, 1.0f};
    gVulkan.vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    // The rectangle is stored without its flip, so a switch between the back buffer and another
    // target of the same size would not show in the comparison. BeforeDraw forgets the viewport
    // when it begins a pass, which gets it recorded again.
    applied.viewport = r;
  }
  if (applied.stencilRef != requested.stencilRef) {
    gVulkan.vkCmdSetStencilReference(commandBuffer, VK_STENCIL_FACE_FRONT_AND_BACK,
                                     static_cast<uint32_t>(requested.stencilRef));
    applied.stencilRef = requested.stencilRef;
  }
  // A key of the last pipelines found, and no pipeline destroyed since: nothing to look up.
  const uint64_t generation = pipelines.GetGeneration();
  if (applied.pipelineGeneration != generation) {
    // A remembered handle may name a pipeline that has been destroyed, so none is kept across a
    // change of generation.
    for (VulkanRecentPipeline& recent : applied.recentPipelines) recent.pipeline = VK_NULL_HANDLE;
    applied.pipelineGeneration = generation;
  }
  VkPipeline pipeline = VK_NULL_HANDLE;
  for (const VulkanRecentPipeline& recent : applied.recentPipelines) {
    if (recent.pipeline != VK_NULL_HANDLE && std::memcmp(&recent.key, &requested.pipelineKey, sizeof recent.key) == 0) {
      pipeline = recent.pipeline;
      break;
    }
  }
  if (pipeline == VK_NULL_HANDLE) {
    pipeline = pipelines.GetOrCreate(requested.pipelineKey);
    if (pipeline == VK_NULL_HANDLE) {
      // The command buffer may still hold an earlier pipeline, but null here makes PrepareDraw
      // skip the draw and the next usable pipeline be bound anew.
      applied.boundPipeline = VK_NULL_HANDLE;
      return false;
    }
    // Entries are overwritten in turn, however recently they were used: with four entries, index 3
    // is followed by (3 + 1) % 4 = 0.
    VulkanRecentPipeline& recent = applied.recentPipelines[applied.nextRecentPipeline];
    applied.nextRecentPipeline = (applied.nextRecentPipeline + 1) % kVulkanRecentPipelineCount;
    std::memcpy(&recent.key, &requested.pipelineKey, sizeof recent.key);
    recent.pipeline = pipeline;
  }
  if (pipeline != applied.boundPipeline) {
    gVulkan.vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    applied.boundPipeline = pipeline;
    return true;
  }
  return false;
}

void BindVertexBuffer(DrawStateRecord& applied, VkCommandBuffer commandBuffer, uint32_t binding, VkBuffer buffer,
                      VkDeviceSize offset) {
  // Bindings past the tracked ones are recorded every time; the test also keeps the array accesses
  // below in range.
  if (binding >= static_cast<uint32_t>(kVulkanPipelineBindingCount)) {
    gVulkan.vkCmdBindVertexBuffers(commandBuffer, binding, 1, &buffer, &offset);
    return;
  }
  const uint32_t bit = 1u << binding;
  // The mask bit has to be tested as well, because the arrays keep old values after the state was
  // forgotten. Binding 3, for example, has the bit value 8.
  if ((applied.vertexBufferMask & bit) != 0 && applied.vertexBuffers[binding] == buffer &&
      applied.vertexOffsets[binding] == offset) {
    return;
  }
  gVulkan.vkCmdBindVertexBuffers(commandBuffer, binding, 1, &buffer, &offset);
  applied.vertexBuffers[binding] = buffer;
  applied.vertexOffsets[binding] = offset;
  applied.vertexBufferMask |= bit;
}

void BindIndexBuffer(DrawStateRecord& applied, VkCommandBuffer commandBuffer, VkBuffer buffer) {
  // Null in the applied record means that no index buffer is known, so a null request is not
  // treated as a match.
  if (buffer != VK_NULL_HANDLE && buffer == applied.indexBuffer) return;
  gVulkan.vkCmdBindIndexBuffer(commandBuffer, buffer, 0, VK_INDEX_TYPE_UINT16);
  applied.indexBuffer = buffer;
}
