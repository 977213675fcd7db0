// The published Vulkan header as the back-end sees it: types and constants only, no prototypes
// (every command goes through the entry-point table), plus the two Xlib-surface command types,
// declared here with the Xlib types spelt out so that the X11 headers' macros stay out of the engine.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

struct _XDisplay;
typedef VkFlags VkXlibSurfaceCreateFlagsKHR;
// The Xlib surface description as vulkan_xlib.h has it (Display* and a 64-bit Window id).
struct VkXlibSurfaceCreateInfoKHR;
typedef VkResult(VKAPI_PTR* PFN_vkCreateXlibSurfaceKHR)(VkInstance instance,
                                                         const VkXlibSurfaceCreateInfoKHR* pCreateInfo,
                                                         const VkAllocationCallbacks* pAllocator,
                                                         VkSurfaceKHR* pSurface);
typedef VkBool32(VKAPI_PTR* PFN_vkGetPhysicalDeviceXlibPresentationSupportKHR)(VkPhysicalDevice physicalDevice,
                                                                                uint32_t queueFamilyIndex,
                                                                                struct _XDisplay* dpy,
                                                                                unsigned long visualID);

// The instance extension of the Xlib surface (vulkan_xlib.h spells the same text).
constexpr char kVulkanXlibSurfaceExtensionName[] = "VK_KHR_xlib_surface";
