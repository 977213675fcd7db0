/*
 * Turns an X window into a presentable chain of images and keeps it usable while the window
 * changes. Creation runs from the surface through its capabilities, format and present mode to the
 * chain, then wraps each driver image in a VulkanImage; destruction runs the other way. A frame
 * calls AcquireNextImage, renders to the image of the returned index and hands that index to
 * Present. An out-of-date chain is replaced during acquisition, which changes the images and
 * possibly the size, so neither should be remembered across that call. When a worker is set, its
 * Sync and its queue lock keep the two threads off the queue at the same time.
 */
#include "graphics/vulkan/vulkan_swap_chain.h"

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_worker.h"

// The Xlib surface description as the extension defines it.
struct VkXlibSurfaceCreateInfoKHR {
  // The driver reads this structure directly, so the order and types of the fields have to stay
  // exactly as they are.
  VkStructureType sType;
  const void* pNext;
  VkXlibSurfaceCreateFlagsKHR flags;
  // Only the pointer is passed on, so a forward-declared type is enough and no Xlib header is
  // needed.
  struct _XDisplay* dpy;
  unsigned long window;
};

namespace {
constexpr uint32_t kSwapChainImageUsage = 0x13;  // transfer source and destination, colour attachment
// Vulkan reports this as the current extent when the surface has no size of its own and takes that
// of the swap chain.
constexpr uint32_t kExtentFromWindow = 0xFFFFFFFFu;

const char* GetPresentModeName(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED";
    default: return "other";
  }
}

// The driver's list of T after a count call; false (reported) when it cannot be held.
template <typename T, typename Query>
bool QueryList(DynamicArray<T>& list, Query query) {
  uint32_t count = 0;
  // Vulkan error codes are negative. VK_INCOMPLETE is positive, so a list that was cut short is
  // still used.
  if (query(&count, static_cast<T*>(nullptr)) < 0) return false;
  if (count == 0) return true;
  if (!ResizeArrayElements(list, count, kMemoryTagThreadTemp)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for %u surface entries", count);
    return false;
  }
  if (query(&count, list.data) < 0) count = 0;
  // The second call may write fewer entries than the first announced: 5 announced and 3 written
  // leaves a size of 3. If it fails, the list ends up empty and the result is still true, so
  // callers have to cope with an empty list.
  list.size = count < list.size ? count : list.size;
  return true;
}
}  // namespace

bool IsSrgbSurfaceFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_SRGB:
    case VK_FORMAT_R8G8_SRGB:
    case VK_FORMAT_R8G8B8_SRGB:
    case VK_FORMAT_B8G8R8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32: return true;
    default: return false;
  }
}

VkSurfaceFormatKHR PickSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t count, int colorSpaceSetting) {
  if (count == 0) return VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const bool wantSrgb = colorSpaceSetting == 1;
  for (uint32_t i = 0; i < count; ++i) {
    // The driver's order decides among entries of the wanted kind. With setting 0 and the list
    // B8G8R8A8_SRGB, B8G8R8A8_UNORM, the first is passed over and the second returned, together
    // with its color space.
    if (IsSrgbSurfaceFormat(formats[i].format) == wantSrgb) return formats[i];
  }
  // No entry of the wanted kind: the driver's first still presents.
  return formats[0];
}

VkPresentModeKHR PickPresentMode(const VkPresentModeKHR* modes, uint32_t count, bool verticalSync) {
  static constexpr VkPresentModeKHR kSynchronised[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
  static constexpr VkPresentModeKHR kUnsynchronised[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR,
                                                         VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
  const VkPresentModeKHR* preferred = verticalSync ? kSynchronised : kUnsynchronised;
  const int preferredCount = verticalSync ? 2 : 4;
  // The outer loop walks the preferences, so the order in which the driver lists its modes does
  // not matter. Without vertical sync, a driver listing FIFO then IMMEDIATE gets IMMEDIATE.
  for (int p = 0; p < preferredCount; ++p) {
    for (uint32_t i = 0; i < count; ++i) {
      if (modes[i] == preferred[p]) return preferred[p];
    }
  }
  // Reached for an empty list too. FIFO is the one mode that Vulkan requires wherever presentation
  // to a surface is supported.
  return VK_PRESENT_MODE_FIFO_KHR;
}

uint32_t PickImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
  uint32_t count = capabilities.minImageCount > 2 ? capabilities.minImageCount : 2;
  // A maximum of 0 means that the surface sets no limit. A minimum of 1 gives 2, a minimum of 3
  // gives 3, and a minimum and maximum of 1 give 1, because the limit is applied last.
  if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount) count = capabilities.maxImageCount;
  return count;
}

VkSurfaceFormatKHR ChooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface) {
  DynamicArray<VkSurfaceFormatKHR> formats;
  // The result is not needed here: a failed query leaves the list empty, and PickSurfaceFormat
  // answers that with UNDEFINED.
  QueryList(formats, [&](uint32_t* count, VkSurfaceFormatKHR* out) {
    return gVulkan.vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, count, out);
  });
  const VkSurfaceFormatKHR chosen =
      PickSurfaceFormat(formats.data, static_cast<uint32_t>(formats.size), GetColorSpaceSetting());
  formats.FreeStorage();
  return chosen;
}

VkPresentModeKHR ChoosePresentMode(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, bool verticalSync) {
  DynamicArray<VkPresentModeKHR> modes;
  QueryList(modes, [&](uint32_t* count, VkPresentModeKHR* out) {
    return gVulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, count, out);
  });
  const VkPresentModeKHR chosen = PickPresentMode(modes.data, static_cast<uint32_t>(modes.size), verticalSync);
  modes.FreeStorage();
  LogFormatted("Vulkan: present mode %s (vertical sync %d)\n", GetPresentModeName(chosen), verticalSync ? 1 : 0);
  return chosen;
}

VkSwapchainKHR CreateVulkanSwapchain(VkDevice device, const VkSurfaceFormatKHR& format, VkSurfaceKHR surface,
                                     uint32_t width, uint32_t height, VkPresentModeKHR presentMode,
                                     const VkSurfaceCapabilitiesKHR& capabilities) {
  // Zeroing leaves oldSwapchain null, so the new chain takes nothing over from an earlier one.
  VkSwapchainCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface;
  info.minImageCount = PickImageCount(capabilities);
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = {width, height};
  info.imageArrayLayers = 1;
  info.imageUsage = kSwapChainImageUsage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  const VkCompositeAlphaFlagsKHR alpha = capabilities.supportedCompositeAlpha;
  // Exactly one alpha mode may be given, and it has to be one the surface offers. An empty mask,
  // as zeroed capabilities would have, is treated as opaque.
  if ((alpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0 || alpha == 0) {
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  } else if ((alpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) != 0) {
    info.compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  } else {
    // Adding 1 to the complement gives the two's complement negative, and the AND keeps the lowest
    // set bit: 0x6 becomes 0x2.
    info.compositeAlpha = static_cast<VkCompositeAlphaFlagBitsKHR>(alpha & (~alpha + 1));  // the lowest offered
  }
  info.presentMode = presentMode;
  info.clipped = VK_TRUE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  const VkResult result = gVulkan.vkCreateSwapchainKHR(device, &info, nullptr, &swapchain);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateSwapchainKHR");
    return VK_NULL_HANDLE;
  }
  return swapchain;
}

VulkanSwapChain::VulkanSwapChain(const VulkanContext& context, VulkanFramebufferCache* cache, ReleaseQueue* queue)
    : device(context.device),
      presentQueue(context.presentQueue),
      queueFamilyIndex(context.queueFamilyIndex),
      instance(context.instance),
      physicalDevice(context.physicalDevice),
      framebufferCache(cache),
      releaseQueue(queue),
      windowParams() {
  images.tag = kMemoryTagDeviceObject;
}

VulkanSwapChain::~VulkanSwapChain() {
  DestroySwapChain();
  images.FreeStorage();
}

// The old surface goes as well as the chain, since the new parameters may name another window. The
// parameters are stored before creation so that AcquireNextImage can later rebuild from them.
bool VulkanSwapChain::Recreate(const VulkanWindowParams& params) {
  if (swapchain != VK_NULL_HANDLE || surface != VK_NULL_HANDLE) DestroySwapChain();
  windowParams = params;
  return CreateSurfaceAndSwapChain();
}

// Expects that no chain or surface is held, because both handles are overwritten. A failure after
// the surface was made leaves what exists in the fields, where DestroySwapChain finds it.
bool VulkanSwapChain::CreateSurfaceAndSwapChain() {
  if (windowParams.display == nullptr || windowParams.window == 0) {
    ENGINE_ERROR("Vulkan: the window parameters name no display or window; no swap chain is made");
    return false;
  }
  if (gVulkan.vkCreateXlibSurfaceKHR == nullptr) {
    ENGINE_ERROR("Vulkan: the driver offers no Xlib surface; no swap chain is made");
    return false;
  }
  VkXlibSurfaceCreateInfoKHR surfaceInfo = {};
  surfaceInfo.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  surfaceInfo.dpy = static_cast<struct _XDisplay*>(windowParams.display);
  surfaceInfo.window = static_cast<unsigned long>(windowParams.window);
  VkResult result = gVulkan.vkCreateXlibSurfaceKHR(instance, &surfaceInfo, nullptr, &surface);
  if (result != VK_SUCCESS) {
    VULKAN_REPORT_FAILURE(result, "vkCreateXlibSurfaceKHR");
    surface = VK_NULL_HANDLE;
    return false;
  }
  // Zeroed first, so a failed query yields zeros rather than random values.
  VkSurfaceCapabilitiesKHR capabilities = {};
  gVulkan.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities);
  width = capabilities.currentExtent.width;
  height = capabilities.currentExtent.height;
  // A surface whose size follows the swap chain takes the window's.
  if (width == kExtentFromWindow || height == kExtentFromWindow) {
    // The window's size is signed and may be 0 or less, but an extent of 0 is not valid for a swap
    // chain, so each side is at least 1.
    width = static_cast<uint32_t>(windowParams.width > 0 ? windowParams.width : 1);
    height = static_cast<uint32_t>(windowParams.height > 0 ? windowParams.height : 1);
  }
  VkBool32 supported = VK_FALSE;
  gVulkan.vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, queueFamilyIndex, surface, &supported);
  const VkSurfaceFormatKHR format = ChooseSurfaceFormat(physicalDevice, surface);
  surfaceFormat = format.format;
  presentMode = ChoosePresentMode(physicalDevice, surface, windowParams.verticalSync != 0);
  // This is the number asked for. The driver may create more images, so the real count is queried
  // below.
  requestedImageCount = PickImageCount(capabilities);
  swapchain = CreateVulkanSwapchain(device, format, surface, width, height, presentMode, capabilities);
  if (swapchain == VK_NULL_HANDLE) return false;

  uint32_t count = 0;
  gVulkan.vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
  DynamicArray<VkImage> handles;
  // Room for all images is made before any is wrapped, so running out of memory here leaves no
  // half-filled list.
  if (!ResizeArrayElements(handles, count, kMemoryTagThreadTemp) || !images.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for %u swap-chain images", count);
    handles.FreeStorage();
    return false;
  }
  gVulkan.vkGetSwapchainImagesKHR(device, swapchain, &count, handles.data);
  bool complete = true;
  // Bounded by both numbers, as the second query writes count again.
  for (uint32_t i = 0; i < count && i < handles.size; ++i) {
    VulkanImage* image = NewVulkanResource<VulkanImage>(releaseQueue, framebufferCache, nullptr);
    if (image == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a swap-chain image");
      complete = false;
      // The images wrapped so far and the chain itself stay in place; only the false result tells
      // that the list is short.
      break;
    }
    image->image = handles[i];
    image->aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // Fresh swap-chain images have undefined contents and layout, so the tracked layout has to
    // start there for the first transition to be valid.
    image->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    image->usage = kSwapChainImageUsage;
    image->format = surfaceFormat;
    image->extent = {width, height, 1};
    image->CreateViews(device, kVulkanImage2D, kVulkanIdentityComponents);
    images.PushBack(image);
  }
  handles.FreeStorage();
  return complete;
}

// Without a chain this returns at once and does not try to build one; that takes a call to
// Recreate. The rebuild is tried once per call, so a window that keeps changing cannot hold the
// caller in a loop. VK_SUBOPTIMAL_KHR from the first attempt is positive and passes through
// without a log line, as the image was acquired.
VkResult VulkanSwapChain::AcquireNextImage(VkSemaphore signal, uint32_t* imageIndex) {
  if (swapchain == VK_NULL_HANDLE) return VK_ERROR_OUT_OF_DATE_KHR;
  VkResult result = Acquire(signal, imageIndex);
  if (result == VK_ERROR_OUT_OF_DATE_KHR) {
    // The worker may still submit or present on the queue the wait covers.
    if (worker != nullptr) worker->Sync();
    gVulkan.vkDeviceWaitIdle(device);
    DestroySwapChain();
    // The window's size is what the surface reports now.
    CreateSurfaceAndSwapChain();
    // The handle is tested instead of the creation result, because a chain can exist although not
    // all its images could be wrapped.
    if (swapchain == VK_NULL_HANDLE) {
      LogFormatted("Vulkan: vkAcquireNextImageKHR: %s\n", GetVulkanResultName(result));
      return result;
    }
    result = Acquire(signal, imageIndex);
    if (result != VK_SUCCESS) LogFormatted("Vulkan: vkAcquireNextImageKHR: %s\n", GetVulkanResultName(result));
  } else if (result < 0) {
    LogFormatted("Vulkan: vkAcquireNextImageKHR: %s\n", GetVulkanResultName(result));
  }
  return result;
}

VkResult VulkanSwapChain::Acquire(VkSemaphore signal, uint32_t* imageIndex) {
  if (worker == nullptr) {
    return gVulkan.vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, signal, VK_NULL_HANDLE, imageIndex);
  }
  // An acquisition uses the device's queue inside the driver, so it never overlaps the worker's
  // submissions and presents; and it never waits holding the queue, since the image it waits for
  // may be one the worker has still to present.
  VkResult result;
  {
    // With a timeout of 0 the call returns immediately, so the lock is held only briefly.
    // VK_NOT_READY leaves the semaphore untouched, which allows it to be passed again below.
    MutexLock lock(worker->queueAccess);
    result = gVulkan.vkAcquireNextImageKHR(device, swapchain, 0, signal, VK_NULL_HANDLE, imageIndex);
  }
  if (result != VK_NOT_READY && result != VK_TIMEOUT) return result;
  worker->Sync();
  MutexLock lock(worker->queueAccess);
  // The worker has finished what was queued by now, so its pending presents have reached the
  // driver and the unlimited wait no longer depends on them.
  return gVulkan.vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, signal, VK_NULL_HANDLE, imageIndex);
}

// Takes no lock itself; Vulkan requires the caller to keep other threads off the queue meanwhile.
// An out-of-date result is only returned, and the chain is left for AcquireNextImage to replace.
VkResult VulkanSwapChain::Present(VkSemaphore wait, uint32_t imageIndex) {
  if (swapchain == VK_NULL_HANDLE) return VK_ERROR_OUT_OF_DATE_KHR;
  VkPresentInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  // With a count of 0 the semaphore pointer below is ignored, so a null wait presents without
  // waiting.
  info.waitSemaphoreCount = wait != VK_NULL_HANDLE ? 1 : 0;
  info.pWaitSemaphores = &wait;
  info.swapchainCount = 1;
  info.pSwapchains = &swapchain;
  info.pImageIndices = &imageIndex;
  const VkResult result = gVulkan.vkQueuePresentKHR(presentQueue, &info);
  if (result != VK_SUCCESS) LogFormatted("Vulkan: vkQueuePresentKHR: %s\n", GetVulkanResultName(result));
  return result;
}

// Views go before the chain that owns their images, and the chain before its surface, as Vulkan
// demands. The device is not waited for here, so the GPU has to be past the images beforehand, as
// AcquireNextImage arranges. Handles are cleared on the way, which makes a second call do nothing.
void VulkanSwapChain::DestroySwapChain() {
  // No queued present may still use the chain.
  if (worker != nullptr && swapchain != VK_NULL_HANDLE) worker->Sync();
  for (VulkanImage* image : images) {
    // Cleared so that destroying the wrapper cannot destroy an image that vkDestroySwapchainKHR
    // frees.
    image->image = VK_NULL_HANDLE;  // the swap chain's own
    DestroyVulkanResource(image);
  }
  images.Clear();
  if (swapchain != VK_NULL_HANDLE) {
    gVulkan.vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
  }
  if (surface != VK_NULL_HANDLE) {
    gVulkan.vkDestroySurfaceKHR(instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
  }
}

VulkanImage* VulkanSwapChain::GetImage(int32_t index) const {
  // Negative values are refused before the cast, which would turn them into huge indices. With 3
  // images, 0 to 2 are valid and 3 gives null.
  if (index < 0 || static_cast<size_t>(index) >= images.size) return nullptr;
  return images[static_cast<size_t>(index)];
}
