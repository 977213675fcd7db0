// DescriptorBindingState: what a draw state or the compute state has bound, up to 8 descriptor sets
// of up to 32 bindings. Before a draw or dispatch FlushDescriptorSets writes new descriptor sets only
// for the sets whose bindings changed, keeps a set and only moves its dynamic offsets when nothing
// but constant-buffer placements moved, and binds everything with one vkUpdateDescriptorSets.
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

// A set written earlier under the same pools: bound again as it is when the same things are bound.
// Only sets of a few bindings without constant buffers (whose placements move) are kept.
constexpr uint32_t kVulkanRecentSetBindings = 4;
struct RecentDescriptorSet {
  VkDescriptorSet set;
  VkDescriptorSetLayout layout;
  uint64_t poolGeneration;
  uint32_t bindingMask;
  DescriptorBinding bindings[kVulkanRecentSetBindings];
};
constexpr uint32_t kVulkanRecentSetCount = 2;

struct DescriptorSetBlock {
  DescriptorBinding bindings[kVulkanMaxBindings];
  VkDescriptorSetLayout layout;
  const uint32_t* bindingTypes;       // the program's row for the set
  const uint32_t* descriptorCounts;   // the program's row for the set
  uint32_t highestBinding;
  VkDescriptorSet set;  // last written; null once a binding changed
  uint32_t bindingMask;
  uint32_t writtenMask;  // the bindings set was written with
  // The layout's definition as the program gave it (SetProgram), kept by value so that the next
  // program's layout can be compared with it after this one is gone; definedMask 0: not known.
  uint32_t definedMask;
  uint32_t definedTypes[kVulkanMaxBindings];
  uint32_t definedStages[kVulkanMaxBindings];
  RecentDescriptorSet recent[kVulkanRecentSetCount];
  uint32_t nextRecent;
};

class DescriptorBindingState {
 public:
  static constexpr int kMaxWrites = kVulkanMaxSets * kVulkanMaxBindings;

  explicit DescriptorBindingState(VkPipelineBindPoint point = VK_PIPELINE_BIND_POINT_GRAPHICS);

  void BindUniformBuffer(uint32_t word, VulkanConstantBuffer* buffer);
  void BindTexture(uint32_t word, const void* texture, VkSampler sampler, VkImageView view, VkImageLayout layout);
  void BindStorageImage(uint32_t word, const void* image, VkImageView view, VkImageLayout layout);
  void BindStorageBuffer(uint32_t word, const void* object, VkBuffer buffer, uint64_t range);
  void SetSetLayout(uint32_t set, VkDescriptorSetLayout layout, const uint32_t* bindingTypes,
                    const uint32_t* descriptorCounts, uint32_t highestBinding);
  void SetPipelineLayout(VkPipelineLayout layout, uint32_t count);
  // The layouts and pipeline layout of a program (its layouts built). A written set stays (neither
  // written nor bound again) while every set layout up to it is defined as the previous program's
  // was: Vulkan keeps such sets bound across the pipeline layouts, as they are compatible.
  void SetProgram(const VulkanGpuProgram& program);
  void ClearSet(uint32_t set);
  void ResetBindings();
  // Clears what is bound as ResetBindings does, but keeps the written sets: a set whose bindings
  // are all bound again as they were before the next flush is used again as it stands.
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
  // Binds value at word; the written set stays when the binding was written with just this value.
  void Bind(uint32_t word, const DescriptorBinding& value);
  bool WriteSet(uint32_t s, VulkanDescriptorPoolList& pools, VulkanConstantBufferManager& constantBuffers,
                VkCommandBuffer ringCommands);
  uint32_t LayoutType(const DescriptorSetBlock& block, uint32_t binding) const;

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
