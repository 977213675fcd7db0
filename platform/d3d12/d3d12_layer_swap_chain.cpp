/*
 * Presents D3D12 back buffers through a Vulkan swapchain on an X window. The back buffers are
 * Vulkan images made here and wrapped as vkd3d resources, so their number and size are independent
 * of the Vulkan swapchain's images; Present1 blits the current buffer onto whichever image was
 * acquired. Initialise must succeed before the other methods are of use, since it finds the Vulkan
 * handles and makes the surface, buffers and swapchain. One command buffer and one fence serve
 * both SubmitOnce and Present1, so each waits for the fence before recording again.
 */
#include "platform/d3d12/d3d12_layer_swap_chain.h"

#include <cstdio>

#include "platform/d3d12/d3d12_layer_dxgi.h"
#include "platform/d3d12/d3d12_layer_lists.h"
#include "platform/d3d12/d3d12_layer_log.h"

namespace {

// The Xlib surface's creation record, declared here so that the layer needs no X headers.
struct XlibSurfaceCreateInfo {
  // The driver reads this record through a pointer, so the order and types of the fields must
  // match Vulkan's own Xlib record.
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* dpy;
  unsigned long window;
};
using CreateXlibSurfaceFunction = VkResult(VKAPI_PTR*)(VkInstance, const XlibSurfaceCreateInfo*,
                                                       const VkAllocationCallbacks*, VkSurfaceKHR*);

// The blit in Present1 needs the transfer source bit; the other bits let the application render
// to, copy into and sample a back buffer.
constexpr VkImageUsageFlags kBufferUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Covers the single mip and layer that buffers and swapchain images have. The queue families are
// ignored because no ownership moves between queues. The access masks are broad, since what last
// wrote the image is not known here.
VkImageMemoryBarrier LayoutBarrier(VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return barrier;
}

// Waiting on all commands also ties the barrier to the acquire semaphore: that wait is at the
// transfer stage, which is among these stages, so the target's layout change cannot run before the
// image is acquired.
void Barriers(VkCommandBuffer commands, const VkImageMemoryBarrier* barriers, uint32_t count) {
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                       0, nullptr, count, barriers);
}

struct BlitJob {
  VkImage source;
  VkImage target;
  int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

// Expects the source in the present layout and puts it back there, so vkd3d finds the buffer as it
// left it. The target comes from UNDEFINED, which drops its old contents; that is fine because the
// blit covers the whole image.
void RecordBlitJob(VkCommandBuffer commands, const BlitJob& job) {
  const VkImageMemoryBarrier before[2] = {
      LayoutBarrier(job.source, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
      LayoutBarrier(job.target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)};
  Barriers(commands, before, 2);
  VkImageBlit blit{};
  blit.srcSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // Corner 0 of both boxes stays at the zeros from the initialiser, so each box spans its whole
  // image and differing sizes are scaled.
  blit.srcOffsets[1] = VkOffset3D{job.sourceWidth, job.sourceHeight, 1};
  blit.dstSubresource = blit.srcSubresource;
  blit.dstOffsets[1] = VkOffset3D{job.targetWidth, job.targetHeight, 1};
  vkCmdBlitImage(commands, job.source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, job.target,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
  const VkImageMemoryBarrier after[2] = {
      LayoutBarrier(job.source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
      LayoutBarrier(job.target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)};
  Barriers(commands, after, 2);
}

}  // namespace

// Takes references on the factory and the queue but makes no Vulkan objects; that is left to
// Initialise, which can report failure.
D3D12LayerSwapChain::D3D12LayerSwapChain(D3D12LayerDxgiFactory* factory, ID3D12CommandQueue* queue, uintptr_t window,
                                         const DXGI_SWAP_CHAIN_DESC1& desc, bool fullScreen)
    : factory_(factory), queue_(queue), window_(window), desc_(desc), fullScreen_(fullScreen) {
  factory_->AddRef();
  queue_->AddRef();
  ++GetD3D12LayerState().liveSwapChains;
}

// Tests each handle, so that a swap chain whose Initialise stopped part way can be torn down too.
// The order matters: the GPU must be idle before anything is destroyed, the swapchain must go
// before its surface, and the device is released after the Vulkan objects made from it. WaitIdle
// uses the vkd3d queue, so that is released late as well.
D3D12LayerSwapChain::~D3D12LayerSwapChain() {
  if (vulkan_ != VK_NULL_HANDLE) {
    WaitIdle();
    DestroyBuffers();
    DestroyVulkanSwapchain();
    if (acquireSemaphore_ != VK_NULL_HANDLE) vkDestroySemaphore(vulkan_, acquireSemaphore_, nullptr);
    if (fence_ != VK_NULL_HANDLE) vkDestroyFence(vulkan_, fence_, nullptr);
    if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(vulkan_, pool_, nullptr);
  }
  if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
  if (device_ != nullptr) device_->Release();
  if (vkd3dQueue_ != nullptr) vkd3dQueue_->Release();
  queue_->Release();
  factory_->Release();
  --GetD3D12LayerState().liveSwapChains;
}

bool D3D12LayerSwapChain::Answers(const GUID& id) const {
  return D3D12LayerAnswers(id, {IID_IUnknown, IID_IDXGIObject, IID_IDXGISwapChain, IID_IDXGISwapChain1,
                                IID_IDXGISwapChain3});
}

// Each step relies on the ones before it, and a failure returns at once without cleaning up: what
// was made so far stays in the members for the destructor.
HRESULT D3D12LayerSwapChain::Initialise() {
  // The recording queue lends vkd3d's queue behind it; vkd3d's own queue is used as it is.
  void* inner = nullptr;
  if (D3D12Succeeded(queue_->QueryInterface(kD3D12LayerInnerQueueId, &inner)) && inner != nullptr) {
    vkd3dQueue_ = static_cast<ID3D12CommandQueue*>(inner);
  } else {
    vkd3dQueue_ = queue_;
    // A successful QueryInterface hands over a reference by COM's rules, so this path takes one
    // too, and the destructor can release vkd3dQueue_ in either case.
    vkd3dQueue_->AddRef();
  }
  if (!D3D12Succeeded(vkd3dQueue_->GetDevice(IID_ID3D12Device, reinterpret_cast<void**>(&device_)))) {
    return DXGI_ERROR_INVALID_CALL;
  }
  // These handles belong to vkd3d and are borrowed for as long as device_ is held; the destructor
  // does not destroy them.
  instance_ = vkd3d_instance_get_vk_instance(vkd3d_instance_from_device(device_));
  physical_ = vkd3d_get_vk_physical_device(device_);
  vulkan_ = vkd3d_get_vk_device(device_);
  family_ = vkd3d_get_vk_queue_family_index(vkd3dQueue_);
  const DxgiLayerWindowServices services = GetD3D12LayerState().windowServices;
  void* display = services.getDisplay != nullptr ? services.getDisplay() : nullptr;
  // Looked up at run time; the result is null when the instance lacks the Xlib surface extension.
  auto createSurface =
      reinterpret_cast<CreateXlibSurfaceFunction>(vkGetInstanceProcAddr(instance_, "vkCreateXlibSurfaceKHR"));
  if (display == nullptr || createSurface == nullptr) {
    fprintf(stderr, "DXGI layer: no X display or no Xlib surfaces for a swap chain\n");
    return DXGI_ERROR_UNSUPPORTED;
  }
  const XlibSurfaceCreateInfo surfaceInfo{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, display,
                                          static_cast<unsigned long>(window_)};
  if (createSurface(instance_, &surfaceInfo, nullptr, &surface_) != VK_SUCCESS) return DXGI_ERROR_INVALID_CALL;
  VkBool32 supported = VK_FALSE;
  // Presents go through vkd3d's queue, so it is that queue's family that has to support the
  // surface.
  vkGetPhysicalDeviceSurfaceSupportKHR(physical_, family_, surface_, &supported);
  if (!supported) return DXGI_ERROR_UNSUPPORTED;

  // The single command buffer is reset and recorded anew for each submission, which Vulkan allows
  // only for pools made with this flag.
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                   VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, family_};
  if (vkCreateCommandPool(vulkan_, &poolInfo, nullptr, &pool_) != VK_SUCCESS) return E_OUTOFMEMORY;
  VkCommandBufferAllocateInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool_,
                                          VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
  if (vkAllocateCommandBuffers(vulkan_, &commandInfo, &commands_) != VK_SUCCESS) return E_OUTOFMEMORY;
  // Made signalled because SubmitOnce waits for the fence before its first submission; an
  // unsignalled one would block there forever.
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
  if (vkCreateFence(vulkan_, &fenceInfo, nullptr, &fence_) != VK_SUCCESS) return E_OUTOFMEMORY;
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
  if (vkCreateSemaphore(vulkan_, &semaphoreInfo, nullptr, &acquireSemaphore_) != VK_SUCCESS) return E_OUTOFMEMORY;

  // One zero is enough to replace both sides: a request for 0x720 on an 800x600 window gives
  // 800x600 buffers.
  if (desc_.Width == 0 || desc_.Height == 0) WindowSize(&desc_.Width, &desc_.Height);
  const HRESULT made = MakeBuffers();
  if (!D3D12Succeeded(made)) return made;
  // Starts with the mode for a sync interval of 1; Present1 remakes the swapchain if a later
  // interval calls for another mode.
  return MakeVulkanSwapchain(ChoosePresentMode(1));
}

// Gives 8x8 when there is no size service, when it fails, or when either side is not positive, so
// that callers never get a zero size, which Vulkan refuses for images.
void D3D12LayerSwapChain::WindowSize(uint32_t* width, uint32_t* height) {
  const DxgiLayerWindowServices services = GetD3D12LayerState().windowServices;
  int32_t w = 0;
  int32_t h = 0;
  if (services.getClientSize == nullptr || !services.getClientSize(window_, &w, &h) || w <= 0 || h <= 0) {
    w = 8;
    h = 8;
  }
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
}

// Records through the callback and submits without waiting for completion; the next user of the
// fence does the waiting. The callback runs before this returns, so its context may live on the
// caller's stack. True means that the submission was accepted, not that it has finished.
bool D3D12LayerSwapChain::SubmitOnce(void (*record)(VkCommandBuffer, void*), void* context) {
  vkWaitForFences(vulkan_, 1, &fence_, VK_TRUE, UINT64_MAX);
  vkResetFences(vulkan_, 1, &fence_);
  vkResetCommandBuffer(commands_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                 VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
  vkBeginCommandBuffer(commands_, &begin);
  record(commands_, context);
  vkEndCommandBuffer(commands_);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands_;
  // Vulkan wants one thread at a time on a queue, and vkd3d submits to this one as well. Acquiring
  // it locks vkd3d out until the release, so the section is kept short and must not return early.
  VkQueue queue = vkd3d_acquire_vk_queue(vkd3dQueue_);
  const VkResult result = vkQueueSubmit(queue, 1, &submit, fence_);
  vkd3d_release_vk_queue(vkd3dQueue_);
  return result == VK_SUCCESS;
}

// The fence covers the layer's own last submission. The queue wait also covers what vkd3d
// submitted, such as rendering into the back buffers.
void D3D12LayerSwapChain::WaitIdle() {
  if (fence_ != VK_NULL_HANDLE) vkWaitForFences(vulkan_, 1, &fence_, VK_TRUE, UINT64_MAX);
  if (vkd3dQueue_ == nullptr) return;
  VkQueue queue = vkd3d_acquire_vk_queue(vkd3dQueue_);
  vkQueueWaitIdle(queue);
  vkd3d_release_vk_queue(vkd3dQueue_);
}

// Works in three passes: create the images with their memory, move them all to the present layout
// in one submission, then wrap each as a D3D12 resource. It appends to the lists, so they must be
// empty on entry. After a failure the lists hold what was made, for DestroyBuffers to free.
HRESULT D3D12LayerSwapChain::MakeBuffers() {
  const VkFormat format = vkd3d_get_vk_format(desc_.Format);
  if (format == VK_FORMAT_UNDEFINED) return DXGI_ERROR_INVALID_CALL;
  VkPhysicalDeviceMemoryProperties memoryTypes{};
  vkGetPhysicalDeviceMemoryProperties(physical_, &memoryTypes);
  for (uint32_t i = 0; i < desc_.BufferCount; ++i) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = VkExtent3D{desc_.Width, desc_.Height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = kBufferUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    if (vkCreateImage(vulkan_, &info, nullptr, &image) != VK_SUCCESS) return E_OUTOFMEMORY;
    // Stored before the memory is sought, so that an early return below does not lose the image.
    images_.push_back(image);
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(vulkan_, image, &needs);
    // Takes the first type that the image allows and that is device local. With memoryTypeBits
    // 0x6, type 0 is ruled out; if type 1 is not device local and type 2 is, the result is 2.
    // UINT32_MAX marks that none was found.
    uint32_t type = UINT32_MAX;
    for (uint32_t t = 0; t < memoryTypes.memoryTypeCount && type == UINT32_MAX; ++t) {
      if ((needs.memoryTypeBits & (1u << t)) != 0 &&
          (memoryTypes.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0) {
        type = t;
      }
    }
    if (type == UINT32_MAX) return E_OUTOFMEMORY;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, needs.size, type};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(vulkan_, &allocate, nullptr, &memory) != VK_SUCCESS) return E_OUTOFMEMORY;
    memory_.push_back(memory);
    if (vkBindImageMemory(vulkan_, image, memory, 0) != VK_SUCCESS) return E_OUTOFMEMORY;
  }
  // The buffers start in the present layout, which vkd3d takes COMMON to be.
  struct Images {
    // SubmitOnce takes a plain function pointer, to which only a lambda without captures converts,
    // so the image list travels through the context pointer.
    std::vector<VkImage>* images;
  } context{&images_};
  const bool transitioned = SubmitOnce(
      [](VkCommandBuffer commands, void* data) {
        for (VkImage image : *static_cast<Images*>(data)->images) {
          const VkImageMemoryBarrier barrier =
              LayoutBarrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
          Barriers(commands, &barrier, 1);
        }
      },
      &context);
  if (!transitioned) return E_FAIL;
  for (VkImage image : images_) {
    vkd3d_image_resource_create_info info{};
    info.type = VKD3D_STRUCTURE_TYPE_IMAGE_RESOURCE_CREATE_INFO;
    info.vk_image = image;
    info.desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    info.desc.Width = desc_.Width;
    info.desc.Height = desc_.Height;
    info.desc.DepthOrArraySize = 1;
    info.desc.MipLevels = 1;
    info.desc.Format = desc_.Format;
    info.desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    info.desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    info.desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    // Together with present_state this tells vkd3d that a buffer in the COMMON state is in the
    // present layout. The blit relies on it, so the application has to return a buffer to COMMON,
    // which has the same value as PRESENT, before presenting it.
    info.flags = VKD3D_RESOURCE_PRESENT_STATE_TRANSITION;
    info.present_state = D3D12_RESOURCE_STATE_COMMON;
    ID3D12Resource* resource = nullptr;
    const HRESULT result = vkd3d_create_image_resource(device_, &info, &resource);
    if (!D3D12Succeeded(result)) return result;
    buffers_.push_back(resource);
  }
  // Buffer indices start over after each rebuild, so an index read before a resize no longer
  // holds.
  current_ = 0;
  return S_OK;
}

// The caller must have made the GPU idle first, as the destructor and ResizeBuffers do with
// WaitIdle. The wrappers go before the images they refer to, and the images before the memory
// bound to them. Partly filled lists are fine.
void D3D12LayerSwapChain::DestroyBuffers() {
  // vkd3d leaves the images of wrapped resources to their maker.
  for (ID3D12Resource* buffer : buffers_) buffer->Release();
  buffers_.clear();
  for (VkImage image : images_) vkDestroyImage(vulkan_, image, nullptr);
  images_.clear();
  for (VkDeviceMemory memory : memory_) vkFreeMemory(vulkan_, memory, nullptr);
  memory_.clear();
}

// Release returns the count that remains, and the AddRef before it cancels out. The swap chain's
// own reference makes 1, so one GetBuffer result still held gives 2 and the answer is true.
bool D3D12LayerSwapChain::AnyBufferHeld() {
  for (ID3D12Resource* buffer : buffers_) {
    buffer->AddRef();
    if (buffer->Release() > 1) return true;
  }
  return false;
}

// A nonzero interval gives FIFO, which waits for the vertical blank and which Vulkan requires
// surfaces to support, so no query is needed. For interval 0 it looks for a mode that does not
// hold up the caller.
VkPresentModeKHR D3D12LayerSwapChain::ChoosePresentMode(UINT syncInterval) {
  if (syncInterval != 0) return VK_PRESENT_MODE_FIFO_KHR;
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &count, modes.data());
  // The outer loop sets the preference, whatever order the driver lists its modes in: a surface
  // with mailbox, FIFO and immediate gives immediate, one with just FIFO and mailbox gives
  // mailbox.
  for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
    for (VkPresentModeKHR mode : modes) {
      if (mode == wanted) return mode;
    }
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

// Makes the swapchain, or replaces the present one, at the surface's current size and in the given
// mode. The back buffers are not touched, so it can run between presents without losing a frame's
// contents.
HRESULT D3D12LayerSwapChain::MakeVulkanSwapchain(VkPresentModeKHR mode) {
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps) != VK_SUCCESS) return E_FAIL;
  uint32_t formatCount = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &formatCount, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(formatCount);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &formatCount, formats.data());
  if (formats.empty()) return E_FAIL;
  // The buffers' own format, else a linear 8-bit one (the blit converts): an sRGB surface would
  // encode the buffers' bytes a second time.
  VkSurfaceFormatKHR chosen = formats[0];
  const VkFormat own = vkd3d_get_vk_format(desc_.Format);
  // A lower rank is better, and 3 is worse than any real one, so the first format is taken to
  // begin with. For a 10-bit buffer on a surface listing B8G8R8A8_SRGB and then B8G8R8A8_UNORM,
  // the ranks are 2 and 1, and the UNORM format wins. Equal ranks keep the earlier entry.
  int rank = 3;
  for (const VkSurfaceFormatKHR& format : formats) {
    const int r = format.format == own ? 0
                  : format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM ? 1
                                                                                                          : 2;
    if (r < rank) {
      rank = r;
      chosen = format;
    }
  }
  VkExtent2D extent = caps.currentExtent;
  // Vulkan's mark for a surface that takes its size from the swapchain; the window is asked
  // instead.
  if (extent.width == UINT32_MAX) {
    uint32_t w = 0;
    uint32_t h = 0;
    WindowSize(&w, &h);
    extent = VkExtent2D{w, h};
  }
  if (extent.width == 0 || extent.height == 0) extent = VkExtent2D{desc_.Width, desc_.Height};
  // At least two images, within the surface's limits; a maxImageCount of 0 means no limit. A
  // minimum of 1 without a limit gives 2, a minimum of 3 gives 3, and a maximum of 1 gives 1.
  uint32_t images = caps.minImageCount < 2 ? 2 : caps.minImageCount;
  if (caps.maxImageCount != 0 && images > caps.maxImageCount) images = caps.maxImageCount;
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = images;
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // The blit is all that writes to these images, so no other usage is asked for.
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  // The old swapchain is handed over because a window can have just one that is not retired.
  // Vulkan retires it even if the creation fails, so it is destroyed below in both cases.
  info.oldSwapchain = swapchain_;
  VkSwapchainKHR made = VK_NULL_HANDLE;
  const VkResult result = vkCreateSwapchainKHR(vulkan_, &info, nullptr, &made);
  DestroyVulkanSwapchain();
  // swapchain_ is null at this point, which makes the next Present1 try again.
  if (result != VK_SUCCESS) return E_FAIL;
  swapchain_ = made;
  presentMode_ = mode;
  surfaceFormat_ = chosen.format;
  extent_ = extent;
  outOfDate_ = false;
  uint32_t count = 0;
  vkGetSwapchainImagesKHR(vulkan_, swapchain_, &count, nullptr);
  presentImages_.resize(count);
  vkGetSwapchainImagesKHR(vulkan_, swapchain_, &count, presentImages_.data());
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
  // One semaphore for each image: when an image is acquired again, its earlier present is done
  // with its semaphore, which a single shared one could not promise. The null fill lets
  // DestroyVulkanSwapchain skip those not yet made if a creation fails.
  presentSemaphores_.assign(count, VK_NULL_HANDLE);
  for (VkSemaphore& semaphore : presentSemaphores_) {
    if (vkCreateSemaphore(vulkan_, &semaphoreInfo, nullptr, &semaphore) != VK_SUCCESS) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Waits for the GPU first, since the last blit may still be using the images and semaphores. Does
// nothing when there is no swapchain, so callers need not check.
void D3D12LayerSwapChain::DestroyVulkanSwapchain() {
  if (swapchain_ == VK_NULL_HANDLE) return;
  WaitIdle();
  for (VkSemaphore semaphore : presentSemaphores_) {
    if (semaphore != VK_NULL_HANDLE) vkDestroySemaphore(vulkan_, semaphore, nullptr);
  }
  presentSemaphores_.clear();
  presentImages_.clear();
  vkDestroySwapchainKHR(vulkan_, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
}

HRESULT D3D12LayerSwapChain::GetParent(const GUID& id, void** parent) { return factory_->QueryInterface(id, parent); }

// Answers with the queue that the swap chain was made for, so the ids that work are those of the
// queue's QueryInterface.
HRESULT D3D12LayerSwapChain::GetDevice(const GUID& id, void** device) { return queue_->QueryInterface(id, device); }

HRESULT D3D12LayerSwapChain::Present(UINT syncInterval, UINT flags) { return Present1(syncInterval, flags, nullptr); }

// Blits the current back buffer to an acquired swapchain image, queues that image for display and
// moves on to the next buffer. An injected failure returns before anything changes, so the same
// buffer stays current.
HRESULT D3D12LayerSwapChain::Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters) {
  LogD3D12LayerCall("Present1", syncInterval, flags, parameters);
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("Present1", &injected)) return injected;
  // There may be no buffers after a failed ResizeBuffers; the check also keeps the modulo below
  // from dividing by zero.
  if (buffers_.empty()) return DXGI_ERROR_INVALID_CALL;
  const VkPresentModeKHR mode = ChoosePresentMode(syncInterval);
  // The mode is fixed when a swapchain is made, so going from interval 1 to 0 means a new one if
  // the surface has a faster mode.
  if (mode != presentMode_ || outOfDate_ || swapchain_ == VK_NULL_HANDLE) {
    if (!D3D12Succeeded(MakeVulkanSwapchain(mode))) return DXGI_ERROR_INVALID_CALL;
  }
  // The last blit must be finished before the command buffer is reset, and before the acquire: its
  // submission waited on acquireSemaphore_, which may be signalled again only after that wait is
  // over.
  vkWaitForFences(vulkan_, 1, &fence_, VK_TRUE, UINT64_MAX);
  uint32_t image = 0;
  VkResult acquired = vkAcquireNextImageKHR(vulkan_, swapchain_, UINT64_MAX, acquireSemaphore_, VK_NULL_HANDLE, &image);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    // The window changed size: the swapchain is remade at its new size.
    if (!D3D12Succeeded(MakeVulkanSwapchain(mode))) return DXGI_ERROR_INVALID_CALL;
    // An acquire that fails as out of date does not signal the semaphore, so it can be used again
    // here.
    acquired = vkAcquireNextImageKHR(vulkan_, swapchain_, UINT64_MAX, acquireSemaphore_, VK_NULL_HANDLE, &image);
  }
  // A suboptimal acquire still delivers an image and signals the semaphore, so the frame goes on.
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) return DXGI_ERROR_INVALID_CALL;
  // Reset only once an image is in hand: the returns above would otherwise leave the fence
  // unsignalled with nothing submitted to signal it, and the next wait would not end.
  vkResetFences(vulkan_, 1, &fence_);
  vkResetCommandBuffer(commands_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                 VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
  vkBeginCommandBuffer(commands_, &begin);
  // Buffers of 1280x720 in a 1920x1080 window are stretched to fill it.
  RecordBlitJob(commands_, BlitJob{images_[current_], presentImages_[image], static_cast<int32_t>(desc_.Width),
                                static_cast<int32_t>(desc_.Height), static_cast<int32_t>(extent_.width),
                                static_cast<int32_t>(extent_.height)});
  vkEndCommandBuffer(commands_);
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &acquireSemaphore_;
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands_;
  submit.signalSemaphoreCount = 1;
  // Chosen by the acquired image, not by current_: the two indices run independently, and the
  // counts may differ.
  submit.pSignalSemaphores = &presentSemaphores_[image];
  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &presentSemaphores_[image];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &image;
  // Submit and present share one acquisition, so vkd3d cannot put work of its own between them.
  // The present is skipped when the submit fails, since its semaphore would not be signalled.
  VkQueue queue = vkd3d_acquire_vk_queue(vkd3dQueue_);
  VkResult result = vkQueueSubmit(queue, 1, &submit, fence_);
  if (result == VK_SUCCESS) result = vkQueuePresentKHR(queue, &present);
  vkd3d_release_vk_queue(vkd3dQueue_);
  // With three buffers the index runs 0, 1, 2, 0. It advances even if the present failed.
  current_ = (current_ + 1) % static_cast<uint32_t>(buffers_.size());
  // The caller sees success, and the flag makes the next Present1 build a swapchain that fits the
  // window.
  if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
    outOfDate_ = true;
    return S_OK;
  }
  return result == VK_SUCCESS ? S_OK : DXGI_ERROR_INVALID_CALL;
}

UINT D3D12LayerSwapChain::GetCurrentBackBufferIndex() {
  LogD3D12LayerCall("GetCurrentBackBufferIndex");
  return current_;
}

// The QueryInterface gives the caller a reference of its own. ResizeBuffers refuses to run until
// those references are released. On a bad index the caller's pointer has already been set to null.
HRESULT D3D12LayerSwapChain::GetBuffer(UINT index, const GUID& id, void** surface) {
  LogD3D12LayerCall("GetBuffer", index);
  if (surface == nullptr) return E_INVALIDARG;
  *surface = nullptr;
  if (index >= buffers_.size()) return DXGI_ERROR_INVALID_CALL;
  return buffers_[index]->QueryInterface(id, surface);
}

// Goes by window alone: target is logged but does not choose a monitor. fullScreen_ changes only
// after the service has agreed, so the getters keep reporting the old state after a refusal.
HRESULT D3D12LayerSwapChain::SetFullscreenState(BOOL fullScreen, IDXGIOutput* target) {
  LogD3D12LayerCall("SetFullscreenState", fullScreen, target);
  const DxgiLayerWindowServices services = GetD3D12LayerState().windowServices;
  if (services.setFullScreen == nullptr || !services.setFullScreen(window_, fullScreen != FALSE)) {
    return DXGI_ERROR_UNSUPPORTED;
  }
  fullScreen_ = fullScreen != FALSE;
  return S_OK;
}

// Reports no output, even in full screen. Either pointer may be null if the caller does not want
// that answer.
HRESULT D3D12LayerSwapChain::GetFullscreenState(BOOL* fullScreen, IDXGIOutput** target) {
  LogD3D12LayerCall("GetFullscreenState");
  if (fullScreen != nullptr) *fullScreen = fullScreen_ ? TRUE : FALSE;
  if (target != nullptr) *target = nullptr;
  return S_OK;
}

// Fields that desc_ has no source for here, such as the refresh rate, stay zero. Width and Height
// are the real buffer sizes, with a requested zero already replaced by the window's size.
HRESULT D3D12LayerSwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  LogD3D12LayerCall("GetDesc");
  if (desc == nullptr) return E_INVALIDARG;
  *desc = DXGI_SWAP_CHAIN_DESC{};
  desc->BufferDesc.Width = desc_.Width;
  desc->BufferDesc.Height = desc_.Height;
  desc->BufferDesc.Format = desc_.Format;
  desc->SampleDesc = desc_.SampleDesc;
  desc->BufferUsage = desc_.BufferUsage;
  desc->BufferCount = desc_.BufferCount;
  desc->OutputWindow = window_;
  desc->Windowed = fullScreen_ ? FALSE : TRUE;
  desc->SwapEffect = desc_.SwapEffect;
  desc->Flags = desc_.Flags;
  return S_OK;
}

HRESULT D3D12LayerSwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) {
  LogD3D12LayerCall("GetDesc1");
  if (desc == nullptr) return E_INVALIDARG;
  *desc = desc_;
  return S_OK;
}

HRESULT D3D12LayerSwapChain::GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) {
  LogD3D12LayerCall("GetFullscreenDesc");
  if (desc == nullptr) return E_INVALIDARG;
  *desc = DXGI_SWAP_CHAIN_FULLSCREEN_DESC{};
  desc->Windowed = fullScreen_ ? FALSE : TRUE;
  return S_OK;
}

// Rebuilds the buffers and then the swapchain. A count of 0 and an unknown format keep the present
// values, and a zero size takes the window's, while flags are replaced as given. Counts from 2 to
// 16 are accepted. The refusals come before anything is destroyed and leave the swap chain usable;
// a failure in MakeBuffers comes after the old buffers are gone and does not bring them back.
HRESULT D3D12LayerSwapChain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
  LogD3D12LayerCall("ResizeBuffers", count, width, height, format, flags);
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("ResizeBuffers", &injected)) return injected;
  if (count > 16 || count == 1) return DXGI_ERROR_INVALID_CALL;
  // A buffer still referenced outside the swap chain would outlive its image.
  if (AnyBufferHeld()) return DXGI_ERROR_INVALID_CALL;
  WaitIdle();
  DestroyBuffers();
  if (count != 0) desc_.BufferCount = count;
  if (format != DXGI_FORMAT_UNKNOWN) desc_.Format = format;
  desc_.Flags = flags;
  desc_.Width = width;
  desc_.Height = height;
  if (width == 0 || height == 0) WindowSize(&desc_.Width, &desc_.Height);
  HRESULT result = MakeBuffers();
  // Keeps the mode in use, so a Present1 with the same interval need not make the swapchain again.
  if (D3D12Succeeded(result)) result = MakeVulkanSwapchain(presentMode_);
  return result;
}

// Changes the window alone; the buffers keep their size until ResizeBuffers. A zero side or a
// missing service counts as success with nothing done. A null mode is logged as 0, 0 before it is
// refused.
HRESULT D3D12LayerSwapChain::ResizeTarget(const DXGI_MODE_DESC* mode) {
  LogD3D12LayerCall("ResizeTarget", mode != nullptr ? mode->Width : 0u, mode != nullptr ? mode->Height : 0u);
  if (mode == nullptr) return E_INVALIDARG;
  const DxgiLayerWindowServices services = GetD3D12LayerState().windowServices;
  if (mode->Width == 0 || mode->Height == 0 || services.resizeWindow == nullptr) return S_OK;
  return services.resizeWindow(window_, static_cast<int32_t>(mode->Width), static_cast<int32_t>(mode->Height))
             ? S_OK
             : DXGI_ERROR_INVALID_CALL;
}
