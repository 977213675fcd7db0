// The tests' recording wrapper of the Vulkan entry-point table: while installed, every bound command
// counts its calls and then runs the command it replaced. Expanded from the table's one list. A test
// may also put a command of its own in place of one (Replace), which calls the saved one through
// Original.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/vulkan/vulkan_entry_points.h"

enum VulkanEntryPointIndex : int {
#define VULKAN_ENTRY_POINT_INDEX(name) kVulkanEntry_##name,
  VULKAN_LOADER_ENTRY_POINTS(VULKAN_ENTRY_POINT_INDEX) VULKAN_INSTANCE_ENTRY_POINTS(VULKAN_ENTRY_POINT_INDEX)
#undef VULKAN_ENTRY_POINT_INDEX
};
static_assert(kVulkanEntry_vkGetPhysicalDeviceXlibPresentationSupportKHR == kVulkanEntryPointCount - 1);

class VulkanCallRecorder {
 public:
  // Wraps every non-null entry of gVulkan; the destructor puts the table back.
  VulkanCallRecorder();
  ~VulkanCallRecorder();
  VulkanCallRecorder(const VulkanCallRecorder&) = delete;
  VulkanCallRecorder& operator=(const VulkanCallRecorder&) = delete;

  uint64_t Count(VulkanEntryPointIndex entry) const;
  uint64_t Count(const char* name) const;
  void Reset();
  // The wrapped commands in the order they were called since the last reset.
  std::vector<VulkanEntryPointIndex> Sequence() const;
  // The sequence with only the given commands.
  std::vector<VulkanEntryPointIndex> Sequence(std::initializer_list<VulkanEntryPointIndex> kept) const;
  // The command the recorder wrapped (the driver's).
  static PFN_vkVoidFunction Original(VulkanEntryPointIndex entry);
};
