// Texture uploads on Mesa's software Vulkan driver: 256 RGBA8 textures of 256 x 256 with full mip
// chains through VulkanTexture::Upload (format choice, image and pooled memory, staging buffer,
// region list, barriers, the copy, views and sampler), against the same uploads as plain Vulkan calls
// (image and its memory, a staging buffer and its memory, the copy of the bytes, two barriers,
// vkCmdCopyBufferToImage and a view), in one program. Each batch is recorded into one command
// buffer, submitted and waited for once; destruction is outside the timed spans, and the two sides
// take turns at running first. x_plain is the time
// ratio engine / plain (goal: at most 1.3).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/vulkan_bench_device.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_texture.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {
// Both sides upload this many at once, and PlainRun keeps 2 x 256 = 512 separate allocations alive
// until the batch is done. Vulkan devices limit that number (maxMemoryAllocationCount), so it
// cannot be raised freely.
constexpr int kTextures = 256;
constexpr uint32_t kSize = 256;
// The full chain for a side of 256: 256 >> 8 is 1, so levels 0 to 8 make nine. It must change
// together with kSize, since a higher count would shift the extents in PlainUpload down to 0.
constexpr int32_t kMips = 9;

// What both sides share: one context, one command buffer set and one copy of the source pixels.
// SetUp fills it once and it lives as long as the process.
struct Scene {
  VulkanContext* context = nullptr;
  VulkanBenchDevice* device = nullptr;
  VulkanBufferFactory* factory = nullptr;
  VulkanImageManager* manager = nullptr;
  VulkanCommandBufferSet* set = nullptr;
  VkPhysicalDeviceMemoryProperties memory = {};
  std::vector<uint8_t> pixels;
};

// Answers false, with the other pointers still null, when there is no context. The factory comes
// before the manager because the manager is built from it, and the manager gets the address of the
// same device queue that EngineRun later collects.
bool SetUp(Scene& scene) {
  scene.context = CreateVulkanContext();
  if (scene.context == nullptr) return false;
  FillVulkanCapabilities(*GetGraphicsCapabilities(), *scene.context);
  gVulkan.vkGetPhysicalDeviceMemoryProperties(scene.context->physicalDevice, &scene.memory);
  scene.device = new VulkanBenchDevice(scene.context);
  SetCurrentMainVulkanDevice(scene.device);
  scene.factory = new VulkanBufferFactory(scene.context->physicalDevice, scene.context->device);
  scene.device->bufferFactory = scene.factory;
  scene.manager = new VulkanImageManager(scene.context->physicalDevice, scene.context->device, scene.factory, nullptr,
                                         &scene.device->queue);
  scene.set = new VulkanCommandBufferSet(scene.context->device, scene.context->queueFamilyIndex, false);
  scene.pixels.resize(CalculateMipChainSize(kSize, kSize, kPixelFormatRGBA32, kMips));
  // Multiplying comes before the shift, and the cast keeps bits 24 to 31 of the product: i = 1
  // gives 158 and i = 2 gives 316, cut to 60. The levels so hold varied bytes rather than one
  // repeated value.
  for (size_t i = 0; i < scene.pixels.size(); ++i) scene.pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return true;
}

// Closes the recording first, as only an ended command buffer may be submitted. It then waits
// until the queue is idle, which puts the copies themselves inside the timed span and lets the
// callers destroy images and staging buffers right after it returns.
void SubmitAndWait(Scene& scene) {
  scene.set->EndForSubmit();
  VkSubmitInfo submit = {};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &scene.set->primary;
  gVulkan.vkQueueSubmit(scene.context->graphicsQueue, 1, &submit, VK_NULL_HANDLE);
  gVulkan.vkQueueWaitIdle(scene.context->graphicsQueue);
  WaitForAllFrames(scene.context->device);
}

// Uploads the same pixels into every texture and answers the nanoseconds of recording, submitting
// and waiting. The texture objects are used again by the next run, so each is released here before
// it is uploaded to once more.
double EngineRun(Scene& scene, std::vector<std::unique_ptr<VulkanTexture>>& textures) {
  VulkanTextureSource source;
  source.pixels = scene.pixels.data();
  source.byteCount = scene.pixels.size();
  const double time = TimeNanoseconds([&] {
    scene.set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
    for (std::unique_ptr<VulkanTexture>& texture : textures) {
      texture->Upload(scene.set->current, kVulkanImage2D, source, {kSize, kSize, 1}, kPixelFormatRGBA32, false, kMips);
    }
    SubmitAndWait(scene);
  });
  // After the wait, because the recorded copies use the images until the queue is idle, and after
  // the time is taken.
  for (std::unique_ptr<VulkanTexture>& texture : textures) texture->Release();
  scene.device->queue.Collect();
  return time;
}

// The handles of one plain upload. PlainUpload fills them and PlainRun destroys them; between runs
// they are stale and are overwritten by the next upload.
struct PlainTexture {
  VkImage image;
  VkDeviceMemory imageMemory;
  VkImageView view;
  VkBuffer staging;
  VkDeviceMemory stagingMemory;
};

// Makes one allocation for one resource, with no pooling, from a memory type that the resource
// accepts and that has the asked flags. The caller owns the result.
VkDeviceMemory Allocate(Scene& scene, const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags) {
  VkMemoryAllocateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = static_cast<uint32_t>(FindVulkanMemoryType(scene.memory, requirements.memoryTypeBits, flags));
  VkDeviceMemory memory = VK_NULL_HANDLE;
  gVulkan.vkAllocateMemory(scene.context->device, &info, nullptr, &memory);
  return memory;
}

// Creates the resources and only records the copy, which runs in SubmitAndWait. The staging buffer
// therefore has to outlive this call and is kept in texture instead of being freed at the end.
void PlainUpload(Scene& scene, VkCommandBuffer commands, PlainTexture& texture) {
  const VkDevice device = scene.context->device;
  // The zeroed fields count too: they stand for optimal tiling, exclusive sharing and an undefined
  // initial layout, which is what the first barrier names as the old layout.
  VkImageCreateInfo imageInfo = {};
  imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  imageInfo.imageType = VK_IMAGE_TYPE_2D;
  imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageInfo.extent = {kSize, kSize, 1};
  imageInfo.mipLevels = kMips;
  imageInfo.arrayLayers = 1;
  imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
  imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  gVulkan.vkCreateImage(device, &imageInfo, nullptr, &texture.image);
  VkMemoryRequirements requirements = {};
  gVulkan.vkGetImageMemoryRequirements(device, texture.image, &requirements);
  texture.imageMemory = Allocate(scene, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Memory has to be bound before the view is made and before commands use the image. Offset 0
  // meets any alignment, since the image has the allocation to itself.
  gVulkan.vkBindImageMemory(device, texture.image, texture.imageMemory, 0);

  VkBufferCreateInfo bufferInfo = {};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = scene.pixels.size();
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  gVulkan.vkCreateBuffer(device, &bufferInfo, nullptr, &texture.staging);
  gVulkan.vkGetBufferMemoryRequirements(device, texture.staging, &requirements);
  // Host visible memory is what vkMapMemory needs; the image's device local type need not be
  // mappable.
  texture.stagingMemory = Allocate(scene, requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  gVulkan.vkBindBufferMemory(device, texture.staging, texture.stagingMemory, 0);
  void* mapped = nullptr;
  gVulkan.vkMapMemory(device, texture.stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
  std::memcpy(mapped, scene.pixels.data(), scene.pixels.size());
  gVulkan.vkUnmapMemory(device, texture.stagingMemory);

  // One region per level, at the running sum of the level sizes: level 0 takes 256 x 256 x 4 =
  // 262144 bytes, so level 1 starts there and level 2 at 327680. Row length and image height stay
  // 0, which tells Vulkan that the texels are tightly packed.
  VkBufferImageCopy regions[kMips] = {};
  VkDeviceSize offset = 0;
  for (int32_t m = 0; m < kMips; ++m) {
    regions[m].bufferOffset = offset;
    regions[m].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, static_cast<uint32_t>(m), 0, 1};
    regions[m].imageExtent = {kSize >> m, kSize >> m, 1};
    offset += CalculateMipLevelSize(kSize, kSize, kPixelFormatRGBA32, m);
  }
  // Going from the undefined layout drops old contents, which is fine as every level is
  // overwritten. Both queue family indices stay 0, and equal indices mean that no ownership is
  // transferred.
  VkImageMemoryBarrier barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.image = texture.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  gVulkan.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
  gVulkan.vkCmdCopyBufferToImage(commands, texture.staging, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kMips,
                                 regions);
  // The same struct now orders the copy's writes before later shader reads. Its old layout must be
  // the one the copy was recorded with.
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  gVulkan.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
  VkImageViewCreateInfo viewInfo = {};
  viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  viewInfo.image = texture.image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
  // The barrier's range covers all nine levels and the single layer, so the view shows the whole
  // chain.
  viewInfo.subresourceRange = barrier.subresourceRange;
  gVulkan.vkCreateImageView(device, &viewInfo, nullptr, &texture.view);
}

// The counterpart of EngineRun, with the same timed steps. Destruction follows the idle queue and
// takes each view before its image, and each image or buffer before the memory bound to it.
double PlainRun(Scene& scene, std::vector<PlainTexture>& textures) {
  const double time = TimeNanoseconds([&] {
    scene.set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
    for (PlainTexture& texture : textures) PlainUpload(scene, scene.set->current, texture);
    SubmitAndWait(scene);
  });
  const VkDevice device = scene.context->device;
  for (PlainTexture& texture : textures) {
    gVulkan.vkDestroyImageView(device, texture.view, nullptr);
    gVulkan.vkDestroyImage(device, texture.image, nullptr);
    gVulkan.vkFreeMemory(device, texture.imageMemory, nullptr);
    gVulkan.vkDestroyBuffer(device, texture.staging, nullptr);
    gVulkan.vkFreeMemory(device, texture.stagingMemory, nullptr);
  }
  return time;
}

void BM_TextureUploadAgainstPlainVulkan(benchmark::State& state) {
  static Scene scene;
  // Static, so a repeated call of the benchmark uses the same device, and a failed set-up is
  // remembered and skipped again.
  static bool ready = SetUp(scene);
  if (!ready) {
    state.SkipWithError("no Vulkan device on the software driver");
    return;
  }
  std::vector<std::unique_ptr<VulkanTexture>> textures;
  for (int i = 0; i < kTextures; ++i) textures.push_back(std::make_unique<VulkanTexture>(scene.manager));
  std::vector<PlainTexture> plain(kTextures);
  // The side that runs first after the other has freed its memory pays for fresh pages: one warm-up
  // run of each, then the order alternates.
  EngineRun(scene, textures);
  PlainRun(scene, plain);
  PairedTimes times;
  // Gives the order engine, plain, plain, engine, engine, plain and so on. The benchmark's own
  // clock covers both sides and the destruction; the ratio rests on the spans added up in times.
  bool engineFirst = true;
  for (auto _ : state) {
    if (engineFirst) times.engine += EngineRun(scene, textures);
    times.peer += PlainRun(scene, plain);
    if (!engineFirst) times.engine += EngineRun(scene, textures);
    engineFirst = !engineFirst;
  }
  times.Report(state, "plain", kTextures);
}

// An even number of iterations lets each side go first equally often, here five times.
BENCHMARK(BM_TextureUploadAgainstPlainVulkan)->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace

int main(int argc, char** argv) {
  // The software driver alone, whatever else is installed.
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  // The older name of the same Vulkan loader setting. The last argument 0 keeps a value that the
  // environment already has. Both are set before the benchmark runs, as the context is created on
  // its first call.
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  return RunWithRatios(argc, argv);
}
