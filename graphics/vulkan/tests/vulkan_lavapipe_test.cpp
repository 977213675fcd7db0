// The back-end on Mesa's software Vulkan driver through the system loader: the context, the frame
// fences on a real queue, capability discovery, and pooled and dedicated device memory (the
// recording wrapper counts the driver calls). Mesa keeps allocations past unloading, so this program
// runs without leak detection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_memory.h"

namespace {
// Checks the context, frame fences, capabilities and memory pools against a driver that really
// executes the calls. One context and its memory properties are made for the suite and kept in
// statics; SetUp copies the device handle out for each test. The memory tests make their own
// pools, buffers and images on it and give them back, so counts and offsets start fresh. Where a
// test uses a call recorder, it is declared before the pools and therefore still lives when they
// are destroyed.
constexpr char kLavapipeDriver[] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

class Lavapipe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The software driver alone, whatever else is installed.
    setenv("VK_DRIVER_FILES", kLavapipeDriver, 0);
    // The older name of the same loader setting, for loaders that don't know the first one. With 0
    // as the last argument, a driver chosen in the environment stays in force.
    setenv("VK_ICD_FILENAMES", kLavapipeDriver, 0);
    context_ = CreateVulkanContext();
    ASSERT_NE(context_, nullptr);
    gVulkan.vkGetPhysicalDeviceMemoryProperties(context_->physicalDevice, &memory_);
  }
  void SetUp() override {
    // A fatal assertion in SetUpTestSuite only leaves that function, so the check is repeated here
    // to stop each test before it reads through a null context.
    ASSERT_NE(context_, nullptr);
    device_ = context_->device;
  }

  // The buffer comes back without memory, since binding it is what the tests exercise. The caller
  // destroys it; a failed creation is reported but doesn't end the test.
  VkBuffer MakeBuffer(VkDeviceSize size) {
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(gVulkan.vkCreateBuffer(device_, &info, nullptr, &buffer), VK_SUCCESS);
    return buffer;
  }
  // Makes a single-mip RGBA8 image with no memory bound, which the caller destroys. Four bytes a
  // pixel put 16x16 at 1 KiB of pixel data and 320x240 at 300 KiB.
  VkImage MakeImage(uint32_t width, uint32_t height, bool linear) {
    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    // Linear images ask for transfer use only, because Vulkan guarantees little else for linear
    // tiling; optimal ones can also be sampled.
    info.usage = linear ? (VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT)
                        : (VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    VkImage image = VK_NULL_HANDLE;
    EXPECT_EQ(gVulkan.vkCreateImage(device_, &info, nullptr, &image), VK_SUCCESS);
    return image;
  }

  static VulkanContext* context_;
  static VkPhysicalDeviceMemoryProperties memory_;
  VkDevice device_ = VK_NULL_HANDLE;
};
VulkanContext* Lavapipe::context_ = nullptr;
VkPhysicalDeviceMemoryProperties Lavapipe::memory_ = {};

TEST_F(Lavapipe, ContextHasItsDeviceQueueAndWantedExtensions) {
  EXPECT_NE(context_->instance, VK_NULL_HANDLE);
  EXPECT_NE(context_->device, VK_NULL_HANDLE);
  EXPECT_NE(context_->graphicsQueue, VK_NULL_HANDLE);
  EXPECT_NE(context_->queueFamilyIndex, kVulkanNoQueueFamily);
  EXPECT_TRUE(IsNameInList(context_->enabledInstanceExtensions, "VK_KHR_surface"));
  EXPECT_TRUE(IsNameInList(context_->enabledInstanceExtensions, "VK_KHR_xlib_surface"));
  EXPECT_TRUE(IsNameInList(context_->enabledDeviceExtensions, "VK_KHR_swapchain"));
  EXPECT_TRUE(context_->enabledFeatures.samplerAnisotropy);
  EXPECT_FALSE(context_->enabledFeatures.multiDrawIndirect);
  // Commands of the instance group are bound; the device-level ones come from it too.
  EXPECT_NE(gVulkan.vkQueueSubmit, nullptr);
  EXPECT_NE(gVulkan.vkCmdExecuteCommands, nullptr);
  EXPECT_NE(gVulkan.vkCreateXlibSurfaceKHR, nullptr);
  // The context filled the format table from the device.
  EXPECT_TRUE(HasFormatFeatures(VK_FORMAT_R8G8B8A8_UNORM, false,
                                VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT));
  EXPECT_TRUE(HasFormatFeatures(VK_FORMAT_D24_UNORM_S8_UINT, false, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT));
  // The negative case shows that the table tells features apart: a colour format must not pass as
  // a depth attachment.
  EXPECT_FALSE(HasFormatFeatures(VK_FORMAT_R8G8B8A8_UNORM, false, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT));
}

TEST_F(Lavapipe, FrameFencesOnARealQueue) {
  // A context of its own, so the frame numbers start where the ring starts.
  ASSERT_TRUE(CreateFrameFences(device_, kVulkanFrameFenceCount));
  // Numbering starts at 2 with 0 completed, so no frame counts as finished before anything has
  // been submitted.
  EXPECT_EQ(GetCurrentFrame(), 2u);
  EXPECT_EQ(GetCompletedFrame(), 0u);
  for (int frame = 0; frame < 3; ++frame) {
    VkFence fence = BeginFrameFence(device_);
    // A submit with no command buffers still signals its fence once the queue gets there, which is
    // all a frame needs here.
    ASSERT_EQ(gVulkan.vkQueueSubmit(context_->graphicsQueue, 0, nullptr, fence), VK_SUCCESS);
    AdvanceFrame(device_);
  }
  // Three rounds take the current frame from 2 to 5, and the completed frame follows two behind at
  // 3.
  EXPECT_EQ(GetCurrentFrame(), 5u);
  EXPECT_EQ(GetCompletedFrame(), 3u);
  VkFence fence = BeginFrameFence(device_);
  ASSERT_EQ(gVulkan.vkQueueSubmit(context_->graphicsQueue, 0, nullptr, fence), VK_SUCCESS);
  // Waiting for everything completes the frame just submitted, 5, and moves the current one to 7,
  // so the distance of two is kept.
  WaitForAllFrames(device_);
  EXPECT_EQ(GetCompletedFrame(), 5u);
  EXPECT_EQ(GetCurrentFrame(), 7u);
  // The fence is still signalled after the wait, so waiting has not reset it.
  EXPECT_EQ(gVulkan.vkGetFenceStatus(device_, fence), VK_SUCCESS);
}

TEST_F(Lavapipe, Capabilities) {
  GraphicsCapabilities caps;
  FillVulkanCapabilities(caps, *context_);
  EXPECT_EQ(caps.shaderLevel, 50);
  EXPECT_EQ(caps.maxAnisotropy, 16);
  EXPECT_EQ(caps.backend.vulkan.preferredDepthStencilFormat, 129u);
  // Bit n stands for n samples: (1 << 1) | (1 << 4) = 2 + 16 = 0x12.
  EXPECT_EQ(caps.depthSampleMasks[2], 0x12);  // 1 and 4 samples
  EXPECT_EQ(caps.backend.vulkan.hasDeviceLocalMemory, 1);
  EXPECT_NE(std::string(caps.rendererName.CStr()).find("llvmpipe"), std::string::npos);
  EXPECT_STREQ(caps.vendorName.CStr(), "Mesa");
  EXPECT_GT(caps.videoMemoryMegabytes, 0.0f);
  EXPECT_EQ(caps.renderTextureFormatSupported[0], 1);
  EXPECT_EQ(caps.renderTextureSampleMasks[0], 0x12);
  EXPECT_EQ(caps.renderTextureFormatSupported[1], 1);
  EXPECT_EQ(caps.textureFormatSupported[4], 1);
  EXPECT_EQ(caps.backend.vulkan.canSampleDepthStencil, 1);
  EXPECT_GT(caps.backend.vulkan.minUniformBufferOffsetAlignment, 0u);
}

TEST_F(Lavapipe, SmallBuffersShareAChunkThatOutlivesTheirBlocks) {
  VulkanCallRecorder calls;
  VkBuffer first = MakeBuffer(1024), second = MakeBuffer(1024);
  {
    VulkanMemoryPools pools;
    const VulkanMemoryAllocation a = AllocateBufferMemory(device_, memory_, pools, first, 0);
    const VulkanMemoryAllocation b = AllocateBufferMemory(device_, memory_, pools, second, 0);
    ASSERT_FALSE(IsEmptyAllocation(a));
    ASSERT_FALSE(IsEmptyAllocation(b));
    EXPECT_EQ(a.memory, b.memory);
    EXPECT_NE(a.offset, b.offset);
    // A non-zero pool code marks a block cut from a pool's chunk; dedicated memory has code 0.
    EXPECT_NE(a.poolCode, 0u);
    EXPECT_EQ(a.typeIndex, b.typeIndex);
    // One driver allocation serves both buffers, while each buffer is still bound on its own at
    // its own offset.
    EXPECT_EQ(calls.Count(kVulkanEntry_vkAllocateMemory), 1u);
    EXPECT_EQ(calls.Count(kVulkanEntry_vkBindBufferMemory), 2u);
    // Host-visible chunks are mapped once; each block's pointer is the chunk's at its offset.
    ASSERT_NE(a.mapped, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b.mapped) - static_cast<uint8_t*>(a.mapped),
              static_cast<ptrdiff_t>(b.offset) - static_cast<ptrdiff_t>(a.offset));
    // Mapping pooled memory hands back the pointer the block already has; Vulkan doesn't allow the
    // same memory to be mapped twice at once.
    EXPECT_EQ(MapForAccess(device_, a, kVulkanAccessRead), a.mapped);
    pools.Free(device_, a);
    pools.Free(device_, b);
    // Freeing a block only returns it to its pool, so the driver sees no free until the pools go
    // out of scope below.
    EXPECT_EQ(calls.Count(kVulkanEntry_vkFreeMemory), 0u);
  }
  // Destroying the pools frees the chunk.
  EXPECT_EQ(calls.Count(kVulkanEntry_vkFreeMemory), 1u);
  // Vulkan lets a buffer be destroyed after the memory bound to it was freed, so this may follow
  // the end of the pools.
  gVulkan.vkDestroyBuffer(device_, first, nullptr);
  gVulkan.vkDestroyBuffer(device_, second, nullptr);
}

TEST_F(Lavapipe, LargeImagesAndOverAlignedRequestsAreDedicated) {
  VulkanCallRecorder calls;
  VulkanMemoryPools pools;
  VkImage image = MakeImage(320, 240, false);  // 300 KiB
  const VulkanMemoryAllocation large = AllocateImageMemory(device_, memory_, pools, image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  ASSERT_FALSE(IsEmptyAllocation(large));
  EXPECT_EQ(large.poolCode, 0u);
  EXPECT_GE(large.size, 300u * 1024u);
  // The count is taken just before the free, so the check measures this one call whatever the
  // allocation did earlier.
  const uint64_t freesBefore = calls.Count(kVulkanEntry_vkFreeMemory);
  pools.Free(device_, large);
  EXPECT_EQ(calls.Count(kVulkanEntry_vkFreeMemory), freesBefore + 1);
  gVulkan.vkDestroyImage(device_, image, nullptr);

  // The pool for this memory type exists although the image itself got dedicated memory.
  VulkanMemoryTypePool* pool = pools.FindPool(large.typeIndex);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->blocks.minBlockSize, 256u);
  // 512 bytes would fit a small block, but an alignment of 4096 exceeds both that size and the
  // 256-byte minimum block. The request gets memory of its own, where offset 0 meets any
  // alignment.
  const VulkanMemoryAllocation aligned = pools.Allocate(device_, memory_, 512, large.typeIndex, 4096);
  EXPECT_EQ(aligned.poolCode, 0u);
  EXPECT_EQ(aligned.offset, 0u);
  pools.Free(device_, aligned);
}

TEST_F(Lavapipe, AnExhaustedPoolFallsBackToDedicatedMemory) {
  VulkanCallRecorder calls;
  VulkanMemoryPools pools;
  const uint32_t type = static_cast<uint32_t>(FindVulkanMemoryType(memory_, ~0u, 0));
  // One more than a pool can hold: each request is a whole chunk, so the last finds none left and
  // must come from the driver directly.
  VulkanMemoryAllocation chunks[VulkanMemoryPools::kChunksPerPool + 1];
  for (VulkanMemoryAllocation& chunk : chunks) {
    chunk = pools.Allocate(device_, memory_, VulkanMemoryPools::kChunkSize, type, 256);
    ASSERT_FALSE(IsEmptyAllocation(chunk));
  }
  for (uint32_t i = 0; i < VulkanMemoryPools::kChunksPerPool; ++i) EXPECT_NE(chunks[i].poolCode, 0u) << i;
  EXPECT_EQ(chunks[VulkanMemoryPools::kChunksPerPool].poolCode, 0u);
  EXPECT_EQ(calls.Count(kVulkanEntry_vkAllocateMemory), VulkanMemoryPools::kChunksPerPool + 1);
  for (const VulkanMemoryAllocation& chunk : chunks) pools.Free(device_, chunk);
  // Only the dedicated allocation goes back to the driver at once; the pooled chunks stay with the
  // pool for reuse.
  EXPECT_EQ(calls.Count(kVulkanEntry_vkFreeMemory), 1u);
}

TEST_F(Lavapipe, GranularityKeepsLinearAndOptimalImagesOnSeparatePages) {
  // The granularity raises the smallest block from 256 to 4096 bytes. Both images hold about 1 KiB
  // of pixels and could otherwise share a page, which Vulkan forbids for linear and optimal
  // resources.
  VulkanMemoryPools pools(4096);
  VkImage readback = MakeImage(16, 16, true), optimal = MakeImage(16, 16, false);
  const VulkanMemoryAllocation a = AllocateImageMemory(
      device_, memory_, pools, readback, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  const VulkanMemoryAllocation b = AllocateImageMemory(device_, memory_, pools, optimal, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  ASSERT_FALSE(IsEmptyAllocation(a));
  ASSERT_FALSE(IsEmptyAllocation(b));
  ASSERT_EQ(a.typeIndex, b.typeIndex);  // one pool
  EXPECT_EQ(a.memory, b.memory);
  // Either image may lie first, and offsets are unsigned, so the smaller is subtracted from the
  // larger to avoid wrapping.
  EXPECT_EQ(b.offset > a.offset ? b.offset - a.offset : a.offset - b.offset, 4096u);
  EXPECT_EQ(pools.FindPool(a.typeIndex)->blocks.minBlockSize, 4096u);
  pools.Free(device_, a);
  pools.Free(device_, b);
  gVulkan.vkDestroyImage(device_, readback, nullptr);
  gVulkan.vkDestroyImage(device_, optimal, nullptr);
}

TEST_F(Lavapipe, ThreadsSharingNewPoolsGetOnePoolAndDisjointBlocks) {
  VulkanMemoryPools pools;
  const uint32_t type = static_cast<uint32_t>(FindVulkanMemoryType(memory_, ~0u, 0));
  constexpr int kThreads = 4, kEach = 300;
  std::vector<VulkanMemoryAllocation> results(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes only its own slice of results, thread 2 for instance entries 600 to
      // 899, so the vector needs no lock; the pools are the one thing contended for. The index t
      // is captured by value because the loop goes on changing it.
      for (int i = 0; i < kEach; ++i) results[t * kEach + i] = pools.Allocate(device_, memory_, 1024, type, 64);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Offsets are kept per memory handle, since two chunks may well both hand out offset 0.
  std::map<VkDeviceMemory, std::set<VkDeviceSize>> offsets;
  for (const VulkanMemoryAllocation& allocation : results) {
    // A dedicated fallback would hide a pool that ran out or failed, so every block must be
    // pooled.
    ASSERT_NE(allocation.poolCode, 0u);
    EXPECT_TRUE(offsets[allocation.memory].insert(allocation.offset).second);  // never handed out twice
  }
  // 1,200 blocks of 1 KiB need five chunks at least (threads that miss at once may each split a
  // chunk of their own); every chunk in use was made once, with the memory the pool publishes.
  VulkanMemoryTypePool* pool = pools.FindPool(type);
  ASSERT_NE(pool, nullptr);
  size_t made = 0;
  for (size_t i = 0; i < pool->chunkPointers.size; ++i) {
    // A null slot is a chunk that was never needed; only filled slots are counted and compared.
    const VulkanMemoryAllocation* chunk = pool->chunkPointers[i].load();
    if (chunk == nullptr) continue;
    ++made;
    EXPECT_EQ(chunk->memory, pool->chunks[i].memory);
  }
  EXPECT_GE(made, 5u);
  // Equal counts mean that no chunk was made and then left without a block, as a lost race between
  // threads could do.
  EXPECT_EQ(offsets.size(), made);
  for (const VulkanMemoryAllocation& allocation : results) pools.Free(device_, allocation);
  // Level 10 is the 256-byte minimum doubled ten times, 256 KiB. With all blocks returned, the
  // pieces must have merged back, so that every chunk of the pool is free as a whole.
  EXPECT_EQ(pool->blocks.levels->records[10].freeCount, static_cast<int32_t>(VulkanMemoryPools::kChunksPerPool));
}

TEST_F(Lavapipe, NoMatchingMemoryTypeLeavesTheBufferUnbound) {
  VulkanCallRecorder calls;
  VulkanMemoryPools pools;
  VkBuffer buffer = MakeBuffer(256);
  const VulkanMemoryAllocation none =
      AllocateBufferMemory(device_, memory_, pools, buffer, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT | 0x100);
  EXPECT_TRUE(IsEmptyAllocation(none));
  // Without memory there is nothing to bind, so the failure has to return before the bind call. A
  // null buffer handle gives the same empty result.
  EXPECT_EQ(calls.Count(kVulkanEntry_vkBindBufferMemory), 0u);
  EXPECT_TRUE(IsEmptyAllocation(AllocateBufferMemory(device_, memory_, pools, VK_NULL_HANDLE, 0)));
  gVulkan.vkDestroyBuffer(device_, buffer, nullptr);
}
}  // namespace
