// DescriptorBindingState: what a draw state or the compute state has bound, up to 8 descriptor sets
// of up to 32 bindings. Before a draw or dispatch FlushDescriptorSets writes new descriptor sets only
// for the sets whose bindings changed, keeps a set and only moves its dynamic offsets when nothing
// but constant-buffer placements moved, and binds everything with one vkUpdateDescriptorSets. For
// draws, binding what a written set already holds keeps it, and a program change keeps the written
// sets up to the first set layout defined otherwise than the last program's: such sets stay bound
// across the pipeline layouts, as Vulkan holds them compatible.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_headers.h"

class VulkanBuffer;
class VulkanConstantBufferManager;
class VulkanDescriptorPoolList;
struct VulkanConstantBuffer;

struct DescriptorBinding {
  uint32_t type;        // the descriptor type the binding was made with
  uint32_t stageMask;   // pipeline stages that read it
  const void* object;   // the constant buffer, texture, image or buffer
  VkDescriptorImageInfo image;   // textures and storage images
  VkBuffer writtenBuffer;        // constant buffers and storage buffers: as last written
  uint64_t writtenOffset;
  uint64_t range;                // storage buffers
  uint32_t dynamicOffset;        // dynamic constant buffers: the offset last bound
};

struct DescriptorSetBlock {
  DescriptorBinding bindings[kVulkanMaxBindings];
  VkDescriptorSetLayout layout;
  const uint32_t* bindingTypes;       // the program's row for the set
  const uint32_t* descriptorCounts;   // the program's row for the set
  uint32_t highestBinding;
  VkDescriptorSet set;  // last written; null once a binding changed
  uint32_t bindingMask;
  uint32_t layoutMask;  // the bindings the layout has (0: not known)
  uint32_t writtenMask;  // the bindings set was written with
  uint32_t cubeMask;     // the sampled bindings that read a cube
  // The layout's definition as the last program gave it, kept by value so that the next program's
  // layouts can be compared with it once that program is gone (its handles may then be reused).
  uint8_t defined;
  uint32_t definedTypes[kVulkanMaxBindings];
  uint32_t definedStages[kVulkanMaxBindings];
};

// The image a sampled binding of a layout reads when nothing is bound there (a texture the value
// stream did not resolve): a driver reads a descriptor that was never written as whatever its memory
// holds. The main device sets it up and clears it again; null view: such bindings stay unwritten.
// A binding that reads a cube takes the cube view (a 2D view there breaks the view-type rule), the
// 2D one where there is no cube view.
void SetVulkanFallbackTexture(VkImageView view, VkSampler sampler, VkImageView cubeView = VK_NULL_HANDLE);

class DescriptorBindingState {
 public:
  static constexpr int kMaxWrites = kVulkanMaxSets * kVulkanMaxBindings;

  explicit DescriptorBindingState(VkPipelineBindPoint point = VK_PIPELINE_BIND_POINT_GRAPHICS);

  void BindUniformBuffer(uint32_t word, VulkanConstantBuffer* buffer);
  void BindTexture(uint32_t word, const void* texture, VkSampler sampler, VkImageView view, VkImageLayout layout);
  // An image view and, at a binding of its own, a sampler (a texture bound apart from its sampler).
  void BindSampledImage(uint32_t word, const void* texture, VkImageView view, VkImageLayout layout);
  void BindSampler(uint32_t word, const void* texture, VkSampler sampler);
  void BindStorageImage(uint32_t word, const void* image, VkImageView view, VkImageLayout layout);
  void BindStorageBuffer(uint32_t word, const void* object, VkBuffer buffer, uint64_t range);
  void SetSetLayout(uint32_t set, VkDescriptorSetLayout layout, const uint32_t* bindingTypes,
                    const uint32_t* descriptorCounts, uint32_t highestBinding, uint32_t layoutMask = 0,
                    uint32_t cubeMask = 0);
  void SetPipelineLayout(VkPipelineLayout layout, uint32_t count);
  // The layouts and pipeline layout of a program (its layouts built); the written sets up to the
  // first layout defined otherwise than the last program's stay.
  void SetProgram(const VulkanGpuProgram& program);
  void ClearSet(uint32_t set);
  // Every binding of the object is dropped (an object about to be destroyed).
  void ForgetObject(const void* object);
  void ResetBindings();
  // Nothing bound, as after ResetBindings, but the written sets stay: a set whose bindings are all
  // bound again as they were before the next flush is not written or bound again (draws only).
  void ResetBindingsKeepingSets();

  // False (reported once per flush) when a set cannot be had even from a fresh pool: nothing is
  // written or bound and the caller skips its draw.
  bool FlushDescriptorSets(VkCommandBuffer commandBuffer, VulkanDescriptorPoolList& pools,
                           VulkanConstantBufferManager& constantBuffers, VkCommandBuffer ringCommands);

  // In masks (one per set): clear the bits of constant-buffer bindings, keeping those whose object
  // is the given one; or clear the bits of every other binding.
  void ClearDynamicBufferMasks(uint32_t (&masks)[kVulkanMaxSets], const void* object) const;
  void ClearNonBufferMasks(uint32_t (&masks)[kVulkanMaxSets]) const;

  DescriptorSetBlock sets[kVulkanMaxSets];
  uint32_t setCount = 0;
  uint32_t usedSetMask = 0;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipelineBindPoint bindPoint;

 private:
  struct SetEntry {
    VkDescriptorSet set;
    uint32_t dynamicCount;
    uint32_t firstDynamic;
  };
  // Stores value at word's binding; a written set holding it already stays (draws only).
  void Bind(uint32_t word, const DescriptorBinding& value);
  bool WriteSet(uint32_t s, VulkanDescriptorPoolList& pools, VulkanConstantBufferManager& constantBuffers,
                VkCommandBuffer ringCommands);
  uint32_t LayoutType(const DescriptorSetBlock& block, uint32_t binding) const;
  // The next write of the batch, for one descriptor of the binding (the caller adds its info).
  VkWriteDescriptorSet& NextWrite(VkDescriptorSet set, uint32_t binding, uint32_t type);
  // A sampled binding of the block's layout has nothing bound while a fallback image exists.
  bool NeedsFallback(const DescriptorSetBlock& block) const;

  // The write batch of one flush.
  VkWriteDescriptorSet writes_[kMaxWrites];
  VkDescriptorImageInfo imageInfos_[kMaxWrites];
  VkDescriptorBufferInfo bufferInfos_[kMaxWrites];
  uint32_t dynamicOffsets_[kMaxWrites];
  SetEntry entries_[kVulkanMaxSets];
  uint32_t writeCount_ = 0;
  uint32_t dynamicCount_ = 0;
  uint32_t entryCount_ = 0;
  uint32_t firstSet_ = 0;
};
