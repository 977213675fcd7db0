// Images, command-buffer sets, buffers, the uniform ring, texture uploads, transfers and samplers on
// the software driver, with the recording wrapper for the commands they record and read-back of
// what reached the GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_lavapipe_fixture.h"
#include "graphics/vulkan/tests/vulkan_log_capture.h"
#include "graphics/vulkan/vulkan_buffer_resource.h"
#include "graphics/vulkan/vulkan_compute_buffer.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_transfers.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_texture.h"
#include "graphics/vulkan/vulkan_uniform_ring.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/texture_format.h"

// Exercises the resource layer by creating objects through the fixture's manager_ and factory_,
// recording into its command buffers, and comparing the entry points called or the bytes read back
// with values the tests work out themselves. Pattern supplies reproducible bytes, so upload data
// and expected result come from one array. A VulkanCallRecorder counts from its construction, so
// where it is declared decides which setup calls are left out. Many cases hinge on whether a
// resource is in use: GetVkBuffer and GetImage mark it for the frame being recorded, FlushAndWait
// completes that frame, and updates then write in place or replace the object. Tests that alter
// the format table or the manager's framebuffer cache put them back.
VulkanContext* LavapipeResources::context_ = nullptr;

namespace {
// Fills the bytes from a linear congruential generator, so one size and seed always give the same
// data and a failure can be repeated. Each caller passes its own seed, which keeps leftover data
// of one test from matching another's.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator modulo 2^32 repeat after very
    // short periods; the lowest one merely alternates.
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}
}  // namespace

// Images read back through the fixture's ReadMip.
class LavapipeImages : public LavapipeResources {};

// Pins the order of attachmentViews: first the whole-image views, one per mip, then one view per
// mip for each face. With 3 mips and 6 faces that is 3 * (1 + 6) = 21, and face 2, mip 1 sits at
// (2 + 1) * 3 + 1 = 10.
TEST_F(LavapipeImages, AttachmentViewsFollowLayersAndMips) {
  VulkanFramebufferCache cache(Device());
  manager_->framebufferCache = &cache;
  VulkanImage* cube = manager_->CreateColorTargetImage(kVulkanImageCube, 6, {16, 16, 1}, 0, false, 3, 0,
                                                       VK_SAMPLE_COUNT_1_BIT);
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->attachmentViews.size, 21u);
  EXPECT_EQ(cube->GetView(false, 2, -1, 1), cube->attachmentViews[10]);
  EXPECT_EQ(cube->GetView(false, -1, -1, 2), cube->attachmentViews[2]);
  EXPECT_EQ(cube->GetView(false, 6, -1, 0), cube->defaultView);  // past the faces: no view of its own
  for (VkImageView view : cube->attachmentViews) EXPECT_NE(view, VK_NULL_HANDLE);

  // One layer needs no views by layer, so four mips give four views, not eight.
  VulkanImage* chain = manager_->CreateColorTargetImage(kVulkanImage2D, 1, {16, 16, 1}, 0, false, 4, 0,
                                                        VK_SAMPLE_COUNT_1_BIT);
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->attachmentViews.size, 4u);
  EXPECT_EQ(chain->GetView(false, -1, 0, 3), chain->attachmentViews[3]);

  // With one mip and one layer the default view already covers everything, so no list is made and
  // GetView must fall back to it for any face or mip, even those out of range.
  VulkanImage* single = manager_->CreateColorTargetImage(kVulkanImage2D, 1, {16, 16, 1}, 0, false, 1, 0,
                                                         VK_SAMPLE_COUNT_1_BIT);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->attachmentViews.size, 0u);
  for (int32_t face : {-1, 0, 3}) {
    for (int32_t mip : {0, 1, 5}) EXPECT_EQ(single->GetView(false, face, face, mip), single->defaultView);
  }
  // Destruction tells the cache about the views of an attachment image: a framebuffer on one face
  // goes with the cube.
  RenderPassKey key;
  // Zeroes the whole key, so that the parts not set below hold no stack garbage.
  std::memset(&key, 0, sizeof key);
  key.bytes[0] = 1;
  key.Entry(0)[0] = static_cast<uint8_t>(cube->format);
  const VkRenderPass pass = CreateRenderPass(Device(), key);
  ASSERT_NE(pass, VK_NULL_HANDLE);
  VulkanFramebufferKey faceKey;
  std::memset(&faceKey, 0, sizeof faceKey);
  // The view is mip 1 of a 16 x 16 face, so the framebuffer has to be 8 x 8.
  faceKey = {1, 8, 8, 0, pass, {cube->GetView(false, 2, -1, 1)}, 1, 0};
  ASSERT_NE(cache.GetFramebuffer(faceKey).framebuffer, VK_NULL_HANDLE);
  ASSERT_EQ(cache.Size(), 1u);
  // No flush comes between the release and the size check: no recorded command uses the cube, so
  // it is destroyed at once and its views leave the cache with it.
  ReleaseResource(cube);
  EXPECT_EQ(cache.Size(), 0u);
  gVulkan.vkDestroyRenderPass(Device(), pass, nullptr);
  ReleaseResource(chain);
  ReleaseResource(single);
  // The cache is a local of this test, so the manager has to let go of it before it is destroyed.
  // The images are released first, while the pointer still holds.
  manager_->framebufferCache = nullptr;
}

TEST(VulkanImageRules, MipExtentAspectAndLayoutAccess) {
  // Mip 4 of 64 x 16 is 4 x 1 pixels, but a BC1 image is addressed in 4 x 4 blocks, so the height
  // is rounded up to 4.
  const VkExtent3D mip = GetMipExtent({64, 16, 1}, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4);
  EXPECT_EQ(mip.width, 4u);
  EXPECT_EQ(mip.height, 4u);
  EXPECT_EQ(mip.depth, 1u);
  // 8 >> 5 is 0; each dimension is held at 1 or more, as Vulkan allows no empty extent.
  const VkExtent3D volume = GetMipExtent({8, 8, 8}, VK_FORMAT_R8G8B8A8_UNORM, 5);
  EXPECT_EQ(volume.width, 1u);
  EXPECT_EQ(volume.depth, 1u);
  EXPECT_EQ(GetImageAspect(VK_FORMAT_S8_UINT), static_cast<uint32_t>(VK_IMAGE_ASPECT_STENCIL_BIT));
  EXPECT_EQ(GetImageAspect(VK_FORMAT_D24_UNORM_S8_UINT),
            static_cast<uint32_t>(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
  EXPECT_EQ(GetImageAspect(VK_FORMAT_R8G8B8A8_UNORM), static_cast<uint32_t>(VK_IMAGE_ASPECT_COLOR_BIT));
  // The two layouts that hold nothing to wait for map to 0. GENERAL is the union of the shader,
  // color attachment and transfer bits, 0x60 | 0x180 | 0x1800 = 0x19E0, and carries no depth bits.
  const struct {
    VkImageLayout layout;
    VkAccessFlags access;
  } kAccess[] = {{VK_IMAGE_LAYOUT_UNDEFINED, 0},          {VK_IMAGE_LAYOUT_PREINITIALIZED, 0},
                 {VK_IMAGE_LAYOUT_GENERAL, 0x19E0},        {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0x180},
                 {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0x600},
                 {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0x200},
                 {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0x20}, {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0x800},
                 {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0x1000},  {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0x8000}};
  for (const auto& row : kAccess) EXPECT_EQ(GetLayoutAccess(row.layout), row.access) << row.layout;
  // A barrier names only what its destination stage performs.
  EXPECT_EQ(GetLayoutAccess(VK_IMAGE_LAYOUT_GENERAL) & GetStageAccess(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT),
            0x180u);
  // Depth access is absent from GENERAL's mask, so nothing is left once it is cut down to what the
  // early fragment tests perform.
  EXPECT_EQ(GetLayoutAccess(VK_IMAGE_LAYOUT_GENERAL) & GetStageAccess(VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT), 0u);
  EXPECT_EQ(GetLayoutAccess(VK_IMAGE_LAYOUT_GENERAL) & GetStageAccess(kVulkanBarrierStages), 0x19E0u);
}

TEST(VulkanSamplerRules, KeyPackingAndCreateInfo) {
  // The arguments are filter, wrap mode, anisotropy, LOD bias, mip count and shadow mode. All but
  // the bias are packed into word0, here 0x120A08; the bias keeps a float of its own, so 0.5
  // survives exactly.
  const SamplerKey key = MakeSamplerKey(2, 1, 8, 0.5f, 10, 0);
  EXPECT_EQ(key.word0, 8u | 10u << 8 | 2u << 16 | 0u << 18 | 1u << 20);
  EXPECT_EQ(key.lodBias, 0.5f);
  const VkSamplerCreateInfo info = BuildSamplerCreateInfo(MakeSamplerKey(2, 0, 8, 0.0f, 10, 1));
  EXPECT_EQ(info.minFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  EXPECT_EQ(info.anisotropyEnable, VK_TRUE);
  EXPECT_EQ(info.maxAnisotropy, 8.0f);
  // The mip count is used as the upper LOD limit, which is why a texture's sampler key must follow
  // the number of mips uploaded.
  EXPECT_EQ(info.maxLod, 10.0f);
  EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
  // This key has wrap mode 1 where the one above has 0; the W axis is checked because it must
  // follow the same mode as U.
  EXPECT_EQ(BuildSamplerCreateInfo(key).addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  const VkSamplerCreateInfo point = BuildSamplerCreateInfo(MakeSamplerKey(0, 0, 1, 0.0f, 1, 2));
  EXPECT_EQ(point.minFilter, VK_FILTER_NEAREST);
  EXPECT_EQ(point.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  // An anisotropy of 1 means no extra samples, so the feature is left off.
  EXPECT_EQ(point.anisotropyEnable, VK_FALSE);
  // Shadow mode 0 is the one that turns depth comparison on; 1 and 2 leave it off, and compareOp
  // then stays at NEVER.
  for (int32_t mode = 0; mode < 3; ++mode) {
    const VkSamplerCreateInfo shadow = BuildSamplerCreateInfo(MakeSamplerKey(1, 0, 1, 0.0f, 1, mode));
    EXPECT_EQ(shadow.compareEnable, mode == 0 ? VK_TRUE : VK_FALSE) << mode;
    EXPECT_EQ(shadow.compareOp, mode == 0 ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_NEVER) << mode;
  }
}

TEST_F(LavapipeResources, CommandBufferSetsRecycleTheirBuffers) {
  // The constructor already takes a primary buffer from its pool, hence one used and none free
  // before anything is recorded.
  VulkanCommandBufferSet fresh(Device(), context_->queueFamilyIndex, false);
  EXPECT_EQ(fresh.primaryPool.usedBuffers.size, 1u);
  EXPECT_EQ(fresh.primaryPool.freeBuffers.size, 0u);
  EXPECT_EQ(fresh.current, fresh.primary);
  // The reset moves the primary to the free list, yet it stays both primary and current: the same
  // handle is recorded again instead of a new one being allocated.
  fresh.ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  EXPECT_EQ(fresh.primaryPool.usedBuffers.size, 0u);
  ASSERT_EQ(fresh.primaryPool.freeBuffers.size, 1u);
  EXPECT_EQ(fresh.primaryPool.freeBuffers[0], fresh.primary);
  EXPECT_EQ(fresh.current, fresh.primary);

  // BeginSecondary is given a render pass for the secondary to continue. This one is never begun
  // itself, so a single color attachment is enough and no framebuffer is created.
  VkAttachmentDescription attachment = {};
  attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_GENERAL;
  attachment.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
  const VkAttachmentReference reference = {0, VK_IMAGE_LAYOUT_GENERAL};
  VkSubpassDescription subpass = {};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkRenderPassCreateInfo passInfo = {};
  passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  passInfo.attachmentCount = 1;
  passInfo.pAttachments = &attachment;
  passInfo.subpassCount = 1;
  passInfo.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  ASSERT_EQ(gVulkan.vkCreateRenderPass(Device(), &passInfo, nullptr, &pass), VK_SUCCESS);

  // Declared after the set was built, so the primary's allocation is not counted and the total of
  // 3 below is the secondaries alone. The free primary is not handed out for them, as a primary
  // cannot serve as a secondary.
  VulkanCallRecorder recorder;
  std::vector<VkCommandBuffer> first;
  for (int i = 0; i < 3; ++i) {
    // BeginSecondary redirects current to the secondary, and EndSecondary returns that handle and
    // puts the primary back. Code that records through current therefore needs no knowledge of the
    // switch, but the two calls must be paired.
    fresh.BeginSecondary(pass, VK_NULL_HANDLE);
    EXPECT_NE(fresh.current, fresh.primary);
    first.push_back(fresh.EndSecondary());
    EXPECT_EQ(fresh.current, fresh.primary);
  }
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAllocateCommandBuffers), 3u);
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[1], first[2]);
  // Ends the primary without submitting it, so no buffer is pending on the GPU and all of them may
  // be reset at once.
  fresh.EndForSubmit();
  fresh.ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  std::vector<VkCommandBuffer> second;
  for (int i = 0; i < 3; ++i) {
    fresh.BeginSecondary(pass, VK_NULL_HANDLE);
    second.push_back(fresh.EndSecondary());
  }
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkAllocateCommandBuffers), 3u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkFreeCommandBuffers), 0u);
  // Recycled buffers come back last in, first out: given back as 0, 1, 2, they are reused as 2, 1,
  // 0. With the unchanged allocation count this shows that the second round ran wholly on the
  // first round's buffers.
  EXPECT_EQ(second, (std::vector<VkCommandBuffer>{first[2], first[1], first[0]}));
  fresh.EndForSubmit();
  gVulkan.vkDestroyRenderPass(Device(), pass, nullptr);
}

TEST_F(LavapipeResources, UniformRingPlacesGrowsAndCopies) {
  UniformBufferRing ring(64, true, true, true, factory_);
  ASSERT_NE(ring.hostBuffer, nullptr);
  ASSERT_NE(ring.deviceBuffer, nullptr);
  ASSERT_NE(ring.hostPointer, nullptr);
  VulkanCallRecorder recorder;
  // Nothing has been written yet, so no copy may be recorded; Vulkan does not accept a copy region
  // of size 0.
  ring.CopyToDevice(Commands());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdCopyBuffer), 0u);
  EXPECT_EQ(ring.Allocate(10, 4), 0);
  // The first allocation ends at 10, which is rounded up to the next multiple of 4, so this one
  // starts at 12 and ends at 20.
  EXPECT_EQ(ring.Allocate(8, 4), 12);
  EXPECT_EQ(ring.Allocate(48, 0), -1);  // 20 + 48 > 64: nothing changes
  EXPECT_EQ(ring.writeOffset, 20u);
  ring.CopyToDevice(Commands());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdCopyBuffer), 1u);
  // Everything up to offset 20 went over with the previous copy, so a repeated call has nothing
  // new and records nothing.
  ring.CopyToDevice(Commands());
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdCopyBuffer), 1u);

  ASSERT_FALSE(ring.Fits(100, 16));
  ring.Grow(100, Commands());
  EXPECT_EQ(ring.capacity, 100u);
  // Offset 0 for a request as large as the ring shows that Grow also starts writing from the
  // beginning; had the offset stayed at 20, the 100 bytes would not fit.
  EXPECT_EQ(ring.Allocate(100, 16), 0);
  ASSERT_NE(ring.hostPointer, nullptr);
  // A smaller request never shrinks it.
  ring.Grow(10, Commands());
  EXPECT_EQ(ring.capacity, 100u);
}

TEST_F(LavapipeResources, HostWritesStayInsideTheBuffer) {
  VulkanBuffer* buffer = factory_->CreateBuffer(64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true);
  ASSERT_NE(buffer, nullptr);
  ASSERT_GE(buffer->memory.size, 128u);  // the pool's smallest block is larger than the buffer
  uint8_t* mapped = static_cast<uint8_t*>(buffer->Map(kVulkanMapReadWrite));
  ASSERT_NE(mapped, nullptr);
  // Fills the buffer's 64 bytes and the 64 behind them in the same memory block. The second half
  // is a guard: a write that runs over the end would change its 0xEE bytes.
  std::memset(mapped, 0xEE, 128);
  const std::vector<uint8_t> data = Pattern(100, 1);
  // A write that is too long is cut at the end and still counts as a success: of these 100 bytes,
  // 64 are stored.
  EXPECT_TRUE(buffer->Write(data.data(), 100, 0, VK_NULL_HANDLE, *factory_));
  EXPECT_EQ(std::memcmp(mapped, data.data(), 64), 0);
  // From offset 32 there is room for 32 bytes. The source starts 50 bytes in, so the new half
  // cannot be mistaken for what the first write left there.
  EXPECT_TRUE(buffer->Write(data.data() + 50, 100, 32, VK_NULL_HANDLE, *factory_));
  EXPECT_EQ(std::memcmp(mapped + 32, data.data() + 50, 32), 0);
  EXPECT_EQ(std::memcmp(mapped, data.data(), 32), 0);
  for (int i = 64; i < 128; ++i) ASSERT_EQ(mapped[i], 0xEE) << i;
  {
    VulkanLogCapture log;
    // An offset equal to the size leaves no room at all, so this is an error that is logged, not a
    // write cut down to nothing.
    EXPECT_FALSE(buffer->Write(data.data(), 4, 64, VK_NULL_HANDLE, *factory_));
    EXPECT_EQ(log.CountContaining("offset 64"), 1);
  }
  EXPECT_FALSE(buffer->Write(nullptr, 4, 0, VK_NULL_HANDLE, *factory_));
  ReleaseResource(buffer);
}

TEST_F(LavapipeResources, StaticVertexBufferIsStagedIntoDeviceLocalMemory) {
  // Without device-local memory the staged path would not be under test, so the capability is
  // required before anything is created.
  ASSERT_NE(GetGraphicsCapabilities()->backend.vulkan.hasDeviceLocalMemory, 0);
  // The flag selects the kind of buffer: false gives a vertex buffer, true, as in the dynamic
  // test, an index buffer.
  VulkanBufferResource resource(factory_, false);
  const std::vector<uint8_t> data = Pattern(256, 2);
  VulkanCallRecorder recorder;
  // The bytes cannot be written directly to memory the host does not see, so they go to a staging
  // buffer and one copy is recorded into the upload command buffer. The 7 is only stored, and is
  // expected back in backendWord unchanged.
  resource.Update(kVulkanBufferStatic, 7, 256, data.data(), device_->uploadCommandBuffer->current);
  ASSERT_NE(resource.current, nullptr);
  EXPECT_EQ(resource.current->hostVisible, 0);
  EXPECT_EQ(resource.size, 256);
  EXPECT_EQ(resource.backendWord, 7);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdCopyBuffer), 1u);
  // A vertex buffer is a storage buffer too, for the skinning kernel.
  EXPECT_EQ(resource.current->usage, static_cast<uint32_t>(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                                           VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                                           VK_BUFFER_USAGE_TRANSFER_DST_BIT));
  // The buffer is the copy's destination only (it has no transfer-source usage to read it back by).
  ASSERT_TRUE(device_->FlushAndWait());
  resource.Update(kVulkanBufferStatic, 7, 256, data.data(), VK_NULL_HANDLE);  // no command buffer: refused
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdCopyBuffer), 1u);
}

TEST_F(LavapipeResources, DynamicBuffersAreReplacedOnlyWhileInFlight) {
  VulkanBufferResource resource(factory_, true);
  const std::vector<uint8_t> data = Pattern(64, 3);
  // A dynamic buffer is written through host memory, so it needs neither a command buffer nor
  // transfer usage; the usage check below expects the index bit alone.
  resource.Update(kVulkanBufferDynamic, 0, 64, data.data(), VK_NULL_HANDLE);
  VulkanBuffer* first = resource.current;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->usage, static_cast<uint32_t>(VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
  resource.Update(kVulkanBufferDynamic, 0, 64, data.data(), VK_NULL_HANDLE);
  EXPECT_EQ(resource.current, first);
  // Fetching the handle is what marks the buffer as used. The update before this call could
  // overwrite it in place; the next one must not, as commands in the current frame may still read
  // the old bytes.
  resource.GetVkBuffer();  // used by the frame being recorded
  resource.Update(kVulkanBufferDynamic, 0, 64, data.data(), VK_NULL_HANDLE);
  EXPECT_NE(resource.current, first);
  EXPECT_NE(resource.current, nullptr);
  // The replacement has to hold the full data, since nothing is carried over from the buffer it
  // replaces.
  EXPECT_EQ(std::memcmp(resource.current->Map(kVulkanMapRead), data.data(), 64), 0);
}

TEST_F(LavapipeResources, StreamingLocksRotateThroughRetiredBuffers) {
  VulkanBufferResource resource(factory_, false);
  // Null data only allocates; the contents come later through Lock and Unlock.
  resource.Update(kVulkanBufferStreaming, 0, 64, nullptr, VK_NULL_HANDLE);
  VulkanBuffer* a = resource.current;
  ASSERT_NE(a, nullptr);
  // Marks a as used in this frame, so that the flush has a use to complete and IsInUse can be seen
  // to fall back to false.
  resource.GetVkBuffer();
  ASSERT_TRUE(device_->FlushAndWait());  // a's frame completes
  EXPECT_FALSE(a->IsInUse());
  // b: taken while a was still queued in flight? a is done now, so make the current one in flight.
  ASSERT_NE(resource.Lock(0), nullptr);
  resource.Unlock();
  EXPECT_EQ(resource.current, a);  // not in use: locked in place
  resource.GetVkBuffer();
  ASSERT_NE(resource.Lock(16), nullptr);  // appending behind data in flight keeps the buffer
  resource.Unlock();
  EXPECT_EQ(resource.current, a);
  ASSERT_NE(resource.Lock(0), nullptr);  // a in flight: a retires, the queue's front is a itself, in use
  resource.Unlock();
  VulkanBuffer* b = resource.current;
  EXPECT_NE(b, a);
  EXPECT_EQ(resource.RetiredCount(), 1u);
  ASSERT_TRUE(device_->FlushAndWait());  // a's frame completes
  // Without this use b would be idle and locked in place, and the retired a would never be
  // considered.
  resource.GetVkBuffer();                // b in flight
  // b and a change places: a leaves the front of the queue and b joins it, so RetiredCount stays
  // at 1. Two buffers are enough as long as the older one is finished each time.
  ASSERT_NE(resource.Lock(0), nullptr);
  resource.Unlock();
  EXPECT_EQ(resource.current, a);  // the retired front, done with
  EXPECT_EQ(resource.RetiredCount(), 1u);
  EXPECT_EQ(resource.Lock(64), nullptr);  // past the end
  // A new size makes the retired buffers useless, as a lock could hand out one of 64 bytes where
  // 128 are expected, so the queue is emptied.
  resource.Update(kVulkanBufferStreaming, 0, 128, nullptr, VK_NULL_HANDLE);
  EXPECT_EQ(resource.RetiredCount(), 0u);
  ASSERT_NE(resource.current, nullptr);
  EXPECT_EQ(resource.current->size, 128u);
}

TEST_F(LavapipeResources, ComputeBufferRoundTripsThroughTheSetRing) {
  VulkanComputeBuffer compute;
  ASSERT_TRUE(compute.Init(300, 0x102, factory_));
  ASSERT_NE(compute.counterBuffer, nullptr);
  const std::vector<uint8_t> data = Pattern(300, 4);
  ASSERT_TRUE(compute.SetData(data.data(), 300, Commands()));
  std::vector<uint8_t> out(300);
  // The test makes no flush of its own after SetData, so by the time Read returns the recorded
  // upload must have taken effect and the bytes must be in out.
  ASSERT_TRUE(compute.Read(out.data(), 300, *device_));
  EXPECT_EQ(out, data);
  compute.Release();
}

TEST_F(LavapipeImages, MippedTextureUploadsEveryMip) {
  const VkExtent3D extent = {16, 8, 1};
  uint64_t total = 0;
  // For 16 x 8 at 4 bytes per pixel the levels take 512, 128, 32 and 8 bytes, 680 in total. The
  // upload size must equal that plain sum, with no padding between mips.
  for (int m = 0; m < 4; ++m) total += CalculateMipLevelSize(16, 8, kPixelFormatRGBA32, m);
  EXPECT_EQ(ComputeUploadSize(1, extent, 4, kPixelFormatRGBA32), total);
  DynamicArray<VkBufferImageCopy> regions;
  ASSERT_TRUE(BuildUploadRegions(1, extent, 4, kPixelFormatRGBA32, VK_FORMAT_R8G8B8A8_UNORM, regions));
  EXPECT_EQ(regions.size, 4u);
  regions.FreeStorage();

  const std::vector<uint8_t> data = Pattern(total, 5);
  VulkanTexture* texture = manager_->GetOrCreateTexture(11);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(manager_->FindTexture(11), texture);
  VulkanCallRecorder recorder;
  VulkanTextureSource source;
  source.pixels = data.data();
  source.byteCount = data.size();
  texture->Upload(Commands(), kVulkanImage2D, source, extent, kPixelFormatRGBA32, false, 4);
  ASSERT_NE(texture->image, nullptr);
  EXPECT_EQ(texture->image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // The sampler key takes on the uploaded mip count; a count of 1 left over from the default would
  // limit the LOD and hide the smaller mips.
  EXPECT_EQ(texture->sampler->key.MipCount(), 4);
  // One barrier makes the image a copy destination, a single copy call carries all four regions,
  // and a second barrier makes it readable by shaders.
  EXPECT_EQ(recorder.Sequence({kVulkanEntry_vkCmdPipelineBarrier, kVulkanEntry_vkCmdCopyBufferToImage}),
            (std::vector<VulkanEntryPointIndex>{kVulkanEntry_vkCmdPipelineBarrier,
                                                kVulkanEntry_vkCmdCopyBufferToImage,
                                                kVulkanEntry_vkCmdPipelineBarrier}));
  // The source holds the mips back to back, largest first, so the four comparisons start at 0,
  // 512, 640 and 672.
  size_t offset = 0;
  for (int m = 0; m < 4; ++m) {
    const uint32_t bytes = CalculateMipLevelSize(16, 8, kPixelFormatRGBA32, m);
    const std::vector<uint8_t> mip = ReadMip(*texture->image, m, bytes);
    EXPECT_EQ(std::memcmp(mip.data(), data.data() + offset, bytes), 0) << "mip " << m;
    offset += bytes;
  }
  manager_->DestroyTexture(11);
  EXPECT_EQ(manager_->FindTexture(11), nullptr);
}

TEST_F(LavapipeImages, ACubeArrayUploadsEveryFaceOfEveryCube) {
  if (context_->enabledFeatures.imageCubeArray == 0) GTEST_SKIP() << "the device has no cube-array images";
  constexpr int32_t kFaceBytes = 4 * 4 * 4;
  std::vector<uint8_t> data(static_cast<size_t>(kFaceBytes) * 12);
  // Gives each face a value range of its own: face 0 holds 1 to 7, face 7 holds 141 to 147 and
  // face 11 holds 221 to 227. The step of 20 exceeds the spread of 7, so a face stored in the
  // wrong layer cannot compare equal, and no value exceeds a byte.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i / kFaceBytes) * 20 + 1 + i % 7);
  device_->UploadTextureCubeArray(41, data.data(), kFaceBytes, 4, 2, kPixelFormatRGBA32, 1, 0, 0);
  VulkanTexture* texture = manager_->FindTexture(41);
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(texture->image, nullptr);
  EXPECT_EQ(texture->image->layers, 12);
  EXPECT_EQ(texture->image->viewKind, kVulkanImageCubeArray);
  // The first face, one inside the second cube (7 is its face 1) and the last layer: an upload
  // that stopped after the first cube would fail on the latter two.
  for (uint32_t face : {0u, 7u, 11u}) {
    const std::vector<uint8_t> read = ReadMip(*texture->image, 0, kFaceBytes, face);
    EXPECT_EQ(std::memcmp(read.data(), data.data() + face * kFaceBytes, kFaceBytes), 0) << "face " << face;
  }
  manager_->DestroyTexture(41);
  // No cube, or faces that are not square, make nothing.
  {
    VulkanLogCapture capture;
    // Zero cubes are refused before an entry is made, so the lookup by id finds nothing, not an
    // empty texture.
    device_->UploadTextureCubeArray(42, data.data(), kFaceBytes, 4, 0, kPixelFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(manager_->FindTexture(42), nullptr);
  }
}

TEST_F(LavapipeImages, BlockTextureOnADeviceWithoutItIsStoredDecoded) {
  // Clearing the format's features makes the driver look as if it had no BC1, which forces the
  // decoding path. The real entry is kept for putting back.
  const VkFormatProperties saved = GetVulkanFormatInfo(VK_FORMAT_BC1_RGBA_UNORM_BLOCK).properties;
  SetFormatProperties(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VkFormatProperties{});
  const VkExtent3D extent = {8, 8, 1};
  // In blocks of 8 bytes the chain takes 32 + 8 + 8 + 8 = 56 bytes; the 2 x 2 and 1 x 1 mips still
  // occupy a whole block each.
  const uint64_t bytes = CalculateMipChainSize(8, 8, kPixelFormatDXT1, 4);
  const std::vector<uint8_t> blocks = Pattern(bytes, 6);
  VulkanTextureSource source;
  source.pixels = blocks.data();
  source.byteCount = blocks.size();
  EXPECT_EQ(ComputeUploadSize(1, extent, 4, kPixelFormatRGBA32), (64u + 16u + 4u + 1u) * 4u);
  VulkanImage* image = manager_->CreateTexture(Commands(), kVulkanImage2D, source, extent, kPixelFormatDXT1, false, 4, 0);
  // Restored before the first assertion that can leave the test, because the format table is
  // shared and later tests would otherwise find BC1 unsupported.
  SetFormatProperties(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, saved);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->format, VK_FORMAT_R8G8B8A8_UNORM);
  size_t offset = 0;
  for (int m = 0; m < 4; ++m) {
    const int32_t size = 8 >> m;
    // The reference decodes whole blocks and keeps the mip's own pixels.
    std::vector<uint8_t> decoded(16 * 4 * 4 * 4);
    ASSERT_TRUE(DecompressBlockImage(kPixelFormatDXT1, kPixelFormatRGBA32, size, size, blocks.data() + offset,
                                     (size + 3) / 4 * 4, decoded.data()));
    std::vector<uint8_t> expected;
    for (int y = 0; y < size; ++y) {
      // Rows of the decoded image are as wide as whole blocks. For the 2 x 2 mip a row spans 4
      // pixels, 16 bytes, of which the first 8 belong to the mip.
      const uint8_t* row = decoded.data() + static_cast<size_t>(y) * ((size + 3) / 4 * 4) * 4;
      expected.insert(expected.end(), row, row + size * 4);
    }
    EXPECT_EQ(ReadMip(*image, m, static_cast<uint32_t>(size * size * 4)), expected) << "mip " << m;
    // Advances by the compressed size, as offset points into the blocks: 0, 32, 40, 48.
    offset += CalculateMipLevelSize(8, 8, kPixelFormatDXT1, m);
  }
  ReleaseResource(image);
}

TEST_F(LavapipeImages, CubeRegionsAreFaceMajorAndSmallBlockMipsKeepTheBlock) {
  DynamicArray<VkBufferImageCopy> regions;
  ASSERT_TRUE(BuildUploadRegions(6, {8, 8, 1}, 3, kPixelFormatRGBA32, VK_FORMAT_R8G8B8A8_UNORM, regions));
  ASSERT_EQ(regions.size, 18u);
  // All mips of a face come before the next face: region 7, for example, is face 7 / 3 = 2, mip 7
  // % 3 = 1. Source data for a cube has to be laid out in this order.
  for (uint32_t i = 0; i < 18; ++i) {
    EXPECT_EQ(regions[i].imageSubresource.baseArrayLayer, i / 3);
    EXPECT_EQ(regions[i].imageSubresource.mipLevel, i % 3);
    if (i > 0) {
      EXPECT_GT(regions[i].bufferOffset, regions[i - 1].bufferOffset);
    }
  }
  // The mips measure 16, 8, 4, 2 and 1 pixels, and from the third on the copy extent stays at one
  // 4 x 4 block. The checks index from 2 because a second build replaces the 18 earlier regions
  // and does not append to them.
  ASSERT_TRUE(BuildUploadRegions(1, {16, 16, 1}, 5, kPixelFormatDXT1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, regions));
  for (uint32_t m = 2; m < 5; ++m) {
    EXPECT_EQ(regions[m].imageExtent.width, 4u);
    EXPECT_EQ(regions[m].imageExtent.height, 4u);
  }
  regions.FreeStorage();

  // Each face takes 256 + 64 + 16 = 336 bytes, so the six need 2016. The read-back below covers
  // the first 256, which are face 0, mip 0.
  const uint64_t bytes = ComputeSourceSize(6, {8, 8, 1}, 3, kPixelFormatRGBA32);
  const std::vector<uint8_t> data = Pattern(bytes, 7);
  VulkanTextureSource source;
  source.pixels = data.data();
  source.byteCount = data.size();
  source.layers = 6;
  VulkanImage* cube =
      manager_->CreateTexture(Commands(), kVulkanImageCube, source, {8, 8, 1}, kPixelFormatRGBA32, false, 3, 0);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->layers, 6);
  EXPECT_EQ(ReadMip(*cube, 0, 256), std::vector<uint8_t>(data.begin(), data.begin() + 256));
  ReleaseResource(cube);
}

TEST_F(LavapipeImages, GenerateMipsBlitsEachLevelBetweenBarriers) {
  // The data covers all four mips, so levels 1 to 3 start out with unrelated bytes. A blit that
  // did nothing would leave those and fail the average check.
  const std::vector<uint8_t> data = Pattern(CalculateMipChainSize(16, 16, kPixelFormatRGBA32, 4), 8);
  VulkanTextureSource source;
  source.pixels = data.data();
  source.byteCount = data.size();
  VulkanImage* one = manager_->CreateTexture(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatRGBA32, false, 1, 0);
  VulkanImage* four = manager_->CreateTexture(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatRGBA32, false, 4, 0);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(four, nullptr);
  VulkanCallRecorder recorder;
  // A single level has nothing to generate, so not even a barrier may be recorded.
  GenerateMips(Commands(), *one, -1);
  EXPECT_TRUE(recorder.Sequence().empty());
  GenerateMips(Commands(), *four, -1);
  // One barrier opens the chain. Each blit is followed by another, because the level just written
  // is the source of the next blit, and a final one hands the image to the shaders: 3 blits and 5
  // barriers in all.
  std::vector<VulkanEntryPointIndex> expected = {kVulkanEntry_vkCmdPipelineBarrier};
  for (int m = 1; m < 4; ++m) {
    expected.push_back(kVulkanEntry_vkCmdBlitImage);
    expected.push_back(kVulkanEntry_vkCmdPipelineBarrier);
  }
  expected.push_back(kVulkanEntry_vkCmdPipelineBarrier);
  EXPECT_EQ(recorder.Sequence(), expected);
  EXPECT_EQ(four->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Mip 1 is now the 2 x 2 box average of mip 0 (a plain loop computes it).
  const std::vector<uint8_t> mip1 = ReadMip(*four, 1, 8 * 8 * 4);
  int largest = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy) {
          // Pixel (x, y) of mip 1 covers columns 2x, 2x + 1 and rows 2y, 2y + 1 of the
          // 16-pixel-wide mip 0; (3, 1) averages columns 6 and 7 of rows 2 and 3.
          for (int dx = 0; dx < 2; ++dx) sum += data[((2 * y + dy) * 16 + 2 * x + dx) * 4 + c];
        }
        const int difference = std::abs(mip1[(y * 8 + x) * 4 + c] - sum / 4);
        largest = difference > largest ? difference : largest;
      }
    }
  }
  // The loop's division truncates while the driver may round, so a difference of one step is
  // accepted.
  EXPECT_LE(largest, 1);
  ReleaseResource(one);
  ReleaseResource(four);
}

TEST_F(LavapipeImages, TransfersCopyClearAndRefuseMismatchedDepthBlits) {
  const std::vector<uint8_t> data = Pattern(16 * 16 * 4, 9);
  VulkanTextureSource source;
  source.pixels = data.data();
  source.byteCount = data.size();
  VulkanImage* from = manager_->CreateTexture(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatRGBA32, false, 1, 0);
  ASSERT_NE(from, nullptr);
  VulkanImage* copy = manager_->CopyToNewImage(Commands(), *from, kVulkanImage2D, kPixelFormatRGBA32, false);
  ASSERT_NE(copy, nullptr);
  // Both ends matter: the new image must hold the source's pixels, and the source must return to
  // the layout shaders read it in, since the copy needed it in another.
  EXPECT_EQ(ReadMip(*copy, 0, 1024), data);
  EXPECT_EQ(from->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

  VkClearColorValue white = {};
  for (float& channel : white.float32) channel = 1.0f;
  ClearColorImage(*copy, Commands(), white);
  EXPECT_EQ(ReadMip(*copy, 0, 1024), std::vector<uint8_t>(1024, 0xFF));

  VulkanImage* d16 = manager_->CreateImageWithUsage(VK_FORMAT_D16_UNORM, kVulkanImage2D, 1, {16, 16, 1}, false, 0x23,
                                                    VK_SAMPLE_COUNT_1_BIT);
  VulkanImage* d32 = manager_->CreateImageWithUsage(VK_FORMAT_D32_SFLOAT, kVulkanImage2D, 1, {16, 16, 1}, false, 0x23,
                                                    VK_SAMPLE_COUNT_1_BIT);
  VulkanImage* otherD32 = manager_->CreateImageWithUsage(VK_FORMAT_D32_SFLOAT, kVulkanImage2D, 1, {16, 16, 1}, false,
                                                         0x23, VK_SAMPLE_COUNT_1_BIT);
  ASSERT_NE(d16, nullptr);
  ASSERT_NE(d32, nullptr);
  ASSERT_NE(otherD32, nullptr);
  ClearDepthStencilImage(*d16, Commands(), 1.0f, 0);
  ClearDepthStencilImage(*d32, Commands(), 1.0f, 0);
  ClearDepthStencilImage(*otherD32, Commands(), 0.0f, 0);
  // Vulkan allows a depth blit only between identical formats, so D16 to D32 has to be turned
  // down.
  EXPECT_FALSE(CanBlit(*d16, *d32));
  // Created after the clears, so the empty sequence shows that the refused transfer left no stray
  // barrier behind.
  VulkanCallRecorder recorder;
  EXPECT_FALSE(BlitOrCopyAllMips(Commands(), *d16, *d32));
  EXPECT_TRUE(recorder.Sequence().empty());
  // Whether D32 can be blitted at all depends on the driver, so the expected answer is worked out
  // from its format features instead of being fixed.
  const bool blits = HasFormatFeatures(VK_FORMAT_D32_SFLOAT, false, VK_FORMAT_FEATURE_BLIT_SRC_BIT) &&
                     HasFormatFeatures(VK_FORMAT_D32_SFLOAT, false, VK_FORMAT_FEATURE_BLIT_DST_BIT);
  EXPECT_EQ(CanBlit(*d32, *otherD32), blits);
  ReleaseResource(from);
  ReleaseResource(copy);
  ReleaseResource(d16);
  ReleaseResource(d32);
  ReleaseResource(otherD32);
}

TEST_F(LavapipeImages, BadTextureDescriptionsCreateNothing) {
  const VkFormat etc = GetVulkanFormat(kPixelFormatETC2RGB, true);
  const VkFormatProperties saved = GetVulkanFormatInfo(etc).properties;
  // With its features cleared this format yields no image at all, unlike the DXT1 texture, which
  // is stored decoded.
  SetFormatProperties(etc, VkFormatProperties{});
  const std::vector<uint8_t> data(4096, 0);
  VulkanTextureSource source;
  source.pixels = data.data();
  source.byteCount = data.size();
  VulkanCallRecorder recorder;
  {
    VulkanLogCapture log;
    EXPECT_EQ(manager_->CreateTexture(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatETC2RGB, true, 1, 0),
              nullptr);
    EXPECT_EQ(log.CountContaining("texture format 45 (sRGB 1)"), 1);
  }
  // The checks before this use EXPECT, which does not leave the test, so the shared table is
  // restored even when they fail.
  SetFormatProperties(etc, saved);
  // Data shorter than the description, and more mips than the extent has.
  source.byteCount = 16 * 16 * 4 - 1;
  EXPECT_EQ(manager_->CreateTexture(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatRGBA32, false, 1, 0),
            nullptr);
  // Enough data again, so the mip count is the one thing wrong: 16 x 16 has five levels (16, 8, 4,
  // 2, 1) and six are asked for.
  source.byteCount = data.size();
  EXPECT_EQ(manager_->CreateTexture(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatRGBA32, false, 6, 0),
            nullptr);
  // All three descriptions must be turned down before any Vulkan object is made, so there is
  // nothing to clean up after a refusal.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateImage), 0u);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateBuffer), 0u);
}

TEST_F(LavapipeImages, SamplersAreSharedUntilATextureNeedsItsOwn) {
  VulkanTexture* first = manager_->GetOrCreateTexture(21);
  VulkanTexture* second = manager_->GetOrCreateTexture(22);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(manager_->GetOrCreateTexture(21), first);
  // Id 0 means no texture, so nothing is created for it.
  EXPECT_EQ(manager_->GetOrCreateTexture(0), nullptr);
  VulkanSampler* shared = manager_->defaultSampler;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(first->sampler, shared);
  EXPECT_EQ(shared->key, MakeSamplerKey(1, 0, 1, 0.0f, 1, 2));
  VulkanCallRecorder recorder;
  // The first call needs a state the shared sampler does not have and creates one for this
  // texture. The second asks for the same state, so it must not create another.
  first->SetSamplerState(2, 1, 8, 0.0f, 2);
  first->SetSamplerState(2, 1, 8, 0.0f, 2);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCreateSampler), 1u);
  // Leaving the shared sampler does not destroy it, as the second texture still samples through
  // it.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroySampler), 0u);
  EXPECT_NE(first->sampler, shared);
  EXPECT_EQ(second->sampler, shared);
  EXPECT_NE(shared->sampler, VK_NULL_HANDLE);
  manager_->DestroyTexture(21);
  // The texture's own sampler goes with it. The destruction of texture 22 below adds none, because
  // it was still on the manager's default sampler.
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroySampler), 1u);
  manager_->DestroyTexture(22);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkDestroySampler), 1u);
}

TEST_F(LavapipeImages, ComputeBufferMapKeepsIdsInOrder) {
  VulkanComputeBuffer a;
  VulkanComputeBuffer b;
  EXPECT_TRUE(manager_->AddComputeBuffer(5, &a));
  // Added after the larger id 5, so the new entry has to go in front of the existing one for
  // lookups to keep working.
  EXPECT_TRUE(manager_->AddComputeBuffer(2, &b));
  // An id that is already present counts as success but leaves the first pointer in place, so the
  // result does not tell whether the buffer passed in was taken.
  EXPECT_TRUE(manager_->AddComputeBuffer(5, &b));  // present: keeps a
  EXPECT_EQ(manager_->FindComputeBuffer(5), &a);
  EXPECT_EQ(manager_->FindComputeBuffer(2), &b);
  EXPECT_EQ(manager_->FindComputeBuffer(3), nullptr);
  // Removing the front entry must leave id 5 reachable.
  manager_->RemoveComputeBuffer(2);
  EXPECT_EQ(manager_->FindComputeBuffer(2), nullptr);
  EXPECT_EQ(manager_->FindComputeBuffer(5), &a);
}

TEST_F(LavapipeImages, RegionUpdatesReplaceAnImageTheGpuStillReads) {
  const std::vector<uint8_t> original = Pattern(16 * 16 * 4, 10);
  VulkanTextureSource source;
  source.pixels = original.data();
  source.byteCount = original.size();
  VulkanTexture* texture = manager_->GetOrCreateTexture(31);
  ASSERT_NE(texture, nullptr);
  texture->Upload(Commands(), kVulkanImage2D, source, {16, 16, 1}, kPixelFormatRGBA32, false, 1);
  ASSERT_NE(texture->image, nullptr);
  // Completes the upload's frame; without it the image would count as in use and the first update
  // would replace it.
  ASSERT_TRUE(device_->FlushAndWait());

  // Idle: updated in place.
  const std::vector<uint8_t> patch = Pattern(8 * 8 * 4, 11);
  VulkanRegionSource region;
  region.pixels = patch.data();
  region.rowPitch = 8 * 4;
  region.rowCount = 8;
  VulkanImage* idle = texture->image;
  texture->UpdateRegion(Commands(), region, 0, 4, 4, {8, 8, 1});
  EXPECT_EQ(texture->image, idle);
  EXPECT_EQ(texture->image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  std::vector<uint8_t> expected = original;
  // Applies the same change to the expected pixels: row y of the patch, 32 bytes, lands at row 4 +
  // y, column 4, so the first one goes to byte (4 * 16 + 4) * 4 = 272.
  for (int y = 0; y < 8; ++y) std::memcpy(&expected[((4 + y) * 16 + 4) * 4], &patch[y * 32], 32);
  EXPECT_EQ(ReadMip(*texture->image, 0, 1024), expected);

  // In flight, partly: the old image is copied into a new one first and left to the release queue.
  texture->GetImage();
  // Taken just before the update, so the growth by 2 is due to that call alone.
  const size_t queued = device_->queue_.Size();
  texture->UpdateRegion(Commands(), region, 0, 0, 0, {8, 8, 1});
  EXPECT_NE(texture->image, idle);
  EXPECT_EQ(device_->queue_.Size(), queued + 2);  // the old image and the region's staging buffer
  // The first patch at (4, 4) stays in the expected data except where this one covers it. The
  // pixels outside both come from the old image, so this also checks the copy into the new one.
  for (int y = 0; y < 8; ++y) std::memcpy(&expected[y * 16 * 4], &patch[y * 32], 32);
  EXPECT_EQ(ReadMip(*texture->image, 0, 1024), expected);

  // In flight, wholly: a fresh upload.
  VulkanImage* before = texture->GetImage();
  const std::vector<uint8_t> whole = Pattern(16 * 16 * 4, 12);
  region.pixels = whole.data();
  region.rowPitch = 16 * 4;
  region.rowCount = 16;
  // The region covers every pixel, so nothing of the old image is worth copying.
  texture->UpdateRegion(Commands(), region, 0, 0, 0, {16, 16, 1});
  EXPECT_NE(texture->image, before);
  EXPECT_EQ(ReadMip(*texture->image, 0, 1024), whole);

  // Rows shorter than the region are refused.
  region.rowCount = 15;
  VulkanImage* kept = texture->image;
  {
    VulkanLogCapture log;
    // The rows are counted before the image is touched: 15 are given and 16 needed, so the call
    // logs and keeps the image it has, even where a valid update would replace it.
    texture->UpdateRegion(Commands(), region, 0, 0, 0, {16, 16, 1});
    EXPECT_EQ(log.CountContaining("does not fit"), 1);
  }
  EXPECT_EQ(texture->image, kept);
  manager_->DestroyTexture(31);
}

TEST_F(LavapipeImages, RenderTexturesAreSampledInGeneralAndReadBackThroughLinearImages) {
  VulkanTexture* color = manager_->GetOrCreateTexture(41);
  VulkanTexture* depth = manager_->GetOrCreateTexture(42);
  ASSERT_NE(color, nullptr);
  ASSERT_NE(depth, nullptr);
  color->CreateColorTarget(Commands(), kVulkanImage2D, 1, {8, 8, 1}, 0, false, 1, false);
  depth->CreateDepthTarget(Commands(), kVulkanImage2D, 1, {8, 8, 1}, 2, 0);
  ASSERT_NE(color->image, nullptr);
  ASSERT_NE(depth->image, nullptr);
  // A render texture has no source pixel format, and -1 says so.
  EXPECT_EQ(color->format, -1);
  EXPECT_EQ(color->image->layout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(color->image->usage, 0x13u | 6u);
  // Mode 0 is the comparing one, so a depth target is sampled as a shadow map unless its sampler
  // state is changed.
  EXPECT_EQ(depth->sampler->key.ShadowMode(), 0);
  // The image stays in GENERAL when sampled, and the descriptor must name that layout: a
  // descriptor that names another than the image is in is invalid in Vulkan.
  const VkDescriptorImageInfo sampled = color->GetSampledDescriptor(Commands(), VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, nullptr);
  EXPECT_EQ(sampled.imageLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(sampled.imageView, color->image->defaultView);
  EXPECT_EQ(sampled.sampler, color->sampler->sampler);
  EXPECT_EQ(depth->GetAttachmentView(Commands(), -1, -1, 0), depth->image->defaultView);
  // An update of a render texture does nothing.
  const uint8_t pixels[256] = {};
  // The region is well formed (8 rows of 8 * 4 = 32 bytes, 256 in all), so the update is turned
  // down for its target and not for its data.
  VulkanRegionSource region;
  region.pixels = pixels;
  region.rowPitch = 32;
  region.rowCount = 8;
  VulkanImage* target = color->image;
  VulkanCallRecorder recorder;
  color->UpdateRegion(Commands(), region, 0, 0, 0, {8, 8, 1});
  EXPECT_TRUE(recorder.Sequence().empty());
  EXPECT_EQ(color->image, target);

  // Opaque red, which puts 255 in bytes 0 and 3 of each texel and 0 in byte 1, so swapped channels
  // would show.
  VkClearColorValue value = {};
  value.float32[0] = 1.0f;
  value.float32[3] = 1.0f;
  ClearColorImage(*target, Commands(), value);
  // With {0, 0, 0} passed, the read-back image takes the size of the target, hence the width of 8.
  VulkanImage* readback = manager_->CreateReadbackImage(*target, {0, 0, 0}, true);
  ASSERT_NE(readback, nullptr);
  EXPECT_EQ(readback->extent.width, 8u);
  CopyImageRegion(Commands(), *target, -1, 0, {0, 0, 0}, *readback, -1, 0, {0, 0, 0}, {8, 8, 1});
  // The clear and the copy are only recorded so far; the mapped memory may be read once the GPU
  // has run them.
  ASSERT_TRUE(device_->FlushAndWait());
  VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
  VkSubresourceLayout layout = {};
  // The driver chooses where a linear image starts and how far apart its rows lie. The pitch may
  // exceed 8 * 4 = 32 bytes, so texels are addressed through offset and rowPitch instead of as
  // packed rows.
  gVulkan.vkGetImageSubresourceLayout(Device(), readback->image, &subresource, &layout);
  ASSERT_NE(readback->memory.mapped, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(readback->memory.mapped) + layout.offset;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t* texel = bytes + y * layout.rowPitch + x * 4;
      ASSERT_EQ(texel[0], 255);
      ASSERT_EQ(texel[1], 0);
      ASSERT_EQ(texel[3], 255);
    }
  }
  ReleaseResource(readback);
  manager_->DestroyTexture(41);
  manager_->DestroyTexture(42);
}
