// Device memory on Mesa's software Vulkan driver: 10,000 buffers of 1 KiB given memory through
// VulkanMemoryPools (requirements, a pooled block, the binding) and freed again, against a plain
// vkAllocateMemory, vkBindBufferMemory and vkFreeMemory per buffer, in one program. Buffer creation
// and destruction are outside the timed spans; each pooled run starts with fresh pools, so it pays
// for its chunks. x_plain is the time ratio pooled / plain (goal: at most 0.5);
// pooled_allocate_calls counts the pooled run's vkAllocateMemory calls (goal: at most 40).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_memory.h"

namespace {
constexpr int kBuffers = 10000;
constexpr VkDeviceSize kBufferSize = 1024;

struct Scene {
  VulkanContext* context = nullptr;
  VkPhysicalDeviceMemoryProperties memory = {};
  std::vector<VkBuffer> buffers;
};

bool SetUp(Scene& scene) {
  scene.context = CreateVulkanContext();
  if (scene.context == nullptr) return false;
  gVulkan.vkGetPhysicalDeviceMemoryProperties(scene.context->physicalDevice, &scene.memory);
  scene.buffers.resize(kBuffers);
  return true;
}

void CreateBuffers(Scene& scene) {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = kBufferSize;
  info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  for (VkBuffer& buffer : scene.buffers) gVulkan.vkCreateBuffer(scene.context->device, &info, nullptr, &buffer);
}

void DestroyBuffers(Scene& scene) {
  for (VkBuffer buffer : scene.buffers) gVulkan.vkDestroyBuffer(scene.context->device, buffer, nullptr);
}

double PooledRun(Scene& scene, uint64_t* allocateCalls, const VulkanCallRecorder& calls) {
  const VkDevice device = scene.context->device;
  CreateBuffers(scene);
  std::vector<VulkanMemoryAllocation> allocations(kBuffers);
  double time = 0;
  {
    VulkanMemoryPools pools;
    const uint64_t before = calls.Count(kVulkanEntry_vkAllocateMemory);
    time = TimeNanoseconds([&] {
      for (int i = 0; i < kBuffers; ++i) {
        allocations[i] = AllocateBufferMemory(device, scene.memory, pools, scene.buffers[i], 0);
      }
      for (const VulkanMemoryAllocation& allocation : allocations) pools.Free(device, allocation);
    });
    *allocateCalls = calls.Count(kVulkanEntry_vkAllocateMemory) - before;
  }
  DestroyBuffers(scene);
  return time;
}

double PlainRun(Scene& scene) {
  const VkDevice device = scene.context->device;
  CreateBuffers(scene);
  std::vector<VkDeviceMemory> memories(kBuffers);
  const double time = TimeNanoseconds([&] {
    for (int i = 0; i < kBuffers; ++i) {
      VkMemoryRequirements requirements = {};
      gVulkan.vkGetBufferMemoryRequirements(device, scene.buffers[i], &requirements);
      VkMemoryAllocateInfo info = {};
      info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
      info.allocationSize = requirements.size;
      info.memoryTypeIndex = static_cast<uint32_t>(FindVulkanMemoryType(scene.memory, requirements.memoryTypeBits, 0));
      gVulkan.vkAllocateMemory(device, &info, nullptr, &memories[i]);
      gVulkan.vkBindBufferMemory(device, scene.buffers[i], memories[i], 0);
    }
    for (VkDeviceMemory memory : memories) gVulkan.vkFreeMemory(device, memory, nullptr);
  });
  DestroyBuffers(scene);
  return time;
}

void BM_PooledAgainstPlainMemory(benchmark::State& state) {
  static Scene scene;
  static bool ready = SetUp(scene);
  if (!ready) {
    state.SkipWithError("no Vulkan device on the software driver");
    return;
  }
  VulkanCallRecorder calls;  // both sides run through the same counting wrapper
  PairedTimes times;
  uint64_t allocateCalls = 0;
  for (auto _ : state) {
    times.engine += PooledRun(scene, &allocateCalls, calls);
    times.peer += PlainRun(scene);
  }
  times.Report(state, "plain", kBuffers);
  state.counters["pooled_allocate_calls"] = static_cast<double>(allocateCalls);
}

BENCHMARK(BM_PooledAgainstPlainMemory)->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace

int main(int argc, char** argv) {
  // The software driver alone, whatever else is installed.
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  return RunWithRatios(argc, argv);
}
