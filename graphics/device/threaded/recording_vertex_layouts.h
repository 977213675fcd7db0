// The vertex-declaration cache that every recording device shares: a recording device answers a
// layout with a small record holding a copy of it (the back-end makes its own declaration when the
// records replay), one record per distinct layout for all recording devices together. The first
// recording device makes the cache, each further one counts itself in, and the last one to go
// releases every record and frees the cache.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/render_device_shared_maps.h"

// Memory label of the records.
constexpr MemoryTag kMemoryTagRecordedVertexLayouts = 24;

struct RecordedVertexLayout {
  void* reserved;  // always null
  VertexLayoutKey layout;
};

class RecordingVertexLayouts final : public RenderDeviceSharedMaps {
 public:
  // Releases every record.
  ~RecordingVertexLayouts() override;

  // Counts a recording device in and answers the shared cache, made by the first one; null
  // (reported, nothing counted) when it cannot be made.
  static RecordingVertexLayouts* Acquire();
  // Counts a device that acquired the cache out: publishes its pending records, and the last one
  // destroys the cache.
  static void Release();
  // The cache while some recording device holds it, else null; and how many hold it.
  static RecordingVertexLayouts* Get();
  // Entry point for tests' checks: how many recording devices hold the cache; game has no reader.
  static uint32_t GetUserCount();

  // Tests watch the records being released through this (null: nobody watches).
  static void (*releaseObserver)(const RecordedVertexLayout* record);

 protected:
  void* CreateDeclaration(const VertexLayoutKey& layout) override;
  void ReleaseDeclaration(void* declaration) override;
};
