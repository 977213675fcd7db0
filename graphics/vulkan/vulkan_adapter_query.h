// The adapter's video memory and driver version as the Vulkan context's physical device reports
// them: its device-local heaps (dedicated), its other heaps (shared) and its driver version number.
// The capability set-up installs it before it asks for the video memory.
#pragma once

#include "app/diagnostics/video_memory.h"

class VulkanAdapterQuery final : public GraphicsAdapterQuery {
 public:
  // False while no Vulkan context exists.
  bool QueryAdapterMemory(AdapterMemory& out) override;
  bool QueryDriverVersion(CoreString& out) override;
};

// Installs the one Vulkan adapter query (again and again: the same object).
void InstallVulkanAdapterQuery();
