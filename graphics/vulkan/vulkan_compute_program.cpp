/*
 * Makes compute programs from SPIR-V, builds their Vulkan objects and records their dispatches.
 * Creation stops at the shader module, because the code is not reflected for its layouts: those
 * come from the binding state that RecordComputeDispatch hands to GetOrCreateComputePipeline. The
 * per-set tables filled there are then passed back to the binding state, which writes and binds
 * the descriptor sets. Programs borrow one process-wide empty layout for unused sets, so they must
 * be released before DestroySharedEmptySetLayout runs; release recognises the borrowed handle only
 * while it is still cached.
 */
#include "graphics/vulkan/vulkan_compute_program.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_descriptor_binding.h"
#include "graphics/vulkan/vulkan_entry_points.h"

namespace {

// One empty layout per process; the back-end has one device.
VkDescriptorSetLayout gEmptySetLayout = VK_NULL_HANDLE;
// The device that made the cached layout: it decides whether the cache fits a request, and the
// layout has to be destroyed through it.
VkDevice gEmptySetLayoutDevice = VK_NULL_HANDLE;

// Gives the position of the highest set bit plus one, so the result serves as a count: mask 0b101
// has 29 leading zeros and yields 3. Zero is handled apart because __builtin_clz is undefined for
// it.
uint32_t HighestSetBit(uint32_t mask) { return mask == 0 ? 0 : 32u - static_cast<uint32_t>(__builtin_clz(mask)); }

}  // namespace

// Returns the cached layout while the device stays the same. A request for another device first
// destroys the old layout through its own device, then makes a new one.
VkDescriptorSetLayout GetSharedEmptySetLayout(VkDevice device) {
  if (gEmptySetLayout != VK_NULL_HANDLE && gEmptySetLayoutDevice == device) return gEmptySetLayout;
  DestroySharedEmptySetLayout();
  VkDescriptorSetLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  const VkResult result = gVulkan.vkCreateDescriptorSetLayout(device, &info, nullptr, &gEmptySetLayout);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateDescriptorSetLayout");
    // A failed call leaves no usable handle, so the cache is emptied and the next request tries
    // again.
    gEmptySetLayout = VK_NULL_HANDLE;
    return VK_NULL_HANDLE;
  }
  gEmptySetLayoutDevice = device;
  return gEmptySetLayout;
}

// Clears both globals even when nothing was cached, so a repeated call does nothing. The
// entry-point test covers a call made while the Vulkan functions are not loaded.
void DestroySharedEmptySetLayout() {
  if (gEmptySetLayout != VK_NULL_HANDLE && gVulkan.vkDestroyDescriptorSetLayout != nullptr) {
    gVulkan.vkDestroyDescriptorSetLayout(gEmptySetLayoutDevice, gEmptySetLayout, nullptr);
  }
  gEmptySetLayout = VK_NULL_HANDLE;
  gEmptySetLayoutDevice = VK_NULL_HANDLE;
}

VulkanComputeProgram* CreateComputeProgram(const void* code, size_t size) {
  // SPIR-V is a stream of 32-bit words, so a size of 6 is refused and 8 passes. The contents are
  // not examined here.
  if (code == nullptr || size == 0 || size % 4 != 0) {
    ENGINE_ERROR("Vulkan: a compute program of %zu bytes is no SPIR-V", size);
    return nullptr;
  }
  VulkanComputeProgram* program = new (std::nothrow) VulkanComputeProgram;
  if (program == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a compute program");
    return nullptr;
  }
  program->code.tag = kMemoryTagDeviceObject;
  if (!ResizeArrayElements(program->code, size, kMemoryTagDeviceObject)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a compute program's %zu bytes of code", size);
    delete program;
    return nullptr;
  }
  // The copy stays after the module is made, since ResolveComputeKernel reads the kernel's named
  // values from it later.
  std::memcpy(program->code.data, code, size);
  program->device = GetVulkanShaderDevice();
  program->shaderModule = CreateVulkanShaderModule(program->device, program->code.data, size);
  if (program->shaderModule == VK_NULL_HANDLE) {
    ENGINE_ERROR("Vulkan: the driver refused a compute program of %zu bytes", size);
    // The module is null here, so this mainly frees the code copy; handles that were never made
    // are skipped.
    ReleaseComputeProgramObjects(*program);
    delete program;
    return nullptr;
  }
  return program;
}

// Waits for the device to go idle first, because submitted command buffers may still use the
// pipeline. Handles are set to null afterwards, so a second call destroys nothing twice. The
// values record is left alone: it belongs to the constant-buffer manager and is given back by
// ForgetComputeValues.
void ReleaseComputeProgramObjects(VulkanComputeProgram& program) {
  if (program.device != VK_NULL_HANDLE) gVulkan.vkDeviceWaitIdle(program.device);
  if (program.pipeline != VK_NULL_HANDLE) gVulkan.vkDestroyPipeline(program.device, program.pipeline, nullptr);
  if (program.pipelineLayout != VK_NULL_HANDLE) {
    gVulkan.vkDestroyPipelineLayout(program.device, program.pipelineLayout, nullptr);
  }
  for (VkDescriptorSetLayout& layout : program.setLayouts) {
    // The shared empty layout fills gaps and is not the program's.
    if (layout != VK_NULL_HANDLE && layout != gEmptySetLayout) {
      gVulkan.vkDestroyDescriptorSetLayout(program.device, layout, nullptr);
    }
    layout = VK_NULL_HANDLE;
  }
  if (program.shaderModule != VK_NULL_HANDLE) {
    gVulkan.vkDestroyShaderModule(program.device, program.shaderModule, nullptr);
  }
  program.pipeline = VK_NULL_HANDLE;
  program.pipelineLayout = VK_NULL_HANDLE;
  program.shaderModule = VK_NULL_HANDLE;
  program.code.FreeStorage();
  program.code.size = 0;
}

void DestroyComputeProgram(VulkanComputeProgram*& program) {
  if (program == nullptr) return;
  ReleaseComputeProgramObjects(*program);
  delete program;
  program = nullptr;
}

// Builds in stages and keeps what succeeded: set layouts, then the pipeline layout, then the
// pipeline. If only the pipeline fails, the next call finds the pipeline layout in place and
// retries with it, even if other resources are bound by then.
VkPipeline GetOrCreateComputePipeline(VulkanComputeProgram& program, const DescriptorBindingState& bindings) {
  if (program.pipeline != VK_NULL_HANDLE) return program.pipeline;
  if (program.pipelineLayout == VK_NULL_HANDLE) {
    const uint32_t usedSets = bindings.usedSetMask & 0xFF;
    // With sets 0 and 2 used the mask is 0b101 and the count 3, so set 1 receives the shared empty
    // layout.
    program.setCount = HighestSetBit(usedSets);
    for (uint32_t s = 0; s < program.setCount; ++s) {
      if ((usedSets & (1u << s)) == 0) {
        program.setLayouts[s] = GetSharedEmptySetLayout(program.device);
        continue;
      }
      VkDescriptorSetLayoutBinding records[kVulkanMaxBindings] = {};
      uint32_t count = 0;
      // An earlier attempt that failed may already have counted this set's descriptors, so the
      // counts start from zero again.
      std::memset(program.descriptorCounts[s], 0, sizeof program.descriptorCounts[s]);
      for (uint32_t j = 0; j < kVulkanMaxBindings; ++j) {
        if ((bindings.sets[s].bindingMask & (1u << j)) == 0) continue;
        const uint32_t type = bindings.sets[s].bindings[j].type;
        records[count++] = {j, static_cast<VkDescriptorType>(type), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
        // A type beyond the table still enters the layout but is not counted.
        if (type < kVulkanDescriptorTypeCount) ++program.descriptorCounts[s][type];
        program.bindingTypes[s][j] = type;
        // Bindings are visited in ascending order, so the last one written is the highest.
        program.highestBinding[s] = j;
      }
      VkDescriptorSetLayoutCreateInfo info = {};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
      info.bindingCount = count;
      info.pBindings = records;
      const VkResult result = gVulkan.vkCreateDescriptorSetLayout(program.device, &info, nullptr, &program.setLayouts[s]);
      if (result != VK_SUCCESS) {
        VULKAN_REPORT_FAILURE(result, "vkCreateDescriptorSetLayout");
        program.setLayouts[s] = VK_NULL_HANDLE;
      }
    }
    for (uint32_t s = 0; s < program.setCount; ++s) {
      // A layout that could not be made leaves the program without a pipeline layout; it is asked for
      // again at the next dispatch.
      if (program.setLayouts[s] == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    }
    VkPipelineLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = program.setCount;
    // A kernel with nothing bound gets a pipeline layout without sets.
    info.pSetLayouts = program.setCount != 0 ? program.setLayouts : nullptr;
    const VkResult result = gVulkan.vkCreatePipelineLayout(program.device, &info, nullptr, &program.pipelineLayout);
    if (result != VK_SUCCESS) {
      VULKAN_REPORT_FAILURE(result, "vkCreatePipelineLayout");
      program.pipelineLayout = VK_NULL_HANDLE;
      return VK_NULL_HANDLE;
    }
  }
  program.pipeline = CreateVulkanComputePipeline(program.device, program.shaderModule, program.pipelineLayout);
  return program.pipeline;
}

// Uses no pipeline cache. The layout has to cover the resources the module uses, and the
// entry-point name has to match the one in the SPIR-V.
VkPipeline CreateVulkanComputePipeline(VkDevice device, VkShaderModule module, VkPipelineLayout layout) {
  VkComputePipelineCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = kVulkanComputeEntryPoint;
  info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = gVulkan.vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateComputePipelines");
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

bool RecordComputeDispatch(VulkanComputeProgram& program, DescriptorBindingState& bindings, VulkanCommandBufferSet& commands,
                           VulkanConstantBufferManager& constantBuffers, VkCommandBuffer ringCommands, uint32_t x,
                           uint32_t y, uint32_t z, VkBuffer indirectBuffer) {
  // Comes before any recording, so a program without a pipeline leaves the command buffer
  // untouched.
  const VkPipeline pipeline = GetOrCreateComputePipeline(program, bindings);
  if (pipeline == VK_NULL_HANDLE) return false;
  const VkCommandBuffer commandBuffer = commands.current;
  gVulkan.vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
  // Gap sets are passed on too, with the empty layout and zero counts; only sets past the
  // program's count have a null layout and are skipped.
  for (uint32_t s = 0; s < kVulkanMaxSets; ++s) {
    if (program.setLayouts[s] == VK_NULL_HANDLE) continue;
    bindings.SetSetLayout(s, program.setLayouts[s], program.bindingTypes[s], program.descriptorCounts[s],
                          program.highestBinding[s]);
  }
  bindings.SetPipelineLayout(program.pipelineLayout, program.setCount);
  // The flush needs the set layouts and pipeline layout given above, and must come before the
  // dispatch, which reads the sets bound at that moment. On failure no dispatch is recorded.
  if (!bindings.FlushDescriptorSets(commandBuffer, commands.descriptorPools, constantBuffers, ringCommands)) return false;
  // For an indirect dispatch the GPU reads the three group counts from the buffer, and x, y and z
  // are ignored.
  if (indirectBuffer != VK_NULL_HANDLE) {
    gVulkan.vkCmdDispatchIndirect(commandBuffer, indirectBuffer, 0);
  } else {
    gVulkan.vkCmdDispatch(commandBuffer, x, y, z);
  }
  return true;
}
