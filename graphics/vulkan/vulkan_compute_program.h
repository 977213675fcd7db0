// VulkanComputeProgram: a compute kernel of the Vulkan back-end, made from its SPIR-V. Its descriptor-set
// layouts, pipeline layout and pipeline are made at its first dispatch, from what is bound in the
// compute binding state at that moment, and kept for the program's life: later dispatches reuse
// them whatever is bound. A set index below the highest used one that has no binding gets the one
// empty layout the programs share, since a pipeline layout cannot hold a null layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_headers.h"

class DescriptorBindingState;
class VulkanCommandBufferSet;
class VulkanConstantBufferManager;
struct VulkanConstantBuffer;

// The entry point every compute kernel's SPIR-V declares.
constexpr const char* kVulkanComputeEntryPoint = "main";

struct VulkanComputeProgram {
  DynamicArray<uint8_t> code;  // private copy of the SPIR-V
  VkShaderModule shaderModule = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayouts[kVulkanMaxSets] = {};
  uint32_t descriptorCounts[kVulkanMaxSets][kVulkanDescriptorTypeCount] = {};
  uint32_t bindingTypes[kVulkanMaxSets][kVulkanMaxBindings] = {};
  uint32_t highestBinding[kVulkanMaxSets] = {};
  uint32_t setCount = 0;
  VkDevice device = VK_NULL_HANDLE;
  // The kernel's named values (its "KernelValues" block), the device's record, bound at each dispatch.
  VulkanConstantBuffer* values = nullptr;
  uint32_t valuesWord = 0;
};

// Null when the code cannot be copied or its shader module cannot be made (nothing kept).
VulkanComputeProgram* CreateComputeProgram(const void* code, size_t size);
// Waits for the device, releases the program's objects and deletes it; the reference is cleared.
void DestroyComputeProgram(VulkanComputeProgram*& program);
void ReleaseComputeProgramObjects(VulkanComputeProgram& program);
// The program's pipeline, made from the bindings on first use; 0 when it cannot be made (tried
// again at the next dispatch).
VkPipeline GetOrCreateComputePipeline(VulkanComputeProgram& program, const DescriptorBindingState& bindings);

// The compute pipeline of a module's entry point over a pipeline layout; 0 (reported) when the driver
// refuses it.
VkPipeline CreateVulkanComputePipeline(VkDevice device, VkShaderModule module, VkPipelineLayout layout);

// The empty descriptor-set layout that fills gaps between used sets, one per device; made on first
// use and destroyed with DestroySharedEmptySetLayout.
VkDescriptorSetLayout GetSharedEmptySetLayout(VkDevice device);
void DestroySharedEmptySetLayout();

// Records the dispatch into the set's current command buffer: the pipeline, the program's layouts
// told to the binding state, the descriptor sets written and bound, then the dispatch (indirect
// from the buffer at offset 0 when indirectBuffer is not null). False when nothing was recorded
// (no pipeline, or no descriptor set could be had). The caller keeps render passes out.
bool RecordComputeDispatch(VulkanComputeProgram& program, DescriptorBindingState& bindings, VulkanCommandBufferSet& commands,
                           VulkanConstantBufferManager& constantBuffers, VkCommandBuffer ringCommands, uint32_t x,
                           uint32_t y, uint32_t z, VkBuffer indirectBuffer);
