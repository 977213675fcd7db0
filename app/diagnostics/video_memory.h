// How much video memory the display adapter has, and its driver version, from what the system
// offers: the OpenGL renderer query, the Vulkan device-local heap, the kernel's DRM devices. Keeps
// no state between calls.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

// The answer when nothing is known, in MB.
constexpr int32_t kDefaultVideoMemoryMB = 64;
// Source labels of GetVideoMemoryMB.
constexpr const char* kVideoMemoryFromAdapter = "adapter query";
constexpr const char* kVideoMemoryFromDevices = "kernel device list";
constexpr const char* kVideoMemoryFromDefault = "default";
// The DRM device folder the kernel lists.
constexpr const char* kDrmDeviceFolder = "/sys/class/drm";

// The adapter's memory as the graphics layers see it. Each query answers false until its layer
// exists and installs itself; tests install stand-ins.
struct AdapterMemory {
  uint64_t dedicatedVideoBytes;
  uint64_t dedicatedSystemBytes;
  uint64_t sharedSystemBytes;
};
class GraphicsAdapterQuery {
 public:
  virtual ~GraphicsAdapterQuery() = default;
  // The adapter that drives the display (OpenGL renderer query, or the Vulkan device-local heap).
  virtual bool QueryAdapterMemory(AdapterMemory& out) = 0;
  virtual bool QueryDriverVersion(CoreString& out) = 0;
};
// Installs the OpenGL and the Vulkan query (null: none); asked in that order. Returns the previous.
GraphicsAdapterQuery* SetOpenGlAdapterQuery(GraphicsAdapterQuery* query);
GraphicsAdapterQuery* SetVulkanAdapterQuery(GraphicsAdapterQuery* query);

// Whole MB from the three byte counts: the dedicated video memory, plus half the shared memory when
// that is below 512 MB; else the dedicated system memory; else the shared memory. 0 when all are 0.
int32_t ComputeAdapterMemoryMB(const AdapterMemory& memory);

// Asks the installed queries in order; true with the counts of the first that answers.
bool QueryAdapterMemory(AdapterMemory& out);

// The largest vram size a DRM card under folder reports (card*/device/mem_info_vram_total, in
// bytes), in MB. Cards driven by a generic framebuffer driver are skipped. 0 when none reports.
int32_t ReadVideoMemoryFromDevices(const char* folder);

// The adapter query, then the kernel's devices, then kDefaultVideoMemoryMB; never 0. source (when
// not null) receives the label of the answer.
int32_t GetVideoMemoryMB(const char** source);

// The driver version of the adapter (from the installed queries, else the version the kernel
// module of the first DRM card under folder reports); false with an empty text when unknown.
bool GetVideoControllerDriverVersion(const char* folder, CoreString& out);
