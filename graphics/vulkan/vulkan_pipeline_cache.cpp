/*
 * Finds or makes graphics pipelines by key, and destroys them either all together or for one
 * program. Both ways of destroying raise a generation counter, so code that remembers a pipeline
 * can tell that it must look it up again. ReleaseGpuProgram wraps a program in a
 * ProgramPipelineReleaser and hands that over for release; the releaser's destructor later drops
 * the program's pipelines and then the program.
 */
#include "graphics/vulkan/vulkan_pipeline_cache.h"

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_graphics_pipeline.h"

GraphicsPipelineCache::GraphicsPipelineCache(VkDevice cacheDevice, RenderPassCache* passes)
    : device_(cacheDevice), passes_(passes), cache_(kMemoryTagDeviceObject) {}

GraphicsPipelineCache::~GraphicsPipelineCache() { DestroyAllPipelines(); }

VkPipeline GraphicsPipelineCache::GetOrCreate(const GraphicsPipelineKey& key) {
  return cache_.GetOrCreate(
      key, [this](const GraphicsPipelineKey& k) { return CreateGraphicsPipeline(device_, passes_, k); },
      [this](VkPipeline pipeline) {
        if (pipeline != VK_NULL_HANDLE) gVulkan.vkDestroyPipeline(device_, pipeline, nullptr);
      });
}

void GraphicsPipelineCache::DestroyAllPipelines() {
  // The counter starts at 1, so the first destruction gives 2 and a pipeline remembered under 1
  // counts as stale.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  cache_.DrainAll([this](const GraphicsPipelineKey&, VkPipeline pipeline) {
    if (pipeline != VK_NULL_HANDLE) gVulkan.vkDestroyPipeline(device_, pipeline, nullptr);
  });
}

void GraphicsPipelineCache::DestroyProgramPipelines(const VulkanGpuProgram* program, VkDevice pipelineDevice) {
  generation_.fetch_add(1, std::memory_order_acq_rel);
  // Pipelines of this frame are in the side map; folding first finds them too.
  cache_.FoldSideMap();
  // Entries match by the program's address alone, so this must run while the program still exists.
  cache_.EraseMainEntries([program](const GraphicsPipelineKey& key) { return key.program == program; },
                          [pipelineDevice](const GraphicsPipelineKey&, VkPipeline pipeline) {
                            if (pipeline != VK_NULL_HANDLE) gVulkan.vkDestroyPipeline(pipelineDevice, pipeline, nullptr);
                          });
}

ProgramPipelineReleaser::ProgramPipelineReleaser(ReleaseQueue* queue, VulkanGpuProgram* releasedProgram,
                                                 GraphicsPipelineCache* cache)
    : VulkanResource(queue), program(releasedProgram), pipelineCache(cache) {}

ProgramPipelineReleaser::~ProgramPipelineReleaser() {
  if (pipelineCache != nullptr) {
    const VkDevice device = releaseQueue != nullptr ? releaseQueue->GetDevice() : pipelineCache->GetDevice();
    pipelineCache->DestroyProgramPipelines(program, device);
  }
  // Deleted last: freed earlier, its address could go to a new program while old keys still held
  // it.
  delete program;
}

bool ReleaseGpuProgram(VulkanGpuProgram* program, GraphicsPipelineCache* cache, ReleaseQueue* queue) {
  if (program == nullptr) return true;
  ProgramPipelineReleaser* releaser = NewVulkanResource<ProgramPipelineReleaser>(queue, program, cache);
  if (releaser == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory releasing a program");
    // On false the caller still owns the program.
    return false;
  }
  releaser->MarkUsed();
  ReleaseResource(releaser);
  return true;
}
