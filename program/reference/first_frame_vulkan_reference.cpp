/*
 * Draws the two checkered, lit cubes through raw Vulkan into an Xlib window's swap chain and can
 * copy a drawn frame back to the CPU as RGB bytes. Open fills one State in a fixed order: device,
 * swap chain, render pass and framebuffers, pipeline, then buffers, texture and descriptor sets;
 * each stage uses handles the stages before it left in State. After that DrawFrame and ReadPicture
 * both go through State::Frame, which acquires an image, records the one command buffer anew,
 * submits, presents and waits for the fence. That wait leaves no frame in flight between calls, so
 * one command buffer, one fence and one depth image serve all frames. State's destructor releases
 * everything, also after an Open that stopped halfway.
 */
#include "program/reference/first_frame_vulkan_reference.h"

// Has to stand before vulkan.h, which declares the Xlib surface types and vkCreateXlibSurfaceKHR
// only when this is defined.
#define VK_USE_PLATFORM_XLIB_KHR 1
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "program/reference/first_frame_scene_numbers.h"

namespace {

using first_frame_scene::Matrix;

// A zeroed Vulkan description of its type.
template <typename Description>
Description Described(VkStructureType type) {
  // The empty braces zero every field, pNext and flags included, so callers set just what differs
  // from zero. Several defaults below rest on this: zero is the undefined image layout, exclusive
  // sharing, the identity swizzle and blending switched off.
  Description description{};
  description.sType = type;
  return description;
}

// One cube's uniform block: 2 x 64 + 3 x 16 = 176 bytes. The vectors have four floats although
// three are filled, so that each member starts at a multiple of 16 (0, 64, 128, 144, 160), as
// std140 wants for mat4 and vec4, and no padding is needed. The matrices are column-major. A
// change of order or size here has to be made in the shaders' block too.
struct Values {
  float clipFromObject[16];
  float worldFromObject[16];
  float towardsLight[4];
  float lightColour[4];
  float ambient[4];
};

// Reads a whole file as 32-bit words, the unit vkCreateShaderModule takes. False for a file that
// cannot be opened, is empty, or whose length is no multiple of four: 10 bytes leave 2 words in
// the output but still give false.
bool ReadFile(const char* path, std::vector<uint32_t>* words) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  // Whole words only, rounded down, so the copy below never reads past the bytes that came in.
  // Copying into a vector of uint32_t also gives the code the alignment pCode needs.
  words->assign(bytes.size() / 4, 0);
  std::memcpy(words->data(), bytes.data(), words->size() * 4);
  return !words->empty() && bytes.size() % 4 == 0;
}

}  // namespace

// Owns every Vulkan object of one opened renderer. Handles start null and the creating calls write
// straight into these fields, so the destructor can tell how far the setup came. Of the scene,
// only width and height are read here.
struct VulkanReferenceRenderer::State {
  ReferenceScene scene;
  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  // The one queue family used for drawing, copying and presenting; with a single family no image
  // ever needs an ownership transfer.
  uint32_t family = 0;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  // Replaced by the surface's own choice in MakeSwapchain; the render pass, the image views and
  // the byte order in ReadPicture follow it.
  VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
  // Owned by the swap chain and not destroyed separately. Entry i of views and of framebuffers
  // belongs to image i, so the index from vkAcquireNextImageKHR picks the framebuffer directly.
  std::vector<VkImage> images;
  std::vector<VkImageView> views;
  std::vector<VkFramebuffer> framebuffers;
  // One depth image shared by all framebuffers. That works because a frame has finished on the GPU
  // before the next one is recorded.
  VkImage depth = VK_NULL_HANDLE;
  VkDeviceMemory depthMemory = VK_NULL_HANDLE;
  VkImageView depthView = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkShaderModule modules[2] = {};
  VkBuffer vertices = VK_NULL_HANDLE, indices = VK_NULL_HANDLE, uniforms = VK_NULL_HANDLE, readback = VK_NULL_HANDLE;
  VkDeviceMemory vertexMemory = VK_NULL_HANDLE, indexMemory = VK_NULL_HANDLE, uniformMemory = VK_NULL_HANDLE,
                 readbackMemory = VK_NULL_HANDLE;
  VkImage texture = VK_NULL_HANDLE;
  VkDeviceMemory textureMemory = VK_NULL_HANDLE;
  VkImageView textureView = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  // One set per cube, differing only in the offset into the uniform buffer; they are freed with
  // the pool.
  VkDescriptorSet sets[2] = {};
  VkCommandPool commandPool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkSemaphore acquired = VK_NULL_HANDLE, rendered = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;
  uint32_t indexCount = 0;
  // The distance in bytes between the two cubes' Values in the uniform buffer. OpenDevice sets it
  // from the device's alignment, before MakeResources sizes and fills the buffer with it.
  uint32_t uniformStride = 256;
  bool haveFrame = false;

  // The first memory type that is both allowed by bits (bit i stands for type i) and has all the
  // wanted flags. With bits 0b0110 type 0 is passed over, and type 1 is taken if its flags contain
  // the wanted ones, otherwise type 2 is tried. Needs memory filled by OpenDevice.
  uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags wanted) const {
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
      if ((bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return 0;
  }
  // Creates a buffer with memory of its own and, when data is not null, copies size bytes in; with
  // null the contents stay undefined until someone writes them. The memory is host-visible and
  // coherent, so mapped writes need no explicit flush. Both handles go out as soon as they exist,
  // so for State's own fields the destructor also frees a buffer whose allocation failed.
  bool Buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* bound, const void* data) {
    VkBufferCreateInfo info = Described<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    if (vkCreateBuffer(device, &info, nullptr, buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device, *buffer, &needs);
    VkMemoryAllocateInfo allocate = Described<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    // The driver may ask for more than the size requested, so the allocation follows its figure
    // and not the caller's.
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex =
        MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (vkAllocateMemory(device, &allocate, nullptr, bound) != VK_SUCCESS) return false;
    vkBindBufferMemory(device, *buffer, *bound, 0);
    if (data != nullptr) {
      void* mapped = nullptr;
      vkMapMemory(device, *bound, 0, size, 0, &mapped);
      std::memcpy(mapped, data, size);
      vkUnmapMemory(device, *bound);
    }
    return true;
  }
  // Creates a single-sample 2D image in device-local memory and a view over all its mips. The
  // image starts in the undefined layout with no contents: the render pass moves the depth image
  // on, and Barrier does it for the texture. The memory has to be bound before the view is made.
  bool Image(VkFormat imageFormat, uint32_t width, uint32_t height, uint32_t mips, VkImageUsageFlags usage,
             VkImageAspectFlags aspect, VkImage* image, VkDeviceMemory* bound, VkImageView* view) {
    VkImageCreateInfo info = Described<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = imageFormat;
    info.extent = {width, height, 1};
    info.mipLevels = mips;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    if (vkCreateImage(device, &info, nullptr, image) != VK_SUCCESS) return false;
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device, *image, &needs);
    VkMemoryAllocateInfo allocate = Described<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (vkAllocateMemory(device, &allocate, nullptr, bound) != VK_SUCCESS) return false;
    vkBindImageMemory(device, *image, *bound, 0);
    VkImageViewCreateInfo viewInfo = Described<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = *image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = imageFormat;
    viewInfo.subresourceRange = {aspect, 0, mips, 0, 1};
    return vkCreateImageView(device, &viewInfo, nullptr, view) == VK_SUCCESS;
  }
  // Records a layout change of the first mips levels of a colour image into the open command
  // buffer; it must be called between Begin and the end of recording, outside the render pass. It
  // waits on all stages on both sides, which is coarse but lets one helper serve the upload and
  // the readback. The aspect is fixed to colour, so the depth image cannot go through it.
  void Barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags source, VkAccessFlags destination,
               uint32_t mips) {
    VkImageMemoryBarrier barrier = Described<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = source;
    barrier.dstAccessMask = destination;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
  }
  // Closes the recording that Begin opened, submits it without semaphores and blocks until the GPU
  // is done, so what the commands read may be freed afterwards. Frame has its own submit because
  // it must also wait for the acquired image and signal the present.
  bool SubmitAndWait() {
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit = Described<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // A fence has to be unsignalled when it is handed to vkQueueSubmit, and it is still signalled
    // from the submit before.
    vkResetFences(device, 1, &done);
    if (vkQueueSubmit(queue, 1, &submit, done) != VK_SUCCESS) return false;
    return vkWaitForFences(device, 1, &done, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
  }
  // Starts the one command buffer afresh. The reset is allowed only while the GPU is not using the
  // buffer, which the fence waits in SubmitAndWait and Frame ensure, and only because the pool was
  // made with the reset flag.
  void Begin() {
    vkResetCommandBuffer(commands, 0);
    VkCommandBufferBeginInfo begin = Described<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
  }

  // Makes the instance, the window's surface, the device and its queue, in that order: the surface
  // must exist before a queue family is chosen, as whether a family can present depends on the
  // surface. The display and window belong to the caller and must outlive State, since the surface
  // refers to them.
  bool OpenDevice(void* display, unsigned long window, std::string* error) {
    const char* instanceExtensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XLIB_SURFACE_EXTENSION_NAME};
    VkApplicationInfo application = Described<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    // Version 1.1 made the negative viewport height, which Frame uses to keep +y up, part of core
    // Vulkan; in 1.0 it needs an extension.
    application.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo = Described<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.pApplicationInfo = &application;
    instanceInfo.enabledExtensionCount = 2;
    instanceInfo.ppEnabledExtensionNames = instanceExtensions;
    // The comma expression stores the reason and then yields false, so each failing step is one
    // statement; the same form is used in all the setup methods.
    if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) return (*error = "no Vulkan instance", false);
    VkXlibSurfaceCreateInfoKHR surfaceInfo = Described<VkXlibSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR);
    surfaceInfo.dpy = static_cast<Display*>(display);
    surfaceInfo.window = window;
    if (vkCreateXlibSurfaceKHR(instance, &surfaceInfo, nullptr, &surface) != VK_SUCCESS) {
      return (*error = "no Xlib surface", false);
    }
    // Room for one handle, so the first device listed is taken. With more devices present the call
    // returns VK_INCOMPLETE, which is positive and counts as success here; only negative results
    // are errors.
    uint32_t count = 1;
    if (vkEnumeratePhysicalDevices(instance, &count, &physical) < 0 || count == 0) {
      return (*error = "no Vulkan device", false);
    }
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    const uint32_t alignment = static_cast<uint32_t>(properties.limits.minUniformBufferOffsetAlignment);
    // Rounds the 176 bytes of Values up to the device's offset alignment, since a descriptor's
    // offset must be a multiple of it. With an alignment of 64 it is (176 + 63) / 64 = 3, times 64
    // = 192; with 256 it is 256.
    uniformStride = (static_cast<uint32_t>(sizeof(Values)) + alignment - 1) / alignment * alignment;
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, familyProperties.data());
    // The loop counts in the member itself, so after the break family holds the one found, and a
    // value equal to families means that none fitted.
    for (family = 0; family < families; ++family) {
      VkBool32 presents = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(physical, family, surface, &presents);
      if ((familyProperties[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && presents) break;
    }
    if (family == families) return (*error = "no queue family draws and presents", false);
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo = Described<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = family;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    const char* deviceExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo deviceInfo = Described<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = deviceExtensions;
    if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) return (*error = "no device", false);
    vkGetDeviceQueue(device, family, 0, &queue);
    return true;
  }

  // Picks the format, image count and present mode and creates the swap chain at the scene's size.
  // The window should have that same size, because an Xlib surface's extent is its window's.
  bool MakeSwapchain(std::string* error) {
    VkSurfaceCapabilitiesKHR capabilities;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &capabilities);
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
    if (formats.empty()) return (*error = "no surface format", false);
    // The first format offered is the fallback; 8-bit BGRA without sRGB encoding is preferred, so
    // that the shader's values are stored as they are.
    format = formats[0].format;
    for (const VkSurfaceFormatKHR& candidate : formats) {
      if (candidate.format == VK_FORMAT_B8G8R8A8_UNORM) format = candidate.format;
    }
    VkSwapchainCreateInfoKHR info = Described<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = surface;
    // At least two images, or more if the surface demands it, and then no more than its maximum,
    // where 0 means no limit. A minimum of 3 with maximum 0 gives 3; a minimum and maximum of 1
    // give 2, cut back to 1.
    info.minImageCount = capabilities.minImageCount > 2 ? capabilities.minImageCount : 2;
    if (capabilities.maxImageCount != 0 && info.minImageCount > capabilities.maxImageCount) {
      info.minImageCount = capabilities.maxImageCount;
    }
    info.imageFormat = format;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = {static_cast<uint32_t>(scene.width), static_cast<uint32_t>(scene.height)};
    info.imageArrayLayers = 1;
    // Transfer source is needed for Frame's copy into the readback buffer; drawing alone would
    // need the colour attachment bit only.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Immediate presentation does not wait for the vertical blank, so the display's refresh rate
    // does not limit the frames. Where it is not offered, FIFO is used, the one mode Vulkan
    // requires every surface to support.
    info.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &modeCount, modes.data());
    bool immediate = false;
    for (VkPresentModeKHR mode : modes) immediate = immediate || mode == VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (!immediate) info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    if (vkCreateSwapchainKHR(device, &info, nullptr, &swapchain) != VK_SUCCESS) return (*error = "no swap chain", false);
    // The driver may make more images than the minimum asked for, so the count is queried again;
    // the variable held the number of formats until here.
    vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
    images.resize(count);
    vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
    return true;
  }

  // Makes the render pass, the depth image, and a view and framebuffer for each swap-chain image.
  // It needs the format and images from MakeSwapchain, and MakePipeline needs the pass it leaves.
  bool BuildReferencePass(std::string* error) {
    VkAttachmentDescription attachments[2] = {};
    attachments[0].format = format;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The initial layout stays undefined, which discards the old contents; that is fine because
    // the attachment is cleared on load. The pass itself leaves the image ready to present, so a
    // frame without readback needs no barrier of its own.
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    attachments[1] = attachments[0];
    attachments[1].format = VK_FORMAT_D32_SFLOAT;
    // Depth matters only while the pass runs and nothing reads it later, so it need not be written
    // out.
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colourReference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depthReference = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colourReference;
    subpass.pDepthStencilAttachment = &depthReference;
    // Orders the pass after earlier work at the same stages. The colour-output stage is also the
    // one at which Frame's submit waits for the acquired image, so the change from the undefined
    // layout cannot happen before the presentation engine has released the image.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependency.dstStageMask = dependency.srcStageMask;
    dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info = Described<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    if (vkCreateRenderPass(device, &info, nullptr, &pass) != VK_SUCCESS) return (*error = "no render pass", false);
    const uint32_t width = static_cast<uint32_t>(scene.width), height = static_cast<uint32_t>(scene.height);
    if (!Image(VK_FORMAT_D32_SFLOAT, width, height, 1, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
               VK_IMAGE_ASPECT_DEPTH_BIT, &depth, &depthMemory, &depthView)) {
      return (*error = "no depth image", false);
    }
    for (VkImage image : images) {
      VkImageViewCreateInfo viewInfo = Described<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      viewInfo.image = image;
      viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
      viewInfo.format = format;
      viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkImageView view = VK_NULL_HANDLE;
      vkCreateImageView(device, &viewInfo, nullptr, &view);
      views.push_back(view);
      // The order must match the attachment numbers in the pass: 0 colour, 1 depth. The clear
      // values in Frame follow the same order.
      const VkImageView attached[2] = {view, depthView};
      VkFramebufferCreateInfo framebufferInfo = Described<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
      framebufferInfo.renderPass = pass;
      framebufferInfo.attachmentCount = 2;
      framebufferInfo.pAttachments = attached;
      framebufferInfo.width = width;
      framebufferInfo.height = height;
      framebufferInfo.layers = 1;
      VkFramebuffer framebuffer = VK_NULL_HANDLE;
      vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer);
      framebuffers.push_back(framebuffer);
    }
    return true;
  }

  // Loads the two SPIR-V files from the folder and builds the one pipeline both cubes are drawn
  // with. It is tied to the render pass made before it, but not to a viewport size, as viewport
  // and scissor are set while recording.
  bool MakePipeline(const char* shaderFolder, std::string* error) {
    const char* names[2] = {"reference_lit.vert.spv", "reference_lit.frag.spv"};
    for (int stage = 0; stage < 2; ++stage) {
      std::vector<uint32_t> code;
      if (!ReadFile((std::string(shaderFolder) + "/" + names[stage]).c_str(), &code)) {
        return (*error = std::string("no SPIR-V ") + names[stage], false);
      }
      VkShaderModuleCreateInfo info = Described<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
      // The size is in bytes although the code is passed as words.
      info.codeSize = code.size() * 4;
      info.pCode = code.data();
      if (vkCreateShaderModule(device, &info, nullptr, &modules[stage]) != VK_SUCCESS) {
        return (*error = "a shader module was refused", false);
      }
    }
    // Binding 0 is the cube's Values, seen by both stages; binding 1 is the checker with its
    // sampler, for the fragment stage. MakeResources writes the sets by these same numbers.
    const VkDescriptorSetLayoutBinding bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo setInfo = Described<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = 2;
    setInfo.pBindings = bindings;
    vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout);
    VkPipelineLayoutCreateInfo layoutInfo = Described<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout);
    VkPipelineShaderStageCreateInfo stages[2] = {};
    for (int stage = 0; stage < 2; ++stage) {
      stages[stage].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      stages[stage].stage = stage == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
      stages[stage].module = modules[stage];
      stages[stage].pName = "main";
    }
    // The layout CubeVertices produces: 8 floats, 32 bytes a vertex, with the position at byte 0,
    // the normal at 12 and the UV at 24.
    const VkVertexInputBindingDescription binding = {0, 8 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
                                                             {2, 0, VK_FORMAT_R32G32_SFLOAT, 24}};
    VkPipelineVertexInputStateCreateInfo input = Described<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 3;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly = Described<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport = Described<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // The counts must be given even though the viewport and scissor themselves are dynamic and
    // their pointers stay null.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster = Described<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    // The cube's triangles are clockwise seen from outside, and the negative viewport height in
    // Frame keeps that winding on the screen. With a positive height the picture would be mirrored
    // vertically, the winding would turn over and the outer faces would be culled instead of the
    // inner ones.
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample = Described<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depthState = Described<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depthState.depthTestEnable = VK_TRUE;
    depthState.depthWriteEnable = VK_TRUE;
    depthState.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    VkPipelineColorBlendAttachmentState blendAttachment{};
    // All four channels are written. Without these bits nothing would reach the image, as the
    // zeroed mask writes none; blending stays off, so a fragment replaces what was there.
    blendAttachment.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blend = Described<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic = Described<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;
    VkGraphicsPipelineCreateInfo info = Described<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthState;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = pipelineLayout;
    info.renderPass = pass;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
      return (*error = "no pipeline", false);
    }
    return true;
  }

  // Makes everything the frames use: the command buffer, the semaphores and fence, the cube's
  // buffers, both cubes' uniforms, the checker texture and the descriptor sets. The command buffer
  // and fence come first because the texture upload already goes through Begin and SubmitAndWait.
  bool MakeResources(std::string* error) {
    VkCommandPoolCreateInfo poolInfo = Described<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Lets the single command buffer be reset on its own, which Begin does for every recording.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family;
    vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool);
    VkCommandBufferAllocateInfo allocate = Described<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = commandPool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &allocate, &commands);
    VkSemaphoreCreateInfo semaphoreInfo = Described<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    vkCreateSemaphore(device, &semaphoreInfo, nullptr, &acquired);
    vkCreateSemaphore(device, &semaphoreInfo, nullptr, &rendered);
    VkFenceCreateInfo fenceInfo = Described<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    vkCreateFence(device, &fenceInfo, nullptr, &done);

    std::vector<float> vertexData;
    std::vector<uint16_t> indexData;
    first_frame_scene::CubeVertices(vertexData, indexData);
    // Six faces of two triangles: 36 indices, drawn once per cube in Frame. They are 16-bit, which
    // is why the buffer size below is twice the count and Frame binds them as UINT16.
    indexCount = static_cast<uint32_t>(indexData.size());
    if (!Buffer(vertexData.size() * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &vertices, &vertexMemory,
                vertexData.data()) ||
        !Buffer(indexData.size() * 2, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, &indices, &indexMemory, indexData.data()) ||
        !Buffer(2 * uniformStride, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &uniforms, &uniformMemory, nullptr) ||
        !Buffer(static_cast<VkDeviceSize>(scene.width) * scene.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                &readback, &readbackMemory, nullptr)) {
      return (*error = "no buffers", false);
    }
    // The values of both cubes, written once: the scene does not move.
    void* mapped = nullptr;
    vkMapMemory(device, uniformMemory, 0, 2 * uniformStride, 0, &mapped);
    const Matrix clipFromWorld = first_frame_scene::ClipFromWorld(static_cast<float>(scene.width) / scene.height);
    for (int c = 0; c < 2; ++c) {
      // Zeroed because Lighting fills only three floats of each vector; the fourth stays 0.
      Values values{};
      const Matrix world = first_frame_scene::WorldFromObject(first_frame_scene::kCubes[c]);
      // Vulkan's depth from 0; the viewport's negative height keeps +y up.
      const Matrix clip = first_frame_scene::DepthFromZeroClip(first_frame_scene::Multiply(clipFromWorld, world));
      std::memcpy(values.clipFromObject, clip.m, sizeof clip.m);
      std::memcpy(values.worldFromObject, world.m, sizeof world.m);
      first_frame_scene::Lighting(values.towardsLight, values.lightColour, values.ambient);
      // Cube A's block lies at byte 0 and cube B's at uniformStride, the same offsets the
      // descriptor sets are given below.
      std::memcpy(static_cast<uint8_t*>(mapped) + c * uniformStride, &values, sizeof values);
    }
    vkUnmapMemory(device, uniformMemory);

    // The checker and its mips, copied in from one staging buffer.
    const std::vector<std::vector<uint8_t>> levels = first_frame_scene::CheckerLevels();
    std::vector<uint8_t> staged;
    std::vector<VkBufferImageCopy> copies;
    // Follows the mips down from the checker's 64 texels: 64, 32, 16, 8, 4, 2, 1, seven levels. It
    // has to agree with the size CheckerLevels starts from, and with the 64 x 64 given to Image
    // below.
    uint32_t size = 64;
    for (size_t mip = 0; mip < levels.size(); ++mip, size /= 2) {
      VkBufferImageCopy copy{};
      // Each level starts where the one before ended: 0, then 64 x 64 x 4 = 16384, then 16384 + 32
      // x 32 x 4 = 20480, up to 21844 bytes in all. Every level is a multiple of four bytes long,
      // so the offsets keep the texel alignment the copy requires.
      copy.bufferOffset = staged.size();
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, static_cast<uint32_t>(mip), 0, 1};
      copy.imageExtent = {size, size, 1};
      copies.push_back(copy);
      staged.insert(staged.end(), levels[mip].begin(), levels[mip].end());
    }
    const uint32_t mips = static_cast<uint32_t>(levels.size());
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
    if (!Buffer(staged.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &staging, &stagingMemory, staged.data()) ||
        !Image(VK_FORMAT_R8G8B8A8_UNORM, 64, 64, mips, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
               VK_IMAGE_ASPECT_COLOR_BIT, &texture, &textureMemory, &textureView)) {
      return (*error = "no checker", false);
    }
    Begin();
    // All mips go from undefined to copy destination; there is nothing earlier to wait for or
    // keep, hence no source access. The second barrier makes the copied texels visible to shader
    // reads, in the layout the descriptors name.
    Barrier(texture, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
            mips);
    vkCmdCopyBufferToImage(commands, staging, texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(copies.size()), copies.data());
    Barrier(texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, mips);
    const bool uploaded = SubmitAndWait();
    // The staging buffer may go only now that the GPU has finished the copy. It is freed before
    // the result is looked at, so that a failed upload releases it too.
    vkDestroyBuffer(device, staging, nullptr);
    vkFreeMemory(device, stagingMemory, nullptr);
    if (!uploaded) return (*error = "the checker upload failed", false);
    // Bilinear within a mip, the nearest mip, repeated: as the GL reference samples it.
    VkSamplerCreateInfo samplerInfo = Described<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    // The smallest mip is number 6, so 7 does not restrict the choice; left at zero it would hold
    // the sampling to the largest level.
    samplerInfo.maxLod = static_cast<float>(mips);
    vkCreateSampler(device, &samplerInfo, nullptr, &sampler);

    // Two sets of one uniform buffer and one image each, so two descriptors of either kind; a
    // third set would need both sizes and maxSets raised.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2},
                                           {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2}};
    VkDescriptorPoolCreateInfo descriptorPool = Described<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    descriptorPool.maxSets = 2;
    descriptorPool.poolSizeCount = 2;
    descriptorPool.pPoolSizes = sizes;
    vkCreateDescriptorPool(device, &descriptorPool, nullptr, &pool);
    const VkDescriptorSetLayout layouts[2] = {setLayout, setLayout};
    VkDescriptorSetAllocateInfo setAllocate = Described<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    setAllocate.descriptorPool = pool;
    setAllocate.descriptorSetCount = 2;
    setAllocate.pSetLayouts = layouts;
    if (vkAllocateDescriptorSets(device, &setAllocate, sets) != VK_SUCCESS) return (*error = "no sets", false);
    for (int c = 0; c < 2; ++c) {
      // The range is the 176 bytes of Values and not the stride, so the padding between the two
      // blocks is not part of the binding.
      const VkDescriptorBufferInfo bufferInfo = {uniforms, static_cast<VkDeviceSize>(c) * uniformStride, sizeof(Values)};
      const VkDescriptorImageInfo imageInfo = {sampler, textureView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      VkWriteDescriptorSet writes[2] = {Described<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET),
                                        Described<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET)};
      writes[0].dstSet = writes[1].dstSet = sets[c];
      writes[0].dstBinding = 0;
      writes[0].descriptorCount = 1;
      writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      writes[0].pBufferInfo = &bufferInfo;
      writes[1].dstBinding = 1;
      writes[1].descriptorCount = 1;
      writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      writes[1].pImageInfo = &imageInfo;
      vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
    }
    return true;
  }

  // Draws and presents one frame and returns once the GPU has finished it. With readBack the same
  // command buffer also copies the finished image into the readback buffer, so plain frames do not
  // pay for the copy. False when acquiring, submitting, waiting or presenting fails.
  bool Frame(bool readBack) {
    uint32_t index = 0;
    const VkResult got = vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index);
    // A suboptimal swap chain still hands out a usable image, so it counts as success; an
    // out-of-date one gives an error and ends the frame before anything is recorded.
    if (got != VK_SUCCESS && got != VK_SUBOPTIMAL_KHR) return false;
    Begin();
    VkClearValue clears[2] = {};
    for (int k = 0; k < 4; ++k) clears[0].color.float32[k] = first_frame_scene::kClearColour[k];
    // 1 is the far plane after DepthFromZeroClip, so with the less-or-equal test everything
    // between the planes passes against the cleared depth.
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo begin = Described<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    begin.renderPass = pass;
    begin.framebuffer = framebuffers[index];
    begin.renderArea.extent = {static_cast<uint32_t>(scene.width), static_cast<uint32_t>(scene.height)};
    begin.clearValueCount = 2;
    begin.pClearValues = clears;
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    const float height = static_cast<float>(scene.height);
    // Starting at the bottom edge with a negative height turns Vulkan's downward y over: for a
    // height of 240, y = 1 in normalised coordinates lands on row 0 and y = -1 on row 240. It
    // thereby also makes the copied rows run from the top.
    const VkViewport viewport = {0, height, static_cast<float>(scene.width), -height, 0.0f, 1.0f};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &begin.renderArea);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vertices, &offset);
    vkCmdBindIndexBuffer(commands, indices, 0, VK_INDEX_TYPE_UINT16);
    for (int c = 0; c < 2; ++c) {
      vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1, &sets[c], 0, nullptr);
      vkCmdDrawIndexed(commands, indexCount, 1, 0, 0, 0);
    }
    vkCmdEndRenderPass(commands);
    if (readBack) {
      // The render pass has already left the image in the present layout, so the copy has to start
      // from there and must come after the pass has ended. The second barrier brings the layout
      // back, as vkQueuePresentKHR requires.
      Barrier(images[index], VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
              VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, 1);
      // The zero row length and image height mean tightly packed rows, so pixel (x, y) is at 4 *
      // (y * width + x), as ReadPicture expects; the buffer was sized as width * height * 4.
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {static_cast<uint32_t>(scene.width), static_cast<uint32_t>(scene.height), 1};
      vkCmdCopyImageToBuffer(commands, images[index], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &copy);
      Barrier(images[index], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
              VK_ACCESS_TRANSFER_READ_BIT, 0, 1);
    }
    vkEndCommandBuffer(commands);
    // Only the colour output waits for the acquired image; vertex work may begin earlier.
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit = Described<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &rendered;
    vkResetFences(device, 1, &done);
    if (vkQueueSubmit(queue, 1, &submit, done) != VK_SUCCESS) return false;
    VkPresentInfoKHR present = Described<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &rendered;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    const VkResult presented = vkQueuePresentKHR(queue, &present);
    // The frame is finished inside its time, as the engine's is.
    if (vkWaitForFences(device, 1, &done, VK_TRUE, UINT64_MAX) != VK_SUCCESS) return false;
    haveFrame = haveFrame || readBack;
    return presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR;
  }

  // Works on a State at any stage of its setup, since Vulkan's destroy and free calls ignore null
  // handles. The device must be idle first, and users go before what they use: framebuffers before
  // views, views before images, the swap chain before the device and the surface, the instance
  // last. The descriptor sets and the command buffer go with their pools.
  ~State() {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      vkDestroySampler(device, sampler, nullptr);
      vkDestroyImageView(device, textureView, nullptr);
      vkDestroyImage(device, texture, nullptr);
      vkFreeMemory(device, textureMemory, nullptr);
      for (VkBuffer buffer : {vertices, indices, uniforms, readback}) vkDestroyBuffer(device, buffer, nullptr);
      for (VkDeviceMemory bound : {vertexMemory, indexMemory, uniformMemory, readbackMemory}) {
        vkFreeMemory(device, bound, nullptr);
      }
      vkDestroyDescriptorPool(device, pool, nullptr);
      vkDestroyPipeline(device, pipeline, nullptr);
      vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
      vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
      for (VkShaderModule module : modules) vkDestroyShaderModule(device, module, nullptr);
      for (VkFramebuffer framebuffer : framebuffers) vkDestroyFramebuffer(device, framebuffer, nullptr);
      for (VkImageView view : views) vkDestroyImageView(device, view, nullptr);
      vkDestroyImageView(device, depthView, nullptr);
      vkDestroyImage(device, depth, nullptr);
      vkFreeMemory(device, depthMemory, nullptr);
      vkDestroyRenderPass(device, pass, nullptr);
      vkDestroySemaphore(device, acquired, nullptr);
      vkDestroySemaphore(device, rendered, nullptr);
      vkDestroyFence(device, done, nullptr);
      vkDestroyCommandPool(device, commandPool, nullptr);
      vkDestroySwapchainKHR(device, swapchain, nullptr);
      vkDestroyDevice(device, nullptr);
    }
    // Outside the device's branch because OpenDevice can fail after the instance or surface was
    // made and before there is a device.
    if (instance != VK_NULL_HANDLE) {
      vkDestroySurfaceKHR(instance, surface, nullptr);
      vkDestroyInstance(instance, nullptr);
    }
  }
};

// Constructor and destructor are defined here, where State is a complete type, so that the owning
// pointer can delete it.
VulkanReferenceRenderer::VulkanReferenceRenderer() = default;
VulkanReferenceRenderer::~VulkanReferenceRenderer() = default;

// Starts from scratch on each call: an earlier State is dropped first, so opening again with
// another scene or window is allowed. The stages run left to right and the first failure stops the
// rest, with its reason in *error; what had been made is then released and the renderer is as if
// never opened.
bool VulkanReferenceRenderer::Open(const ReferenceScene& scene, void* display, unsigned long window,
                                   std::string* error) {
  Close();
  state_ = std::make_unique<State>();
  state_->scene = scene;
  if (!state_->OpenDevice(display, window, error) || !state_->MakeSwapchain(error) || !state_->BuildReferencePass(error) ||
      !state_->MakePipeline(FIRST_FRAME_REFERENCE_SPIRV_DIR, error) || !state_->MakeResources(error)) {
    Close();
    return false;
  }
  return true;
}

// False before Open, after Close and after a failed Open, as state_ is null in all three cases.
bool VulkanReferenceRenderer::DrawFrame() { return state_ != nullptr && state_->Frame(false); }

// Draws and presents a fresh frame with the copy switched on and takes the picture from that one;
// as the scene does not move, it shows the same as the frames before it. On failure *out is left
// untouched.
bool VulkanReferenceRenderer::ReadPicture(ReferencePicture* out, std::string* error) {
  if (state_ == nullptr || !state_->Frame(true)) {
    *error = "the Vulkan reference drew no frame";
    return false;
  }
  const int width = state_->scene.width, height = state_->scene.height;
  void* mapped = nullptr;
  // Frame has waited for the fence, so the copy is complete, and the memory is coherent, so the
  // mapped range needs no invalidation.
  vkMapMemory(state_->device, state_->readbackMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
  const auto* pixels = static_cast<const uint8_t*>(mapped);
  // The copy keeps the swap chain's byte order, so blue and red change places for the BGRA
  // formats; other formats are read as red first.
  const bool bgra = state_->format == VK_FORMAT_B8G8R8A8_UNORM || state_->format == VK_FORMAT_B8G8R8A8_SRGB;
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    // Four bytes become three and alpha is dropped: a BGRA pixel of 10, 20, 30, 255 is stored as
    // 30, 20, 10.
    out->rgb[3 * i + 0] = pixels[4 * i + (bgra ? 2 : 0)];
    out->rgb[3 * i + 1] = pixels[4 * i + 1];
    out->rgb[3 * i + 2] = pixels[4 * i + (bgra ? 0 : 2)];
  }
  vkUnmapMemory(state_->device, state_->readbackMemory);
  return true;
}

// Runs State's destructor, which waits for the device first; calling it again, or without an Open,
// does nothing.
void VulkanReferenceRenderer::Close() { state_.reset(); }
