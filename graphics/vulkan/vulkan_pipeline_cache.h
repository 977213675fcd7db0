// GraphicsPipelineCache: every graphics pipeline by its key, made once. Lookups of pipelines made in
// an earlier frame take no lock; a new pipeline is made under the cache's lock into the side map,
// which FoldSideMap merges at the frame's end. A pipeline that cannot be made is kept as 0, so it is
// reported once and never tried again; draws skip it. ProgramPipelineReleaser destroys a released
// program's pipelines, and then the program, once the GPU has finished the frame that released it.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/vulkan/vulkan_graphics_pipeline_key.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_resource.h"
#include "graphics/device/two_level_cache.h"

class RenderPassCache;

class GraphicsPipelineCache {
 public:
  GraphicsPipelineCache(VkDevice cacheDevice, RenderPassCache* passes);
  // Destroys every pipeline.
  ~GraphicsPipelineCache();
  GraphicsPipelineCache(const GraphicsPipelineCache&) = delete;
  GraphicsPipelineCache& operator=(const GraphicsPipelineCache&) = delete;

  // The key must be zeroed whole before it was filled.
  VkPipeline GetOrCreate(const GraphicsPipelineKey& key);
  void FoldSideMap() { cache_.FoldSideMap(); }
  void DestroyAllPipelines();
  // Every pipeline made for the program (no recording in flight).
  void DestroyProgramPipelines(const VulkanGpuProgram* program, VkDevice pipelineDevice);

  TwoLevelCache<GraphicsPipelineKey, VkPipeline>& Entries() { return cache_; }
  VkDevice GetDevice() const { return device_; }
  // Moves on whenever pipelines are destroyed: a pipeline remembered under an earlier generation
  // may be gone (and its key's program pointer taken by another program).
  uint64_t GetGeneration() const { return generation_.load(std::memory_order_acquire); }

 private:
  VkDevice device_;
  std::atomic<uint64_t> generation_{1};
  RenderPassCache* passes_;
  TwoLevelCache<GraphicsPipelineKey, VkPipeline> cache_;
};

class ProgramPipelineReleaser : public VulkanResource {
 public:
  ProgramPipelineReleaser(ReleaseQueue* queue, VulkanGpuProgram* releasedProgram, GraphicsPipelineCache* cache);
  ~ProgramPipelineReleaser() override;

  VulkanGpuProgram* program;            // owned
  GraphicsPipelineCache* pipelineCache;  // not owned
};

// Hands the program to deferred release with its pipelines, stamped with the current frame. A null
// program does nothing; without a releaser's memory the failure is reported and the program stays.
bool ReleaseGpuProgram(VulkanGpuProgram* program, GraphicsPipelineCache* cache, ReleaseQueue* queue);
