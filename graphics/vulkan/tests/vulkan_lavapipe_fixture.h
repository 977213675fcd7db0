// The software driver with a main device of the tests' own: a release queue, a buffer factory, an
// image manager, the texture-id map and one command-buffer set in recording, which FlushAndWait
// submits, waits for and begins again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_resource.h"

// Runs GPU tests against a small device whose one command-buffer set stays in recording between
// calls. SetUp wires the device, buffer factory, image manager and texture-handle map together,
// and a test records through Commands. FlushAndWait submits what was recorded, waits for it and
// reopens the set, which is how ReadMip brings pixels back to the CPU. The device holds the
// release queue that the manager is given, so it has to outlive the manager, and TearDown's order
// follows from that.
class LavapipeTestDevice : public VulkanRenderDevice {
 public:
  explicit LavapipeTestDevice(VulkanContext* vulkanContext)
      : VulkanRenderDevice(vulkanContext), queue_(vulkanContext->device) {}
  ReleaseQueue* GetReleaseQueue() override { return &queue_; }
  bool FlushAndWait() override {
    VulkanCommandBufferSet* set = currentCommandBuffer;
    set->EndForSubmit();
    const VkFence fence = BeginFrameFence(context->device);
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &set->primary;
    if (gVulkan.vkQueueSubmit(context->graphicsQueue, 1, &submit, fence) != VK_SUCCESS) return false;
    WaitForAllFrames(context->device);
    // Collected only after the wait, when the GPU has finished with what the submitted commands
    // refer to.
    queue_.Collect();
    set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
    return true;
  }
  ReleaseQueue queue_;
};

class LavapipeResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The last argument 0 keeps a value already in the environment. Both variables must be set
    // before the context is made, because the loader reads them when it looks for drivers.
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    context_ = GetVulkanContext() != nullptr ? GetVulkanContext() : CreateVulkanContext();
    if (context_ == nullptr) return;
    FillVulkanCapabilities(*GetGraphicsCapabilities(), *context_);
  }
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    device_ = new LavapipeTestDevice(context_);
    SetCurrentMainVulkanDevice(device_);
    factory_ = new VulkanBufferFactory(context_->physicalDevice, context_->device);
    device_->bufferFactory = factory_;
    manager_ = new VulkanImageManager(context_->physicalDevice, context_->device, factory_, nullptr,
                                      device_->GetReleaseQueue());
    device_->resourceTable = manager_;
    ASSERT_TRUE(TextureHandleMap::Create());
    set_ = new VulkanCommandBufferSet(context_->device, context_->queueFamilyIndex, false);
    // Uploads and other commands share one set, so they run in recording order and a single submit
    // covers both.
    device_->currentCommandBuffer = set_;
    device_->uploadCommandBuffer = set_;
    set_->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  }
  void TearDown() override {
    // googletest runs TearDown even after a fatal failure in SetUp; without a context there is no
    // device to take down.
    if (device_ == nullptr) return;
    device_->FlushAndWait();
    // The flush began recording again, so the set is closed once more before it is deleted.
    set_->EndForSubmit();
    device_->queue_.Drain();
    delete set_;
    TextureHandleMap::Destroy();
    delete manager_;
    // This second drain takes whatever deleting the manager put in the queue, while the factory
    // and device still exist.
    device_->queue_.Drain();
    delete factory_;
    delete device_;
    SetCurrentMainVulkanDevice(nullptr);
  }
  VkCommandBuffer Commands() const { return set_->current; }
  // The bytes of one mip of layer 0, copied into a host buffer and read after the GPU is done.
  std::vector<uint8_t> ReadMip(VulkanImage& image, int32_t mip, uint32_t bytes, uint32_t layer = 0) {
    VulkanBuffer* target = factory_->CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true);
    EXPECT_NE(target, nullptr);
    if (target == nullptr) return {};
    // Row length and image height stay 0, which Vulkan reads as tightly packed: a 16x16 mip at 4
    // bytes a pixel needs bytes = 1024.
    VkBufferImageCopy region = {};
    region.imageSubresource = {image.aspectMask, static_cast<uint32_t>(mip), layer, 1};
    region.imageExtent = GetMipExtent(image.extent, image.format, mip);
    {
      ScopedLayout layout(Commands(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      gVulkan.vkCmdCopyImageToBuffer(Commands(), image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->buffer, 1,
                                     &region);
    }
    target->MarkUsed();
    EXPECT_TRUE(device_->FlushAndWait());
    const uint8_t* mapped = static_cast<const uint8_t*>(target->Map(kVulkanMapRead));
    // Copied out before the release, since the mapped pointer is only good while the buffer lives.
    std::vector<uint8_t> result(mapped, mapped + bytes);
    ReleaseResource(target);
    return result;
  }
  VkDevice Device() const { return context_->device; }

  static VulkanContext* context_;
  LavapipeTestDevice* device_ = nullptr;
  VulkanBufferFactory* factory_ = nullptr;
  VulkanImageManager* manager_ = nullptr;
  VulkanCommandBufferSet* set_ = nullptr;
};
