/*
 * Turns one GraphicsPipelineKey into a VkPipeline. CreateGraphicsPipeline zeroes a
 * GraphicsPipelineBlock, BuildGraphicsPipelineInfo fills it section by section with the help of
 * the local builders, and the driver then reads it through block.info. The create-info structures
 * point at arrays inside the same block, so it must not be moved or copied between filling and
 * creation. Fields that no builder writes rely on the zeroing. An unknown vertex format is the one
 * failure the builders hand back, and it stops the pipeline from being created.
 */
#include "graphics/vulkan/vulkan_graphics_pipeline.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_pipeline_tables.h"
#include "graphics/vulkan/vulkan_render_pass.h"

namespace {

// Stage slots, in the program's order.
constexpr int kSlotVertex = 0;
// The slots index both shaderModules and stageInfos of the program. Fragment comes before
// tessellation and geometry, so the numbers are not the order in which the stages run; Vulkan
// accepts pStages in any order.
constexpr int kSlotFragment = 1;
constexpr int kSlotTessControl = 2;
constexpr int kSlotTessEvaluation = 3;
constexpr int kSlotGeometry = 4;

// Used as a case label beside the other kVertexFormat constants in VertexFormatToVkFormat, so its
// value must differ from theirs.
constexpr uint32_t kVertexFormatUInt32 = 4;

constexpr VkColorComponentFlags kAllComponents =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

// Writes the source unchanged to all four components. It serves targets without a blend state, and
// is the starting point for targets that use a logic operation.
VkPipelineColorBlendAttachmentState DefaultAttachment() {
  VkPipelineColorBlendAttachmentState attachment = {};
  attachment.blendEnable = VK_FALSE;
  attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
  attachment.colorBlendOp = VK_BLEND_OP_ADD;
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  attachment.colorWriteMask = kAllComponents;
  return attachment;
}

// A face that never changes the stencil buffer. Masks and reference stay zero, which does no harm
// because it is used only with the stencil test disabled.
VkStencilOpState DefaultStencilFace() {
  VkStencilOpState face = {};
  face.failOp = VK_STENCIL_OP_KEEP;
  face.passOp = VK_STENCIL_OP_KEEP;
  face.depthFailOp = VK_STENCIL_OP_KEEP;
  face.compareOp = VK_COMPARE_OP_ALWAYS;
  return face;
}

// Engine write mask: bit 3 red, 2 green, 1 blue, 0 alpha.
VkColorComponentFlags WriteMask(uint8_t mask) {
  // The bit order is the reverse of Vulkan's, so the mask cannot simply be cast: engine value 8 is
  // red, while the Vulkan bit with value 8 is alpha.
  VkColorComponentFlags flags = 0;
  if ((mask & 8) != 0) flags |= VK_COLOR_COMPONENT_R_BIT;
  if ((mask & 4) != 0) flags |= VK_COLOR_COMPONENT_G_BIT;
  if ((mask & 2) != 0) flags |= VK_COLOR_COMPONENT_B_BIT;
  if ((mask & 1) != 0) flags |= VK_COLOR_COMPONENT_A_BIT;
  return flags;
}

// Needs key.channelLayout to be non-null; the caller checks it. An unknown format does not end the
// loop, so every channel without a format is reported before false is returned.
bool BuildVertexInput(GraphicsPipelineBlock& block, const GraphicsPipelineKey& key) {
  const VulkanChannelLayout& layout = *key.channelLayout;
  const VulkanGpuProgram& program = *key.program;
  uint32_t bindingCount = 0;
  // Bindings are numbered by stream, without gaps. Strides of 32, 16, 0 give bindings 0 and 1, and
  // whatever follows the zero is not looked at.
  while (bindingCount < kVulkanPipelineStreamCount && key.streamStrides[bindingCount] != 0) {
    VkVertexInputBindingDescription& binding = block.bindings[bindingCount];
    binding.binding = bindingCount;
    binding.stride = key.streamStrides[bindingCount];
    binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
    ++bindingCount;
  }
  // This is also the index that the default-value binding receives further down, so attributes can
  // refer to that binding before it has been described.
  const uint32_t streamBindings = bindingCount;
  const uint32_t inputMask = program.inputMask;
  bool formatsKnown = true;
  uint32_t attributeCount = 0;
  // The shift ends the loop once no higher channel is read. An input mask of binary 101 visits
  // channels 0 to 2, skips channel 1 and fills two adjacent attributes.
  for (int j = 0; j < kVertexChannelCount && (inputMask >> j) != 0; ++j) {
    if ((inputMask & (1u << j)) == 0) continue;
    VkVertexInputAttributeDescription& attribute = block.attributes[attributeCount++];
    // The shader location comes from the program's table, not from the channel number or the
    // position in the attribute array.
    attribute.location = static_cast<uint32_t>(program.slots[j]);
    const VertexChannelInfo& channel = layout.channels[j];
    // A dimension of zero means that the vertex data lacks this channel although the program reads
    // it; the other branch then points the attribute at the default-value binding.
    if (channel.dimension != 0) {
      attribute.binding = channel.stream;
      attribute.offset = channel.offset;
      attribute.format = VertexFormatToVkFormat(channel.dimension, channel.format, j);
      formatsKnown = formatsKnown && attribute.format != VK_FORMAT_UNDEFINED;
    } else {
      attribute.binding = streamBindings;
      attribute.offset = 0;
      attribute.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    }
  }
  // True when at least one channel read is unavailable: reading binary 111 with 101 available
  // needs the extra binding. The loop above decided by dimension and this test goes by
  // availableMask, so the layout must keep the two in step, or an attribute would name a binding
  // that is not described.
  if ((inputMask & layout.availableMask) != inputMask) {
    VkVertexInputBindingDescription& binding = block.bindings[bindingCount];
    binding.binding = bindingCount;
    // With a stride of zero every vertex fetches the same element, so a single default value is
    // enough for any draw. The bindings array has one entry beyond the streams for this.
    binding.stride = 0;
    binding.inputRate = VK_VERTEX_INPUT_RATE_INSTANCE;
    ++bindingCount;
  }
  block.vertexInput.vertexBindingDescriptionCount = bindingCount;
  block.vertexInput.pVertexBindingDescriptions = block.bindings;
  block.vertexInput.vertexAttributeDescriptionCount = attributeCount;
  block.vertexInput.pVertexAttributeDescriptions = block.attributes;
  return formatsKnown;
}

// The count comes from the render pass key and must not exceed kMaxColorSurfaces. Blend constants
// are fixed at one here because they are not among the dynamic states.
void BuildBlendAttachments(GraphicsPipelineBlock& block, uint32_t count, const BlendState* blendState) {
  VkPipelineColorBlendStateCreateInfo& blend = block.colorBlend;
  blend.pAttachments = block.blendAttachments;
  blend.attachmentCount = count;
  for (float& constant : blend.blendConstants) constant = 1.0f;
  blend.logicOpEnable = VK_FALSE;
  blend.logicOp = VK_LOGIC_OP_NO_OP;
  if (blendState == nullptr) {
    for (uint32_t i = 0; i < count; ++i) block.blendAttachments[i] = DefaultAttachment();
    return;
  }
  const uint8_t* features = GetGraphicsCapabilities()->featureFlags;
  // Without the device feature Vulkan demands identical blend state on all attachments, so target
  // 0 is then used for each of them. The same happens when bit 0 of the description's flags is
  // clear.
  const bool independent = features[kFeatureIndependentBlend] != 0 && (blendState->desc.flags & 1) != 0;
  const bool logicOps = features[kFeatureLogicOperations] != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const TargetBlendDesc& entry = blendState->desc.targets[independent ? i : 0];
    VkPipelineColorBlendAttachmentState& attachment = block.blendAttachments[i];
    // Vulkan has one logic operation for the whole pipeline, not one per attachment. Each target
    // sets it afresh, so the value left by the last target is the one that counts.
    blend.logicOpEnable = VK_FALSE;
    blend.logicOp = VK_LOGIC_OP_NO_OP;
    if (IsLogicBlendOp(entry.colorOperation) && logicOps) {
      blend.logicOpEnable = VK_TRUE;
      blend.logicOp = VulkanLogicOp(entry.colorOperation);
      // A logic operation takes the place of blending, so the entry's factors are not used; only
      // its write mask is carried over.
      attachment = DefaultAttachment();
      attachment.colorWriteMask = WriteMask(entry.writeMask);
      continue;
    }
    const bool replaces = entry.sourceColor == 1 && entry.destinationColor == 0 && entry.sourceAlpha == 1 &&
                          entry.destinationAlpha == 0;
    // With blending off Vulkan ignores the factors and operations filled in below, but the write
    // mask still applies.
    attachment.blendEnable = replaces ? VK_FALSE : VK_TRUE;
    attachment.srcColorBlendFactor = VulkanBlendFactor(entry.sourceColor);
    attachment.dstColorBlendFactor = VulkanBlendFactor(entry.destinationColor);
    attachment.srcAlphaBlendFactor = VulkanBlendFactor(entry.sourceAlpha);
    attachment.dstAlphaBlendFactor = VulkanBlendFactor(entry.destinationAlpha);
    attachment.colorBlendOp = VulkanBlendOp(entry.colorOperation);
    attachment.alphaBlendOp = VulkanBlendOp(entry.alphaOperation);
    attachment.colorWriteMask = WriteMask(entry.writeMask);
  }
}

// Without a raster state the key's winding, wireframe, cull override and bias are not consulted
// either: the result is filled, unculled and unbiased.
void BuildRasterization(VkPipelineRasterizationStateCreateInfo& raster, const GraphicsPipelineKey& key) {
  raster.depthClampEnable = VK_FALSE;
  raster.rasterizerDiscardEnable = VK_FALSE;
  // Kept on at all times, with zero factors standing for no bias. Depth bias is not a dynamic
  // state here, so a different bias needs a different key and pipeline.
  raster.depthBiasEnable = VK_TRUE;
  raster.depthBiasClamp = 0.0f;
  raster.lineWidth = 1.0f;
  if (key.rasterState == nullptr) {
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.depthBiasConstantFactor = 0.0f;
    raster.depthBiasSlopeFactor = 0.0f;
    return;
  }
  const RasterStateDesc& state = key.rasterState->desc;
  // Each of the three winding bits reverses the front face, so an even number of them gives
  // clockwise. Flags 6 start counter-clockwise and are turned once, ending clockwise; flags 1
  // alone end counter-clockwise.
  bool clockwise = (key.flags & kPipelineKeyCounterClockwise) == 0;
  if ((key.flags & kPipelineKeyInvertWinding0) != 0) clockwise = !clockwise;
  if ((key.flags & kPipelineKeyFlipped) != 0) clockwise = !clockwise;
  raster.frontFace = clockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
  // The state's and the key's bias add up and the sum is negated: 2 from the state and 0.5 from
  // the key give -2.5. The sum is taken in double and narrowed to float once.
  raster.depthBiasConstantFactor =
      static_cast<float>(-(static_cast<double>(static_cast<float>(state.depthBias)) + key.depthBias));
  raster.depthBiasSlopeFactor =
      static_cast<float>(-(static_cast<double>(key.slopeDepthBias) + state.slopeScaledDepthBias));
  raster.polygonMode = (key.flags & kPipelineKeyWireframe) != 0 ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  // Only -1 defers to the raster state. An override of 0 is a real choice: it turns culling off
  // even if the state asks for 2, the back faces.
  const int32_t cull = key.cullOverride != -1 ? key.cullOverride : state.cullMode;
  raster.cullMode = cull == 1 ? VK_CULL_MODE_FRONT_BIT : cull == 2 ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
}

void BuildDepthStencil(VkPipelineDepthStencilStateCreateInfo& info, const GraphicsPipelineKey& key) {
  info.depthBoundsTestEnable = VK_FALSE;
  info.minDepthBounds = 0.0f;
  info.maxDepthBounds = 1.0f;
  if (key.depthState != nullptr) {
    // Stays on even for a comparison that always passes, because Vulkan writes no depth while the
    // depth test is disabled.
    info.depthTestEnable = VK_TRUE;
    info.depthWriteEnable = key.depthState->desc.write != 0 ? VK_TRUE : VK_FALSE;
    info.depthCompareOp = VulkanDepthCompare(static_cast<int8_t>(key.depthState->desc.function));
  } else {
    info.depthTestEnable = VK_FALSE;
    info.depthWriteEnable = VK_FALSE;
    info.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  }
  if (key.stencilState == nullptr) {
    info.stencilTestEnable = VK_FALSE;
    info.front = DefaultStencilFace();
    info.back = DefaultStencilFace();
    return;
  }
  const StencilStateDesc& s = key.stencilState->desc;
  info.stencilTestEnable = s.enable != 0 ? VK_TRUE : VK_FALSE;
  // All four parameters are uint8_t, so the compiler cannot notice swapped arguments; keep the
  // order function, pass, fail, depth fail. Both faces share the one pair of masks in the
  // description.
  const auto face = [&s](uint8_t function, uint8_t pass, uint8_t fail, uint8_t depthFail) {
    VkStencilOpState result = {};
    result.failOp = VulkanStencilOp(fail);
    result.passOp = VulkanStencilOp(pass);
    result.depthFailOp = VulkanStencilOp(depthFail);
    result.compareOp = VulkanStencilCompare(function);
    result.compareMask = s.readMask;
    result.writeMask = s.writeMask;
    // Vulkan ignores this value, since the stencil reference is dynamic and is set on the command
    // buffer.
    result.reference = 0;
    return result;
  };
  info.front = face(s.frontFunction, s.frontPass, s.frontFail, s.frontDepthFail);
  info.back = face(s.backFunction, s.backPass, s.backFail, s.backDepthFail);
}

}  // namespace

// Each supported case returns straight away; a dimension outside 1 to 4, or a combination without
// an entry, falls through to the report at the end. The channel number is used only for that
// message.
VkFormat VertexFormatToVkFormat(uint32_t dimension, uint32_t format, int32_t channel) {
  if (dimension >= 1 && dimension <= 4) {
    const uint32_t d = dimension - 1;
    switch (format) {
      case kVertexFormatFloat32: {
        constexpr VkFormat kFormats[4] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
                                          VK_FORMAT_R32G32B32A32_SFLOAT};
        return kFormats[d];
      }
      case kVertexFormatFloat16:
        // Half floats are accepted as pairs or fours only; one or three components leave the
        // switch and are reported.
        if (dimension == 2) return VK_FORMAT_R16G16_SFLOAT;
        if (dimension == 4) return VK_FORMAT_R16G16B16A16_SFLOAT;
        break;
      case kVertexFormatUNorm8:
        // Byte formats ignore the dimension and always fetch four bytes, so a three-component
        // channel needs a fourth byte in the vertex data.
        return VK_FORMAT_R8G8B8A8_UNORM;
      case kVertexFormatSNorm8:
        return VK_FORMAT_R8G8B8A8_SNORM;
      case kVertexFormatUInt32: {
        constexpr VkFormat kFormats[4] = {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT,
                                          VK_FORMAT_R32G32B32A32_UINT};
        return kFormats[d];
      }
      default:
        break;
    }
  }
  ENGINE_ERROR("Vulkan: vertex channel %d has no Vulkan format (format %u, dimension %u)", channel, format,
               dimension);
  return VK_FORMAT_UNDEFINED;
}

// Dereferences key.program unchecked and expects a zeroed block, because pNext, flags and other
// untouched fields reach the driver as they are. The remaining sections are still filled after an
// unknown vertex format.
bool BuildGraphicsPipelineInfo(GraphicsPipelineBlock& block, const GraphicsPipelineKey& key,
                               RenderPassCache* renderPassCache) {
  // 1: the record types.
  for (VkPipelineShaderStageCreateInfo& stage : block.stages) stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  block.vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  block.inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  block.tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
  block.viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  block.rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  block.multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  block.depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  block.colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  block.dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  VkGraphicsPipelineCreateInfo& info = block.info;
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;

  // 2: layout and pass.
  const VulkanGpuProgram& program = *key.program;
  // The attachment count and the sample count below both come from the key that selects the render
  // pass, which keeps them in agreement as Vulkan requires. The samples are stored as an exponent:
  // 2 gives 1 << 2, that is 4 samples.
  const int colorCount = key.renderPassKey.ColorCount();
  info.layout = program.pipelineLayout;
  info.renderPass = key.renderPassKey.bytes[0] != 0 && renderPassCache != nullptr
                        ? renderPassCache->GetOrCreate(key.renderPassKey)
                        : VK_NULL_HANDLE;
  info.subpass = 0;
  info.basePipelineHandle = VK_NULL_HANDLE;
  info.basePipelineIndex = -1;

  // 3: the stages the program has; the fragment stage only where something reads its output.
  uint32_t stageCount = 0;
  const auto append = [&](int slot) {
    // Stages are packed: vertex and geometry alone land in entries 0 and 1 with a count of 2. The
    // copy is shallow, so whatever the program's stage info points at must stay alive until the
    // pipeline is created.
    if (program.shaderModules[slot] != VK_NULL_HANDLE) block.stages[stageCount++] = program.stageInfos[slot];
  };
  append(kSlotVertex);
  // A pass without colour targets, such as one for depth alone, drops the fragment stage unless a
  // program flag says it is still needed.
  if (colorCount != 0 || (program.flags & kVulkanProgramNeedsFragmentBits) != 0) append(kSlotFragment);
  append(kSlotTessControl);
  append(kSlotTessEvaluation);
  append(kSlotGeometry);
  info.stageCount = stageCount;
  info.pStages = block.stages;

  // 4: vertex input.
  bool formatsKnown = true;
  // Without a channel layout the zeroed counts remain, which describes a pipeline that fetches no
  // vertex attributes.
  if (key.channelLayout != nullptr) formatsKnown = BuildVertexInput(block, key);
  info.pVertexInputState = &block.vertexInput;

  // 5: input assembly, with patches for tessellation.
  block.inputAssembly.primitiveRestartEnable = VK_FALSE;
  if (program.shaderModules[kSlotTessControl] != VK_NULL_HANDLE ||
      program.shaderModules[kSlotTessEvaluation] != VK_NULL_HANDLE) {
    // Vulkan requires the patch list topology whenever tessellation stages are present. The key's
    // topology then only determines the number of control points per patch.
    block.inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    block.tessellation.patchControlPoints = VulkanPatchControlPoints(key.topology);
    info.pTessellationState = &block.tessellation;
  } else {
    block.inputAssembly.topology = VulkanTopology(key.topology);
  }
  info.pInputAssemblyState = &block.inputAssembly;

  // 6: one dynamic viewport and scissor.
  block.viewport.viewportCount = 1;
  // The counts must be given although the rectangles are dynamic; pViewports and pScissors stay
  // null because Vulkan does not read them in that case.
  block.viewport.scissorCount = 1;
  info.pViewportState = &block.viewport;

  // 7: multisampling.
  block.multisample.rasterizationSamples =
      static_cast<VkSampleCountFlagBits>(1u << (key.renderPassKey.bytes[5] & kRenderPassSampleBits));
  block.multisample.sampleShadingEnable = VK_FALSE;
  block.multisample.minSampleShading = 1.0f;
  // Bit 1 of the same blend flags whose bit 0 asks for independent blending.
  block.multisample.alphaToCoverageEnable =
      key.blendState != nullptr && (key.blendState->desc.flags & 2) != 0 ? VK_TRUE : VK_FALSE;
  block.multisample.alphaToOneEnable = VK_FALSE;
  info.pMultisampleState = &block.multisample;

  // 8 to 10: blending, rasterisation, depth and stencil.
  BuildBlendAttachments(block, static_cast<uint32_t>(colorCount), key.blendState);
  info.pColorBlendState = &block.colorBlend;
  BuildRasterization(block.rasterization, key);
  info.pRasterizationState = &block.rasterization;
  BuildDepthStencil(block.depthStencil, key);
  info.pDepthStencilState = &block.depthStencil;

  // 11: what stays dynamic.
  block.dynamicStates[0] = VK_DYNAMIC_STATE_VIEWPORT;
  block.dynamicStates[1] = VK_DYNAMIC_STATE_SCISSOR;
  block.dynamicStates[2] = VK_DYNAMIC_STATE_STENCIL_REFERENCE;
  // The count is also the size of the array, so another dynamic state needs the constant raised.
  // Each state listed must be set on the command buffer before drawing.
  block.dynamic.dynamicStateCount = kVulkanPipelineDynamicStateCount;
  block.dynamic.pDynamicStates = block.dynamicStates;
  info.pDynamicState = &block.dynamic;
  return formatsKnown;
}

// Keeps no record of the pipeline it returns, so destroying it is left to the caller.
VkPipeline CreateGraphicsPipeline(VkDevice device, RenderPassCache* renderPassCache, const GraphicsPipelineKey& key) {
  // Must come before the build, which reads the program without checking it.
  if (key.program == nullptr) return VK_NULL_HANDLE;
  GraphicsPipelineBlock block;
  std::memset(&block, 0, sizeof block);
  if (!BuildGraphicsPipelineInfo(block, key, renderPassCache)) return VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = gVulkan.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &block.info, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    ENGINE_ERROR("Vulkan: vkCreateGraphicsPipelines failed (%d)", static_cast<int>(result));
    return VK_NULL_HANDLE;
  }
  return pipeline;
}
