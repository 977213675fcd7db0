// The vertex layout cache: one entry per channel layout for the whole run, found by the layout's 32
// bytes in memory-compare order; entries never move, so callers keep plain pointers. Beside it the
// predefined layouts that modules register statically and resolve once the device exists, and the
// draw side's default streams for channels a device requires and a layout lacks.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "graphics/device/device_types.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"

class RenderDeviceSharedMaps;
// True when a's 32 bytes come before b's in unsigned byte order.
bool CompareVertexLayoutKeys(const VertexLayoutKey& a, const VertexLayoutKey& b);

class VertexLayoutCache {
 public:
  VertexLayoutCache();
  ~VertexLayoutCache();
  VertexLayoutCache(const VertexLayoutCache&) = delete;
  VertexLayoutCache& operator=(const VertexLayoutCache&) = delete;

  // The entry of key, inserted (id = ++counter) when absent; null only when memory runs out.
  // Declarations are made on draw threads, so inserts and look-ups take the cache's mutex.
  VertexLayoutEntry* GetEntry(const VertexLayoutKey& key);
  size_t GetEntryCount();
  // A device's declaration objects are going: see ForgetVertexLayoutDeclarations.
  void ForgetDeclarations(const RenderDeviceSharedMaps* maps);

 private:
  Mutex mutex_;
  DynamicArray<VertexLayoutEntry*> entries_;  // sorted by key
  uint32_t counter_ = 0;
};

// The global cache, made on first use and kept for the whole process, so its entries stay valid
// for anyone who keeps one; a device's objects leave it through ForgetVertexLayoutDeclarations.
VertexLayoutCache* GetVertexLayoutCache();

// Called by a device's declaration maps just before they release their objects (the device goes):
// every entry whose device object is the one maps holds for its layout forgets it, and every entry
// drops its declaration records, which were built for the required channels of the device of the
// time. The next request builds its declaration again and asks the device current then for its own
// object. maps may be null for a device that made no objects. Entries stay where they are.
void ForgetVertexLayoutDeclarations(const RenderDeviceSharedMaps* maps);

// A module's fixed layout: registered at static construction, its entry filled by
// ResolvePredefinedVertexLayouts (one interleaved stream of the default channel formats).
struct PredefinedVertexLayout {
  explicit PredefinedVertexLayout(uint32_t mask);
  uint32_t channelMask;
  VertexLayoutEntry* entry = nullptr;
};
void ResolvePredefinedVertexLayouts();
// The cached layout of one interleaved stream of mask's channels in the default formats, but for
// channel, which has dimension components; null only when memory runs out.
VertexLayoutEntry* GetVertexLayoutWithDimension(uint32_t mask, uint32_t channel, uint8_t dimension);

// Appends, for the channels of requestedMask AND the device's required channels AND NOT presentMask
// in ascending order, the default stream of each kind met (kind 1 for normal and tangent, 0 for the
// others) at the next stream slot; returns the new stream count (at most maxStreams).
int32_t AppendDefaultVertexStreams(RenderDevice* device, VertexStream* streams, int32_t streamCount,
                                   int32_t maxStreams, uint32_t vertexCount, uint32_t requestedMask,
                                   uint32_t presentMask);

// Installs the cache's declarations and default streams into the device layer's draw paths.
void InstallVertexLayoutHooks();
