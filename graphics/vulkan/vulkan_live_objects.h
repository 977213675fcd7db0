// The images, buffers, pipelines and framebuffers the back-end has made and not yet destroyed,
// counted in front of the driver's create and destroy commands, so that shutdown can check that
// everything went. Counting is installed into the entry-point table by the main device and taken
// out again when it goes.
#pragma once

#include <cstdint>

struct VulkanLiveObjectCounts {
  int64_t images;
  int64_t buffers;
  int64_t pipelines;
  int64_t framebuffers;
  bool operator==(const VulkanLiveObjectCounts&) const = default;
};

VulkanLiveObjectCounts GetVulkanLiveObjectCounts();
// Puts the counting commands in front of the table's (once; the counts start at zero) and takes
// them out again, restoring whatever the table held before.
void InstallVulkanLiveObjectCounting();
void RemoveVulkanLiveObjectCounting();
