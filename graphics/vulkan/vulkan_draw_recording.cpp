/*
 * Turns draw and clear requests into Vulkan commands in the device's current command buffer. Each
 * public draw goes through PrepareDraw, which begins a waiting pass, brings the tracker's
 * requested state into the command buffer and returns that buffer, or null when the draw is to be
 * left out. Vertex and index buffers are bound only after that, because PrepareDraw may have moved
 * on to a command buffer that holds none. The applied record is shared with the device and stands
 * for what the command buffer already holds, so it has to be forgotten when a pass begins or the
 * buffer changes.
 */
#include "graphics/vulkan/vulkan_draw_recording.h"

#include "foundation/math/matrix44.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_surface.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_buffer_resource.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_pipeline_cache.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_state_tracker.h"

namespace {
// A null buffer gives a null handle, so callers need no check of their own.
VkBuffer BufferOf(DeviceBuffer* buffer) {
  return buffer != nullptr ? static_cast<VulkanBufferResource*>(buffer)->GetVkBuffer() : VK_NULL_HANDLE;
}

// Writes one built-in matrix through a write context of its own. A negative offset or a null
// buffer means there is nowhere to put it, so callers may pass a slot without testing it first.
void WriteMatrix(VulkanConstantBufferManager& manager, const VulkanBuiltinMatrixSlot& slot, const Matrix44& matrix) {
  if (slot.offset < 0 || slot.buffer == nullptr) return;
  ConstantBufferWriteContext context = manager.OpenWriteContext(slot.buffer, false);
  manager.WriteValues(context, matrix.m, sizeof matrix.m, static_cast<uint32_t>(slot.offset));
  manager.CloseWriteContext(context);
}
}  // namespace

// applied refers to the device's own record and is no copy, so a reset made on either side is seen
// by both. The device, tracker, pipeline cache and constant buffers are held by reference and must
// outlive the recorder. defaultValues may be null; DrawBuffers then binds no default stream.
VulkanDrawRecorder::VulkanDrawRecorder(VulkanRenderDevice& device, VulkanStateTracker& tracker,
                                       GraphicsPipelineCache& pipelines, VulkanConstantBufferManager& constantBuffers,
                                       VulkanBuffer* defaultValues)
    : applied(device.appliedState),
      device_(device),
      tracker_(tracker),
      pipelines_(pipelines),
      constantBuffers_(constantBuffers),
      defaultValues_(defaultValues) {}

VulkanDrawRecorder::~VulkanDrawRecorder() = default;

void VulkanDrawRecorder::BeforeDraw() {
  // 1: the pending pass; a new secondary buffer knows none of the earlier state.
  VulkanRenderTargetBinder* binder = device_.renderTargetBinder;
  if (binder != nullptr && binder->pending != 0 && device_.currentCommandBuffer != nullptr) {
    binder->BeginIfPending(*device_.currentCommandBuffer);
    // Two records are involved: viewport, pipeline and buffers are remembered in the applied
    // record, the cached descriptor sets in the tracker's requested bindings. Forgetting just one
    // would leave the new pass without the other.
    ForgetAppliedDynamicState(applied);
    ForgetDescriptorSets(tracker_.requested.bindings);
  }
  // 2: the model-view product, recomputed when world or view changed.
  const Matrix44& modelView = *device_.GetWorldViewMatrix();
  // 3: the program's built-in matrices.
  if (tracker_.program == nullptr || tracker_.parameters == nullptr) return;
  // The index fixes the meaning: 0 projection times model-view, 1 model-view, 2 world, 3 inverse
  // world, 4 transposed model-view, 5 inverse transposed model-view. Whatever fills
  // builtinMatrices has to keep to this order.
  const VulkanBuiltinMatrixSlot* slots = tracker_.parameters->builtinMatrices;
  const Matrix44& projection = device_.builtins.matrices[kBuiltinMatrixDeviceProjection];
  const Matrix44& world = device_.worldMatrix;
  Matrix44 product;
  // WriteMatrix would refuse an unused slot anyway; testing the offset here spares the matrix
  // arithmetic as well.
  if (slots[0].offset >= 0) {
    MultiplyMatrices44(projection, modelView, product);
    WriteMatrix(constantBuffers_, slots[0], product);
  }
  WriteMatrix(constantBuffers_, slots[1], modelView);
  if (slots[4].offset >= 0) {
    // product is scratch space that an earlier branch may have filled, so each branch sets it
    // afresh before using it.
    product = modelView;
    WriteMatrix(constantBuffers_, slots[4], product.Transpose());
  }
  if (slots[5].offset >= 0) {
    InvertMatrixFull(modelView, product);
    WriteMatrix(constantBuffers_, slots[5], product.Transpose());
  }
  WriteMatrix(constantBuffers_, slots[2], world);
  if (slots[3].offset >= 0) {
    InvertAffineMatrix(world, product);
    WriteMatrix(constantBuffers_, slots[3], product);
  }
}

VkCommandBuffer VulkanDrawRecorder::PrepareDraw(const VertexStream* streams, int32_t streamCount,
                                                const VulkanChannelLayout* layout, int32_t topology) {
  // 1 to 3.
  // Front faces turn with a flipped projection, and again in a target other than the back buffer,
  // whose viewport is not turned over (ApplyDynamicState).
  const RenderTargetSetup& targets = tracker_.requested.renderTargets;
  const RenderSurface* first = targets.colorCount > 0 ? targets.color[0] : nullptr;
  const bool offscreen = VulkanFlipsViewports() && (first == nullptr || first->backBuffer == 0);
  // Two reasons to flip cancel out: invertProjection true with offscreen true gives false, and
  // just one of them gives true. A missing colour target counts as offscreen, which agrees with
  // ApplyDynamicState leaving the viewport unflipped then.
  tracker_.SetFlippedRendering(device_.invertProjection != offscreen);
  BeforeDraw();
  VulkanCommandBufferSet* set = device_.currentCommandBuffer;
  if (set == nullptr) return VK_NULL_HANDLE;
  // Read only after BeforeDraw, since beginning a pass may have replaced the buffer being
  // recorded.
  const VkCommandBuffer commandBuffer = set->current;
  if (commandBuffer != applied.recordedInto) {
    // Another command buffer holds none of what was recorded into the last one.
    ForgetAppliedDynamicState(applied);
    ForgetDescriptorSets(tracker_.requested.bindings);
    applied.recordedInto = commandBuffer;
  }
  // 4 and 5.
  tracker_.SetVertexStreams(streams, streamCount, layout);
  // The streams and the topology must be in the pipeline key before ApplyDynamicState looks up a
  // pipeline by it.
  tracker_.SetTopology(topology);
  DrawStateRecord& requested = tracker_.requested;
  if (requested.pipelineKey.renderPassKey.AttachmentCount() == 0) {
    // Nothing bound to draw into (a draw before any camera or target chose one, as the start-up
    // warm-up's): a pipeline cannot be made without a render pass.
    ++skippedDraws;
    return VK_NULL_HANDLE;
  }
  // A viewport without area covers no pixel (OpenGL draws nothing into it), and Vulkan refuses one.
  if (requested.viewport.width <= 0 || requested.viewport.height <= 0) return VK_NULL_HANDLE;
  ApplyDynamicState(applied, commandBuffer, requested, pipelines_);
  // The return value of ApplyDynamicState cannot be used here: it is also false when the right
  // pipeline was bound already. Failure shows as a null boundPipeline.
  if (applied.boundPipeline == VK_NULL_HANDLE) {
    ++skippedDraws;
    return VK_NULL_HANDLE;
  }
  // 6 and 7.
  if (tracker_.program != nullptr) ApplyExtraBindings(requested, tracker_.program->extraBindingSlots);

  // Runs after the extra bindings are in place, so that the sets include them. If it fails, the
  // state recorded so far stays in the applied record and the next draw need not repeat it.
  if (!requested.bindings.FlushDescriptorSets(commandBuffer, set->descriptorPools, constantBuffers_,
                                              device_.RingCopyCommands(*set))) {
    ++skippedDraws;
    return VK_NULL_HANDLE;
  }
  return commandBuffer;
}

void VulkanDrawRecorder::BindVertexStreams(VkCommandBuffer commandBuffer, const VertexStream* streams, int32_t count,
                                           int32_t base) {
  for (int32_t i = 0; i < count; ++i) {
    const VkBuffer buffer = BufferOf(streams[i].buffer);
    // The base is turned from vertices into bytes: a stride of 24 and a base of 100 bind the
    // stream at offset 2400.
    const VkDeviceSize offset = static_cast<VkDeviceSize>(streams[i].stride) * static_cast<VkDeviceSize>(base);
    BindVertexBuffer(applied, commandBuffer, static_cast<uint32_t>(i), buffer, offset);
  }
}

// Records one draw per range after a single PrepareDraw, so the first range's topology decides the
// pipeline for all of them. Streams beyond kVulkanPipelineStreamCount are dropped.
void VulkanDrawRecorder::DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                     const DrawRange* ranges, int32_t rangeCount, const VulkanChannelLayout* layout,
                                     uint32_t requiredChannels) {
  if (rangeCount <= 0 || ranges == nullptr) return;
  if (streamCount > kVulkanPipelineStreamCount) streamCount = kVulkanPipelineStreamCount;
  const VkCommandBuffer commandBuffer = PrepareDraw(streams, streamCount, layout, ranges[0].topology);
  if (commandBuffer == VK_NULL_HANDLE) return;
  // One vendor's drivers mishandle a non-zero base or first vertex: the streams are bound at it instead.
  const bool rebase = GetGraphicsCapabilities()->backend.vulkan.isVendorQualcomm != 0;
  // A range without indices is drawn unindexed even when an index buffer was given, and then
  // starts from firstVertex.
  const auto baseOf = [indexBuffer](const DrawRange& range) {
    return indexBuffer != nullptr && range.indexCount > 0 ? range.baseVertex : range.firstVertex;
  };
  int32_t boundBase = rebase ? baseOf(ranges[0]) : 0;
  BindVertexStreams(commandBuffer, streams, streamCount, boundBase);
  const uint32_t available = layout != nullptr ? layout->availableMask : 0;
  // The default buffer goes right behind the mesh's streams: with two streams it takes binding 2.
  // Required 0b111 and available 0b011 share only 0b011, so it is bound; a null layout offers no
  // channels at all.
  if ((available & requiredChannels) != requiredChannels && defaultValues_ != nullptr) {
    defaultValues_->MarkUsed();
    BindVertexBuffer(applied, commandBuffer, static_cast<uint32_t>(streamCount), defaultValues_->buffer, 0);
  }
  if (indexBuffer != nullptr) BindIndexBuffer(applied, commandBuffer, BufferOf(indexBuffer));
  for (int32_t r = 0; r < rangeCount; ++r) {
    const DrawRange& range = ranges[r];
    // A count of 0 stands for a draw without instancing and becomes 1, since Vulkan would draw
    // nothing for 0.
    const uint32_t instances = range.instanceCount != 0 ? static_cast<uint32_t>(range.instanceCount) : 1;
    const bool indexed = indexBuffer != nullptr && range.indexCount > 0;
    int32_t base = baseOf(range);
    if (rebase) {
      // The streams are bound again only when the base changes from one range to the next. The
      // command then gets base 0 because the offsets hold it already: with base 100, index 5 still
      // reads vertex 105.
      if (base != boundBase) BindVertexStreams(commandBuffer, streams, streamCount, base);
      boundBase = base;
      base = 0;
    }
    if (indexed) {
      // Vulkan counts the first index in whole indices of two bytes, so byte 300 becomes index
      // 150.
      gVulkan.vkCmdDrawIndexed(commandBuffer, static_cast<uint32_t>(range.indexCount), instances,
                               static_cast<uint32_t>(range.firstIndexByte) / 2, base, 0);
    } else {
      gVulkan.vkCmdDraw(commandBuffer, static_cast<uint32_t>(range.vertexCount), instances,
                        static_cast<uint32_t>(base), 0);
    }
  }
}

// No vertex streams are bound, so the vertex program must make its vertices from the vertex index
// or from bound resources. An instanceCount of 0 is passed on and draws nothing, unlike in
// DrawBuffers.
void VulkanDrawRecorder::DrawProcedural(int32_t topology, uint32_t vertexCount, uint32_t instanceCount) {
  const VkCommandBuffer commandBuffer = PrepareDraw(nullptr, 0, nullptr, topology);
  if (commandBuffer != VK_NULL_HANDLE) gVulkan.vkCmdDraw(commandBuffer, vertexCount, instanceCount, 0, 0);
}

void VulkanDrawRecorder::DrawProceduralIndirect(int32_t topology, int32_t argsBufferId, uint32_t offset) {
  // Looked up before PrepareDraw, so that an unknown id returns without beginning a pass or
  // changing any state.
  VulkanComputeBuffer* args =
      device_.resourceTable != nullptr ? device_.resourceTable->FindComputeBuffer(argsBufferId) : nullptr;
  if (args == nullptr || args->buffer == nullptr) return;
  const VkCommandBuffer commandBuffer = PrepareDraw(nullptr, 0, nullptr, topology);
  if (commandBuffer == VK_NULL_HANDLE) return;
  args->buffer->MarkUsed();
  // One draw is read at the byte offset; with a single draw the stride of 0 is not used.
  gVulkan.vkCmdDrawIndirect(commandBuffer, args->buffer->buffer, offset, 1, 0);
}

// firstIndex counts indices, not bytes as DrawRange's firstIndexByte does, so it is passed on
// undivided.
void VulkanDrawRecorder::DrawIndexedProcedural(int32_t topology, DeviceBuffer* indexBuffer, uint32_t indexCount,
                                               uint32_t instanceCount, uint32_t firstIndex) {
  const VkCommandBuffer commandBuffer = PrepareDraw(nullptr, 0, nullptr, topology);
  if (commandBuffer == VK_NULL_HANDLE) return;
  if (indexBuffer != nullptr) BindIndexBuffer(applied, commandBuffer, BufferOf(indexBuffer));
  gVulkan.vkCmdDrawIndexed(commandBuffer, indexCount, instanceCount, firstIndex, 0, 0);
}

void VulkanDrawRecorder::DrawIndexedProceduralIndirect(int32_t topology, DeviceBuffer* indexBuffer,
                                                       int32_t argsBufferId, uint32_t offset) {
  VulkanComputeBuffer* args =
      device_.resourceTable != nullptr ? device_.resourceTable->FindComputeBuffer(argsBufferId) : nullptr;
  if (args == nullptr || args->buffer == nullptr) return;
  const VkCommandBuffer commandBuffer = PrepareDraw(nullptr, 0, nullptr, topology);
  if (commandBuffer == VK_NULL_HANDLE) return;
  // Bound after PrepareDraw, which may have forgotten the index buffer remembered until then.
  if (indexBuffer != nullptr) BindIndexBuffer(applied, commandBuffer, BufferOf(indexBuffer));
  args->buffer->MarkUsed();
  gVulkan.vkCmdDrawIndexedIndirect(commandBuffer, args->buffer->buffer, offset, 1, 0);
}

bool VulkanDrawRecorder::Clear(uint32_t clearMask, const float color[4], float depth, uint32_t stencil) {
  VulkanRenderTargetBinder* binder = device_.renderTargetBinder;
  if (device_.currentCommandBuffer == nullptr || binder == nullptr) return false;
  // True when the clear was recorded now, which may have begun a pass.
  if (binder->Clear(*device_.currentCommandBuffer, clearMask, color, depth, stencil)) {
    // After this the next draw records its viewport, pipeline and buffers again instead of relying
    // on those from before the clear.
    ForgetAppliedDynamicState(applied);
    return true;
  }
  return false;
}
